#include "platform/RtfFile.h"

#include "platform/Error.h"
#include "platform/RtfWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

Error cannotCreate(const QString& fileName)
{
    return Error(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(fileName));
}

Error streamFailed()
{
    return Error(QStringLiteral("Das Speichern des Streams ist mißlungen"));
}

RtfCharFormat formatOf(const QTextCharFormat& f, const QFont& base, double basePointSize)
{
    // What a format leaves unset is the view's base font.
    RtfCharFormat r;
    r.bold = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() > QFont::Normal
                                                    : base.weight() > QFont::Normal;
    r.italic = f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : base.italic();
    r.underline = f.hasProperty(QTextFormat::TextUnderlineStyle) || f.hasProperty(QTextFormat::FontUnderline)
        ? f.fontUnderline()
        : base.underline();
    r.strikeOut = f.hasProperty(QTextFormat::FontStrikeOut) ? f.fontStrikeOut() : base.strikeOut();
    const double size = f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0 ? f.fontPointSize()
                                                                                           : basePointSize;
    r.halfPoints = qMax(1, qRound(size * 2));
    return r;
}

// The file a name finally stands for: symbolic links followed, as a replacement
// writes the link's target and leaves the link alone.
QString resolvedName(const QString& fileName)
{
    QFileInfo info(fileName);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? fileName : info.filePath();
}

bool mayWrite(const QByteArray& path, const struct stat& st)
{
    if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
        return false;
    // root may write anything on a writable medium; a file that nobody may write is
    // still meant to be write-protected, for root too.
    if (::geteuid() == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return true;
}

// Replacing a file by a new one under its name changes what the name stands for when
// the old file is more than this one name (further hard links, a device, a pipe),
// belongs to somebody else, or sits in a folder that takes no new file.
bool mustWriteInPlace(const QString& path, const struct stat& st)
{
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1 || st.st_uid != ::geteuid())
        return true;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0;
}

// Writes the RTF into a device; false when a write failed.
using Content = std::function<bool(QIODevice&)>;

void writeInPlace(const Content& content, const QString& path, const QString& fileName)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw cannotCreate(fileName);
    bool ok = content(file);
    // Late write errors (a full disk on a network share, EIO) show up only here; a
    // device or pipe that cannot sync is no failure.
    if (ok && ::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS)
        ok = false;
    file.close();
    if (!ok || file.error() != QFileDevice::NoError)
        throw streamFailed();
}

// An empty file made under a new name; removed again unless the save succeeds.
class Placeholder final {
public:
    explicit Placeholder(const QByteArray& path) : m_path(path)
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        m_created = fd >= 0;
        if (m_created)
            ::close(fd);
    }
    ~Placeholder()
    {
        if (m_created && !m_kept)
            ::unlink(m_path.constData());
    }
    Placeholder(const Placeholder&) = delete;
    Placeholder& operator=(const Placeholder&) = delete;

    bool created() const { return m_created; }
    void keep() { m_kept = true; }

private:
    QByteArray m_path;
    bool m_created = false;
    bool m_kept = false;
};

void saveContent(const Content& content, const QString& fileName)
{
    const QString path = resolvedName(fileName);
    const QByteArray nativePath = QFile::encodeName(path);

    struct stat st { };
    const bool exists = !path.isEmpty() && ::stat(nativePath.constData(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode) || !mayWrite(nativePath, st))
            throw cannotCreate(fileName);
        if (mustWriteInPlace(path, st)) {
            writeInPlace(content, path, fileName);
            return;
        }
    }
    // A new name is created first, empty, so that the system judges it (too long, not
    // allowed on the medium, no right) before anything is written: the file beside it
    // may well be possible where this name is not.
    std::optional<Placeholder> placeholder;
    if (!exists) {
        placeholder.emplace(nativePath);
        if (!placeholder->created())
            throw cannotCreate(fileName);
    }

    // The new content goes to a file beside the old one, which is replaced only when
    // the new one is complete and synced; a failure leaves the old file as it was and
    // removes the new one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw cannotCreate(fileName);
    if (exists) {
        // The replacement keeps the old file's group and permissions. Where the group
        // cannot be kept, the old file is written in place instead.
        struct stat now { };
        if (::fstat(file.handle(), &now) == 0 && now.st_gid != st.st_gid
            && ::fchown(file.handle(), uid_t(-1), st.st_gid) != 0) {
            file.cancelWriting();
            file.commit(); // discards the new file
            writeInPlace(content, path, fileName);
            return;
        }
        ::fchmod(file.handle(), st.st_mode & 07777);
    }
    if (!content(file)) {
        file.cancelWriting();
        file.commit(); // discards the new file
        throw streamFailed();
    }
    if (!file.commit())
        throw streamFailed();
    if (placeholder)
        placeholder->keep();
}

} // namespace

bool RtfFile::write(const QTextDocument& document, QIODevice& device)
{
    const QFont base = document.defaultFont();
    const double basePointSize = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;

    // A log has a handful of formats, shared by all its fragments: each is turned into
    // RTF attributes once, by its index in the document's format collection.
    std::vector<std::optional<RtfCharFormat>> formats;
    auto formatAt = [&](int index, const QTextCharFormat& format) -> const RtfCharFormat& {
        if (index < 0)
            index = 0;
        if (size_t(index) >= formats.size())
            formats.resize(size_t(index) + 1);
        if (!formats[size_t(index)])
            formats[size_t(index)] = formatOf(format, base, basePointSize);
        return *formats[size_t(index)];
    };

    RtfWriter writer(device);
    writer.begin(base.family(), basePointSize);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const bool isLast = !block.next().isValid();
        // length() counts the block's end; 1 is an empty block. The empty line behind
        // the log's last line end is no paragraph of the log.
        if (isLast && block.length() <= 1)
            break;
        if (block.length() <= 1) {
            // An empty paragraph still has the height of its attributes.
            writer.text(QStringView(), formatAt(block.charFormatIndex(), block.charFormat()));
        } else {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const int index = fragment.charFormatIndex();
                const RtfCharFormat& format = size_t(index) < formats.size() && formats[size_t(index)]
                    ? *formats[size_t(index)]
                    : formatAt(index, fragment.charFormat());
                writer.text(fragment.text(), format);
            }
        }
        writer.endParagraph();
        if (writer.failed())
            break;
    }
    return writer.end();
}

int RtfFile::FormatRuns::formatIndex(const QTextCharFormat& format)
{
    for (size_t i = 0; i < m_formats.size(); ++i) {
        if (m_formats[i] == format)
            return int(i);
    }
    m_formats.push_back(format);
    return int(m_formats.size() - 1);
}

void RtfFile::FormatRuns::append(qint64 length, int formatIndex)
{
    if (length <= 0)
        return;
    if (!m_runs.empty() && m_runs.back().format == formatIndex)
        m_runs.back().end += length;
    else
        m_runs.push_back({this->length() + length, formatIndex});
}

bool RtfFile::write(const QTextDocument& document, const FormatRuns& runs, QIODevice& device)
{
    // The raw text is the document's characters without the end of its last block.
    if (runs.length() != document.characterCount() - 1)
        return write(document, device);

    const QFont base = document.defaultFont();
    const double basePointSize = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    std::vector<RtfCharFormat> formats;
    formats.reserve(runs.formats().size());
    for (const QTextCharFormat& f : runs.formats())
        formats.push_back(formatOf(f, base, basePointSize));

    const QString text = document.toRawText();
    const qsizetype size = text.size();
    const auto* const chars = reinterpret_cast<const char16_t*>(text.utf16());
    const auto& list = runs.runs();

    RtfWriter writer(device);
    writer.begin(base.family(), basePointSize);
    size_t run = 0;
    qsizetype blockStart = 0;
    qsizetype pos = 0;
    // The first block has no separator in front of it: its format is the document's.
    RtfCharFormat blockFormat = formatOf(document.begin().charFormat(), base, basePointSize);
    // Each U+2029 ends a block; what follows the last one is the last block, which is
    // no paragraph of the log when it is empty. The same bytes as reading the
    // document block by block.
    while (pos < size) {
        while (list[run].end <= pos)
            ++run;
        const RtfCharFormat& format = formats[size_t(list[run].format)];
        if (chars[pos] == 0x2029) {
            // An empty paragraph still has the height of its attributes: those of its
            // block, which are the ones of the separator that opened it.
            if (pos == blockStart)
                writer.text(QStringView(), blockFormat);
            writer.endParagraph();
            if (writer.failed())
                break;
            blockFormat = format;
            blockStart = ++pos;
            continue;
        }
        const qsizetype stop = qsizetype(qMin<qint64>(list[run].end, size));
        pos += writer.textToParagraphEnd(QStringView(chars + pos, stop - pos), format);
    }
    if (pos > blockStart)
        writer.endParagraph(); // an unended last line
    return writer.end();
}

RtfFile::Body::Body() = default;

RtfFile::Body::~Body() = default;

void RtfFile::Body::reset(const QFont& base, const QTextCharFormat& firstBlock)
{
    m_writer.reset();
    m_bytes.close();
    m_bytes.setData(QByteArray());
    m_bytes.open(QIODevice::WriteOnly);
    m_base = base;
    m_basePointSize = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    m_formats.clear();
    m_started = true;
    m_length = 0;
    m_writer = std::make_unique<RtfWriter>(m_bytes);
    m_writer->begin(base.family(), m_basePointSize);
    m_blockFormat = formatOf(firstBlock);
    m_blockEmpty = true;
}

RtfCharFormat RtfFile::Body::formatOf(const QTextCharFormat& format)
{
    // The log view hands over the same few formats again and again; comparing a
    // shared copy is cheap.
    for (const auto& known : m_formats) {
        if (known.first == format)
            return known.second;
    }
    m_formats.emplace_back(format, platform::formatOf(format, m_base, m_basePointSize));
    return m_formats.back().second;
}

void RtfFile::Body::appendText(QStringView text, const QTextCharFormat& format)
{
    if (!m_writer || text.isEmpty())
        return;
    const RtfCharFormat f = formatOf(format);
    const char16_t* const chars = text.utf16();
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= size; ++i) {
        const bool separator =
            i < size && (chars[i] == u'\r' || chars[i] == 0x2029 || chars[i] == 0xFDD0 || chars[i] == 0xFDD1);
        if (i < size && !separator)
            continue;
        if (i > start) {
            m_writer->text(text.mid(start, i - start), f);
            m_blockEmpty = false;
            m_length += i - start;
        }
        if (separator)
            appendBlock(format);
        start = i + 1;
    }
}

void RtfFile::Body::appendBlock(const QTextCharFormat& format)
{
    if (!m_writer)
        return;
    // An empty paragraph still has the height of its attributes: those of the
    // separator that opened its block.
    if (m_blockEmpty)
        m_writer->text(QStringView(), m_blockFormat);
    m_writer->endParagraph();
    m_blockFormat = formatOf(format);
    m_blockEmpty = true;
    ++m_length;
}

bool RtfFile::Body::write(QIODevice& device)
{
    if (!m_writer)
        return false;
    m_writer->flush();
    const QByteArray& bytes = m_bytes.data();
    if (device.write(bytes.constData(), bytes.size()) != bytes.size())
        return false;
    // An unended last line still is a paragraph.
    const QByteArray tail = m_blockEmpty ? QByteArrayLiteral("}") : QByteArrayLiteral("\\par\n}");
    return device.write(tail) == tail.size();
}

void RtfFile::save(const QTextDocument& document, const QString& fileName)
{
    saveContent([&](QIODevice& device) { return write(document, device); }, fileName);
}

void RtfFile::save(const QTextDocument& document, const FormatRuns& runs, const QString& fileName)
{
    saveContent([&](QIODevice& device) { return write(document, runs, device); }, fileName);
}

void RtfFile::save(Body& body, const QString& fileName)
{
    saveContent([&](QIODevice& device) { return body.write(device); }, fileName);
}

} // namespace platform
