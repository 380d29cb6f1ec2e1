#include "platform/RtfWriter.h"

#include <QIODevice>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// The byte of a character in Windows-1252, or -1 when that code page lacks it.
// 0xA0 to 0xFF are the same as in Unicode; 0x80 to 0x9F hold these characters.
int cp1252Byte(char16_t c)
{
    if (c >= 0xA0 && c <= 0xFF)
        return c;
    switch (c) {
    case 0x20AC:
        return 0x80;
    case 0x201A:
        return 0x82;
    case 0x0192:
        return 0x83;
    case 0x201E:
        return 0x84;
    case 0x2026:
        return 0x85;
    case 0x2020:
        return 0x86;
    case 0x2021:
        return 0x87;
    case 0x02C6:
        return 0x88;
    case 0x2030:
        return 0x89;
    case 0x0160:
        return 0x8A;
    case 0x2039:
        return 0x8B;
    case 0x0152:
        return 0x8C;
    case 0x017D:
        return 0x8E;
    case 0x2018:
        return 0x91;
    case 0x2019:
        return 0x92;
    case 0x201C:
        return 0x93;
    case 0x201D:
        return 0x94;
    case 0x2022:
        return 0x95;
    case 0x2013:
        return 0x96;
    case 0x2014:
        return 0x97;
    case 0x02DC:
        return 0x98;
    case 0x2122:
        return 0x99;
    case 0x0161:
        return 0x9A;
    case 0x203A:
        return 0x9B;
    case 0x0153:
        return 0x9C;
    case 0x017E:
        return 0x9E;
    case 0x0178:
        return 0x9F;
    default:
        return -1;
    }
}

// Printable ASCII that stands for itself in RTF: everything but backslash and braces.
struct PlainTable {
    bool plain[128] = {};
    constexpr PlainTable()
    {
        for (int c = 0x20; c < 0x7F; ++c)
            plain[c] = c != '\\' && c != '{' && c != '}';
    }
    constexpr bool operator[](char16_t c) const { return plain[c]; }
};
constexpr PlainTable kPlain;

// Copies printable ASCII other than backslash and braces from p towards stop, eight
// characters at a time while all eight are such; returns where it stopped. A long log
// is almost all such characters, and this is most of the time a save takes.
const char16_t* copyPlain(const char16_t* p, const char16_t* stop, char*& out)
{
#ifdef __SSE2__
    const __m128i below = _mm_set1_epi16(0x20);
    const __m128i above = _mm_set1_epi16(0x7E);
    const __m128i backslash = _mm_set1_epi16('\\');
    const __m128i open = _mm_set1_epi16('{');
    const __m128i close = _mm_set1_epi16('}');
    while (stop - p >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed compares: code units from 0x8000 up count as below 0x20.
        __m128i bad = _mm_or_si128(_mm_cmplt_epi16(v, below), _mm_cmpgt_epi16(v, above));
        bad = _mm_or_si128(bad, _mm_cmpeq_epi16(v, backslash));
        bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi16(v, open), _mm_cmpeq_epi16(v, close)));
        if (_mm_movemask_epi8(bad) != 0)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
        p += 8;
        out += 8;
    }
#else
    Q_UNUSED(stop);
    Q_UNUSED(out);
#endif
    return p;
}

char* putHex(char* out, int byte)
{
    static const char digits[] = "0123456789abcdef";
    *out++ = '\\';
    *out++ = '\'';
    *out++ = digits[(byte >> 4) & 0xF];
    *out++ = digits[byte & 0xF];
    return out;
}

char* putLiteral(char* out, const char* s, int n)
{
    std::memcpy(out, s, size_t(n));
    return out + n;
}

char* putInt(char* out, int n)
{
    char digits[12];
    int len = 0;
    unsigned u = n < 0 ? 0u - unsigned(n) : unsigned(n);
    do {
        digits[len++] = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (n < 0)
        *out++ = '-';
    while (len > 0)
        *out++ = digits[--len];
    return out;
}

} // namespace

RtfWriter::RtfWriter(QIODevice& device) : m_device(device), m_buffer(new char[BufferSize])
{
}

RtfWriter::~RtfWriter() = default;

void RtfWriter::begin(const QString& fontName, double basePointSize)
{
    m_base = RtfCharFormat();
    m_base.halfPoints = qRound(basePointSize * 2);
    m_current = m_base;

    // \uc1: one fallback character ("?") follows every \uN.
    raw("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fmodern\\fcharset0 ");
    escaped(fontName);
    raw(";}}\n\\pard\\plain\\f0\\fs");
    number(m_base.halfPoints);
    raw(" ");
}

void RtfWriter::text(QStringView run, const RtfCharFormat& format)
{
    switchTo(format);
    escaped(run);
}

void RtfWriter::lineBreak()
{
    raw("\\line ");
}

void RtfWriter::endParagraph()
{
    // Character attributes carry over \par, so a log whose entries all look alike
    // gets its attributes once; the line end only helps a human reading the file.
    raw("\\par\n");
}

bool RtfWriter::end()
{
    raw("}");
    flush();
    return !m_failed;
}

void RtfWriter::switchTo(const RtfCharFormat& f)
{
    if (f == m_current)
        return;
    reserve(64);
    char* out = m_buffer.get() + m_pos;
    if (f.bold != m_current.bold)
        out = f.bold ? putLiteral(out, "\\b", 2) : putLiteral(out, "\\b0", 3);
    if (f.italic != m_current.italic)
        out = f.italic ? putLiteral(out, "\\i", 2) : putLiteral(out, "\\i0", 3);
    if (f.underline != m_current.underline)
        out = f.underline ? putLiteral(out, "\\ul", 3) : putLiteral(out, "\\ulnone", 7);
    if (f.strikeOut != m_current.strikeOut)
        out = f.strikeOut ? putLiteral(out, "\\strike", 7) : putLiteral(out, "\\strike0", 8);
    if (f.halfPoints != m_current.halfPoints) {
        out = putLiteral(out, "\\fs", 3);
        out = putInt(out, f.halfPoints);
    }
    *out++ = ' '; // ends the last control word; the reader drops it
    m_pos = int(out - m_buffer.get());
    m_current = f;
}

void RtfWriter::escaped(QStringView s)
{
    const char16_t* p = s.utf16();
    const char16_t* const e = p + s.size();
    while (p != e) {
        char* out = m_buffer.get() + m_pos;
        char* const limit = m_buffer.get() + (BufferSize - MaxPiece);
        while (p != e && out <= limit) {
            // The common case first: a stretch of printable ASCII, copied as it is.
            const char16_t* const stop = p + qMin<qsizetype>(e - p, limit - out + 1);
            p = copyPlain(p, stop, out);
            while (p != stop && *p < 0x80 && kPlain[*p])
                *out++ = char(*p++);
            if (p == stop)
                break;
            const char16_t c = *p++;
            if (c < 0x80) {
                switch (c) {
                case '\\':
                case '{':
                case '}':
                    *out++ = '\\';
                    *out++ = char(c);
                    break;
                case '\t':
                    out = putLiteral(out, "\\tab ", 5);
                    break;
                case '\n':
                    out = putLiteral(out, "\\line ", 6);
                    break;
                default:
                    // Other control characters as the code page's bytes: a reader takes
                    // them for characters (or drops them), never for markup.
                    out = putHex(out, c);
                    break;
                }
            } else if (c == 0x2028) {
                out = putLiteral(out, "\\line ", 6);
            } else if (const int b = cp1252Byte(c); b >= 0) {
                out = putHex(out, b);
            } else {
                // \uN takes a signed 16-bit number; a character beyond the BMP is its
                // two surrogates, each with its own fallback.
                out = putLiteral(out, "\\u", 2);
                out = putInt(out, int(static_cast<short>(c)));
                *out++ = '?';
            }
        }
        m_pos = int(out - m_buffer.get());
        if (p != e)
            flush();
    }
}

void RtfWriter::raw(const char* s, int n)
{
    while (n > 0) {
        reserve(1);
        const int chunk = qMin(n, BufferSize - m_pos);
        std::memcpy(m_buffer.get() + m_pos, s, size_t(chunk));
        m_pos += chunk;
        s += chunk;
        n -= chunk;
    }
}

void RtfWriter::raw(const char* s)
{
    raw(s, int(std::strlen(s)));
}

void RtfWriter::number(int n)
{
    reserve(MaxPiece);
    m_pos = int(putInt(m_buffer.get() + m_pos, n) - m_buffer.get());
}

void RtfWriter::flush()
{
    if (m_pos > 0 && !m_failed) {
        const qint64 written = m_device.write(m_buffer.get(), m_pos);
        if (written != m_pos) {
            m_failed = true;
            m_errorString = m_device.errorString();
        }
    }
    m_pos = 0;
}

} // namespace platform
