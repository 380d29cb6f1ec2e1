// Linked into every test (an object library, so that no linker drops it): a modal window
// that opens while no test is watching for one fails the running test and is closed,
// instead of waiting for an answer until ctest gives up on the whole executable.

#include "support/ModalWatcher.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

namespace {

// Long enough for a test that answers a box by a timer of its own, short against
// any test's timeout.
constexpr int kGraceMs = 1500;
constexpr int kStepMs = 50;

QString describe(QWidget* w)
{
    QString what = w->metaObject()->className();
    if (!w->windowTitle().isEmpty())
        what += QStringLiteral(" \"%1\"").arg(w->windowTitle());
    if (auto* box = qobject_cast<QMessageBox*>(w))
        what += QStringLiteral(": %1").arg(box->text());
    return what;
}

class Guard final : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w->isWindow() && w->isModal())
                watch(w);
        }
        return false;
    }

private:
    void watch(QWidget* w)
    {
        QPointer<QWidget> box(w);
        auto* timer = new QTimer(this);
        auto unwatched = std::make_shared<int>(0);
        timer->setInterval(kStepMs);
        connect(timer, &QTimer::timeout, this, [box, timer, unwatched] {
            if (!box || !box->isVisible()) {
                timer->deleteLater();
                return;
            }
            *unwatched = support::modalWatchersPolling() > 0 ? 0 : *unwatched + kStepMs;
            if (*unwatched < kGraceMs)
                return;
            timer->deleteLater();
            const QByteArray text = ("unexpected modal window, closed: " + describe(box)).toUtf8();
            QTest::qFail(text.constData(), __FILE__, __LINE__);
            if (auto* dialog = qobject_cast<QDialog*>(box.data()))
                dialog->reject();
            else
                box->close();
        });
        timer->start();
    }
};

void installGuard()
{
    qApp->installEventFilter(new Guard);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installGuard)
