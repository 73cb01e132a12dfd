// The element set reader: every field of a known set, the file layouts, bad
// lines reported with their numbers, and the same verdict as python3-sgp4 on
// a table of damaged lines.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "orbit/tle.h"
#include "orbit_reference.h"

static const char *const L1 = ISS_2008_LINE1;
static const char *const L2 = ISS_2008_LINE2;

static char checksum(const std::string &line)
{
    int sum = 0;
    for (size_t i = 0; i < 68; i++)
        sum += isdigit((unsigned char)line[i]) ? line[i] - '0' : line[i] == '-';
    return (char)('0' + sum % 10);
}

TEST(Tle, ReadsEveryField)
{
    tle_entry e;
    tle_problem p;
    ASSERT_EQ(1, tle_parse_lines(L1, L2, &e, &p)) << p.text;
    EXPECT_EQ(25544, e.catalog);
    EXPECT_EQ('U', e.classification);
    EXPECT_STREQ("98067A", e.designator);
    EXPECT_EQ(2008, e.epoch_year);
    EXPECT_DOUBLE_EQ(264.51782528, e.epoch_day);
    EXPECT_DOUBLE_EQ(2454465.5 + 264.0, e.elements.epoch_jd);  // 2008 January 0.0 is JD 2454465.5
    EXPECT_NEAR(0.51782528, e.elements.epoch_fraction, 1e-12);
    EXPECT_DOUBLE_EQ(-0.00002182, e.ndot);
    EXPECT_DOUBLE_EQ(0.0, e.nddot);
    EXPECT_DOUBLE_EQ(-0.11606e-4, e.elements.bstar);
    EXPECT_EQ(0, e.ephemeris_type);
    EXPECT_EQ(292, e.element_number);
    EXPECT_DOUBLE_EQ(51.6416, e.inclination_deg);
    EXPECT_DOUBLE_EQ(247.4627, e.raan_deg);
    EXPECT_DOUBLE_EQ(0.0006703, e.eccentricity);
    EXPECT_DOUBLE_EQ(130.5360, e.arg_perigee_deg);
    EXPECT_DOUBLE_EQ(325.0288, e.mean_anomaly_deg);
    EXPECT_DOUBLE_EQ(15.72125391, e.mean_motion);
    EXPECT_EQ(56353, e.revolution);
    EXPECT_NEAR(15.72125391 * 2 * M_PI / 1440.0, e.elements.mean_motion, 1e-15);
    EXPECT_NEAR(51.6416 * M_PI / 180.0, e.elements.inclination, 1e-15);
    // Line ends and trailing blanks are not part of the line.
    ASSERT_EQ(1, tle_parse_lines((std::string(L1) + "  \r\n").c_str(), (std::string(L2) + "\n").c_str(), &e, &p));
}

TEST(Tle, AlphaFiveCatalogueNumbers)
{
    const struct {
        const char *digits;
        long catalog;
    } cases[] = {{"A0000", 100000}, {"H9999", 179999}, {"J0001", 180001}, {"P1234", 231234}, {"Z9999", 339999}};
    for (const auto &c : cases) {
        std::string a = L1, b = L2;
        a.replace(2, 5, c.digits);
        b.replace(2, 5, c.digits);
        a[68] = checksum(a);
        b[68] = checksum(b);
        tle_entry e;
        tle_problem p;
        ASSERT_EQ(1, tle_parse_lines(a.c_str(), b.c_str(), &e, &p)) << c.digits << ": " << p.text;
        EXPECT_EQ(c.catalog, e.catalog) << c.digits;
    }
}

static std::string set_text(const char *name) { return std::string(name ? name : "") + (name ? "\n" : "") + L1 + "\n" + L2 + "\n"; }

TEST(Tle, FilesOfTwoAndThreeLines)
{
    std::string text = "# stations\r\n" + set_text("ISS (ZARYA)  ") + "\n" + set_text(nullptr) + set_text("0 THE THIRD");
    tle_file f;
    ASSERT_EQ(1, tle_parse_text(text.data(), text.size(), &f));
    ASSERT_EQ(3u, f.count);
    EXPECT_STREQ("ISS (ZARYA)", f.entries[0].name);
    EXPECT_STREQ("", f.entries[1].name);
    EXPECT_STREQ("THE THIRD", f.entries[2].name);
    EXPECT_EQ(&f.entries[0], tle_find(&f, "iss (zarya)"));
    EXPECT_EQ(&f.entries[0], tle_find(&f, "25544"));
    EXPECT_EQ(nullptr, tle_find(&f, "ISS"));
    EXPECT_EQ(nullptr, tle_find(&f, "25545"));
    tle_file_free(&f);
    EXPECT_EQ(0u, f.count);

    ASSERT_EQ(0, tle_load_file("/nonexistent/elements.tle", &f));
    EXPECT_EQ(1u, f.problem_count);
    EXPECT_EQ(0, f.problems[0].line);
    tle_file_free(&f);
}

// A file that cannot be opened and one that cannot be read are told apart
// from each other and from the lines a file lacks.
TEST(Tle, FilesThatCannotBeReadHaveTheirOwnCodes)
{
    const struct {
        const char *path;
        int status;
    } cases[] = {
        {"/nonexistent/elements.tle", TLE_ERR_OPEN},
        {"/", TLE_ERR_READ},  // a folder opens, but reading it fails
    };
    for (const auto &c : cases) {
        tle_file f;
        EXPECT_EQ(0, tle_load_file(c.path, &f)) << c.path;
        ASSERT_EQ(1u, f.problem_count) << c.path;
        EXPECT_EQ(c.status, f.problems[0].status) << c.path << ": " << f.problems[0].text;
        tle_file_free(&f);
    }
}

TEST(Tle, BadLinesAreReportedWithTheirNumbers)
{
    std::string bad_sum = std::string(L2).substr(0, 68) + "8";
    std::string bad_field = L1;
    bad_field[20] = 'x';  // the epoch day
    bad_field[68] = checksum(bad_field);
    std::string other = std::string(L2).replace(2, 5, "25545");
    other[68] = checksum(other);
    const struct {
        std::string text;
        long line;
        int status;
        size_t kept;
    } cases[] = {
        {"A\n" + std::string(L1) + "\n" + bad_sum + "\n" + set_text("B"), 3, TLE_ERR_CHECKSUM, 1},
        {set_text("A") + "B\n" + bad_field + "\n" + L2 + "\n", 5, TLE_ERR_FIELD, 1},
        {set_text("A") + std::string(L1).substr(0, 60) + "\n" + L2 + "\n", 4, TLE_ERR_LENGTH, 1},
        {set_text("A") + std::string(L1) + "\n", 4, TLE_ERR_MISSING, 1},
        {std::string(L2) + "\n" + set_text("A"), 1, TLE_ERR_MISSING, 1},
        {"A\nB\n" + std::string(L1) + "\n" + L2 + "\n", 1, TLE_ERR_MISSING, 1},
        {std::string(L1) + "\nA\n" + L1 + "\n" + L2 + "\n", 1, TLE_ERR_MISSING, 1},
        {set_text("A") + "dangling name\n", 4, TLE_ERR_MISSING, 1},
        {set_text("A") + "0\n", 4, TLE_ERR_MISSING, 1},
        {std::string(L1) + "\n" + other + "\n", 2, TLE_ERR_MISMATCH, 0},
    };
    for (const auto &c : cases) {
        tle_file f;
        EXPECT_EQ(0, tle_parse_text(c.text.data(), c.text.size(), &f)) << c.text;
        ASSERT_EQ(1u, f.problem_count) << c.text;
        EXPECT_EQ(c.line, f.problems[0].line) << c.text;
        EXPECT_EQ(c.status, f.problems[0].status) << c.text << f.problems[0].text;
        EXPECT_NE(0u, strlen(f.problems[0].text));
        EXPECT_EQ(c.kept, f.count) << c.text;
        tle_file_free(&f);
    }
    // Only the first problems are kept, all are counted.
    std::string many;
    for (int i = 0; i < 40; i++)
        many += std::string(L1) + "\n";
    tle_file f;
    EXPECT_EQ(0, tle_parse_text(many.data(), many.size(), &f));
    EXPECT_EQ(40u, f.problem_count);
    EXPECT_EQ(16, f.problems[15].line);
    tle_file_free(&f);
}

// A text cut anywhere but between two sets ends incomplete: its last set
// has a short line or misses one. A name's control characters are blanks.
TEST(Tle, ATextCutShortEndsIncompleteAndNamesLoseTheirControls)
{
    std::string text = set_text("FIRST") + set_text(nullptr) + set_text("THIRD");
    for (size_t n = 1; n <= text.size(); n++) {
        tle_file f;
        tle_parse_text(text.data(), n, &f);
        std::string head = text.substr(0, n);
        size_t line_start = head.rfind('\n', head.size() - 2);
        line_start = line_start == std::string::npos ? 0 : line_start + 1;
        int after_line2 = head.compare(line_start, 2, "2 ") == 0 && n - line_start >= TLE_LINE_LENGTH;
        EXPECT_EQ(!after_line2, f.last_incomplete) << n << ": " << head;
        tle_file_free(&f);
    }
    tle_file f;
    text = set_text("EVIL\x1b[31m\x7fX\tY\x01Z");
    ASSERT_EQ(1, tle_parse_text(text.data(), text.size(), &f));
    EXPECT_STREQ("EVIL [31m X Y Z", f.entries[0].name);
    tle_file_free(&f);
    // A message quoting a byte of a line (its checksum) is printed: the byte is a blank there too.
    text = "A\n" + std::string(L1) + "\n" + std::string(L2).substr(0, 68) + "\x1b\n";
    EXPECT_EQ(0, tle_parse_text(text.data(), text.size(), &f));
    ASSERT_EQ(1u, f.problem_count);
    EXPECT_EQ(nullptr, strchr(f.problems[0].text, '\x1b')) << f.problems[0].text;
    tle_file_free(&f);
}

// Every column of both lines replaced in turn by a few characters, with the
// checksum made right again (except in the checksum's own column): each line
// the reference refuses is refused here too. This reader is the stricter one
// (a class letter, digits where digits belong, angles and the day in range),
// so it refuses some lines the reference reads; those are counted, not
// failed.
TEST(Tle, RefusesWhatTheReferenceRefuses)
{
    std::string input;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int which = 0; which < 2; which++) {
        for (size_t col = 0; col < 69; col++) {
            for (char c : {'X', ' ', '-', '.', '7', '+'}) {
                std::string a = L1, b = L2;
                std::string &l = which ? b : a;
                if (l[col] == c)
                    continue;
                l[col] = c;
                if (col != 68)
                    l[68] = checksum(l);
                pairs.push_back({a, b});
                input += a + "\n" + b + "\n";
            }
        }
    }
    reference_rows verdicts = orbit_reference("check", input);
    ASSERT_EQ(pairs.size(), verdicts.size());
    int refused = 0, stricter = 0;
    for (size_t i = 0; i < pairs.size(); i++) {
        tle_entry e;
        tle_problem p;
        int mine = tle_parse_lines(pairs[i].first.c_str(), pairs[i].second.c_str(), &e, &p);
        if (verdicts[i][0] == 0.0) {
            EXPECT_EQ(0, mine) << pairs[i].first << "\n" << pairs[i].second;
        }
        refused += verdicts[i][0] == 0.0;
        stricter += verdicts[i][0] != 0.0 && !mine;
    }
    EXPECT_GT(refused, 300);
    printf("refused by both: %d; refused here only: %d of %zu\n", refused, stricter, pairs.size());
}
