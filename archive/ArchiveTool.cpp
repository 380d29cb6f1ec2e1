/*
 * Carries one command-line call from its arguments to its exit code: parse turns the arguments
 * into a Call, and run hands that to the one method that lists operations, writes one as RTF or
 * follows one as it grows. The archive is read through journal::Reader at m_archivePath, the
 * shared journal through a server connection; both listings meet in tableText and both exports in
 * writeRtf. Whatever goes wrong in a reader, on the server or while saving ends in fail as one
 * message on m_err and the exit code Failure. Following changes process-wide state, the handlers
 * of two signals and g_interrupt, and puts it back before it returns.
 */
#include "archive/ArchiveTool.h"

#include "journal/Reader.h"
#include "platform/Error.h"
#include "platform/LogPiece.h"
#include "platform/RtfFile.h"
#include "server/Connection.h"
#include "server/Listener.h"
#include "server/Operations.h"
#include "server/Problem.h"
#include "server/Service.h"
#include "server/Wakeup.h"

#include <QDateTime>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QIODevice>
#include <QTextDocument>

#include <algorithm>
#include <csignal>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace {

const QString Program = QStringLiteral("funkprotokoll-archiv");

// A message as a sentence: a full stop behind a last letter or digit, none behind
// punctuation that ends it already.
QString sentence(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

// The moments of the archive (ISO 8601, local time) as the listing shows them.
QString moment(const QString& iso, const QString& fallback)
{
    // Three outcomes: a valid time is formatted; an invalid one gives way to the fallback text;
    // without a fallback the raw iso text is shown. Only the last two can hold arbitrary
    // characters, so only they go through printable.
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODate);
    if (!t.isValid())
        return ArchiveTool::printable(fallback.isEmpty() ? iso : fallback);
    return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// Pads by terminal columns, not by the length of the string: a text of two wide characters takes
// four columns and gets two blanks for a width of 6. A text wider than the column is returned
// whole, never cut.
QString padRight(const QString& text, int width)
{
    const int have = ArchiveTool::columns(text);
    return have >= width ? text : text + QString(width - have, u' ');
}

// The counterpart of padRight for numbers: the blanks go in front, so that the last digits stand
// under each other.
QString padLeft(const QString& text, int width)
{
    const int have = ArchiveTool::columns(text);
    return have >= width ? text : QString(width - have, u' ') + text;
}

// Ranges of code points that a terminal draws two columns wide: East Asian scripts, full-width
// forms and emoji. It needs whole code points, since the ranges from 0x1F300 on can't be reached
// by a single UTF-16 unit; columns joins surrogate pairs before it asks.
bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF)
        || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F)
        || (c >= 0x1F680 && c <= 0x1F6FF) || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x1FA70 && c <= 0x1FAFF)
        || (c >= 0x20000 && c <= 0x3FFFD);
}

// Marks that reorder the rest of a terminal line, and the separators of lines.
bool isLineBreaking(char32_t c)
{
    // All of these lie in the Basic Multilingual Plane, which is why printable can ask with a
    // single UTF-16 unit and copy surrogate pairs without asking.
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069) || c == 0x0085;
}

// A GUI application for the fonts of the document that is written, unless there is one
// already; no display is needed.
std::unique_ptr<QGuiApplication> guiForFonts()
{
    // A null result means that an application exists already and belongs to someone else.
    // Otherwise the caller owns the new one and has to keep it alive for as long as it uses fonts
    // or documents.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    // Both variables are set only where they are empty, so a platform chosen in the environment
    // wins. They have to be set before the application is constructed, because Qt picks its
    // platform plugin there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform would look for an X display for OpenGL otherwise.
        if (qEnvironmentVariableIsEmpty("QT_QPA_OFFSCREEN_NO_GLX"))
            qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
    }
    // Qt reads options of its own from the command line; the tool gives it none.
    static int argc = 1;
    // QGuiApplication keeps a reference to argc and the pointer argv instead of copying them, so
    // they must outlive this function; hence static. The name is an array and not a literal
    // because argv needs writable characters.
    static char name[] = "funkprotokoll-archiv";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

// The devices are held by reference: the caller opens them and must keep them alive longer than
// the tool. archivePath may be empty, which help reports as an unknown place, and run replaces it
// when the call names another archive.
ArchiveTool::ArchiveTool(QIODevice& out, QIODevice& err, const QString& archivePath)
    : m_out(out), m_err(err), m_archivePath(archivePath)
{
}

ArchiveTool::Call ArchiveTool::parse(const QStringList& arguments)
{
    Call call;
    QStringList positional;
    // Becomes false at the first "--". From there on every argument is positional, which is how a
    // file whose name begins with a hyphen can be given: "rtf 12 -- -x.rtf".
    bool options = true;
    bool help = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (options && a == QLatin1String("--")) {
            options = false;
        } else if (options && a == QLatin1String("--help")) {
            help = true;
        } else if (options && a == QLatin1String("--ersetzen")) {
            call.replace = true;
        } else if (options && a == QLatin1String("--archiv")) {
            // The next argument is taken as the name whatever it looks like, even if it starts
            // with a hyphen. An empty name is refused here because an empty call.archive means
            // further on that the option was not given.
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                call.kind = Call::Wrong;
                call.problem = QStringLiteral("--archiv braucht den Namen einer Archivdatei");
                return call;
            }
            // The increment steps over the name, so that the loop doesn't read it again as an
            // option or a positional argument.
            call.archive = arguments.at(++i);
        } else if (options && a == QLatin1String("--server")) {
            call.server = true;
        } else if (options && a == QLatin1String("--nachtrag")) {
            // Options may stand in any order and on either side of the command, so the loop only
            // records them. Whether they fit together is decided after it, when all are known.
            call.addendum = true;
        } else if (options && a.size() > 1 && a.startsWith(u'-')) {
            // A lone "-" is too short for this branch and counts as positional. "-5" ends here as
            // an unknown option, so a negative number doesn't reach the check for digits unless
            // "--" stands before it.
            call.kind = Call::Wrong;
            call.problem = QStringLiteral("Unbekannte Option »%1«").arg(printable(a));
            return call;
        } else {
            positional << a;
        }
    }
    // Help comes before the checks of combinations, so "--help rtf" shows the help although the
    // operands are missing. An unknown option or an --archiv without a name has already returned
    // from the loop and wins over it.
    if (help) {
        call.kind = Call::Help;
        return call;
    }
    if (call.server && !call.archive.isEmpty()) {
        call.kind = Call::Wrong;
        call.problem = QStringLiteral("--archiv und --server schließen einander aus");
        return call;
    }
    // From here on addendum implies server. run relies on this when it sends an addendum straight
    // to exportServerRtf without looking at call.server.
    if (call.addendum && !call.server) {
        call.kind = Call::Wrong;
        call.problem = QStringLiteral("--nachtrag gilt nur mit --server");
        return call;
    }
    // No command means the listing, the kind that a Call starts with. The options that belong to
    // »rtf« are refused instead of ignored; if both are given, the message names --ersetzen.
    if (positional.isEmpty()) {
        if (call.replace || call.addendum) {
            call.kind = Call::Wrong;
            call.problem =
                QStringLiteral("%1 gilt nur für »rtf«")
                    .arg(call.replace ? QStringLiteral("--ersetzen") : QStringLiteral("--nachtrag"));
        }
        return call;
    }
    // The checks that follow run from the command to its options to the number of operands, and
    // the first that fails supplies the message. With the command known to be one of two, !follow
    // means »rtf« from there on.
    const bool follow = positional.front() == QLatin1String("folgen");
    if (positional.front() != QLatin1String("rtf") && !follow) {
        call.kind = Call::Wrong;
        call.problem = QStringLiteral("Unbekannter Befehl »%1«").arg(printable(positional.front()));
        return call;
    }
    if (follow && !call.server) {
        call.kind = Call::Wrong;
        call.problem = QStringLiteral("»folgen« gilt nur mit --server");
        return call;
    }
    if (follow && (call.replace || call.addendum)) {
        call.kind = Call::Wrong;
        call.problem = QStringLiteral("%1 gilt nur für »rtf«")
                           .arg(call.replace ? QStringLiteral("--ersetzen") : QStringLiteral("--nachtrag"));
        return call;
    }
    // The count includes the command word: "folgen 12" has two positional arguments, "rtf 12
    // x.rtf" has three. The accesses at(1) and at(2) further down depend on these two checks.
    if (follow && positional.size() != 2) {
        call.kind = Call::Wrong;
        call.problem = QStringLiteral("»folgen« braucht eine Einsatznummer");
        return call;
    }
    if (!follow && positional.size() != 3) {
        call.kind = Call::Wrong;
        call.problem = QStringLiteral("»rtf« braucht eine Einsatznummer und einen Dateinamen");
        return call;
    }
    const QString& number = positional.at(1);
    // Only the ASCII digits 0 to 9 pass, so "+5", which toLongLong would accept, is refused.
    // Leading zeros do no harm: "007" is operation 7.
    bool ok = !number.isEmpty();
    for (const QChar c : number)
        ok = ok && c >= u'0' && c <= u'9';
    // toLongLong reports through ok a number too large for 64 bits: 9223372036854775807 is still
    // accepted, 9223372036854775808 is not. An empty or non-digit text skips the conversion and
    // keeps ok false.
    const qint64 value = ok ? number.toLongLong(&ok) : 0;
    if (!ok) {
        call.kind = Call::Wrong;
        call.problem = QStringLiteral("»%1« ist keine Einsatznummer").arg(printable(number));
        return call;
    }
    // The kind is set last, when every check has passed, so Rtf and Follow always come with a
    // valid number, and Rtf with its file name as well.
    call.kind = follow ? Call::Follow : Call::Rtf;
    call.number = value;
    if (!follow)
        call.fileName = positional.at(2);
    return call;
}

QString ArchiveTool::usage()
{
    return QStringLiteral("Aufruf: %1 [--archiv ARCHIV | --server] [rtf NUMMER DATEI [--ersetzen] "
                          "[--nachtrag] | folgen NUMMER]   "
                          "(Hilfe: %1 --help)")
        .arg(Program);
}

QString ArchiveTool::help() const
{
    const QString archive = m_archivePath.isEmpty()
        ? QStringLiteral("(unbekannt: weder XDG_STATE_HOME noch HOME ist gesetzt)")
        : QDir::toNativeSeparators(m_archivePath);
    // Program and the archive path are filled in by one call of arg with two values. Chained calls
    // would search the inserted path for placeholders too, and a path containing "%1" would come
    // out garbled.
    return QStringLiteral(
        "Aufruf: %1 [--archiv ARCHIV]\n"
        "        %1 [--archiv ARCHIV] rtf NUMMER DATEI [--ersetzen]\n"
        "        %1 --server [rtf NUMMER DATEI [--ersetzen] [--nachtrag]]\n"
        "        %1 --server folgen NUMMER\n"
        "        %1 --help\n"
        "\n"
        "Zeigt die Einsätze, die Varnok Funkprotokoll in seinem Einsatzarchiv aufbewahrt, und\n"
        "schreibt das Protokoll eines Einsatzes als RTF-Datei.\n"
        "\n"
        "Ohne Argumente: eine Zeile je Einsatz, der neueste zuerst: Nummer, Beginn, Ende\n"
        "(oder »nicht beendet«), Zeilen, »gespeichert« oder »nicht gespeichert«, Einsatzort\n"
        "und Stichwort. Steuerzeichen in Einsatzort und Stichwort werden als Zeichen wie »␉«\n"
        "oder <U+202E> gezeigt.\n"
        "\n"
        "  rtf NUMMER DATEI  schreibt das Protokoll des Einsatzes NUMMER in die Datei DATEI,\n"
        "                    Byte für Byte so, wie »Speichern« im Programm es geschrieben hätte.\n"
        "                    Eine Datei, die es schon gibt, bleibt unverändert.\n"
        "  --ersetzen        ersetzt eine vorhandene DATEI.\n"
        "  --archiv ARCHIV   liest die Archivdatei ARCHIV statt des Einsatzarchivs, etwa ein\n"
        "                    beiseitegelegtes einsaetze.sqlite.defekt-<Zeitpunkt>.\n"
        "  --server          liest das gemeinsame Einsatzprotokoll der Funkplätze auf dem Server\n"
        "                    des PostgreSQL-Verbindungsdienstes »funkprotokoll« statt des eigenen\n"
        "                    Archivs; die Liste nennt dann den Platz jedes Einsatzes und unter\n"
        "                    »Nachtrag« die Plätze, die nach einer Übernahme noch Einträge\n"
        "                    geschickt haben (»keiner«: kein Platz).\n"
        "  --nachtrag        (nur mit --server und rtf) schreibt statt des Protokolls den Nachtrag\n"
        "                    des Einsatzes: was Plätze schickten, nachdem ein anderer Platz ihn\n"
        "                    übernommen hatte, je Platz und Haltenummer ein Abschnitt mit\n"
        "                    einer Überschrift, in der Reihenfolge, in der sie eingingen.\n"
        "                    Ein Einsatz ohne Nachtrag ist ein Fehler.\n"
        "  folgen NUMMER     (nur mit --server) zeigt die Einträge des Einsatzes NUMMER als Text,\n"
        "                    sobald sie auf dem Server ankommen, bis Strg+C.\n"
        "  --help            zeigt diese Hilfe.\n"
        "\n"
        "Einsatzarchiv: %2\n"
        "Das Archiv wird nur gelesen und nie verändert. Das Programm löscht darin nichts;\n"
        "ein beschädigtes Archiv legt es als einsaetze.sqlite.defekt-<Zeitpunkt> beiseite.\n"
        "\n"
        "Rückgabewert: 0 bei Erfolg, 1 bei einem Fehler, 2 bei einem falschen Aufruf.\n")
        .arg(Program, archive);
}

int ArchiveTool::run(const QStringList& arguments)
{
    // The archive named in the call takes effect before the switch, so that it holds for the
    // listing, the export and also for the path that the help text shows.
    const Call call = parse(arguments);
    if (!call.archive.isEmpty())
        m_archivePath = call.archive;
    switch (call.kind) {
    case Call::Help:
        write(m_out, help());
        return Success;
    case Call::Wrong:
        return wrongCall(call.problem);
    case Call::Rtf:
        if (call.addendum)
            return exportServerRtf(call.number, call.fileName, call.replace, true);
        if (call.server)
            return exportServerRtf(call.number, call.fileName, call.replace, false);
        return exportRtf(call.number, call.fileName, call.replace);
    case Call::Follow:
        return follow(call.number);
    case Call::List:
        break;
    }
    return call.server ? listServer() : list();
}

void ArchiveTool::write(QIODevice& device, const QString& text)
{
    device.write(text.toUtf8());
}

// Returns the exit code along with printing, so that callers can write "return fail(...)". The
// message is to come without the program's name, which is put in front here.
int ArchiveTool::fail(const QString& message)
{
    write(m_err, Program + QStringLiteral(": ") + sentence(message) + u'\n');
    return Failure;
}

int ArchiveTool::wrongCall(const QString& problem)
{
    write(m_err, Program + QStringLiteral(": ") + sentence(problem) + u'\n' + usage() + u'\n');
    return WrongCall;
}

// The result can be longer than the text, since one mark becomes eight characters such as
// <U+202E>. Widths must therefore be measured on the result. A line feed becomes a symbol as well,
// so a caller that wants to keep line breaks has to split the text first, as follow does.
QString ArchiveTool::printable(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        char32_t code = c.unicode();
        // A complete pair is copied as one and the index moves past its second half. Taken singly,
        // each half would count as a stray surrogate and be replaced below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            result += c;
            result += text.at(++i);
            continue;
        }
        // Worked cases: a lone surrogate becomes U+FFFD, which can be encoded as UTF-8; a tab,
        // 0x09, becomes 0x2400 + 0x09 = U+2409, ␉; U+0085 becomes <U+0085>, padded to four digits.
        // toUpper is there for the hexadecimal digits, which arg writes in lower case.
        if (c.isSurrogate())
            result += QChar(QChar::ReplacementCharacter);
        else if (code < 0x20)
            result += QChar(char16_t(0x2400 + code)); // the Control Pictures block: ␀ … ␟
        else if (code == 0x7F)
            result += QChar(char16_t(0x2421)); // ␡
        else if ((code >= 0x80 && code <= 0x9F) || isLineBreaking(code))
            result += QStringLiteral("<U+%1>").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
        else
            result += c;
    }
    return result;
}

int ArchiveTool::columns(const QString& text)
{
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        // Characters that take no column of their own are skipped: an "e" followed by a combining
        // acute counts 1. The zero-width space and the zero-width joiner are named separately
        // because their category is not one of the two marks.
        const QChar::Category category = QChar::category(code);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || code == 0x200B
            || code == 0x200D)
            continue;
        n += isWide(code) ? 2 : 1;
    }
    return n;
}

namespace {

// One row of a listing: the number, the beginning, then the tool's own columns, the
// location and the keyword last.
using Row = std::vector<QString>;

// The rows as aligned columns, those named in rightAligned to the right; a very long
// location moves only its own keyword to the right.
QString tableText(const std::vector<Row>& rows, std::initializer_list<size_t> rightAligned)
{
    constexpr int LocationWidth = 40;
    // The first row, the heading, sets the number of columns. rows must therefore not be empty,
    // each row must have as many cells as the first, and there must be at least two; both listings
    // push the heading first.
    const size_t count = rows.front().size();
    std::vector<int> width(count, 0);
    for (const Row& row : rows)
        for (size_t i = 0; i + 1 < count; ++i)
            width[i] = qMax(width[i], ArchiveTool::columns(row[i]));
    // The location is the last column but one, and its width is capped. With a location of 46
    // columns the others are still padded to 40, and only in that row does the keyword start 6
    // columns further right. The keyword itself is the last column and needs no width.
    width[count - 2] = qMin(width[count - 2], LocationWidth);
    QString text;
    const QString gap = QStringLiteral("  ");
    for (const Row& row : rows) {
        QString line;
        for (size_t i = 0; i + 1 < count; ++i) {
            const bool right = std::find(rightAligned.begin(), rightAligned.end(), i) != rightAligned.end();
            line += (right ? padLeft(row[i], width[i]) : padRight(row[i], width[i])) + gap;
        }
        line += row[count - 1];
        // An empty keyword would leave the padding of the location and the gap at the end of the
        // line.
        while (line.endsWith(u' '))
            line.chop(1);
        text += line + u'\n';
    }
    return text;
}

} // namespace

int ArchiveTool::list()
{
    journal::Reader journal(m_archivePath);
    std::vector<journal::Record> records;
    // records is asked only once open has succeeded. Either may leave a problem behind to explain
    // the failure; the general sentence stands in when there is none.
    if (!journal.open() || !journal.records(records))
        return fail(
            journal.takeProblem().value_or(QStringLiteral("Das Einsatzarchiv kann nicht gelesen werden")));
    if (records.empty()) {
        write(m_out,
            QStringLiteral("Im Einsatzarchiv %1 ist noch kein Einsatz aufgezeichnet.\n")
                .arg(QDir::toNativeSeparators(m_archivePath)));
        return Success;
    }

    std::vector<Row> rows;
    rows.reserve(records.size() + 1);
    rows.push_back(
        {QStringLiteral("Nr."), QStringLiteral("Beginn"), QStringLiteral("Ende"), QStringLiteral("Zeilen"),
            QStringLiteral("Gespeichert"), QStringLiteral("Einsatzort"), QStringLiteral("Stichwort")});
    for (const journal::Record& r : records) {
        // A record that a running instance holds is not over, whatever an earlier run of
        // it wrote.
        const bool ended = r.endedNormally && !journal.isRunning(r.id);
        // The texts from the archive go through printable before tableText measures them, so the
        // widths are those of what is really shown. The end has no fallback text: if its time
        // can't be parsed, the stored text appears as it is, made printable.
        rows.push_back({QString::number(r.id), moment(r.begunIso, r.begun),
            ended ? moment(r.endedIso, QString()) : QStringLiteral("nicht beendet"), QString::number(r.lines),
            r.saved() ? QStringLiteral("gespeichert") : QStringLiteral("nicht gespeichert"),
            printable(r.location), printable(r.keyword)});
    }

    // Columns 0 and 3, the number and the count of lines, are aligned to the right. The indices
    // follow the order of the heading and have to change with it.
    write(m_out, tableText(rows, {0, 3}));
    return Success;
}

int ArchiveTool::exportRtf(qint64 number, const QString& fileName, bool replace)
{
    journal::Reader journal(m_archivePath);
    std::optional<journal::Record> record;
    std::vector<journal::Piece> kept;
    // A failure to read and an unknown number are told apart: the first returns false here, the
    // second succeeds but leaves record empty, which is checked next.
    if (!journal.open() || !journal.operation(number, record, kept))
        return fail(
            journal.takeProblem().value_or(QStringLiteral("Das Einsatzarchiv kann nicht gelesen werden")));
    if (!record)
        return fail(QStringLiteral("Einsatz Nummer %1 gibt es im Archiv nicht").arg(number));

    std::vector<platform::LogPiece> pieces;
    pieces.reserve(kept.size());
    for (journal::Piece& p : kept)
        pieces.push_back(platform::LogPiece {std::move(p.text), p.paragraphEnd, p.styles, p.size});
    // The texts have been moved out of these pieces, so nothing may read them any more. They are
    // dropped before the document is built.
    kept = {};
    // The file is written before any damage is reported. If writing fails, that message is the
    // only one; if it succeeds, a damaged archive still makes the call end with Failure although
    // the file exists.
    if (const int written = writeRtf(number, record->baseFont, pieces, fileName, replace); written != Success)
        return written;
    // Damaged pages: the file holds all that could be read, and the call says what is missing.
    if (journal.unreadableLines() > 0 || !journal.unreadableLinesExact()) {
        // At least one line is named even if the count is 0, which can happen when the extent is
        // not known exactly: the message then says "mindestens 1 Zeile". An exact count of 3 gives
        // "3 Zeilen ... konnten".
        const int n = qMax(1, journal.unreadableLines());
        const QString lines = n == 1 ? QStringLiteral("1 Zeile") : QStringLiteral("%1 Zeilen").arg(n);
        // The file name goes in with the last call of arg in both messages. Put in earlier, a "%"
        // followed by a digit in the name would be taken for a placeholder by the calls after it.
        return fail(journal.unreadableLinesExact()
                ? QStringLiteral("Das Einsatzarchiv ist beschädigt: %1 des Protokolls von Einsatz Nummer %2 "
                                 "%3 nicht gelesen werden; %4 enthält alles übrige")
                      .arg(lines)
                      .arg(number)
                      .arg(n == 1 ? QStringLiteral("konnte") : QStringLiteral("konnten"), fileName)
                : QStringLiteral(
                    "Das Einsatzarchiv ist beschädigt: das Ende des Protokolls von Einsatz Nummer "
                    "%1 konnte nicht gelesen werden, mindestens %2; %3 enthält alles übrige")
                      .arg(number)
                      .arg(lines, fileName));
    }
    return Success;
}

int ArchiveTool::writeRtf(qint64 number, const QString& baseFont, std::vector<platform::LogPiece>& pieces,
    const QString& fileName, bool replace)
{
    // exists follows a symbolic link and is false when the link's target is missing, so isSymLink
    // is asked as well: a dangling link also counts as a file that is there already.
    const QFileInfo target(fileName);
    if (!replace && (target.exists() || target.isSymLink()))
        return fail(
            QStringLiteral("Die Datei %1 gibt es schon; mit --ersetzen wird sie ersetzt").arg(fileName));

    // Declared before the font and the document so that it is destroyed after them. The refusal of
    // an existing file comes earlier still and needs no application.
    const std::unique_ptr<QGuiApplication> app = guiForFonts();
    // The document as the log view built it: the view's font as its default font, then
    // every piece in order.
    QFont base;
    // fromString reads the font from the text kept with the operation. Without it the call fails
    // instead of falling back to a default font, since the bytes would then differ from what the
    // program saves.
    if (baseFont.isEmpty() || !base.fromString(baseFont))
        return fail(QStringLiteral("Im Einsatzarchiv fehlt die Schrift des Protokolls von Einsatz Nummer %1")
                        .arg(number));
    QTextDocument document;
    // The document is built once and thrown away, so recording undo steps would only cost memory.
    document.setUndoRedoEnabled(false);
    document.setDefaultFont(base);
    platform::LogPiece::build(document, pieces);
    try {
        platform::RtfFile::save(document, fileName);
    } catch (const platform::Error& e) {
        return fail(e.message());
    }
    return Success;
}

namespace {

// A signal handler gets no argument of the caller's choosing, so the object to wake has to be
// reachable through a global. It is null except while follow is listening.
server::Wakeup* g_interrupt = nullptr;

void interrupted(int)
{
    // An eventfd's write: safe in a signal handler.
    if (g_interrupt)
        g_interrupt->wake();
}

QString notConfigured()
{
    return QStringLiteral(
        "Für --server ist der PostgreSQL-Verbindungsdienst »funkprotokoll« nicht eingerichtet "
        "(in ~/.pg_service.conf, $PGSERVICEFILE oder der Dienstdatei des Systems)");
}

} // namespace

int ArchiveTool::listServer()
{
    // Asked before connecting, so that a service that isn't set up gets an explanation of where to
    // define it instead of an error from the connection attempt.
    if (!server::Service::isDefined())
        return fail(notConfigured());
    // Declared outside the try block because the rows are used after it, when the connection is
    // already gone.
    server::Result r;
    try {
        server::Connection connection(server::Connection::serviceConninfo());
        connection.checkSchema();
        // The stations of an addendum apart by a character no station's name holds.
        r = connection.exec(
            "SELECT o.number, o.begun_iso, o.begun, o.station, o.lines, o.pieces, o.saved_pieces, "
            "o.location, o.keyword, (SELECT string_agg(DISTINCT a.station, E'\\x1f' ORDER BY a.station) "
            "FROM funkprotokoll.addendum a WHERE a.operation = o.id) "
            "FROM funkprotokoll.operation o ORDER BY o.number DESC");
    } catch (const server::Problem& problem) {
        return fail(problem.message());
    }
    if (r.rows() == 0) {
        write(m_out, QStringLiteral("Auf dem Server ist noch kein Einsatz aufgezeichnet.\n"));
        return Success;
    }
    std::vector<Row> rows;
    rows.push_back({QStringLiteral("Nr."), QStringLiteral("Beginn"), QStringLiteral("Platz"),
        QStringLiteral("Zeilen"), QStringLiteral("Gespeichert"), QStringLiteral("Nachtrag"),
        QStringLiteral("Einsatzort"), QStringLiteral("Stichwort")});
    for (int i = 0; i < r.rows(); ++i) {
        QString addendum = QStringLiteral("keiner");
        // string_agg over no rows yields NULL, so NULL means that no station sent an addendum. The
        // text is split before printable is applied, which would turn the separator into a visible
        // symbol and leave nothing to split at.
        if (!r.isNull(i, 9)) {
            QStringList stations = r.text(i, 9).split(QChar(0x1F));
            for (QString& station : stations)
                station = printable(station);
            addendum = QStringLiteral("von ") + stations.join(QStringLiteral(", "));
        }
        // The numbers passed to text and number are positions in the SELECT list: 5 is pieces, 6
        // is saved_pieces, 9 the stations. An operation counts as saved once saved_pieces has
        // caught up with pieces: 12 of 12 is saved, 11 of 12 is not.
        rows.push_back(
            {r.text(i, 0), moment(r.text(i, 1), r.text(i, 2)), printable(r.text(i, 3)), r.text(i, 4),
                r.number(i, 6) >= r.number(i, 5) ? QStringLiteral("gespeichert")
                                                 : QStringLiteral("nicht gespeichert"),
                addendum, printable(r.text(i, 7)), printable(r.text(i, 8))});
    }
    write(m_out, tableText(rows, {0, 3}));
    return Success;
}

int ArchiveTool::exportServerRtf(qint64 number, const QString& fileName, bool replace, bool addendum)
{
    if (!server::Service::isDefined())
        return fail(notConfigured());
    QString baseFont;
    std::vector<platform::LogPiece> pieces;
    try {
        server::Connection connection(server::Connection::serviceConninfo());
        connection.checkSchema();
        const server::Result r =
            connection.exec("SELECT id, base_font FROM funkprotokoll.operation WHERE number = $1::bigint",
                {QByteArray::number(number)});
        if (r.rows() == 0)
            return fail(QStringLiteral("Einsatz Nummer %1 gibt es auf dem Server nicht").arg(number));
        // Taken from the operation for the addendum too: what the stations sent later is set in
        // the same base font as the log.
        baseFont = r.text(0, 1);
        if (!addendum) {
            for (server::Piece& p : server::Operations(connection).pieces(QUuid::fromString(r.text(0, 0))))
                pieces.push_back(platform::LogPiece {std::move(p.text), p.paragraphEnd, p.styles, p.size});
        } else if (!addendumPieces(connection, r.bytes(0, 0), pieces)) {
            return fail(QStringLiteral("Einsatz Nummer %1 hat auf dem Server keinen Nachtrag").arg(number));
        }
    } catch (const server::Problem& problem) {
        return fail(problem.message());
    }
    // Everything has been read by now, so a server that fails midway never leaves a half-written
    // file. It also means that an existing target is refused only after the reading.
    return writeRtf(number, baseFont, pieces, fileName, replace);
}

bool ArchiveTool::addendumPieces(
    server::Connection& connection, const QByteArray& id, std::vector<platform::LogPiece>& pieces)
{
    // One part for each station and holder number, in the order in which the server
    // began to keep them (a station taken over, taken back and over again wrote its
    // parts at different times), read in one statement: a station still sending
    // adds to it meanwhile.
    const server::Result a =
        connection.exec("SELECT station, holder, text, paragraph_end, styles, size, "
                        "extract(epoch FROM min(refused) OVER part) * 1000, "
                        "extract(epoch FROM max(refused) OVER part) * 1000 FROM funkprotokoll.addendum "
                        "WHERE operation = $1::uuid WINDOW part AS (PARTITION BY station, holder) "
                        "ORDER BY 7, station, holder, seq",
            {id});
    // pieces is still untouched here, and the caller turns false into its message that there is no
    // addendum.
    if (a.rows() == 0)
        return false;
    const auto at = [&a](int row, int column) {
        return QDateTime::fromMSecsSinceEpoch(qint64(a.bytes(row, column).toDouble()))
            .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    };
    for (int row = 0; row < a.rows(); ++row) {
        // A new part begins wherever station or holder differs from the row before. This works
        // only because the query delivers the rows of a part next to each other.
        if (row == 0 || a.bytes(row, 0) != a.bytes(row - 1, 0) || a.bytes(row, 1) != a.bytes(row - 1, 1)) {
            // A part that ends inside a paragraph does not run into the next heading.
            if (!pieces.empty() && !pieces.back().paragraphEnd)
                pieces.push_back(platform::LogPiece {QString(), true, platform::LogPiece::BaseStyle, 0});
            // An empty line before every heading but the first. After a part that stopped inside a
            // paragraph two empty pieces are pushed, the one above to end the paragraph and this
            // one as the empty line; after a closed paragraph only this one.
            if (row > 0)
                pieces.push_back(platform::LogPiece {QString(), true, platform::LogPiece::BaseStyle, 0});
            // The times are compared as formatted text, to the second: entries that came in within
            // the same second give a single time in the heading, otherwise it reads "first bis
            // last".
            const QString first = at(row, 6);
            const QString last = at(row, 7);
            pieces.push_back(platform::LogPiece {
                QStringLiteral("   === Nachtrag von %1 (Haltenummer %2), eingegangen %3 ===")
                    .arg(printable(a.text(row, 0)))
                    .arg(a.number(row, 1))
                    .arg(first == last ? first : first + QStringLiteral(" bis ") + last),
                true, platform::LogPiece::BaseStyle, 0});
        }
        pieces.push_back(platform::LogPiece {server::Operations::textOf(a.binary(row, 2)), a.boolean(row, 3),
            int(a.number(row, 4)), int(a.number(row, 5))});
    }
    return true;
}

int ArchiveTool::follow(qint64 number)
{
    if (!server::Service::isDefined())
        return fail(notConfigured());
    // The number is turned into the id on a connection of its own, which ends with the block. The
    // returns in it come before any signal handler is installed, so they have nothing to restore.
    QUuid id;
    try {
        server::Connection connection(server::Connection::serviceConninfo());
        connection.checkSchema();
        const server::Result r = connection.exec(
            "SELECT id FROM funkprotokoll.operation WHERE number = $1::bigint", {QByteArray::number(number)});
        if (r.rows() == 0)
            return fail(QStringLiteral("Einsatz Nummer %1 gibt es auf dem Server nicht").arg(number));
        id = QUuid::fromString(r.text(0, 0));
    } catch (const server::Problem& problem) {
        return fail(problem.message());
    }
    server::Wakeup interrupt;
    // Set before the handlers are installed, so that a signal arriving right after sigaction finds
    // its target and isn't lost.
    g_interrupt = &interrupt;
    struct sigaction action { };
    action.sa_handler = interrupted;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt { };
    struct sigaction oldTerm { };
    // Both signals get the same handler, so an interrupt and a termination end the following in
    // the same way, and the code after the listener still runs. The old actions are kept for the
    // end.
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    int code = Success;
    // Shared with the callback by reference: it tells after the listener has returned whether the
    // last piece left its line without an end.
    bool lineOpen = false;
    try {
        server::Listener(server::Connection::serviceConninfo(), interrupt)
            .follow(
                id, 0,
                [this, &lineOpen](const server::Piece& piece) {
                    // Each piece as it comes; a line ends with its paragraph.
                    // A line break inside a piece breaks the printed line too; every
                    // other control character is shown.
                    QStringList lines = QString(piece.text)
                                            .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                            .replace(QChar::LineSeparator, u'\n')
                                            .split(u'\n');
                    // Splitting first keeps the real line breaks; printable would show them as
                    // symbols. "a\r\nb\tc" becomes "a", a new line and "b␉c", while a carriage
                    // return standing alone is shown as ␍.
                    for (QString& line : lines)
                        line = printable(line);
                    QString text = lines.join(u'\n');
                    lineOpen = !piece.paragraphEnd;
                    if (piece.paragraphEnd)
                        text += u'\n';
                    write(m_out, text);
                    // Standard output on a pipe is kept in a buffer otherwise, and the
                    // follower would see the entries only at the end.
                    if (auto* file = qobject_cast<QFileDevice*>(&m_out))
                        file->flush();
                },
                [this](const QString& message) {
                    write(m_err, Program + QStringLiteral(": ") + sentence(message) + u'\n');
                });
    } catch (const server::Problem& problem) {
        // Only a server::Problem changes the code. When the listener returns without one, the call
        // ends with Success.
        code = fail(problem.message());
    }
    if (lineOpen)
        write(m_out, QStringLiteral("\n"));
    // The old handlers come back before the pointer is cleared and before interrupt goes out of
    // scope. In the opposite order a signal in between would be swallowed, or would reach an
    // object that no longer exists.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    g_interrupt = nullptr;
    return code;
}
