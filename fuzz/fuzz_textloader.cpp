// libFuzzer target for the roster text loader: whatever the bytes, splitting must
// not crash, and no name may hold a line end or a NUL.

#include "platform/TextFileLoader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_textloader: %s\n", what);
    std::abort();
}

// For input of plain ASCII the lines are known without decoding: cut at the
// first NUL, one line end (CR LF, CR or LF) between lines, none after the last.
QStringList asciiLines(const QByteArray& bytes)
{
    QByteArray text = bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    if (text.isEmpty())
        return {};
    if (text.endsWith('\n'))
        text.chop(1);
    QStringList lines;
    for (const QByteArray& line : text.split('\n'))
        lines.append(QString::fromLatin1(line));
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = platform::TextFileLoader::splitLines(bytes);

    qsizetype total = 0;
    for (const QString& line : lines) {
        for (const QChar c : line) {
            if (c == u'\r' || c == u'\n' || c == u'\0')
                fail("a line holds CR, LF or NUL");
        }
        total += line.size();
    }
    // Every character comes from at least one byte, every line end from one or two.
    if (total + lines.size() > bytes.size() + 1)
        fail("more text than bytes");

    bool ascii = true;
    for (const char b : bytes)
        ascii = ascii && static_cast<unsigned char>(b) < 0x80;
    if (ascii && lines != asciiLines(bytes))
        fail("plain ASCII split differently");
    return 0;
}
