// The configuration tokenizer: statement lines and their numbers, every token
// operation on tables of lines, long lines, and the source stack.
#include "config/cfg.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/scratch_folder.h"

// Feeds small files to the configuration tokenizer and checks what each call answers and where it
// leaves the cursor. A test writes its text into the scratch folder, opens it as a source, steps
// to a statement line and then takes tokens from it. The cursor cannot be read directly, so its
// place is shown by which token call succeeds next. The open sources are state shared by the whole
// process, which is why the fixture resets them before and after each test.
class CfgTest : public testing::Test {
protected:
    // mkdtemp fills in the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char dir[64] = "/tmp/zendro-cfg-XXXXXX";
    // The number of paths held here names the next file (f0.cfg, f1.cfg and so on), so a second
    // write in one test does not overwrite a file that is still open as a source.
    std::vector<std::string> files;

    void SetUp() override
    {
        // Comes first so that each test starts with an empty source stack, whatever ran earlier in
        // the process.
        cfg_reset();
        ASSERT_FALSE(scratch_open(dir).empty());
    }
    void TearDown() override
    {
        // Several tests end with sources still open, among them the one that fills the stack; they
        // are dropped here before their files are removed.
        cfg_reset();
        scratch_close(dir);
    }
    std::string write(const std::string &text)
    {
        std::string path = std::string(dir) + "/f" + std::to_string(files.size()) + ".cfg";
        FILE *f = fopen(path.c_str(), "wb");
        // The length comes from the string and not from a terminator, so a NUL byte inside the
        // text reaches the file, and CR LF stays as given.
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        files.push_back(path);
        return path;
    }
    // Opens a file holding `text` and reads its first statement line.
    int statement(const std::string &text)
    {
        // A 0 means either that the file did not open or that it holds no statement line. After a
        // 1 the source stays open, and the caller closes it or leaves it to TearDown.
        if (!cfg_open(write(text).c_str()))
            return 0;
        return cfg_next_line();
    }
};

// The line numbers of the remaining statement lines of the current source.
static std::vector<int> statement_lines(void)
{
    std::vector<int> lines;
    // Reads from wherever the source stands now up to its end; the source itself stays open, so
    // the caller still has to close it.
    while (cfg_next_line())
        lines.push_back(cfg_line_number());
    return lines;
}

TEST_F(CfgTest, BlankAndCommentLinesAreSkippedButCounted)
{
    struct {
        const char *name;
        const char *text;
        std::vector<int> lines;
    } cases[] = {
        {"empty file", "", {}},
        {"only comments and blanks", "; one\n\n   // two\n\t\r\n", {}},
        {"statements between comments", "; c\nA\n\n  // c\nB\n", {2, 5}},
        {"CR LF line ends", "; c\r\n\r\nA\r\n  ;x\r\nB\r\n", {3, 5}},
        {"last line without a line end", "\n\nA", {3}},
        {"a single slash is a statement", "/x\n", {1}},
        {"a semicolon after text is not a comment", "A ; x\n", {1}},
        {"form feed and vertical tab are blanks", "\f\v\n A\n", {2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(cfg_open(write(c.text).c_str()), 1);
        EXPECT_EQ(statement_lines(), c.lines);
        EXPECT_EQ(cfg_next_line(), 0);  // stays at the end
        cfg_close();
    }
}

TEST_F(CfgTest, NextLineLeavesTheCursorAtTheStatement)
{
    // The keyword matches without an explicit cfg_skip_blanks call, although three blanks stand
    // before it on the line.
    ASSERT_EQ(statement("; c\n   LIMIT = 1\n"), 1);
    EXPECT_EQ(cfg_line_number(), 2);
    EXPECT_EQ(cfg_keyword("LIMIT"), 1);
    EXPECT_EQ(cfg_equals(), 1);
    int64_t v = 0;
    EXPECT_EQ(cfg_integer(&v), 1);
    EXPECT_EQ(v, 1);
}

TEST_F(CfgTest, LongLinesAreSplitAfter496CharactersAndCountedAsLines)
{
    // 495 characters and the line end fit; one more character splits the line.
    std::string fits = "A" + std::string(494, 'x');
    // These are 497 characters: the B and 495 x's fill the first piece of 496, and "C\n" is left
    // over for the next one.
    std::string split = "B" + std::string(495, 'x') + "C";
    std::string crlf = "D" + std::string(494, 'x');
    // The file has four lines but five are reported, because the split one counts twice. From
    // there on the reported number runs one ahead of the file: D stands on the third line and
    // reports 4, E on the fourth and reports 5.
    ASSERT_EQ(cfg_open(write(fits + "\n" + split + "\n" + crlf + "\r\nE\n").c_str()), 1);

    ASSERT_EQ(cfg_next_line(), 1);
    EXPECT_EQ(cfg_keyword("A"), 0);  // followed by a letter
    EXPECT_EQ(cfg_line_number(), 1);

    ASSERT_EQ(cfg_next_line(), 1);
    EXPECT_EQ(cfg_line_number(), 2);
    ASSERT_EQ(cfg_next_line(), 1);  // the split-off "C\n"
    EXPECT_EQ(cfg_line_number(), 3);
    EXPECT_EQ(cfg_keyword("c"), 1);

    // CR LF is one character, so this line still fits.
    ASSERT_EQ(cfg_next_line(), 1);
    EXPECT_EQ(cfg_line_number(), 4);
    ASSERT_EQ(cfg_next_line(), 1);
    EXPECT_EQ(cfg_line_number(), 5);
    EXPECT_EQ(cfg_keyword("E"), 1);
    EXPECT_EQ(cfg_next_line(), 0);
}

TEST_F(CfgTest, KeywordMatchesInAnyCaseButNotInsideALongerWord)
{
    // A letter or an underscore behind the keyword prevents the match, but a digit does not: URL
    // matches in "URL1 = 3" and leaves the cursor at the 1, so cfg_equals then fails.
    struct {
        const char *line;
        const char *keyword;
        int matched;
        int equals;  // 1 when the cursor stops right before the '='
    } cases[] = {
        {"LIMIT = 1", "LIMIT", 1, 1},
        {"limit=1", "LIMIT", 1, 1},
        {"LiMiT\t=", "limit", 1, 1},
        {"URL1 = 3", "URL", 1, 0},
        {"LIMITS = 1", "LIMIT", 0, 0},
        {"LIMIT_X = 1", "LIMIT", 0, 0},
        {"LIM", "LIMIT", 0, 0},
        {"LIMIT", "LIMIT", 1, 0},
        {"LIMIT=", "LIMIT", 1, 1},
        {"XLIMIT", "LIMIT", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(statement(std::string(c.line) + "\n"), 1);
        EXPECT_EQ(cfg_keyword(c.keyword), c.matched);
        // After a failed match the equals column has no meaning, so it is not checked.
        if (c.matched) {
            EXPECT_EQ(cfg_equals(), c.equals);
        }
        cfg_close();
    }
}

TEST_F(CfgTest, EqualsAndCommaSkipBlanksOnBothSidesOrStopAtTheOffender)
{
    // One line takes the cursor through each case in turn, and every check depends on where the
    // one before it stopped.
    ASSERT_EQ(statement("=1 ,  2\t= \t,x\n"), 1);
    int64_t v = 0;
    EXPECT_EQ(cfg_equals(), 1);
    EXPECT_EQ(cfg_integer(&v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(cfg_comma(), 1);
    EXPECT_EQ(cfg_integer(&v), 1);
    EXPECT_EQ(v, 2);
    // A refused call does not consume the character that stopped it, so the cfg_equals below still
    // finds the '='. The same holds for the comma and the x further on.
    EXPECT_EQ(cfg_comma(), 0);  // at '='
    EXPECT_EQ(cfg_equals(), 1);
    EXPECT_EQ(cfg_equals(), 0);  // at ','
    EXPECT_EQ(cfg_comma(), 1);
    EXPECT_EQ(cfg_comma(), 0);  // at 'x'
    EXPECT_EQ(cfg_keyword("x"), 1);
    EXPECT_EQ(cfg_comma(), 0);  // at the end of the line
    EXPECT_EQ(cfg_equals(), 0);
}

TEST_F(CfgTest, IntegerReadsSignedDecimalsAndRefusesWhatIsNotOne)
{
    // These strings probe the length limit. A number may have 98 characters, a minus sign included
    // and a plus sign not: a plus with 98 zeros passes, a minus with 98 zeros is refused although
    // its value would be 0. The 98 nines pass that limit and fail because they exceed int64.
    std::string nines98(98, '9'), zeros99(99, '0'), zeros98(98, '0'), zeros97(97, '0');
    struct {
        std::string name, line;
        int ok;
        int64_t value;
        // Tells where the number ended: "12.5," gives 12 and stops at the point, so no comma is
        // found, and "0x10" gives 0 and stops at the x. A sign directly behind the digits refuses
        // the whole number instead.
        int comma_follows;  // 1 when the cursor stops at the ',' behind the number
    } cases[] = {
        {"plain", "15,", 1, 15, 1},
        {"blanks before", "  \t7 ,", 1, 7, 1},
        {"minus", "-1,", 1, -1, 1},
        {"plus not copied", "+42,", 1, 42, 1},
        {"leading zeros", "007,", 1, 7, 1},
        {"decimal point ends the number", "12.5,", 1, 12, 0},
        {"letter ends the number", "3x", 1, 3, 0},
        {"int64 max", "9223372036854775807,", 1, INT64_MAX, 1},
        {"int64 min", "-9223372036854775808,", 1, INT64_MIN, 1},
        {"98 zeros", zeros98 + ",", 1, 0, 1},
        {"plus and 98 zeros", "+" + zeros98 + ",", 1, 0, 1},
        {"minus and 97 zeros", "-" + zeros97 + ",", 1, 0, 1},
        {"99 zeros", zeros99 + ",", 0, 0, 0},
        {"minus and 98 zeros", "-" + zeros98 + ",", 0, 0, 0},
        {"above int64", "9223372036854775808,", 0, 0, 0},
        {"below int64", "-9223372036854775809,", 0, 0, 0},
        {"98 nines overflow", nines98, 0, 0, 0},
        {"lone minus", "-,", 0, 0, 0},
        {"lone plus", "+", 0, 0, 0},
        {"empty field", ",", 0, 0, 0},
        {"end of line", "", 0, 0, 0},
        {"blank after sign", "- 5", 0, 0, 0},
        {"two signs", "+-5", 0, 0, 0},
        {"two minus", "--5", 0, 0, 0},
        {"sign behind digits", "12-3", 0, 0, 0},
        {"plus behind digits", "12+", 0, 0, 0},
        {"hexadecimal", "0x10", 1, 0, 0},
        {"word", "abc", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The leading X makes a statement line even of the rows whose text is empty; without it
        // those lines would be blank and skipped.
        ASSERT_EQ(statement("X " + c.line + "\n"), 1);
        ASSERT_EQ(cfg_keyword("X"), 1);
        // A value that no row expects, so a write on failure would show.
        int64_t v = 12345;
        EXPECT_EQ(cfg_integer(&v), c.ok);
        EXPECT_EQ(v, c.ok ? c.value : 12345);  // untouched on failure
        if (c.ok) {
            EXPECT_EQ(cfg_comma(), c.comma_follows);
        }
        // The table has more rows than the sixteen sources that can be open at once, so each row
        // must close its own.
        cfg_close();
    }
}

TEST_F(CfgTest, QuotedTextIsTakenVerbatimUpToTheClosingQuote)
{
    // A backslash protects the character behind it, and both stay in the text. In the file, "a\\"
    // closes because the second backslash is the protected one, while in "abc\" the only closing
    // quote is protected and the text is refused.
    struct {
        const char *name;
        const char *line;
        const char *text;  // null: refused
        int comma_follows;
    } cases[] = {
        {"plain", "\"http://x/?a=1\",", "http://x/?a=1", 1},
        {"blanks before", "  \t\"a b\" ,", "a b", 1},
        {"empty", "\"\",", "", 1},
        {"escaped quote kept", "\"a\\\"b\",", "a\\\"b", 1},
        {"escaped backslash", "\"a\\\\\",", "a\\\\", 1},
        {"text behind ignored", "\"a\" rest", "a", 0},
        {"no opening quote", "a\"", nullptr, 0},
        {"line ends before the quote", "\"abc", nullptr, 0},
        {"backslash last on the line", "\"abc\\", nullptr, 0},
        {"escaped closing quote only", "\"abc\\\"", nullptr, 0},
        {"nothing", "", nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(statement(std::string("X ") + c.line + "\n"), 1);
        ASSERT_EQ(cfg_keyword("X"), 1);
        char *text = cfg_quoted();
        if (!c.text) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
            EXPECT_EQ(cfg_comma(), c.comma_follows);
        }
        // The text belongs to the caller. free accepts null, so the refused rows need no branch of
        // their own.
        free(text);
        cfg_close();
    }
}

TEST_F(CfgTest, AFailedQuotedTextLeavesTheCursorAtTheOpeningQuote)
{
    ASSERT_EQ(statement("\"abc\n\"def\"\n"), 1);
    EXPECT_EQ(cfg_quoted(), nullptr);
    // Had the opening quote been consumed, abc would stand at the cursor with the line's end
    // behind it and would match.
    EXPECT_EQ(cfg_keyword("abc"), 0);  // still at the quote, within this line
    ASSERT_EQ(cfg_next_line(), 1);
    EXPECT_EQ(cfg_line_number(), 2);
    char *text = cfg_quoted();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "def");
    free(text);
}

TEST_F(CfgTest, QuotedTextOnASplitLineEndsWithTheBuffer)
{
    std::string line = "\"" + std::string(600, 'a') + "\"\n";
    ASSERT_EQ(statement(line), 1);
    EXPECT_EQ(cfg_quoted(), nullptr);
    ASSERT_EQ(cfg_next_line(), 1);  // the split-off rest is a line of its own
    EXPECT_EQ(cfg_line_number(), 2);
}

TEST_F(CfgTest, SourcesStackSixteenDeepAndKeepTheirOwnLines)
{
    std::string outer = write("A\nB\n");
    std::string inner = write("\n\nC\n");
    ASSERT_EQ(cfg_open(outer.c_str()), 1);
    ASSERT_EQ(cfg_next_line(), 1);
    EXPECT_EQ(cfg_keyword("A"), 1);

    ASSERT_EQ(cfg_open(inner.c_str()), 1);
    // A newly opened source has read nothing yet, so its number is 0 until the first
    // cfg_next_line.
    EXPECT_EQ(cfg_line_number(), 0);
    ASSERT_EQ(cfg_next_line(), 1);
    EXPECT_EQ(cfg_line_number(), 3);
    EXPECT_EQ(cfg_keyword("C"), 1);
    cfg_close();

    EXPECT_EQ(cfg_line_number(), 1);  // back in the outer file where it was
    ASSERT_EQ(cfg_next_line(), 1);
    EXPECT_EQ(cfg_keyword("B"), 1);
    // Empties the stack again, so that exactly sixteen opens fit below.
    cfg_close();

    // The same file may be open many times over; each entry keeps its own position.
    for (int i = 0; i < 16; i++)
        ASSERT_EQ(cfg_open(outer.c_str()), 1) << i;
    EXPECT_EQ(cfg_open(outer.c_str()), 0);  // full
    // The refused open left the sixteenth source on top, still unread, so its first statement
    // comes now.
    ASSERT_EQ(cfg_next_line(), 1);
    EXPECT_EQ(cfg_line_number(), 1);
}

TEST_F(CfgTest, AFileThatCannotBeOpenedLeavesTheStackAsItWas)
{
    ASSERT_EQ(cfg_open(write("A\n").c_str()), 1);
    EXPECT_EQ(cfg_open((std::string(dir) + "/missing.cfg").c_str()), 0);
    // Linux lets a folder be opened for reading and fails only the reads, so a successful open
    // alone would not be enough to tell.
    EXPECT_EQ(cfg_open(dir), 0);  // a folder is not a readable file
    EXPECT_EQ(cfg_open(nullptr), 0);
    // A path longer than the source holds is refused, not cut to another name.
    std::string long_path = std::string(dir) + "/" + std::string(1000, 'x');
    EXPECT_EQ(cfg_open(long_path.c_str()), 0);
    ASSERT_EQ(cfg_next_line(), 1);  // still the first file
    EXPECT_EQ(cfg_keyword("A"), 1);
}

TEST_F(CfgTest, EveryOperationIsHarmlessWithoutASource)
{
    int64_t v = 5;
    // Nothing is open after SetUp, so this close meets an empty stack and must leave it usable.
    cfg_close();
    EXPECT_EQ(cfg_next_line(), 0);
    EXPECT_EQ(cfg_line_number(), 0);
    cfg_skip_blanks();
    EXPECT_EQ(cfg_keyword("A"), 0);
    EXPECT_EQ(cfg_equals(), 0);
    EXPECT_EQ(cfg_comma(), 0);
    EXPECT_EQ(cfg_integer(&v), 0);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(cfg_quoted(), nullptr);
}

TEST_F(CfgTest, ANulByteEndsTheLineForTheTokenOperations)
{
    // The NUL is added as a single character, since a literal containing it would be cut there
    // when made into a string.
    std::string text = std::string("X 12") + '\0' + "34\nY\n";
    ASSERT_EQ(statement(text), 1);
    ASSERT_EQ(cfg_keyword("X"), 1);
    int64_t v = 0;
    EXPECT_EQ(cfg_integer(&v), 1);
    EXPECT_EQ(v, 12);
    // The cursor is at the NUL, which the token calls take for the end of the line; the 34 behind
    // it is not seen.
    EXPECT_EQ(cfg_comma(), 0);
    ASSERT_EQ(cfg_next_line(), 1);
    EXPECT_EQ(cfg_line_number(), 2);
    EXPECT_EQ(cfg_keyword("Y"), 1);
}
