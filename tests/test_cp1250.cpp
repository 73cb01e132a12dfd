// Windows-1250 both ways against a known answer: Python's own cp1250 codec,
// asked in the test for every upper byte, its code point and its UTF-8.
#include "base/cp1250.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

// One upper byte as Python's codec reads it: its code point (U+FFFD for a
// byte the code page leaves unused) and that code point in UTF-8, in hex.
struct cp1250_answer {
    unsigned byte;
    uint32_t code_point;
    std::string utf8_hex;
};

static std::vector<cp1250_answer> python_answers(void)
{
    const char *program =
        "/usr/bin/python3 -c \"for b in range(128, 256):\n"
        "    c = bytes([b]).decode('cp1250', errors='replace')\n"
        "    print(b, ord(c), c.encode('utf-8').hex())\"";
    std::vector<cp1250_answer> out;
    FILE *p = popen(program, "r");
    if (!p)
        return out;
    unsigned byte, code_point;
    char hex[16];
    while (fscanf(p, "%u %u %15s", &byte, &code_point, hex) == 3)
        out.push_back({byte, code_point, hex});
    pclose(p);
    return out;
}

static std::string hex_of(const char *text)
{
    std::string s;
    char two[3];
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        snprintf(two, sizeof two, "%02x", *c);
        s += two;
    }
    return s;
}

TEST(Cp1250, EveryUpperByteBothWaysAsPythonsCodecHasIt)
{
    std::vector<cp1250_answer> answers = python_answers();
    ASSERT_EQ(answers.size(), 128u) << "python3 could not be asked";
    int unused = 0;
    for (const cp1250_answer &a : answers) {
        SCOPED_TRACE(a.byte);
        EXPECT_EQ(cp1250_to_unicode((unsigned char)a.byte), a.code_point);
        char one[2] = {(char)a.byte, 0}, utf8[8], back[4];
        cp1250_to_utf8(one, utf8, sizeof utf8);
        EXPECT_EQ(hex_of(utf8), a.utf8_hex);
        if (a.code_point == 0xFFFD) {
            unused++;
            continue;
        }
        EXPECT_EQ(cp1250_from_unicode(a.code_point), a.byte);
        EXPECT_EQ(cp1250_from_utf8(utf8, back, sizeof back), 1u);
        EXPECT_EQ((unsigned char)back[0], a.byte);
    }
    EXPECT_EQ(unused, 5);
}

TEST(Cp1250, AsciiIsItselfAndWhatTheCodePageLacksHasNoByte)
{
    for (unsigned c = 1; c < 128; c++) {
        EXPECT_EQ(cp1250_to_unicode((unsigned char)c), c);
        EXPECT_EQ(cp1250_from_unicode(c), c);
    }
    // Latin-1 letters outside Central Europe, the replacement character, a CJK
    // character and one beyond the Basic Multilingual Plane.
    for (uint32_t cp : {0xE0u, 0xF1u, 0xFFFDu, 0x4E2Du, 0x1F600u}) {
        EXPECT_EQ(cp1250_from_unicode(cp), 0) << cp;
    }
    char out[8];
    EXPECT_EQ(cp1250_from_utf8("\xC3\xA0", out, sizeof out), 1u);  // à
    EXPECT_STREQ(out, "?");
}
