#include "platform/TextFileLoader.h"

#include "platform/Error.h"

#include <QFile>
#include <QStringDecoder>

namespace platform {

namespace {

// Windows-1252 for the bytes 0x80..0x9F; the five bytes that code page leaves
// unassigned keep their own value, as Windows itself maps them. Every other byte
// is the Latin-1 character of the same code.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
};

QString fromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *out++ = QChar(u >= 0x80 && u <= 0x9F ? kCp1252High[u - 0x80] : char16_t(u));
    }
    return text;
}

// UTF-8 when the whole text is valid UTF-8 (plain ASCII included), otherwise the
// code page that files written on Windows use, so their umlauts survive.
QString decode(QByteArrayView bytes)
{
    // The byte-order mark has been taken off already; a second one is a character.
    // Stateless: a sequence cut off at the end of the text counts as invalid.
    QStringDecoder utf8(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return fromWindows1252(bytes);
}

} // namespace

QStringList TextFileLoader::loadLines(const QString& fileName)
{
    QFile file(fileName);
    // QFile refuses a directory of that name, so it fails here like a missing file.
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Datei %1 kann nicht geöffnet werden").arg(fileName));
    const QByteArray bytes = file.readAll();
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (readFailed)
        throw Error(QStringLiteral("Datei %1 kann nicht geöffnet werden").arg(fileName));
    return splitLines(bytes);
}

QStringList TextFileLoader::splitLines(const QByteArray& bytes)
{
    QByteArrayView view(bytes);
    const qsizetype nul = view.indexOf('\0');
    if (nul >= 0)
        view = view.first(nul);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);

    const QString text = decode(view);

    QStringList lines;
    const QChar* const begin = text.constData();
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = begin[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < size && begin[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // The last line counts without a line end; a line end at the very end adds none.
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

} // namespace platform
