#include "platform/Application.h"

#include "platform/Error.h"
#include "platform/RegionalSettings.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QIconEngine>
#include <QImageReader>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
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

// A standard icon of the style that is made only when it is first needed. Qt's own
// standard icons are read by file name, and the first such read loads every image
// format plugin to ask each whether it knows the file. The menu bar asks for the icon of
// its overflow button when it is made, a button that this program's fixed window never
// shows: made lazily, the icon costs nothing at start-up.
class LazyStandardIcon final : public QIconEngine {
public:
    LazyStandardIcon(const QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
        : m_style(style), m_which(which), m_widget(widget)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("LazyStandardIcon"); }
    QIconEngine* clone() const override
    {
        auto* copy = new LazyStandardIcon(m_style, m_which, m_widget);
        copy->m_icon = m_icon;
        copy->m_made = m_made;
        return copy;
    }

private:
    const QIcon& icon()
    {
        if (!m_made) {
            m_made = true;
            if (m_style)
                m_icon = m_style->standardIcon(m_which, nullptr, m_widget);
        }
        return m_icon;
    }

    QPointer<const QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QPointer<const QWidget> m_widget;
    QIcon m_icon;
    bool m_made = false;
};

// The group boxes of the window descriptions that ask for it with the property
// "captionOnFrame" look as on the classic desktop: an etched frame whose top line runs
// through the middle of the caption. Drawn here rather than by a style sheet, which would
// put every box and all its children through the far slower style-sheet style.
class ClassicStyle final : public QProxyStyle {
public:
    explicit ClassicStyle(QStyle* base) : QProxyStyle(base) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* p,
                            const QWidget* widget) const override
    {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !box || !captionOnFrame(widget)) {
            QProxyStyle::drawComplexControl(control, option, p, widget);
            return;
        }
        const QPalette& pal = box->palette;
        const QColor dark = pal.color(QPalette::Dark);
        const QColor light = dark.lighter(150);
        const QRect f = subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget);
        const int l = f.left(), t = f.top(), r = f.right(), b = f.bottom();
        p->save();
        p->setPen(dark);
        p->drawLine(l, t, r, t);
        p->drawLine(l, t, l, b);
        p->drawLine(r - 1, t + 2, r - 1, b - 1);
        p->drawLine(l + 2, b - 1, r - 1, b - 1);
        p->setPen(light);
        p->drawLine(l + 1, t + 1, r - 1, t + 1);
        p->drawLine(l + 1, t + 1, l + 1, b - 1);
        p->drawLine(r, t + 1, r, b);
        p->drawLine(l + 1, b, r, b);
        if (!box->text.isEmpty()) {
            const QRect label = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
            p->fillRect(label, pal.color(QPalette::Window));
            drawItemText(p, label.adjusted(CaptionPadding, 0, -CaptionPadding, 0),
                         Qt::AlignCenter | Qt::TextShowMnemonic, pal,
                         box->state & State_Enabled, box->text, QPalette::WindowText);
        }
        p->restore();
    }

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override
    {
        // An option cannot be kept for later; icons asked for with one are made at once.
        if (option)
            return QProxyStyle::standardIcon(which, option, widget);
        return QIcon(new LazyStandardIcon(baseStyle(), which, widget));
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sc,
                         const QWidget* widget) const override
    {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !box || !captionOnFrame(widget))
            return QProxyStyle::subControlRect(control, option, sc, widget);
        const QRect frame = box->rect.adjusted(0, FrameTop, 0, 0);
        switch (sc) {
        case SC_GroupBoxFrame:
            return frame;
        case SC_GroupBoxContents:
            return frame.adjusted(2, 2, -2, -2);
        case SC_GroupBoxLabel: {
            if (box->text.isEmpty())
                return {};
            // Room for a blank more than the caption, which stands in the middle of it.
            const QSize text = box->fontMetrics.size(Qt::TextShowMnemonic, box->text + u' ');
            return QRect(box->rect.left() + CaptionLeft, box->rect.top(), text.width() + 2 * CaptionPadding,
                         box->fontMetrics.height());
        }
        default:
            return {};
        }
    }

private:
    static constexpr int FrameTop = 6;       // the frame's top line, half a caption down
    static constexpr int CaptionLeft = 6;    // the caption's place on it
    static constexpr int CaptionPadding = 2; // the gap in the line either side of the caption

    static bool captionOnFrame(const QWidget* widget)
    {
        return widget && widget->property("captionOnFrame").toBool();
    }
};

QPalette classicPalette(const QStyle* style)
{
    // The colours of the classic desktop the windows were designed on.
    const QColor btnFace(240, 240, 240);
    const QColor windowText(0, 0, 0);
    QPalette p = style->standardPalette();
    p.setColor(QPalette::Window, btnFace);
    p.setColor(QPalette::Button, btnFace);
    p.setColor(QPalette::WindowText, windowText);
    p.setColor(QPalette::ButtonText, windowText);
    p.setColor(QPalette::Text, windowText);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Dark, QColor(160, 160, 160));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(160, 160, 160));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(160, 160, 160));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(109, 109, 109));
    return p;
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(preparePlatform(argc), argv)
{
    setApplicationName(QStringLiteral("funkprotokoll"));
    setDesktopFileName(QStringLiteral("funkprotokoll"));

    // Qt's own texts (buttons of message boxes, the print dialog, context menus)
    // must be German before the first widget exists.
    m_qtTranslator = new QTranslator(this);
    if (m_qtTranslator->load(QStringLiteral("qtbase_de"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(m_qtTranslator);

    // The window descriptions name the fonts of the desktop they were drawn on;
    // the Liberation fonts are their metric twins.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));

    // The application takes the style over; one instance serves for its palette too.
    QStyle* style = new ClassicStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    setStyle(style);
    setPalette(classicPalette(style));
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
    QMessageBox box(QMessageBox::Critical, m_title, errorBoxText(message), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("errorBox"));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // The last net: no failure may travel through Qt's own code.
    try {
        return QApplication::notify(receiver, event);
    } catch (const Error& e) {
        showError(e.message());
    } catch (const std::exception& e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
    return false;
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

} // namespace platform
