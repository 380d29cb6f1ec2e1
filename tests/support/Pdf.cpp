/*
 * Learns about a PDF from what pdfinfo and pdftotext print, fetched through runProgram().
 * pdfLines() and expectedLines() treat blanks and empty lines alike, so that printed and intended
 * text can be compared line by line. words() drops the line breaks as well, for text that may
 * wrap.
 */
#include "support/Pdf.h"

#include <QProcess>
#include <QRegularExpression>

namespace support {

QString runProgram(const QString& program, const QStringList& args, int* exitCode)
{
    QProcess p;
    p.start(program, args);
    // A program killed after the minute counts as crashed, so exitCode becomes -1; what it wrote
    // until then is still returned.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString& file)
{
    const QString info = runProgram(QStringLiteral("pdfinfo"), {file});
    // Multiline mode lets ^ match at the start of each line, since the page count stands amid
    // other fields. A result of -1 means that no such line was found, whatever the reason.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString pdfInfoField(const QString& file, const QString& field)
{
    const QString info = runProgram(QStringLiteral("pdfinfo"), {file});
    // field becomes part of the pattern unquoted, so characters special to regular expressions
    // keep their meaning.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^%1:\\s+(.*)$").arg(field), QRegularExpression::MultilineOption)
            .match(info);
    return m.hasMatch() ? m.captured(1) : QString();
}

QStringList pdfLines(const QString& file, int page)
{
    QStringList args {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    // The same number as first and last page limits the output to that page; without both options
    // the whole file is read.
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    // "-" as the output name sends the text to standard output, where runProgram() picks it up.
    args << file << QStringLiteral("-");
    QStringList lines;
    const QStringList raw = runProgram(QStringLiteral("pdftotext"), args).split(QLatin1Char('\n'));
    for (QString line : raw) {
        // pdftotext ends a page with a form feed, which after the split stands before the next
        // page's first line.
        line.remove(QChar(0x0c));
        // pdftotext places words by their position, so the count of blanks
        // between them is not exact; the words and their order are.
        line = line.simplified();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

QStringList expectedLines(const QStringList& entries)
{
    QStringList lines;
    // "A :\nB" gives "A :" and "B"; a part of nothing but blanks gives no line.
    for (const QString& entry : entries)
        for (const QString& part : entry.split(QLatin1Char('\n')))
            if (!part.trimmed().isEmpty())
                lines << part.simplified();
    return lines;
}

QStringList words(const QStringList& lines)
{
    // "a b", "c" and "a", "b c" both give a, b, c.
    return lines.join(QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace support
