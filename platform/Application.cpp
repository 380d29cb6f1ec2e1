#include "platform/Application.h"

#include "platform/ClassicStyle.h"
#include "platform/DialogFrame.h"
#include "platform/Error.h"
#include "platform/MessageText.h"
#include "platform/RegionalSettings.h"
#include "platform/WindowPlacement.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFont>
#include <QImageReader>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>

namespace platform {

namespace {

// Native Wayland lets no program place its own windows, and ours must be centred and
// stay where the user put them: ask for X11 (XWayland) unless the caller chose.
int& preparePlatform(int& argc)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return argc;
}

// The window descriptions name the fonts of the desktop they were drawn on; the
// Liberation fonts are their metric twins.
struct FontTwin {
    const char* named;
    const char* installed;
};
constexpr FontTwin kFontTwins[] = {{"MS Sans Serif", "Liberation Sans"}, {"Courier New", "Liberation Mono"}};

void substituteFontTwins()
{
    for (const FontTwin& twin : kFontTwins)
        QFont::insertSubstitution(QString::fromLatin1(twin.named), QString::fromLatin1(twin.installed));
}

// Qt takes options of its own from the arguments it is handed (-reverse, -style,
// -platform, ...); the program reads no command line, so Qt gets the program's name
// alone. Qt keeps both for the life of the application.
int g_qtArgc = 1;
char g_programName[] = "funkprotokoll";
char* g_qtArgv[] = {g_programName, nullptr};

int& programNameOnly(int argc, char** argv)
{
    if (argc > 0 && argv && argv[0])
        g_qtArgv[0] = argv[0];
    g_qtArgc = 1;
    return g_qtArgc;
}

} // namespace

Application::Application(int& argc, char** argv)
    : QApplication(preparePlatform(programNameOnly(argc, argv)), g_qtArgv)
{
    setApplicationName(QStringLiteral("funkprotokoll"));
    setDesktopFileName(QStringLiteral("funkprotokoll"));

    // Qt's own texts (buttons of message boxes, the print dialog, context menus)
    // must be German before the first widget exists.
    m_qtTranslator = new QTranslator(this);
    if (m_qtTranslator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(m_qtTranslator);

    substituteFontTwins();

    // The application takes the style over; one instance serves for its palette too.
    auto* style = new ClassicStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    setStyle(style);
    setPalette(style->classicPalette());
    QFont base(QStringLiteral("MS Sans Serif"));
    base.setPointSize(8);
    setFont(base);

    RegionalSettings::instance().reload();
}

Application::~Application() = default;

Application* Application::instance()
{
    return static_cast<Application*>(QCoreApplication::instance());
}

void Application::setTitle(const QString& title)
{
    m_title = title;
}

void Application::addForm(QWidget* form)
{
    if (!m_mainForm) {
        m_mainForm = form;
        form->installEventFilter(this);
    }
}

int Application::run()
{
    if (m_mainForm)
        m_mainForm->show();
    return exec();
}

void Application::terminate()
{
    quit();
}

void Application::guard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const Error& e) {
        showError(e.message());
    } catch (const std::exception& e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
}

QString Application::errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void Application::showError(const QString& message)
{
    emit turnEnding();
    QMessageBox box(QMessageBox::Critical, m_title, errorBoxText(message), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("errorBox"));
    // A message holds what the operator typed (a file name): shown as typed, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.button(QMessageBox::Ok)->setIcon(QIcon());
    DialogFrame::prepare(&box);
    // A long file name would stick out of Qt's label, cut off at the box's edge.
    MessageText::takeOverIfTooLong(&box);
    WindowPlacement::place(&box, WindowPlacement::Rule::Centred);
    box.exec();
}

bool Application::ask(const QString& question, bool yesByDefault)
{
    emit turnEnding();
    QMessageBox box(QMessageBox::Question, m_title, question, QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(QStringLiteral("questionBox"));
    // The question names what the operator typed (the location): shown as typed.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(yesByDefault ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    // The same frame and buttons as the error box.
    for (QAbstractButton* button : box.buttons())
        button->setIcon(QIcon());
    DialogFrame::prepare(&box);
    MessageText::takeOverIfTooLong(&box);
    WindowPlacement::place(&box, WindowPlacement::Rule::Centred);
    return box.exec() == QMessageBox::Yes;
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    bool result = false;
    // The last net: no failure may travel through Qt's own code.
    try {
        result = QApplication::notify(receiver, event);
    } catch (const Error& e) {
        showError(e.message());
    } catch (const std::exception& e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
    return result;
}

bool Application::event(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        RegionalSettings::instance().reload();
    return QApplication::event(event);
}

bool Application::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the main window ends the program at once; nothing is asked.
    if (watched == m_mainForm && event->type() == QEvent::Close)
        terminate();
    return QApplication::eventFilter(watched, event);
}

QPixmap Application::pngResource(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QIcon Application::programIcon()
{
    QIcon icon;
    icon.addPixmap(pngResource(QStringLiteral(":/funkprotokoll.png")));
    icon.addPixmap(pngResource(QStringLiteral(":/funkprotokoll@2x.png")));
    return icon;
}

} // namespace platform
