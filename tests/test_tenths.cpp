// Tenths as text: signs, the extremes, and a buffer too small.
#include "base/tenths.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

// Compares tenths_text's text and returned length with tables, with INT64_MIN included because its
// magnitude does not fit in int64_t.
TEST(Tenths, TextHasOneDecimalAndItsOwnSign)
{
    const struct {
        int64_t tenths;
        const char *text;
    } cases[] = {
        {0, "0.0"}, {5, "0.5"}, {-5, "-0.5"}, {-10, "-1.0"}, {12345, "1234.5"}, {-32768, "-3276.8"},
        {INT64_MAX, "922337203685477580.7"}, {INT64_MIN, "-922337203685477580.8"},
    };
    for (const auto &c : cases) {
        char out[32];
        EXPECT_EQ(tenths_text(out, sizeof out, c.tenths), (int)strlen(c.text));
        EXPECT_STREQ(out, c.text);
    }
    char small[4] = "xxx";
    // "-123.4" needs 6 characters, and that full length is returned although only "-12" and the
    // terminator fit in 4 bytes.
    EXPECT_EQ(tenths_text(small, sizeof small, -1234), 6);
    EXPECT_STREQ(small, "-12");
}
