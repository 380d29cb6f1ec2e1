// Time per press of "->" and "<-" through the real handlers of a shown main window:
// a station list of 5,000 units, 1,000 of them assigned one by one and then taken
// back one by one, both item lists refilled on every press.

#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "platform/SortedListBox.h"
#include "support/Measure.h"
#include "support/StateHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::median;

constexpr int StationUnits = 5000;
// Must not exceed StationUnits, as every assign press draws a row from s2. The report titles spell
// out 1,000 and have to change with it.
constexpr int Moved = 1000;

struct Press {
    double handlerMs; // the click alone
    double turnMs;    // the click and the rest of its turn of the event loop
    int inOperation;  // units in the operation list after the press
};

// Selects the row and lets its events run before the clock starts, so that only the click is
// timed. click() calls the connected handlers directly and returns when they are done.
Press press(TForm1& form, bool assign, int row)
{
    platform::SortedListBox* from = assign ? form.s2 : form.s4;
    from->setCurrentRow(row);
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    if (assign)
        form.eadd->click();
    else
        form.el->click();
    const qint64 handler = t.nsecsElapsed();
    QCoreApplication::processEvents();
    // Same clock, not restarted, so the turn time includes the handler time.
    const qint64 turn = t.nsecsElapsed();
    return {handler / 1e6, turn / 1e6, form.s4->count()};
}

// Both bounds are inclusive and apply to the count after the press, not to the number of the
// press.
void report(const char* what, const std::vector<Press>& presses, int lo, int hi)
{
    std::vector<double> handler, turn;
    for (const Press& p : presses) {
        if (p.inOperation >= lo && p.inOperation <= hi) {
            handler.push_back(p.handlerMs);
            turn.push_back(p.turnMs);
        }
    }
    std::printf("%-44s presses %5zu  median handler %7.3f ms  median with event turn %7.3f ms\n", what,
        handler.size(), median(handler), median(turn));
}

} // namespace

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    bench::StateHome state;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    {
        // The inner block closes the file, and so flushes it, before the form is created.
        QFile roster(dir.filePath(QStringLiteral("fahrzeuge.dat")));
        if (!roster.open(QIODevice::WriteOnly))
            return 1;
        // Fixed seeds, here and for the rows below, repeat the same list and the same presses in
        // every run.
        QRandomGenerator rng(4711);
        for (int i = 0; i < StationUnits; ++i) {
            // The running number at the end keeps each name unique even when both random numbers
            // repeat.
            const QString name = QStringLiteral("Florian %1/%2-%3")
                                     .arg(rng.bounded(100))
                                     .arg(rng.bounded(100), 2, 10, QLatin1Char('0'))
                                     .arg(i);
            roster.write(name.toUtf8() + "\r\n");
        }
    }
    const QString home = QDir::currentPath();
    // Has to happen before the form is built, so that the relative name fahrzeuge.dat leads to the
    // generated list.
    QDir::setCurrent(dir.path());

    double showMs = 0;
    std::vector<Press> assigns, removals;
    {
        TForm1 form;
        QElapsedTimer t;
        t.start();
        form.show();
        QCoreApplication::processEvents();
        // Covers show() and one turn of events, but not the form's constructor.
        showMs = t.nsecsElapsed() / 1e6;
        form.akt->click();

        QRandomGenerator rng(1234);
        // The row is drawn from the current count, because the list changes with every press;
        // bounded() excludes its limit, so 5,000 units give rows 0 to 4999.
        for (int i = 0; i < Moved; ++i)
            assigns.push_back(press(form, true, int(rng.bounded(form.s2->count()))));
        for (int i = 0; i < Moved; ++i)
            removals.push_back(press(form, false, int(rng.bounded(form.s4->count()))));
        // Every unit must be back in s2, with s4 and von empty; otherwise the run ends with 1 and
        // prints no figures.
        if (form.s2->count() != StationUnits || form.s4->count() != 0 || form.von->count() != 0) {
            std::fprintf(stderr, "the moves did not come out even\n");
            return 1;
        }
    }
    QDir::setCurrent(home);

    std::printf("first show with %d units in the station list: %.1f ms\n", StationUnits, showMs);
    report("assign, all 1,000 presses", assigns, 0, Moved);
    report("remove, all 1,000 presses", removals, 0, Moved);
    // Joins both directions for the nearly full list. With one unit moved per press, 900 to 1,000
    // holds 101 assigns and 100 removals, since the first removal already leaves 999.
    std::vector<Press> around = assigns;
    around.insert(around.end(), removals.begin(), removals.end());
    report("at 900-1,000 units in the operation", around, 900, Moved);
    report("at 990-1,000 units in the operation", around, 990, Moved);
    return 0;
}
