#pragma once

// What the window tests of the log and of the operation workflow share: the main
// window (tests/support) with fixed regional values and a fixed clock and the error
// boxes answered as a user would, and reading back the log's character formats.

#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "platform/LogView.h"
#include "support/ErrorBoxWatcher.h"
#include "support/GermanRegion.h"
#include "support/Input.h"
#include "support/LogLines.h"
#include "support/MainWindow.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <optional>

namespace formtest {

using support::altKey;
using support::BoxSeen;
using support::clickThroughWindow;
using support::germanStamp;
using support::linesOf;
using support::typeText;

// A main window of its own in a temporary working folder, not yet shown: the
// watcher answering the error boxes runs already when the test calls show(), since
// the error box of the first show comes up inside it. A null roster means no file.
class FormFixture final : public support::MainWindow {
public:
    explicit FormFixture(const std::optional<QByteArray>& roster = QByteArray("HLF 1\r\nDLK 23\r\n"))
        : MainWindow(roster, Start::Later)
    {
    }
    ~FormFixture() override
    {
        // The window goes while the watcher still answers what its closing shows.
        form.reset();
    }

    bool show()
    {
        if (!form)
            create();
        boxes.watchWindow(form.get());
        return MainWindow::show();
    }

    support::GermanRegion region;
    support::ErrorBoxWatcher boxes;
};

// The looks of one stretch of text in the log.
struct Looks {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int pointSize = 0;
    QString family;
    QString text;
};

// Every stretch of text of the log with the font it is shown in, block by block.
inline QList<Looks> fragmentsOf(const platform::LogView* memo)
{
    QList<Looks> result;
    const QTextDocument* doc = memo->document();
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid())
                continue;
            const QFont f = frag.charFormat().font().resolve(doc->defaultFont());
            Looks l;
            l.bold = f.bold();
            l.italic = f.italic();
            l.underline = f.underline();
            l.strikeOut = f.strikeOut();
            l.pointSize = f.pointSize();
            l.family = f.family();
            l.text = frag.text();
            result << l;
        }
    }
    return result;
}

} // namespace formtest
