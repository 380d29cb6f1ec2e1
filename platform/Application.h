#pragma once

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <functional>

class QTranslator;

namespace platform {

// The application object: title, German texts of Qt's own dialogs, the fonts the
// window descriptions ask for, the error box, and the guard around every handler.
class Application final : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* instance();

    void setTitle(const QString& title);
    QString title() const { return m_title; }

    // The first window registered becomes the main window: closing it ends the program.
    void addForm(QWidget* form);
    QWidget* mainForm() const { return m_mainForm; }

    // Shows the main window and runs the event loop until the program is told to end.
    int run();
    void terminate();

    // Runs one handler; a failure it raises is shown in the error box and the
    // program goes on with the next event.
    void guard(const std::function<void()>& handler);

    // The error box: the message (with the full-stop rule), the title as caption,
    // a stop icon and one "OK" button; every window is blocked while it is shown.
    void showError(const QString& message);
    static QString errorBoxText(const QString& message);

    // The question box: the title as caption, a question icon, "Ja" (the default) and
    // "Nein"; Escape and the close box answer "Nein". True for "Ja".
    bool ask(const QString& question, bool yesByDefault = true);

    bool notify(QObject* receiver, QEvent* event) override;

    // A PNG picture from the program's resources, read by the PNG reader alone.
    // Reading by file name (QIcon::addFile, QPixmap(name)) makes Qt load every image
    // format plugin to ask each whether it knows the file: about 1.4 ms at start-up.
    static QPixmap pngResource(const QString& path);

    // The program's icon: its 32 pixels, and twice as many for a screen scaled by 2,
    // so that it stays sharp there.
    static QIcon programIcon();

signals:
    // Before a modal box of the application opens, whose own event loop paints: whoever
    // keeps work for the end of the turn (the journal's commit) does it now.
    void turnEnding();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_title;
    QPointer<QWidget> m_mainForm;
    QTranslator* m_qtTranslator = nullptr;
};

// Connects a Qt signal to a handler of the shape void Handler(QObject* Sender),
// run through the application's guard. The sender is the component that raised it.
template <typename Sender, typename Signal, typename Form>
void connectHandler(Sender* sender, Signal signal, Form* form, void (Form::*handler)(QObject*))
{
    QObject::connect(sender, signal, form,
        [sender, form, handler]() { Application::instance()->guard([&]() { (form->*handler)(sender); }); });
}

} // namespace platform
