#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

namespace platform {

// The keys of a dialog built from the platform's standard push buttons, as the
// class library's dialogs take them: Enter clicks the focused button although no
// button is a default button; while a button has the focus its accelerator letter
// clicks without Alt too; Escape does nothing where no button cancels; Alt+F4
// closes the dialog like its close box.
class DialogKeys final : public QObject {
    Q_OBJECT
public:
    // Serves dialog from now on; lives as long as the dialog does.
    static void install(QWidget* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DialogKeys(QWidget* dialog);
    bool clickFocusedButtonByKey(const QKeyEvent* event) const;

    QWidget* m_dialog;
};

} // namespace platform
