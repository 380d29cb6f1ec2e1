#pragma once

#include <QLineEdit>

class QKeyEvent;

namespace platform {

// The single-line edit field of the windows. It holds one line, as the desktop's
// edit control does: each line break that a paste, a drop or an input method
// brings in (CR LF, CR or LF) becomes one blank, so what the field shows is what
// the program reads. Alt with a key is never text: what no button and no menu
// title takes does nothing (AltGr, which comes as Ctrl+Alt or as the group
// switch, types its characters as ever). It has no maximum length of its own;
// maxTypedLength (0: none) limits only what the user types, pastes or drops, so a
// text the program puts there stands whole.
class Edit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int maxTypedLength READ maxTypedLength WRITE setMaxTypedLength)
public:
    explicit Edit(QWidget* parent = nullptr);
    explicit Edit(const QString& text, QWidget* parent = nullptr);

    int maxTypedLength() const { return m_maxTypedLength; }
    void setMaxTypedLength(int length) { m_maxTypedLength = length; }

    // The text with each line break (CR LF, CR or LF) made one blank.
    static QString oneLine(const QString& text);
    // A key pressed with Alt and without AltGr.
    static bool isAltChord(const QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // How much of text fits under maxTypedLength in place of `replaced` characters.
    QString fitting(const QString& text, qsizetype replaced) const;
    // Inserts what the user brought in, as one line and cut to what fits.
    void insertTyped(const QString& text);

    int m_maxTypedLength = 0;
};

} // namespace platform
