/*
 * Records what a message box shows before dismissing it, since the click ends the box. The
 * long-lived watcher and the one-shot runner share the same two functions, one to recognise a box
 * and one to answer it.
 */
#include "support/ErrorBoxWatcher.h"

#include <QAbstractButton>
#include <QTest>
#include <QWindow>

namespace support {

BoxSeen answerBox(QMessageBox* box, const QWidget* mainWindow)
{
    BoxSeen s;
    s.shown = true;
    s.objectName = box->objectName();
    s.caption = box->windowTitle();
    s.text = box->text();
    s.icon = box->icon();
    for (QAbstractButton* b : box->buttons())
        s.buttons << b->text();
    // Stays false without a main window, or while that window has no native handle yet.
    if (mainWindow) {
        const QWindow* handle = mainWindow->windowHandle();
        s.mainWindowOnScreen = handle && handle->isVisible();
    }
    s.applicationModal = box->windowModality() == Qt::ApplicationModal;
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        QTest::mouseClick(ok, Qt::LeftButton);
    else
        box->done(0);
    return s;
}

bool isMessageBox(QWidget* w)
{
    return qobject_cast<QMessageBox*>(w) != nullptr;
}

// The static_cast relies on isMessageBox as the filter. m_window is read per box, so watchWindow
// may follow construction.
ErrorBoxWatcher::ErrorBoxWatcher()
    : m_watcher([this](QWidget* w) { seen << answerBox(static_cast<QMessageBox*>(w), m_window); },
        ModalWatcher::Times::EveryNew, isMessageBox)
{
}

BoxSeen runExpectingErrorBox(const std::function<void()>& action)
{
    // shown stays false if no box was answered.
    BoxSeen seen;
    withModal(
        isMessageBox, [&](QWidget* w) { seen = answerBox(static_cast<QMessageBox*>(w)); }, action);
    return seen;
}

} // namespace support
