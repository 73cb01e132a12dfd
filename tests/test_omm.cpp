// The OMM readers: the published verification sets as JSON, CSV and XML
// propagate as their TLE does and as python3-sgp4's omm module reads them;
// every field of a known set; damaged records reported with their line and
// left out; broken documents; telling the layouts apart.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "file_text.h"
#include "orbit/omm.h"
#include "orbit/tle.h"
#include "orbit_reference.h"
#include "tests/scratch_folder.h"

// These names do three jobs: the argument that picks the export format, the suffix of the file
// written, and the branch taken in document(). There, a name that is neither "json" nor "csv"
// falls through to XML, so a new layout needs its own branch before it is listed here.
static const char *const LAYOUTS[] = {"json", "csv", "xml"};

// The times in minutes that are appended to the reference command, hence the leading blank. -4320
// to 4320 in steps of 720 gives 13 values and the two fractional ones make 15, a number the row
// count check in the first test repeats: change the grid and that factor has to follow.
static std::string minutes_grid()
{
    std::string s;
    for (int t = -4320; t <= 4320; t += 720)
        s += " " + std::to_string(t);
    return s + " 17.5 1000.125";
}

// Two comparisons for each layout. First the OMM entries are held against the TLE entries field by
// field and by propagating both, then the orbits read from the OMM file are held against rows that
// the reference computes from the same file. The first catches a reader that loses digits, the
// second a mistake that both readers share.
TEST(Omm, VerificationSetsPropagateAsTheirTleAndTheReference)
{
    tle_file tle;
    ASSERT_EQ(1, tle_load_file(orbit_data("verification.tle").c_str(), &tle));
    char dir[] = "/tmp/zendro-omm-XXXXXX";
    ASSERT_FALSE(scratch_open(dir).empty());
    for (const char *layout : LAYOUTS) {
        std::string path = std::string(dir) + "/verification." + layout;
        std::string text = orbit_reference_text("omm-export " + orbit_data("verification.tle") + " " + layout);
        // The text goes through a file because omm_load_file and the reference command both take a
        // path, so both sides read the same bytes.
        ASSERT_TRUE(write_text(path, text));
        tle_file omm;
        EXPECT_EQ(1, omm_load_file(path.c_str(), &omm)) << layout << ": " << omm.problems[0].text;
        // Fatal on a mismatch, since the loop below pairs the two arrays by index. The export has
        // to keep the order of the TLE file for the same reason.
        ASSERT_EQ(tle.count, omm.count) << layout;
        // Keyed by catalogue number because the reference rows name their satellite that way. A
        // number that occurred twice would leave just the later set's state here.
        std::map<long, sgp4_state> sats;
        for (size_t i = 0; i < omm.count; i++) {
            const tle_entry &a = tle.entries[i], &b = omm.entries[i];
            ASSERT_EQ(a.catalog, b.catalog) << layout;
            EXPECT_STREQ(a.designator, b.designator) << layout << " " << a.catalog;
            EXPECT_EQ(a.element_number, b.element_number) << layout << " " << a.catalog;
            EXPECT_EQ(a.revolution, b.revolution) << layout << " " << a.catalog;
            EXPECT_DOUBLE_EQ(a.ndot, b.ndot) << layout << " " << a.catalog;
            EXPECT_DOUBLE_EQ(a.nddot, b.nddot) << layout << " " << a.catalog;
            // The whole part of the epoch must match exactly, so both readers have to split the
            // date at the same point. The fraction has gone through hours, minutes and seconds in
            // the OMM text and may differ by 1e-11 day, which is under a microsecond.
            EXPECT_EQ(a.elements.epoch_jd, b.elements.epoch_jd) << layout << " " << a.catalog;
            EXPECT_NEAR(a.elements.epoch_fraction, b.elements.epoch_fraction, 1e-11) << layout << " " << a.catalog;
            // sb refers to the state inside the map, so initialising it here also stores it for
            // the reference comparison further down.
            sgp4_state sa, &sb = sats[b.catalog];
            sgp4_init(&a.elements, &sa);
            sgp4_init(&b.elements, &sb);
            for (double t : {-1440.0, 0.0, 360.0, 4320.0}) {
                double ra[3], va[3], rb[3], vb[3];
                int ea, eb;
                sgp4_propagate(&sa, t, ra, va, &ea);
                sgp4_propagate(&sb, t, rb, vb, &eb);
                EXPECT_EQ(ea, eb) << layout << " " << a.catalog << " at " << t;
                // The error codes are compared in any case, the positions just when the TLE's own
                // run succeeded. The test of ea sits in the loop condition and skips the three
                // axes together.
                for (int k = 0; k < 3 && ea == SGP4_OK; k++)
                    EXPECT_NEAR(ra[k], rb[k], 1e-6) << layout << " " << a.catalog << " at " << t;  // 1 mm
            }
        }
        // python3-sgp4 reads the same document to the same orbits.
        reference_rows rows = orbit_reference("omm " + path + minutes_grid());
        // Rows that the reference left out would otherwise go unnoticed, as the loop below looks
        // at nothing but the rows it is given.
        ASSERT_EQ(omm.count * 15, rows.size()) << layout;
        for (const auto &row : rows) {
            double r[3], v[3];
            int error;
            // A row holds the catalogue number, the minutes, the error code and then the position
            // in three columns. at() throws on a number that was not among the sets read, where
            // operator[] would quietly propagate an empty state.
            sgp4_propagate(&sats.at((long)row[0]), row[1], r, v, &error);
            EXPECT_EQ((int)row[2], error) << layout << " " << row[0] << " at " << row[1];
            // The distance from the origin sets the tolerance. Up to 1e5 km it is 1e-3 km, beyond
            // that it grows in proportion: at 3e5 km it is 3e-3 km. The two rules meet at 1e5 km,
            // where 1e5 * 1e-8 is also 1e-3.
            double size = sqrt(row[3] * row[3] + row[4] * row[4] + row[5] * row[5]);
            // A decayed satellite still has a position to compare, so that code is let through
            // beside SGP4_OK. With other errors the code alone is checked.
            for (int k = 0; k < 3 && (error == SGP4_OK || error == SGP4_ERR_DECAYED); k++)
                EXPECT_NEAR(row[3 + k], r[k], size < 1e5 ? 1e-3 : size * 1e-8) << layout << " " << row[0];
        }
        tle_file_free(&omm);
        remove(path.c_str());
    }
    scratch_close(dir);
    tle_file_free(&tle);
}

// ---- Documents made here, one record a line ----

typedef std::vector<std::pair<std::string, std::string>> fields;

// The base record that the tests alter through with() and without(). Its values describe the same
// set as the two ISS_2008 lines, which the field test relies on, and its order is also the column
// order of the CSV documents.
static fields space_station()
{
    return {{"OBJECT_NAME", "ISS (ZARYA)"}, {"OBJECT_ID", "1998-067A"}, {"EPOCH", "2008-09-20T12:25:40.104192"},
            {"MEAN_MOTION", "15.72125391"}, {"ECCENTRICITY", ".0006703"}, {"INCLINATION", "51.6416"},
            {"RA_OF_ASC_NODE", "247.4627"}, {"ARG_OF_PERICENTER", "130.5360"}, {"MEAN_ANOMALY", "325.0288"},
            {"EPHEMERIS_TYPE", "0"}, {"CLASSIFICATION_TYPE", "U"}, {"NORAD_CAT_ID", "25544"},
            {"ELEMENT_SET_NO", "292"}, {"REV_AT_EPOCH", "56353"}, {"BSTAR", "-.11606E-4"},
            {"MEAN_MOTION_DOT", "-.00002182"}, {"MEAN_MOTION_DDOT", "0"}};
}

// Takes the record by value, so the caller's copy stays as it was. A name that is present keeps
// its place and gets the new value, an unknown one is appended. The value goes into the document
// as it stands: quotes or escapes that a layout needs have to be in it already.
static fields with(fields f, const std::string &name, const std::string &value)
{
    for (auto &kv : f)
        if (kv.first == name) {
            kv.second = value;
            return f;
        }
    f.push_back({name, value});
    return f;
}

// Returns a copy lacking the field, or an unchanged copy if the name is not there. It expects a
// name to occur at most once in a record.
static fields without(fields f, const std::string &name)
{
    for (size_t i = 0; i < f.size(); i++)
        if (f[i].first == name)
            f.erase(f.begin() + (long)i);
    return f;
}

// Values are JSON strings, as one of the sources writes them all.
static std::string document(const std::string &layout, const std::vector<fields> &records)
{
    std::string s;
    if (layout == "json") {
        s = "[\n";
        for (size_t i = 0; i < records.size(); i++) {
            s += "{";
            for (size_t k = 0; k < records[i].size(); k++)
                s += (k ? ", \"" : "\"") + records[i][k].first + "\": \"" + records[i][k].second + "\"";
            s += i + 1 < records.size() ? "},\n" : "}\n";
        }
        return s + "]\n";
    }
    if (layout == "csv") {
        // The columns come from the base record and not from the records given. A field removed by
        // without() therefore becomes an empty cell, and a field outside the base record does not
        // reach the CSV text.
        fields all = space_station();
        for (size_t k = 0; k < all.size(); k++)
            s += (k ? "," : "") + all[k].first;
        s += "\r\n";
        for (const fields &r : records) {
            for (size_t k = 0; k < all.size(); k++) {
                std::string value;
                for (const auto &kv : r)
                    if (kv.first == all[k].first)
                        value = kv.second;
                s += (k ? "," : "") + value;
            }
            s += "\r\n";
        }
        return s;
    }
    // The root declares a default namespace, so the element names belong to it without carrying a
    // prefix. The prefixed form has its own test at the end.
    s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ndm xmlns=\"urn:ccsds:recommendation:navigation:schema:ndmxml\">\n";
    for (const fields &r : records) {
        s += "<omm><body><segment><metadata></metadata><data>";
        for (const auto &kv : r)
            s += "<" + kv.first + ">" + kv.second + "</" + kv.first + ">";
        s += "</data></segment></body></omm>\n";
    }
    return s + "</ndm>\n";
}

// Drops the return value, for tests that judge the outcome by the counts and entries. The length
// is passed along, so the reader gets the extent of the text without looking for a terminator.
static void parse(const std::string &text, tle_file *f) { omm_parse_text(text.data(), text.size(), f); }

TEST(Omm, ReadsEveryFieldAsTheTleGivesIt)
{
    tle_entry t;
    tle_problem p;
    // The expected values are parsed from the TLE lines and not written out again, so the two
    // readers are compared in the same units.
    ASSERT_EQ(1, tle_parse_lines(ISS_2008_LINE1, ISS_2008_LINE2, &t, &p));
    for (const char *layout : LAYOUTS) {
        tle_file f;
        parse(document(layout, {space_station()}), &f);
        ASSERT_EQ(1u, f.count) << layout << ": " << f.problems[0].text;
        EXPECT_EQ(0u, f.problem_count);
        const tle_entry &e = f.entries[0];
        EXPECT_STREQ("ISS (ZARYA)", e.name);
        EXPECT_EQ(t.catalog, e.catalog);
        EXPECT_EQ(t.classification, e.classification);
        EXPECT_STREQ(t.designator, e.designator);
        EXPECT_EQ(t.epoch_year, e.epoch_year);
        // The one field with a tolerance of its own: the TLE gives the day as a decimal, while the
        // OMM time has to be added up from hours, minutes and seconds.
        EXPECT_NEAR(t.epoch_day, e.epoch_day, 1e-11);
        EXPECT_DOUBLE_EQ(t.ndot, e.ndot);
        EXPECT_DOUBLE_EQ(t.nddot, e.nddot);
        EXPECT_DOUBLE_EQ(t.elements.bstar, e.elements.bstar);
        EXPECT_EQ(t.ephemeris_type, e.ephemeris_type);
        EXPECT_EQ(t.element_number, e.element_number);
        EXPECT_EQ(t.revolution, e.revolution);
        EXPECT_DOUBLE_EQ(t.inclination_deg, e.inclination_deg);
        EXPECT_DOUBLE_EQ(t.raan_deg, e.raan_deg);
        EXPECT_DOUBLE_EQ(t.eccentricity, e.eccentricity);
        EXPECT_DOUBLE_EQ(t.arg_perigee_deg, e.arg_perigee_deg);
        EXPECT_DOUBLE_EQ(t.mean_anomaly_deg, e.mean_anomaly_deg);
        EXPECT_DOUBLE_EQ(t.elements.mean_motion, e.elements.mean_motion);
        tle_file_free(&f);
    }
}

TEST(Omm, NineDigitCatalogueNumbersAndOtherForms)
{
    // epoch_day counts from 1 at the start of January 1. September 20 of a leap year is day 264,
    // and 12:25:40.104192 is 44740.104192 s, which divided by 86400 gives .51782528. December 31
    // at midnight is then 366.0 and not 365.0.
    const struct {
        const char *field, *value;
        long catalog;
        double epoch_day;
    } cases[] = {
        {"NORAD_CAT_ID", "339999", 339999, 264.51782528},
        {"NORAD_CAT_ID", "340000", 340000, 264.51782528},
        {"NORAD_CAT_ID", "999999999", 999999999, 264.51782528},
        {"EPOCH", "2008-264T12:25:40.104192", 25544, 264.51782528},  // day of the year
        {"EPOCH", "2008-09-20T12:25:40.104192Z", 25544, 264.51782528},
        {"EPOCH", "2008-12-31T00:00:00", 25544, 366.0},  // a leap year's last day
    };
    for (const char *layout : LAYOUTS) {
        for (const auto &c : cases) {
            tle_file f;
            parse(document(layout, {with(space_station(), c.field, c.value)}), &f);
            ASSERT_EQ(1u, f.count) << layout << " " << c.value << ": " << f.problems[0].text;
            EXPECT_EQ(c.catalog, f.entries[0].catalog) << layout;
            EXPECT_NEAR(c.epoch_day, f.entries[0].epoch_day, 1e-11) << layout << " " << c.value;
            char key[16];
            snprintf(key, sizeof key, "%ld", c.catalog);
            // Compares addresses: the lookup by the number's text has to return the entry inside
            // the array, also when the number has nine digits.
            EXPECT_EQ(&f.entries[0], tle_find(&f, key)) << layout;
            tle_file_free(&f);
        }
    }
}

TEST(Omm, DamagedRecordsAreReportedWithTheirLineAndLeftOut)
{
    // A null value removes the field and an empty one leaves it without content; both are reported
    // as "no" and the name, other faults as "bad". Several values sit just outside a range, such
    // as 180.5 degrees, eccentricity 1.0, hour 24 or day 367. The last case shows a long value
    // quoted by its first 20 characters and three dots.
    const struct {
        const char *field, *value;  // value NULL: the field left out
        const char *text;
    } cases[] = {
        {"EPOCH", nullptr, "no EPOCH"},
        {"NORAD_CAT_ID", nullptr, "no NORAD_CAT_ID"},
        {"BSTAR", "", "no BSTAR"},
        {"INCLINATION", "180.5", "bad INCLINATION \"180.5\""},
        {"ECCENTRICITY", "1.0", "bad ECCENTRICITY"},
        {"MEAN_MOTION", "0", "bad MEAN_MOTION"},
        {"MEAN_MOTION", "abc", "bad MEAN_MOTION \"abc\""},
        {"BSTAR", "inf", "bad BSTAR"},
        {"BSTAR", "nan", "bad BSTAR"},
        {"RA_OF_ASC_NODE", "0x10", "bad RA_OF_ASC_NODE"},
        {"NORAD_CAT_ID", "1000000000", "bad NORAD_CAT_ID"},
        {"NORAD_CAT_ID", "25544.5", "bad NORAD_CAT_ID"},
        {"NORAD_CAT_ID", "-1", "bad NORAD_CAT_ID"},
        {"EPOCH", "2007-02-29T00:00:00", "bad EPOCH"},
        {"EPOCH", "2008-09-20T24:00:00", "bad EPOCH"},
        {"EPOCH", "2008-09-20", "bad EPOCH"},
        {"EPOCH", "1900-01-01T00:00:00", "bad EPOCH"},
        {"EPOCH", "2008-367T00:00:00", "bad EPOCH"},
        {"CLASSIFICATION_TYPE", "UU", "bad CLASSIFICATION_TYPE"},
        {"MEAN_ANOMALY", "12345678901234567890123456789", "bad MEAN_ANOMALY \"12345678901234567890...\""},
    };
    for (const char *layout : LAYOUTS) {
        for (const auto &c : cases) {
            fields bad = c.value ? with(space_station(), c.field, c.value) : without(space_station(), c.field);
            // The damaged record stands between two good ones, so keeping two entries proves that
            // reading went on after the fault. The third has another catalogue number to tell it
            // from the first.
            std::string text = document(layout, {space_station(), bad, with(space_station(), "NORAD_CAT_ID", "7")});
            tle_file f;
            // The result is 0 although two sets were read: a single record left out is enough.
            EXPECT_EQ(0, omm_parse_text(text.data(), text.size(), &f)) << layout << " " << c.text;
            EXPECT_EQ(2u, f.count) << layout << " " << c.text;
            ASSERT_EQ(1u, f.problem_count) << layout << " " << c.text;
            // XML documents have one more line before the first record than the other two layouts.
            // The record number in the message is counted from 1 and does not depend on the
            // layout.
            EXPECT_EQ(std::string(layout) == "xml" ? 4 : 3, f.problems[0].line) << layout << " " << c.text;
            EXPECT_NE(std::string::npos, std::string(f.problems[0].text).find(c.text)) << layout << ": " << f.problems[0].text;
            EXPECT_NE(std::string::npos, std::string(f.problems[0].text).find("record 2")) << f.problems[0].text;
            // This separates a bad record, after which the reader carries on, from a document that
            // breaks off.
            EXPECT_FALSE(omm_stopped(&f));
            tle_file_free(&f);
        }
    }
}

TEST(Omm, BrokenDocumentsStopWhereTheyBreak)
{
    std::string json = document("json", {space_station(), space_station()});
    std::string csv = document("csv", {space_station(), space_station()});
    std::string xml = document("xml", {space_station(), space_station()});
    const struct {
        std::string text;
        size_t kept;
        long line;
        const char *says;
    } cases[] = {
        {json.substr(0, json.size() - 40), 1, 3, "JSON:"},                     // cut in the second record
        {json.substr(0, json.size() - 2), 2, 4, "JSON:"},                      // no closing bracket
        {json + "x", 2, 5, "after the array"},
        {csv.substr(0, csv.find("ISS")) + "\"ISS (ZARYA)," + csv.substr(csv.find("ISS") + 11), 0, 2,
         "not closed"},
        {"OBJECT_NAME,NORAD_CAT_ID,EPOCH\r\nA,1,2008-264T00:00:00\r\n", 0, 1, "no MEAN_MOTION column"},
        {"NORAD_CAT_ID,NORAD_CAT_ID\n", 0, 1, "names NORAD_CAT_ID twice"},
        {xml.substr(0, xml.size() - 60), 1, 4, "XML:"},
        {xml.substr(0, 60) + "<ndm><omm></ndm>", 0, 2, "XML:"},
    };
    for (const auto &c : cases) {
        tle_file f;
        EXPECT_EQ(0, omm_parse_text(c.text.data(), c.text.size(), &f)) << c.says;
        EXPECT_EQ(c.kept, f.count) << c.says << " " << c.text;
        // Fatal, because the index below is the count minus one and would wrap round at zero.
        ASSERT_GE(f.problem_count, 1u) << c.text;
        EXPECT_TRUE(omm_stopped(&f)) << c.text;
        // The stop is the last problem recorded, after those of single records.
        const tle_problem &p = f.problems[f.problem_count - 1];
        EXPECT_EQ(c.line, p.line) << p.text;
        EXPECT_NE(std::string::npos, std::string(p.text).find(c.says)) << p.text;
        tle_file_free(&f);
    }
    // A stop after more bad records than are kept is still seen.
    std::vector<fields> many(TLE_PROBLEMS_KEPT + 4, without(space_station(), "EPOCH"));
    std::string text = document("json", many);
    // A document ends in a brace, a line end, a bracket and a line end. Taking off these four
    // bytes leaves the last record open, so the stop comes after more problems than the list has
    // room for, and omm_stopped must not depend on finding it there.
    text.resize(text.size() - 4);
    tle_file f;
    parse(text, &f);
    EXPECT_TRUE(omm_stopped(&f));
    tle_file_free(&f);
}

// A number no double or long can hold, or an element that is no object, is
// one bad record: the records around it are read, the document goes on.
TEST(Omm, AJsonRecordOutOfRangeIsLeftOutAlone)
{
    std::string good = document("json", {space_station()});
    // The record starts at offset 2, after the bracket and the line end. From there to the closing
    // brace at index p inclusive are p - 1 characters.
    good = good.substr(2, good.rfind('}') - 1);  // the one record, without the brackets
    // document() puts quotes round its values, so a bare number or a nested array cannot be had
    // from it directly. "@" marks the place and is then replaced together with its two quotes. No
    // other value of the record may be exactly "@".
    auto raw = [](const char *field, const char *value) {
        std::string one = document("json", {with(space_station(), field, "@")});
        one = one.substr(2, one.rfind('}') - 1);
        return one.replace(one.find("\"@\""), 3, value);
    };
    // The COMMENT case hides its number inside a nested object and follows it with a string that
    // contains brackets and an escaped quote: finding the end of the record means following both
    // nesting and strings. The array around a good record must not be looked into, or three sets
    // would be counted.
    const struct {
        std::string record;
        const char *says;
    } cases[] = {
        {raw("NORAD_CAT_ID", "12345678901234567890"), "record 2"},
        {raw("NORAD_CAT_ID", "99999999999999999999999"), "record 2"},
        {raw("BSTAR", "1e400"), "record 2"},
        {raw("MEAN_MOTION", "-1E+400"), "record 2"},
        {raw("COMMENT", "[1, {\"x\": 1e999}, \"]}\\\"\"]"), "record 2"},
        {"5", "record 2 is not an object"},
        {"\"text\"", "record 2 is not an object"},
        {"[" + good + "]", "record 2 is not an object"},
        {"null", "record 2 is not an object"},
    };
    for (const auto &c : cases) {
        std::string text = "[" + good + ",\n" + c.record + ",\n" + good + "]";
        tle_file f;
        // Calls the JSON reader directly, so the result does not depend on how the layout is
        // recognised.
        EXPECT_EQ(0, omm_parse_json(text.data(), text.size(), &f)) << c.record;
        EXPECT_EQ(2u, f.count) << c.record;
        ASSERT_EQ(1u, f.problem_count) << c.record;
        EXPECT_FALSE(omm_stopped(&f)) << c.record << ": " << f.problems[0].text;
        EXPECT_EQ(2, f.problems[0].line) << f.problems[0].text;
        EXPECT_NE(std::string::npos, std::string(f.problems[0].text).find(c.says)) << f.problems[0].text;
        tle_file_free(&f);
    }
    // A number out of range in a document that breaks later still stops there.
    std::string text = "[" + raw("BSTAR", "1e400") + ",\n" + good + ",\n{\"NORAD";
    // Of the three records the first is out of range, the second is good and the third is cut
    // inside a field name. One set is kept, and the document still counts as stopped.
    tle_file f;
    omm_parse_json(text.data(), text.size(), &f);
    EXPECT_EQ(1u, f.count);
    EXPECT_TRUE(omm_stopped(&f));
    tle_file_free(&f);
}

// A name's control characters (a terminal's escapes, line ends) are blanks
// in every layout.
TEST(Omm, ControlCharactersOfANameAreBlanks)
{
    // One blank replaces one character, so the carriage return and line feed before the 9 become
    // two. The JSON name carries escapes for the reader to decode, the CSV name has raw bytes and
    // needs its quotes for the comma and the line end. XML 1.0 does not allow the escape character
    // even as a reference, so a tab takes its place, and its line end is written as references to
    // escape normalisation.
    const struct {
        const char *layout, *name;
    } cases[] = {
        {"json", "EVIL\\u001b[31m\\r\\n9,X\\u007fY\\tZ"},
        {"csv", "\"EVIL\x1b[31m\r\n9,X\x7fY\tZ\""},
        {"xml", "EVIL&#9;[31m&#13;&#10;9,X\x7fY\tZ"},
    };
    for (const auto &c : cases) {
        std::string text = document(c.layout, {with(space_station(), "OBJECT_NAME", c.name)});
        tle_file f;
        parse(text, &f);
        ASSERT_EQ(1u, f.count) << c.layout << ": " << (f.problem_count ? f.problems[0].text : "");
        EXPECT_STREQ("EVIL [31m  9,X Y Z", f.entries[0].name) << c.layout;
        tle_file_free(&f);
    }
    // The JSON reader's message quotes the bytes near its fault: printed, they are blanks too.
    const char *broken = "[\x1b[2J]";
    tle_file f;
    EXPECT_EQ(0, omm_parse_json(broken, strlen(broken), &f));
    ASSERT_GE(f.problem_count, 1u);
    EXPECT_EQ(nullptr, strchr(f.problems[0].text, '\x1b')) << f.problems[0].text;
    tle_file_free(&f);
}

// A CSV text cut short: its last row is refused, or has no line end; a row
// cut inside its last value would otherwise read as a whole one.
TEST(Omm, ACsvTextCutShortEndsIncomplete)
{
    std::string text = document("csv", {space_station(), with(space_station(), "NORAD_CAT_ID", "7")});
    // The offset just past the header. The loop starts one byte later, so each prefix holds at
    // least the beginning of a row.
    size_t first_row = text.find("\r\n") + 2;
    for (size_t n = first_row + 1; n <= text.size(); n++) {
        tle_file f;
        omm_parse_csv(text.data(), n, &f);
        // The line feed alone completes a row: a text that stops between the carriage return and
        // the line feed still counts as incomplete.
        int at_row_end = text[n - 1] == '\n';
        EXPECT_EQ(!at_row_end, f.last_incomplete) << n << " of " << text.size();
        tle_file_free(&f);
    }
}

// A document's external entities, general and parameter, name a file that
// is never read: the name stays empty, the set is kept.
TEST(Omm, AnXmlDocumentReadsNoFileItNames)
{
    char dir[] = "/tmp/zendro-omm-XXXXXX";
    ASSERT_FALSE(scratch_open(dir).empty());
    std::string file = std::string(dir) + "/name.txt";
    ASSERT_TRUE(write_text(file, "FROM A FILE"));
    // The general entity is used in the satellite's name, the parameter entity is expanded within
    // the DTD itself, so two separate ways of loading the file are tried. The file exists and has
    // content, which would show up in the name if it were read.
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE ndm [<!ENTITY name SYSTEM \"file://" + file +
                      "\"> <!ENTITY % more SYSTEM \"file://" + file + "\"> %more;]>\n<ndm><segment><data>";
    for (const auto &kv : with(space_station(), "OBJECT_NAME", "&name;"))
        xml += "<" + kv.first + ">" + kv.second + "</" + kv.first + ">";
    xml += "</data></segment></ndm>";
    tle_file f;
    parse(xml, &f);
    ASSERT_EQ(1u, f.count) << f.problems[0].text;
    EXPECT_STREQ("", f.entries[0].name);
    tle_file_free(&f);
    remove(file.c_str());
    scratch_close(dir);
}

TEST(Omm, QuotingNamespacesAndTheLayoutOfAText)
{
    // The byte order mark must not become part of the first column's name. In the quoted value the
    // comma is data and a doubled quote stands for one, which gives NOAA 19, "X".
    std::string csv = "\xEF\xBB\xBF" + document("csv", {with(space_station(), "OBJECT_NAME", "\"NOAA 19, \"\"X\"\"\"")});
    csv.insert(csv.find("\r\n") + 2, "\r\n");  // a blank line after the header
    tle_file f;
    // Success is required and not just an entry, so neither the mark nor the blank line may be
    // reported as a problem.
    ASSERT_EQ(1, omm_parse_text(csv.data(), csv.size(), &f)) << f.problems[0].text;
    EXPECT_STREQ("NOAA 19, \"X\"", f.entries[0].name);
    tle_file_free(&f);
    // The fields have to be recognised by their local names, whatever prefix the document binds.
    std::string xml = "<n:ndm xmlns:n=\"urn:x\"><n:omm><n:body><n:segment><n:data>";
    for (const auto &kv : space_station())
        xml += "<n:" + kv.first + ">" + kv.second + "</n:" + kv.first + ">";
    xml += "</n:data></n:segment></n:body></n:omm></n:ndm>";
    ASSERT_EQ(1, omm_parse_text(xml.data(), xml.size(), &f)) << f.problems[0].text;
    EXPECT_EQ(25544, f.entries[0].catalog);
    tle_file_free(&f);

    // A byte order mark and blanks are passed over before the first character decides for JSON or
    // XML. A CSV header needs more than one column: a lone NORAD_CAT_ID is taken as a TLE name
    // line. An empty text also comes out as TLE.
    const struct {
        const char *text;
        enum omm_layout layout;
    } cases[] = {
        {"[]", OMM_LAYOUT_JSON},
        {"\xEF\xBB\xBF \n{\"a\":1}", OMM_LAYOUT_JSON},
        {"\n<?xml version=\"1.0\"?><ndm/>", OMM_LAYOUT_XML},
        {"OBJECT_NAME,OBJECT_ID,NORAD_CAT_ID\n", OMM_LAYOUT_CSV},
        {"ISS (ZARYA)\n1 25544U", OMM_LAYOUT_TLE},
        {"NORAD_CAT_ID\n", OMM_LAYOUT_TLE},  // a name line, not a header
        {"", OMM_LAYOUT_TLE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.layout, omm_layout_of(c.text, strlen(c.text))) << c.text;
}
