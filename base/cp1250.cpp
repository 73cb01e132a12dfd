// Windows-1250 to Unicode and back by one table of the upper 128 bytes.
#include "base/cp1250.h"

// Converts text between Windows-1250 and UTF-8 by way of Unicode code points. Bytes below 0x80
// stand for themselves; the rest index this table, which the way back searches for a match. The
// text converters work character by character through the one-character helpers and stop early
// when the output is full, keeping room for the terminator.
static const uint16_t cp1250_upper[128] = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021,
    0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9
};

uint32_t cp1250_to_unicode(unsigned char byte)
{
    return byte < 0x80 ? byte : cp1250_upper[byte - 0x80];
}

unsigned char cp1250_from_unicode(uint32_t cp)
{
    if (cp < 0x80)
        return (unsigned char)cp;
    // U+FFFD marks several unused bytes, so it must not match one of them; it ends as 0 like other
    // characters without a byte.
    for (int i = 0; i < 128; i++)
        if (cp1250_upper[i] == cp && cp != 0xFFFD)
            return (unsigned char)(0x80 + i);
    return 0;
}

static size_t utf8_encode(uint32_t cp, char *out)
{
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    // Two bytes carry 5 and 6 bits: 0x0160 becomes 0xC5 0xA0.
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes 0xE2 0x82 0xAC. Table values are 16 bits
    // wide, so no longer form is needed.
    out[0] = (char)(0xE0 | (cp >> 12));
    out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (char)(0x80 | (cp & 0x3F));
    return 3;
}

size_t cp1250_char_to_utf8(unsigned char byte, char *out)
{
    return utf8_encode(cp1250_to_unicode(byte), out);
}

size_t cp1250_to_utf8(const char *text, char *out, size_t size)
{
    size_t n = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        char enc[3];
        size_t len = utf8_encode(cp1250_to_unicode(*p), enc);
        // The 1 is for the terminator: a 3-byte character fits an empty buffer of 4 bytes, but not
        // one of 3.
        if (n + len + 1 > size)
            break;
        for (size_t i = 0; i < len; i++)
            out[n++] = enc[i];
    }
    out[n] = '\0';
    return n;
}

// Decodes one UTF-8 sequence at `p`; answers its length (at least 1).
static size_t utf8_decode(const unsigned char *p, uint32_t *cp)
{
    if (p[0] < 0x80) {
        *cp = p[0];
        return 1;
    }
    // The terminator is no continuation byte, so a sequence cut off by the end of the text fails
    // here before a byte beyond it is read.
    if ((p[0] & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
        *cp = ((uint32_t)(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if ((p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        *cp = ((uint32_t)(p[0] & 0x0F) << 12) | ((uint32_t)(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    *cp = 0xFFFD;
    size_t len = 1;
    // Swallows up to three continuation bytes with the first, so the four bytes 0xF0 0x9F 0x98
    // 0x80 yield a single '?'.
    while (p[len] && (p[len] & 0xC0) == 0x80 && len < 4)
        len++;
    return len;
}

size_t cp1250_from_utf8(const char *utf8, char *out, size_t size)
{
    size_t n = 0;
    const unsigned char *p = (const unsigned char *)utf8;
    while (*p && n + 1 < size) {
        uint32_t cp;
        p += utf8_decode(p, &cp);
        unsigned char b = cp1250_from_unicode(cp);
        // A 0 byte also becomes '?', so the output holds no terminator before its end.
        out[n++] = b ? (char)b : '?';
    }
    if (size > 0)
        out[n] = '\0';
    return n;
}
