#include "platform/DialogFrame.h"

#include "platform/Application.h"
#include "platform/WindowManager.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

// Openbox takes minimize and maximize off a frame only by the window type, never by
// the Motif hints; of the types it decorates, a toolbar is the one that has neither.
// The usual type follows, for whatever reads the list further. Other window managers
// read the Motif hints and keep the type Qt gives.
void offerCloseBoxOnly(QWidget* window, bool windowMenu, const char* usualType)
{
    window->winId();
    WindowManager::offerMoveAndCloseOnly(window, windowMenu);
    if (WindowManager::name() == "Openbox")
        WindowManager::setWindowTypes(window, {"TOOLBAR", usualType});
}

// While a modal box is open, Qt hands no click and no focus of the main window on;
// a box that a window manager has minimized or hidden anyway would leave the program
// deaf to every key and click. A click into the main window or its activation brings
// the box back.
class ModalReturn final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit ModalReturn(QWidget* main) : QObject(main), m_main(main)
    {
        setObjectName(QStringLiteral("modalReturn"));
        main->installEventFilter(this);
        qApp->installNativeEventFilter(this);
    }
    ~ModalReturn() override { qApp->removeNativeEventFilter(this); }

    static void watch(QWidget* main)
    {
        if (main && !main->findChild<QObject*>(QStringLiteral("modalReturn"), Qt::FindDirectChildrenOnly))
            new ModalReturn(main);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        // Handled once Qt is done with the event: Qt itself may be about to pass the
        // focus to a box that is still on the screen.
        if (m_main && WindowManager::isClickOrFocusIn(eventType, message, m_main))
            QMetaObject::invokeMethod(this, &ModalReturn::bringBack, Qt::QueuedConnection);
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_main && event->type() == QEvent::WindowActivate)
            QMetaObject::invokeMethod(this, &ModalReturn::bringBack, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    void bringBack()
    {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box == m_main || !box->isVisible())
            return;
        const QWindow* handle = box->windowHandle();
        if (!box->isMinimized() && (!handle || handle->isExposed()))
            return;
        box->showNormal();
        box->raise();
        box->activateWindow();
    }

    QPointer<QWidget> m_main;
};

} // namespace

Qt::WindowFlags DialogFrame::flags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

Qt::WindowFlags DialogFrame::mainWindowFlags()
{
    return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

void DialogFrame::prepare(QWidget* dialog)
{
    if (dialog->windowFlags() != flags())
        dialog->setWindowFlags(flags());
    dialog->winId();
    // Transient for the main window, not merely for the program: the window manager
    // then keeps the dialog above it and minimizes and restores both together.
    const auto* app = qobject_cast<const Application*>(QCoreApplication::instance());
    QWidget* main = app ? app->mainForm() : nullptr;
    if (main && main != dialog) {
        main->winId();
        dialog->windowHandle()->setTransientParent(main->windowHandle());
        ModalReturn::watch(main);
    }
    offerCloseBoxOnly(dialog, false, "DIALOG");
}

void DialogFrame::prepareMainWindow(QWidget* window)
{
    if (window->windowFlags() != mainWindowFlags())
        window->setWindowFlags(mainWindowFlags());
    offerCloseBoxOnly(window, true, "NORMAL");
}

} // namespace platform
