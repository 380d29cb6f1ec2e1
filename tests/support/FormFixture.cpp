/*
 * Ties the error box watcher to the life of the main window: it learns of the window just before
 * each show. Reading back the log's formats is separate and needs only the view's document.
 */
#include "support/FormFixture.h"

#include <QTextBlock>
#include <QTextDocument>

namespace support {

FormFixture::FormFixture(const std::optional<QByteArray>& roster) : MainWindow(roster, Start::Later)
{
}

// form belongs to the base class, so without the reset it would outlive region and boxes, which
// are destroyed before the base destructor runs.
FormFixture::~FormFixture()
{
    // The window goes while the watcher still answers what its closing shows.
    form.reset();
}

bool FormFixture::show()
{
    if (!form)
        create();
    boxes.watchWindow(form.get());
    return MainWindow::show();
}

QList<Looks> fragmentsOf(const platform::LogView* memo)
{
    QList<Looks> result;
    const QTextDocument* doc = memo->document();
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid())
                continue;
            // A fragment's format holds only what was set on it; resolve() fills the rest from the
            // document's default font.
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

} // namespace support
