#pragma once

// Helpers shared by the printing tests: a log built the way the program builds
// it, and reading back a PDF with poppler's tools. Modal windows are driven by
// support::ModalWatcher.

#include "platform/LogView.h"
#include "support/ModalWatcher.h"

#include <QFile>
#include <QFont>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <memory>

namespace printtest {

// A log view as the main window has it: "Courier New" 10 pt, entries bold at
// 12 pt, one paragraph per entry.
inline std::unique_ptr<platform::LogView> makeLog(const QStringList& entries, bool emphasis = true)
{
    auto view = std::make_unique<platform::LogView>();
    view->setFont(QFont(QStringLiteral("Courier New"), 10));
    if (emphasis) {
        view->setInsertionStyle(platform::LogView::Bold);
        view->setInsertionSize(12);
    }
    for (const QString& entry : entries)
        view->addLine(entry);
    view->flush();
    return view;
}

// n one-line entries with a number each, so that every line can be found again.
inline QStringList numberedEntries(int n, const QString& prefix = QStringLiteral("Zeile"))
{
    QStringList entries;
    for (int i = 1; i <= n; ++i)
        entries << QStringLiteral("%1 %2 Eintrag").arg(prefix).arg(i, 5, 10, QLatin1Char('0'));
    return entries;
}

// A message entry: two lines of the view in one paragraph.
inline QString messageEntry(int i)
{
    return QStringLiteral("17.12.2024 14:30:%1 Durchsage von ELW %2 an RTW %2 : \nNachricht %2 Ende")
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(i, 5, 10, QLatin1Char('0'));
}

inline QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline int pdfPages(const QString& file)
{
    const QString info = run(QStringLiteral("pdfinfo"), {file});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"),
                                                         QRegularExpression::MultilineOption)
                                          .match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

inline QString pdfInfoField(const QString& file, const QString& field)
{
    const QString info = run(QStringLiteral("pdfinfo"), {file});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^%1:\\s+(.*)$").arg(field), QRegularExpression::MultilineOption)
            .match(info);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The text lines of one page (1-based) or of the whole file (page 0), empty
// lines dropped; pdftotext in layout mode keeps each printed line on its own.
inline QStringList pdfLines(const QString& file, int page = 0)
{
    QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << file << QStringLiteral("-");
    QStringList lines;
    const QStringList raw = run(QStringLiteral("pdftotext"), args).split(QLatin1Char('\n'));
    for (QString line : raw) {
        line.remove(QChar(0x0c));
        // pdftotext places words by their position, so the count of blanks
        // between them is not exact; the words and their order are.
        line = line.simplified();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

// The printed lines an entry list should give: a message entry gives two.
inline QStringList expectedLines(const QStringList& entries)
{
    QStringList lines;
    for (const QString& entry : entries)
        for (const QString& part : entry.split(QLatin1Char('\n')))
            if (!part.trimmed().isEmpty())
                lines << part.simplified();
    return lines;
}

// The words of a list of lines, in order: the same for any wrapping.
inline QStringList words(const QStringList& lines)
{
    return lines.join(QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace printtest
