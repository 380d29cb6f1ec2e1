// Start-up time: from the start of the process until the main window is shown and
// painted for the first time, paired against plain Qt windows shown the same way.
//
//   bench_startup [rounds] [operations]
//                    runs every kind as a child process once a round, in rotating order,
//                    and prints medians and ratios; `operations` (5,000 unless given)
//                    archived operations lie in the archive of the "archived" start
//   bench_startup --child program      one start of the program's own path, its archive
//                                      holding no operation
//   bench_startup --child archived     the same, its archive holding the operations
//   bench_startup --child unjournaled  the program's path with the journal switched off
//                                      (its share of the start: opening the archive,
//                                      beginning the operation's record, the first commit)
//   bench_startup --child bare         one start of a bare window
//   bench_startup --child caption      one start of a bare window with one line of text
//                                      (it pays the start of the font system)
//   bench_startup --child plain FILE [qtfonts]
//                                      one start of a plain window built after FILE (with
//                                      qtfonts: in Qt's own fonts, not the main window's)
//   bench_startup --child census FILE  writes the main window's widgets into FILE
//
// A child prints one line once its window has been painted completely and ends: the
// widgets its window holds and the read calls the process made so far.
//
// The plain window is the main window's twin in Qt's own classes: the census takes the
// widgets the main window's description makes (its named ones; what Qt makes inside them
// - a combo box's edit, a list's scroll bars - comes again with their twins) with their
// nearest class of Qt's own, place, visibility, font, texts and items, and the menus; the
// plain window makes the same in a bare QApplication, in Qt's own style. Both counts are
// printed. The twin is timed twice: in the main window's fonts (the same text in the same
// glyphs, the honest floor) and in Qt's own, which shows what the program's choice of
// fonts costs. The program path is the program's own start: its application object (Qt's
// texts in German, the fonts, the style), both windows, the first-show work. Each window
// is shown the same way and timed until its first paint pass is over (it comes from the
// window's first expose); the main window's log and status bar already hold their first
// lines then.
//
// The program's children keep their journal in a state folder of the run's own. The
// empty archive is put back before each start of "program" (a file with the tables and
// no operation); the "archived" start finds an archive of `operations` operations, each
// saved and ended (every tenth declined instead) as the operator leaves it, and adds its
// own record to it as the program does: what the start needs of the archive must not
// grow with its history.
//
// The children run on Qt's offscreen platform. With FUNK_BENCH_PLATFORM=xcb they run on
// the X display in DISPLAY instead (a private Xvfb, say), where the program runs for real.

#include "info/Unit2.h"
#include "journal/Writer.h"
#include "mainwindow/OperationJournal.h"
#include "mainwindow/OperationState.h"
#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "support/Measure.h"
#include "support/StateHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace {

using bench::median;

// The read calls of this process so far (the archive's share is the difference between
// two starts that differ in their archive alone).
long long readCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Reports the first paint of `window` (any widget inside it) once the whole paint
// pass that it belongs to is over, then ends the event loop.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(QWidget* window) : m_window(window) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && w->window() == m_window) {
                m_seen = true;
                QTimer::singleShot(0, qApp, [this] {
                    std::printf(
                        "painted %d %lld\n", int(m_window->findChildren<QWidget*>().size()), readCalls());
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            }
        }
        return false;
    }

private:
    QWidget* m_window;
    bool m_seen = false;
};

int runProgram(int argc, char** argv, bool withJournal)
{
    // The program's own start: application object, title, both windows, show, loop.
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    Form1 = new TForm1;
    if (!withJournal)
        Form1->journal->switchOff();
    app.addForm(Form1);
    Form2 = new TForm2;
    FirstPaint probe(Form1);
    app.installEventFilter(&probe);
    const int code = app.run();
    delete Form2;
    delete Form1;
    return code;
}

// One widget of the census: what its twin of Qt's own classes needs.
struct Twin {
    qint32 parent = -1; // index in the census; -1: the window
    QString kind;       // the nearest class of Qt's own that the plain window makes
    QRect geometry;
    bool visible = false;
    QString font; // empty: inherited
    QString text;
    QStringList items;
    bool editable = false; // a combo box's; a status bar's size grip
};

QDataStream& operator<<(QDataStream& out, const Twin& t)
{
    return out << t.parent << t.kind << t.geometry << t.visible << t.font << t.text << t.items << t.editable;
}

QDataStream& operator>>(QDataStream& in, Twin& t)
{
    return in >> t.parent >> t.kind >> t.geometry >> t.visible >> t.font >> t.text >> t.items >> t.editable;
}

const std::map<QString, std::function<QWidget*(QWidget*)>>& makers()
{
    static const std::map<QString, std::function<QWidget*(QWidget*)>> m = {
        {QStringLiteral("QWidget"), [](QWidget* p) { return new QWidget(p); }},
        {QStringLiteral("QFrame"), [](QWidget* p) { return new QFrame(p); }},
        {QStringLiteral("QLabel"), [](QWidget* p) { return new QLabel(p); }},
        {QStringLiteral("QLineEdit"), [](QWidget* p) { return new QLineEdit(p); }},
        {QStringLiteral("QComboBox"), [](QWidget* p) { return new QComboBox(p); }},
        {QStringLiteral("QPushButton"), [](QWidget* p) { return new QPushButton(p); }},
        {QStringLiteral("QToolButton"), [](QWidget* p) { return new QToolButton(p); }},
        {QStringLiteral("QCheckBox"), [](QWidget* p) { return new QCheckBox(p); }},
        {QStringLiteral("QRadioButton"), [](QWidget* p) { return new QRadioButton(p); }},
        {QStringLiteral("QGroupBox"), [](QWidget* p) { return new QGroupBox(p); }},
        {QStringLiteral("QListWidget"), [](QWidget* p) { return new QListWidget(p); }},
        {QStringLiteral("QPlainTextEdit"), [](QWidget* p) { return new QPlainTextEdit(p); }},
        {QStringLiteral("QStackedWidget"), [](QWidget* p) { return new QStackedWidget(p); }},
        {QStringLiteral("QStatusBar"), [](QWidget* p) { return new QStatusBar(p); }},
        {QStringLiteral("QMenuBar"), [](QWidget* p) { return new QMenuBar(p); }},
        {QStringLiteral("QMenu"), [](QWidget* p) { return new QMenu(p); }},
    };
    return m;
}

QString qtKind(const QMetaObject* m)
{
    // An abstract button of the program's own draws itself as a push button.
    for (; m; m = m->superClass()) {
        const QString name = QString::fromLatin1(m->className());
        if (name == QLatin1String("QAbstractButton"))
            return QStringLiteral("QPushButton");
        if (makers().count(name))
            return name;
    }
    return QStringLiteral("QWidget");
}

// The widgets the window's description made: named, and not Qt's own inner parts.
void takeCensus(QWidget* w, qint32 parent, std::vector<Twin>& twins)
{
    for (QObject* child : w->children()) {
        auto* c = qobject_cast<QWidget*>(child);
        if (!c || c->objectName().isEmpty() || c->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // Of the windows inside, a popup menu of the window's own (the menu bar's come
        // with its twin).
        auto* popup = qobject_cast<QMenu*>(c);
        if (c->isWindow() && (!popup || qobject_cast<QMenuBar*>(w)))
            continue;
        Twin t;
        t.parent = parent;
        t.kind = qtKind(c->metaObject());
        t.geometry = c->geometry();
        t.visible = c->isVisibleTo(c->window());
        // Only a font of its own: a twin given one where it inherits would do more (a
        // combo box makes its popup for a font change).
        if (c->testAttribute(Qt::WA_SetFont))
            t.font = c->font().toString();
        if (auto* x = qobject_cast<QLabel*>(c))
            t.text = x->text();
        else if (auto* x = qobject_cast<QAbstractButton*>(c))
            t.text = x->text();
        else if (auto* x = qobject_cast<QGroupBox*>(c))
            t.text = x->title();
        else if (auto* x = qobject_cast<QLineEdit*>(c))
            t.text = x->text();
        else if (auto* x = qobject_cast<QPlainTextEdit*>(c))
            t.text = x->toPlainText();
        else if (popup) {
            for (QAction* a : popup->actions())
                t.items << a->text();
        } else if (auto* x = qobject_cast<QComboBox*>(c)) {
            t.editable = x->isEditable();
            t.text = x->currentText();
            for (int i = 0; i < x->count(); ++i)
                t.items << x->itemText(i);
        } else if (auto* x = qobject_cast<QStatusBar*>(c)) {
            t.editable = x->isSizeGripEnabled();
        } else if (auto* x = qobject_cast<QListWidget*>(c)) {
            for (int i = 0; i < x->count(); ++i)
                t.items << x->item(i)->text();
        } else if (auto* x = qobject_cast<QMenuBar*>(c)) {
            // A menu's title, then its actions' texts, a menu after the other.
            for (QAction* a : x->actions()) {
                t.items << QStringLiteral("\1") + a->text();
                if (a->menu())
                    for (QAction* b : a->menu()->actions())
                        t.items << b->text();
            }
        }
        twins.push_back(t);
        takeCensus(c, qint32(twins.size()) - 1, twins);
    }
}

int runCensus(int argc, char** argv, const QString& file)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    Form1 = new TForm1;
    Form1->journal->switchOff();
    app.addForm(Form1);
    Form2 = new TForm2;
    // Taken at the first paint, as the plain window is timed until its own.
    class Census final : public QObject {
    public:
        explicit Census(const QString& file) : m_file(file) { }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* w = qobject_cast<QWidget*>(watched);
            if (!m_done && event->type() == QEvent::Paint && w && w->window() == Form1) {
                m_done = true;
                QTimer::singleShot(0, qApp, [this] {
                    std::vector<Twin> twins;
                    takeCensus(Form1, -1, twins);
                    QFile out(m_file);
                    if (!out.open(QIODevice::WriteOnly))
                        QCoreApplication::exit(1);
                    QDataStream s(&out);
                    s << Form1->size() << Form1->font().toString() << qint32(twins.size());
                    for (const Twin& t : twins)
                        s << t;
                    std::printf(
                        "painted %d %lld\n", int(Form1->findChildren<QWidget*>().size()), readCalls());
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            }
            return false;
        }

    private:
        QString m_file;
        bool m_done = false;
    } census(file);
    app.installEventFilter(&census);
    const int code = app.run();
    delete Form2;
    delete Form1;
    return code;
}

// The main window's twin in Qt's own classes, from the census in `file`.
int runPlain(int argc, char** argv, const QString& file, bool qtFonts)
{
    QApplication app(argc, argv);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    QDataStream s(&in);
    QSize size;
    QString windowFont;
    qint32 n = 0;
    s >> size >> windowFont >> n;
    QMainWindow window;
    window.resize(size);
    QFont f;
    f.fromString(windowFont);
    if (!qtFonts)
        window.setFont(f);
    std::vector<QWidget*> made;
    for (qint32 i = 0; i < n; ++i) {
        Twin t;
        s >> t;
        QWidget* parent = t.parent < 0 ? &window : made[size_t(t.parent)];
        QWidget* w = makers().at(t.kind)(parent);
        made.push_back(w);
        if (!qtFonts && !t.font.isEmpty()) {
            QFont font;
            font.fromString(t.font);
            w->setFont(font);
        }
        if (auto* x = qobject_cast<QLabel*>(w))
            x->setText(t.text);
        else if (auto* x = qobject_cast<QAbstractButton*>(w))
            x->setText(t.text);
        else if (auto* x = qobject_cast<QGroupBox*>(w))
            x->setTitle(t.text);
        else if (auto* x = qobject_cast<QLineEdit*>(w))
            x->setText(t.text);
        else if (auto* x = qobject_cast<QPlainTextEdit*>(w))
            x->setPlainText(t.text);
        else if (auto* x = qobject_cast<QComboBox*>(w)) {
            // An edit of its own, as the main window gives its boxes: setEditable() would
            // make the list's popup too.
            if (t.editable)
                x->setLineEdit(new QLineEdit(x));
            x->addItems(t.items);
            x->setEditText(t.text);
        } else if (auto* x = qobject_cast<QStatusBar*>(w))
            x->setSizeGripEnabled(t.editable);
        else if (auto* x = qobject_cast<QListWidget*>(w))
            x->addItems(t.items);
        else if (auto* x = qobject_cast<QMenu*>(w)) {
            for (const QString& item : t.items)
                x->addAction(item);
        } else if (auto* x = qobject_cast<QMenuBar*>(w)) {
            QMenu* menu = nullptr;
            for (const QString& item : t.items) {
                if (item.startsWith(u'\1'))
                    menu = x->addMenu(item.mid(1));
                else if (menu)
                    menu->addAction(item);
            }
        }
        if (t.parent < 0 && t.kind == QLatin1String("QMenuBar"))
            window.setMenuBar(static_cast<QMenuBar*>(w));
        else if (t.parent < 0 && !w->isWindow())
            window.setCentralWidget(w);
        if (!w->isWindow())
            w->setGeometry(t.geometry);
        if (!t.visible)
            w->hide();
    }
    FirstPaint probe(&window);
    app.installEventFilter(&probe);
    window.show();
    return app.exec();
}

int runBare(int argc, char** argv, bool withCaption)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(752, 455);
    if (withCaption)
        new QLabel(QStringLiteral("Varnok - Funkprotokoll 1.0"), &window);
    FirstPaint probe(&window);
    app.installEventFilter(&probe);
    window.show();
    return app.exec();
}

bool onX()
{
    return qEnvironmentVariable("FUNK_BENCH_PLATFORM") == QLatin1String("xcb");
}

struct Start {
    double ms = -1; // from starting the child until its line arrived; -1 on failure
    int widgets = 0;
    long long reads = 0;
};

Start timeChild(
    const QString& self, const QStringList& args, const QString& workDir, const QString& stateHome)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (onX()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QPA_OFFSCREEN_NO_GLX"), QStringLiteral("1"));
    }
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(workDir);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    Start start;
    QElapsedTimer clock;
    clock.start();
    child.start(self, QStringList {QStringLiteral("--child")} + args);
    if (!child.waitForStarted(10000))
        return start;
    QByteArray out;
    while (!out.contains('\n')) {
        if (!child.waitForReadyRead(10000))
            return start;
        out += child.readAllStandardOutput();
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    const QList<QByteArray> f = out.trimmed().split(' ');
    child.waitForFinished(10000);
    if (f.size() < 3 || f[0] != "painted")
        return start;
    start.ms = ms;
    start.widgets = f[1].toInt();
    start.reads = f[2].toLongLong();
    return start;
}

// An archive of `operations` operations as the operator leaves them: each with its
// entries, saved and ended; every tenth declined at a later start instead.
bool fillArchive(const QString& path, int operations)
{
    journal::Writer writer(path);
    if (!writer.open())
        return false;
    OperationState state;
    state.station = QStringList {QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("DLK 23")};
    state.operation = state.station;
    state.senders = state.station;
    state.addressees = state.station;
    const QByteArray stateBytes = state.toBytes();
    for (int op = 0; op < operations; ++op) {
        if (!writer.begin(QStringLiteral("17.12.2016 14:30:09"),
                QStringLiteral("Liberation Sans,9,-1,5,400,0,0,0,0,0,0,0,0,0,0,1")))
            return false;
        for (int i = 0; i < 20; ++i) {
            writer.add(journal::Piece {QStringLiteral("17.12.2016 14:%1:09 Rückmeldung von HLF 1 an ELW 1 : ")
                                           .arg(i % 60, 2, 10, QLatin1Char('0')),
                false, 1, 0});
            writer.add(journal::Piece {
                QStringLiteral("Lage unverändert, Nachforderung 2 RTW erforderlich"), true, 0, 0});
        }
        writer.setLines(40);
        writer.setState(stateBytes, QStringLiteral("Hauptstraße 1"), QStringLiteral("B 3"));
        if (op % 10 != 9)
            writer.markSaved();
        writer.markEnded();
        if (!writer.commit())
            return false;
        if (op % 10 == 9)
            writer.decline(writer.currentId());
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "program") == 0 || std::strcmp(argv[2], "archived") == 0)
            return runProgram(argc, argv, true);
        if (std::strcmp(argv[2], "unjournaled") == 0)
            return runProgram(argc, argv, false);
        if (std::strcmp(argv[2], "plain") == 0 && argc >= 4)
            return runPlain(argc, argv, QFile::decodeName(argv[3]), argc >= 5);
        if (std::strcmp(argv[2], "census") == 0 && argc >= 4)
            return runCensus(argc, argv, QFile::decodeName(argv[3]));
        return runBare(argc, argv, std::strcmp(argv[2], "caption") == 0);
    }

    const int rounds = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 25;
    const int operations = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 5000;
    // The children run in the folder of the roster file: name this program absolutely.
    const QString self = QDir::current().absoluteFilePath(QFile::decodeName(argv[0]));
    // Three state folders: the empty archive's, the archived operations', and one for
    // the starts that keep no journal.
    bench::StateHome empty;
    bench::StateHome archived;
    bench::StateHome none;
    QTemporaryDir work;
    {
        QFile roster(work.filePath(QStringLiteral("fahrzeuge.dat")));
        if (!roster.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the roster file\n");
            return 1;
        }
        roster.write("LF 16\r\nTLF 3000\r\nRTW 1\r\nELW\r\nDLK 23\r\nMTW\r\n");
    }
    const QString census = work.filePath(QStringLiteral("census"));
    const Start ours = timeChild(self, {QStringLiteral("census"), census}, work.path(), none.path());
    if (ours.ms < 0) {
        std::fprintf(stderr, "the census of the main window failed\n");
        return 1;
    }

    // The empty archive: the tables and no operation, put back before each start.
    const QString emptyCopy = work.filePath(QStringLiteral("empty.sqlite"));
    {
        journal::Writer writer(emptyCopy);
        if (!writer.open()) {
            std::fprintf(stderr, "cannot make an empty archive\n");
            return 1;
        }
    }
    QDir().mkpath(QFileInfo(empty.journal()).absolutePath());
    QDir().mkpath(QFileInfo(archived.journal()).absolutePath());
    QElapsedTimer filling;
    filling.start();
    if (!fillArchive(archived.journal(), operations)) {
        std::fprintf(stderr, "cannot fill the archive\n");
        return 1;
    }
    const double fillSeconds = filling.nsecsElapsed() / 1e9;
    auto resetEmpty = [&] {
        for (const char* tail : {"", "-wal", "-shm"})
            QFile::remove(empty.journal() + QLatin1String(tail));
        QFile::copy(emptyCopy, empty.journal());
    };

    struct Kind {
        const char* name;
        QStringList args;
        QString state;
    };
    const std::vector<Kind> kinds = {
        {"bare", {QStringLiteral("bare")}, none.path()},
        {"caption", {QStringLiteral("caption")}, none.path()},
        {"plain", {QStringLiteral("plain"), census}, none.path()},
        {"plain in Qt's fonts", {QStringLiteral("plain"), census, QStringLiteral("qtfonts")}, none.path()},
        {"unjournaled", {QStringLiteral("unjournaled")}, none.path()},
        {"program", {QStringLiteral("program")}, empty.path()},
        {"archived", {QStringLiteral("archived")}, archived.path()},
    };
    enum { Bare, Caption, Plain, PlainQtFonts, Unjournaled, Program, Archived };
    auto run = [&](size_t k) {
        if (k == Program)
            resetEmpty();
        return timeChild(self, kinds[k].args, work.path(), kinds[k].state);
    };
    // One start of each first, not counted: it brings the libraries and fonts into the cache.
    for (size_t k = 0; k < kinds.size(); ++k)
        run(k);

    std::vector<std::vector<double>> times(kinds.size()), reads(kinds.size());
    std::vector<int> widgets(kinds.size());
    std::vector<double> vsPlain, vsPlainQtFonts, vsBare, vsCaption, vsUnjournaled, archivedVsEmpty;
    for (int i = 0; i < rounds; ++i) {
        // Rotate which kind goes first, so that none always finds a warmer machine.
        std::vector<double> t(kinds.size());
        for (size_t j = 0; j < kinds.size(); ++j) {
            const size_t k = (size_t(i) + j) % kinds.size();
            const Start s = run(k);
            if (s.ms <= 0) {
                std::fprintf(stderr, "a child (%s) did not report its first paint\n", kinds[k].name);
                return 1;
            }
            t[k] = s.ms;
            times[k].push_back(s.ms);
            reads[k].push_back(double(s.reads));
            widgets[k] = s.widgets;
        }
        vsBare.push_back(t[Program] / t[Bare]);
        vsCaption.push_back(t[Program] / t[Caption]);
        vsPlain.push_back(t[Program] / t[Plain]);
        vsPlainQtFonts.push_back(t[Program] / t[PlainQtFonts]);
        vsUnjournaled.push_back(t[Program] / t[Unjournaled]);
        archivedVsEmpty.push_back(t[Archived] / t[Program]);
    }

    auto line = [&](const char* what, size_t k) {
        const std::vector<double>& v = times[k];
        std::printf("  %-40s median %6.1f ms (min %.1f, max %.1f), %3d widgets, %5.0f read calls\n", what,
            median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()),
            widgets[k], median(reads[k]));
    };
    auto ratio = [&](const char* what, size_t over, size_t under, const std::vector<double>& paired,
                     const char* goal) {
        std::printf("  %-26s ratio of medians %.2f, median of paired ratios %.2f%s\n", what,
            median(times[over]) / median(times[under]), median(paired), goal);
    };
    std::printf("startup: %d rounds, process start to the first complete paint (%s)\n", rounds,
        onX() ? "X display" : "offscreen");
    std::printf("  the main window holds %d widgets; its plain twin in Qt's own classes %d\n", ours.widgets,
        widgets[Plain]);
    line("bare window", Bare);
    line("bare window with a caption", Caption);
    line("plain twin of the main window", Plain);
    line("the same twin in Qt's own fonts", PlainQtFonts);
    line("main window without its journal", Unjournaled);
    line("main window, empty archive (program path)", Program);
    const QByteArray withOps = "main window, " + QByteArray::number(operations) + " archived operations";
    line(withOps.constData(), Archived);
    ratio("main / bare:", Program, Bare, vsBare, " (goal: at most 2.00)");
    ratio("main / caption:", Program, Caption, vsCaption, "");
    ratio("main / plain twin:", Program, Plain, vsPlain, " (goal: at most 1.10)");
    ratio("main / twin in Qt's fonts:", Program, PlainQtFonts, vsPlainQtFonts, "");
    ratio("main / unjournaled:", Program, Unjournaled, vsUnjournaled, " (the journal's share)");
    ratio("archived / empty archive:", Archived, Program, archivedVsEmpty, " (goal: at most 1.05)");
    std::printf(
        "  the archive's read calls at a start: %.0f more with %d operations (%.1f MB, filled in %.1f s)\n",
        median(reads[Archived]) - median(reads[Program]), operations,
        QFileInfo(archived.journal()).size() / 1e6, fillSeconds);
    return 0;
}
