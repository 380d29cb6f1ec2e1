#pragma once

#include <QString>

class QWidget;

namespace platform {

// The standard input box: caption, prompt, one single-line field of at most 255
// characters that starts with the default text, "OK" (default button, Enter) and
// "Abbrechen" (Esc); a line break pasted or dropped into the field becomes a
// blank. Modal and centred on the screen. Returns the field's text
// when closed with "OK", the default text when closed in any other way.
class InputBox final {
public:
    static constexpr int MaxLength = 255;

    static QString query(const QString& caption, const QString& prompt, const QString& defaultText);

    InputBox() = delete;
};

} // namespace platform
