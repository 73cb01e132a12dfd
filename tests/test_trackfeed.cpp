// trackfeed tracking real satellites from element sets: its records during a
// pass against python3-skyfield (position, distance and both tracks), the
// choice among overlapping passes, the jump over a long wait, "no satellite"
// between passes, the pass table, and the options it refuses.
#include <gtest/gtest.h>
#include <math.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <jansson.h>
#include <time.h>

#include "file_text.h"
#include "orbit_reference.h"
#include "trackfeed_child.h"
#include "tracking/record.h"

static const char *EXAMPLES = ZENDRO_SOURCE_DIR "/examples/satellites.tle";
static const char *QTH = "50.0755,14.4378,300";

class TrackfeedOrbit : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-trackfeed-XXXXXX";
    std::string path;
    int rx = -1;

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(dir), nullptr);
        path = std::string(dir) + "/console.sock";
        rx = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        memcpy(a.sun_path, path.c_str(), path.size());
        ASSERT_EQ(0, bind(rx, (const sockaddr *)&a, sizeof a));
    }
    void TearDown() override
    {
        close(rx);
        unlink(path.c_str());
        rmdir(dir);
    }
    // One datagram from the socket; answers true when it was a record.
    bool receive(tracking_record *rec)
    {
        std::vector<uint8_t> buf(PLAN_MESSAGE_MAX);
        ssize_t n = recv(rx, buf.data(), buf.size(), 0);
        tracking_message m;
        if (n <= 0 || !record_message_decode(buf.data(), (size_t)n, &m) || m.kind != TRACKING_KIND_TAG ||
            m.size != RECORD_SIZE)
            return false;
        record_decode(m.data, rec);
        return true;
    }
    // The next record within `ms`; answers false when none came.
    bool next_record(int ms, tracking_record *rec)
    {
        for (int waited = 0; waited < ms; waited += 100) {
            pollfd p = {rx, POLLIN, 0};
            if (poll(&p, 1, 100) > 0 && receive(rec))
                return true;
        }
        return false;
    }
    // Runs trackfeed on the example satellites to its --count and answers the datagrams it sent, in order.
    std::vector<std::vector<uint8_t>> datagrams(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--tle", EXAMPLES, "--qth", QTH});
        return sent(args);
    }
    // Runs trackfeed with `args` to its --count and answers the datagrams it sent, in order.
    std::vector<std::vector<uint8_t>> sent(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--socket", path});
        pid_t pid = trackfeed_spawn(args);
        std::vector<std::vector<uint8_t>> out;
        std::vector<uint8_t> buf(PLAN_MESSAGE_MAX);
        for (int idle = 0; idle < 50;) {
            pollfd p = {rx, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                int status;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;
                    break;
                }
                idle++;
                continue;
            }
            ssize_t n = recv(rx, buf.data(), buf.size(), 0);
            if (n > 0)
                out.emplace_back(buf.begin(), buf.begin() + n);
        }
        if (pid > 0)
            child_wait(pid, 3000);
        return out;
    }
    // The records among the datagrams of a run on the example satellites.
    std::vector<tracking_record> records(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--tle", EXAMPLES, "--qth", QTH});
        return received(args);
    }
    // The records among the datagrams of a run with `args`.
    std::vector<tracking_record> received(std::vector<std::string> args)
    {
        std::vector<tracking_record> out;
        for (const std::vector<uint8_t> &d : sent(args)) {
            tracking_message m;
            if (record_message_decode(d.data(), d.size(), &m) && m.kind == TRACKING_KIND_TAG &&
                m.size == RECORD_SIZE) {
                tracking_record rec;
                record_decode(m.data, &rec);
                out.push_back(rec);
            }
        }
        return out;
    }
};

static std::string name_of(const tracking_record &r) { return std::string(r.name, strnlen(r.name, sizeof r.name)); }

static double angle_gap(double a, double b)
{
    double d = fmod(fabs(a - b), 360.0);
    return fmin(d, 360.0 - d);
}

static std::string ut1_utc_at(double unix_s)
{
    reference_rows dut1 = orbit_reference(std::string("look ") + EXAMPLES + " 50.0755 14.4378 300 " +
                                          std::to_string(unix_s));
    char ut1[32];
    snprintf(ut1, sizeof ut1, "%.6f", dut1.empty() ? 0.0 : dut1[0][2]);
    return ut1;
}

// The station's ISS records, record k at start + k * rate_s, against the
// reference: position, distance and both tracks at step_s. Before `aos` the
// record's elevation is the true one, or -4.9 where that is lower.
static void expect_iss_records(const std::vector<tracking_record> &recs, double start, double rate_s,
                               double step_s, double aos)
{
    std::string times;
    for (size_t k = 0; k < recs.size(); k++) {
        double t = start + k * rate_s;
        times += " " + std::to_string(t);
        for (int j = 0; j < TRACK_POINTS; j++)
            times += " " + std::to_string(t + (j + 1) * step_s) + " " + std::to_string(t - (j + 1) * step_s);
    }
    reference_rows ref = orbit_reference(std::string("look ") + EXAMPLES + " 50.0755 14.4378 300" + times);
    // Rows come per satellite, in file order; the station's is the first.
    ASSERT_GE(ref.size(), recs.size() * (1 + 2 * TRACK_POINTS));
    size_t row = 0;
    for (size_t k = 0; k < recs.size(); k++) {
        const tracking_record &r = recs[k];
        SCOPED_TRACE(k);
        EXPECT_EQ("ISS (ZARYA) #25544", name_of(r));
        const std::vector<double> &now = ref[row++];
        double told = start + k * rate_s < aos && now[4] < -4.9 ? -4.9 : now[4];
        EXPECT_LT(angle_gap(now[3], r.azimuth), 0.01);
        EXPECT_NEAR(told, r.elevation, 0.01);
        EXPECT_NEAR(now[5], r.distance, 0.1);
        for (int j = 0; j < TRACK_POINTS; j++) {
            const std::vector<double> &ahead = ref[row++], &behind = ref[row++];
            EXPECT_LT(angle_gap(ahead[3], r.future_track[j].azimuth / 1000.0), 0.01) << j;
            EXPECT_NEAR(ahead[4], r.future_track[j].elevation / 1000.0, 0.01) << j;
            EXPECT_LT(angle_gap(behind[3], r.past_track[j].azimuth / 1000.0), 0.01) << j;
            EXPECT_NEAR(behind[4], r.past_track[j].elevation / 1000.0, 0.01) << j;
        }
    }
}

// 2026-12-21 15:06:10 UTC is in the middle of an ISS pass over the station.
TEST_F(TrackfeedOrbit, RecordsOfAPassMatchTheReference)
{
    const double start = 1797865570.0;
    std::vector<tracking_record> recs = records({"--sat", "25544", "--at", "2026-12-21 15:06:10", "--rate", "250",
                                                 "--count", "4", "--step", "7", "--ut1-utc", ut1_utc_at(start)});
    ASSERT_EQ(4u, recs.size());
    for (const tracking_record &r : recs)
        EXPECT_GT(r.elevation, 0.0);
    expect_iss_records(recs, start, 0.25, 7.0, 0.0);
    // The tracks run off below the horizon at both ends of the pass.
    EXPECT_LT(recs[0].future_track[TRACK_POINTS - 1].elevation, 0.0);
    EXPECT_LT(recs[0].past_track[TRACK_POINTS - 1].elevation, 0.0);
}

// --lead-in: the ISS rises at 15:00:44.104 UTC. Inside the lead-in the coming
// pass's satellite is sent below the horizon where it truly is (at -4.9 where
// it is deeper), then the pass goes on; --max-wait skips to the lead-in's start.
TEST_F(TrackfeedOrbit, TheLeadInSendsTheComingPassBeforeItsAos)
{
    const double aos = 1797865244.1041;
    std::string ut1 = ut1_utc_at(aos);
    struct {
        const char *what, *at, *lead_in;
        double start;
    } runs[] = {
        {"a minute before AOS", "2026-12-21 14:59:44", "120", aos - 60.104},
        {"across AOS", "2026-12-21 15:00:43", "30", aos - 1.104},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.what);
        std::vector<tracking_record> recs = records({"--sat", "25544", "--at", run.at, "--lead-in", run.lead_in,
                                                     "--rate", "250", "--count", "8", "--step", "7", "--ut1-utc",
                                                     ut1});
        ASSERT_EQ(8u, recs.size());
        EXPECT_LT(recs[0].elevation, 0.0);
        EXPECT_EQ(run.start > aos - 2.0, recs[7].elevation >= 0.0) << "risen by the last record";
        expect_iss_records(recs, run.start, 0.25, 7.0, aos);
    }

    // 194 s before AOS with a lead-in of 120 s and waits of at most 1 s: a
    // second of "no satellite", then the satellite 120 s before AOS, deeper
    // than -5 (-6.48) and so sent at -4.9.
    std::vector<tracking_record> skipped = records({"--sat", "25544", "--at", "2026-12-21 14:57:30", "--lead-in",
                                                    "120", "--max-wait", "1", "--rate", "100", "--count", "20",
                                                    "--ut1-utc", ut1});
    ASSERT_EQ(20u, skipped.size());
    size_t first = 0;
    while (first < skipped.size() && skipped[first].elevation <= -5.0)
        first++;
    EXPECT_GE(first, 9u);
    EXPECT_LE(first, 11u);
    ASSERT_LT(first, skipped.size());
    std::vector<tracking_record> told(skipped.begin() + first, skipped.end());
    expect_iss_records(told, aos - 120.0 + (first - 10) * 0.1, 0.1, 10.0, aos);
    EXPECT_EQ(-4.9, told[0].elevation);
}

// From 18:50 three passes overlap: METOP-B rises first (18:52:37, 52 deg),
// NOAA 19 culminates highest (from 18:54:20, 86 deg), NOAA 18 lowest. The
// feed waits for NOAA 19, skipping all but a second of the wait.
// NOAA 18 and 19 rise within minutes of each other; the schedule makes 19
// the precious one, so the plan flies it from its rise.
TEST_F(TrackfeedOrbit, OverlappingPassesGoToTheHigherPriorityAfterAShortWait)
{
    std::string schedule = std::string(dir) + "/schedule.txt";
    write_text(schedule, "\"NOAA 19\" 50\n28654 1\n");
    std::vector<tracking_record> recs = records({"--at", "2026-12-21 18:50:00", "--max-wait", "1", "--rate", "100",
                                                 "--count", "20", "--schedule", schedule});
    ASSERT_EQ(20u, recs.size());
    size_t first_pass = 0;
    while (first_pass < recs.size() && recs[first_pass].elevation <= -5.0) {
        EXPECT_EQ("", name_of(recs[first_pass]));
        first_pass++;
    }
    EXPECT_GE(first_pass, 8u);   // a second of "no satellite" at 10 records a second
    EXPECT_LE(first_pass, 12u);
    for (size_t k = first_pass; k < recs.size(); k++)
        EXPECT_EQ("NOAA 19 #33591", name_of(recs[k]));
    ASSERT_LT(first_pass, recs.size());
    EXPECT_NEAR(0.0, recs[first_pass].elevation, 0.1);  // just risen
}

// At 19:09:45 NOAA 19 is under way (it sets at 19:10:13) and NOAA 18 is up
// beside it (until 19:10:45). SIGHUP brings a schedule that prefers NOAA 18:
// the plan made again keeps NOAA 19 until it sets, then goes to NOAA 18.
TEST_F(TrackfeedOrbit, ReplanKeepsThePassUnderWayWhole)
{
    std::string schedule = std::string(dir) + "/schedule.txt";
    write_text(schedule, "\"NOAA 19\" 50\n28654 1\n");
    int err[2];
    ASSERT_EQ(0, pipe2(err, O_NONBLOCK));
    pid_t pid = trackfeed_spawn({"--socket", path, "--tle", EXAMPLES, "--qth", QTH, "--at", "2026-12-21 19:09:45",
                                 "--rate", "100", "--count", "400", "--schedule", schedule},
                                -1, err[1]);
    close(err[1]);
    tracking_record rec;
    ASSERT_TRUE(next_record(10000, &rec));
    EXPECT_EQ("NOAA 19 #33591", name_of(rec));
    write_text(schedule, "\"NOAA 19\" 1\n28654 50\n");
    kill(pid, SIGHUP);
    std::string said;
    while (said.find("read again") == std::string::npos && next_record(10000, &rec)) {
        char buf[4096];
        ssize_t n = read(err[0], buf, sizeof buf);
        said.append(buf, n > 0 ? (size_t)n : 0);
        ASSERT_EQ("NOAA 19 #33591", name_of(rec)) << said;
    }
    ASSERT_NE(std::string::npos, said.find("read again")) << said;
    ASSERT_GT(rec.elevation, 0.3) << "the schedule was read again before NOAA 19 set";
    double last_elevation = rec.elevation;
    while (name_of(rec) == "NOAA 19 #33591" && next_record(10000, &rec))
        last_elevation = name_of(rec) == "NOAA 19 #33591" ? rec.elevation : last_elevation;
    EXPECT_NEAR(0.0, last_elevation, 0.2) << "NOAA 19 followed until it set";
    while (name_of(rec).empty() && next_record(10000, &rec))
        ;
    EXPECT_EQ("NOAA 18 #28654", name_of(rec));
    kill(pid, SIGTERM);
    child_wait(pid, 5000);
    close(err[0]);
}

static json_t *plan_json(const std::vector<std::string> &args, int *status)
{
    std::string text = trackfeed_output(args, status);
    json_error_t error;
    json_t *doc = json_loads(text.c_str(), JSON_REJECT_DUPLICATES, &error);
    EXPECT_NE(nullptr, doc) << error.text << "\n" << text;
    return doc;
}

static double iso_seconds(json_t *v)
{
    struct tm tm = {};
    const char *text = json_string_value(v);
    EXPECT_NE(nullptr, text);
    EXPECT_NE(nullptr, text ? strptime(text, "%Y-%m-%dT%H:%M:%SZ", &tm) : nullptr) << (text ? text : "");
    return (double)timegm(&tm);
}

// The plan as JSON: every field of every pass; the chosen parts lie within
// their passes, one after the other with time for the rotator between; a
// dropped pass says why; the schedule's priorities and minimum apply.
TEST_F(TrackfeedOrbit, PlanAsJsonHoldsChosenPartsInOrderAndReasons)
{
    std::string schedule = std::string(dir) + "/schedule.txt";
    write_text(schedule, "# the day\n\"NOAA 19\" 50\n28654 5 # NOAA 18\n38771 1 40\n57166 2\n");
    int status;
    json_t *doc = plan_json({"--tle", EXAMPLES, "--qth", QTH, "--at", "2026-12-21 12:00:00", "--plan", "24", "--json",
                             "--schedule", schedule}, &status);
    ASSERT_EQ(0, status);
    ASSERT_NE(nullptr, doc);
    json_t *passes = json_object_get(doc, "passes");
    ASSERT_TRUE(json_is_array(passes));
    ASSERT_EQ(1u, json_object_size(doc));
    std::vector<std::pair<double, double>> parts;
    int chosen = 0, below_minimum = 0, overlaps = 0;
    for (size_t i = 0; i < json_array_size(passes); i++) {
        json_t *p = json_array_get(passes, i);
        EXPECT_EQ(10u, json_object_size(p));
        const char *name = json_string_value(json_object_get(p, "satellite"));
        ASSERT_NE(nullptr, name);
        json_int_t priority = json_integer_value(json_object_get(p, "priority"));
        std::string n = name;
        EXPECT_EQ(n == "NOAA 19" ? 50 : n == "NOAA 18" ? 5 : n == "METOP-B" ? 1 : 2, priority) << n;
        EXPECT_TRUE(json_is_integer(json_object_get(p, "norad")));
        EXPECT_TRUE(json_is_number(json_object_get(p, "max_elevation")));
        double aos = iso_seconds(json_object_get(p, "aos")), los = iso_seconds(json_object_get(p, "los"));
        const char *reason = json_string_value(json_object_get(p, "reason"));
        ASSERT_NE(nullptr, reason);
        if (json_is_true(json_object_get(p, "chosen"))) {
            double start = iso_seconds(json_object_get(p, "start")), end = iso_seconds(json_object_get(p, "end"));
            EXPECT_STREQ("", reason);
            EXPECT_TRUE(start >= aos && end <= los && end > start) << n;
            parts.push_back({start, end});
            chosen++;
        } else {
            EXPECT_TRUE(json_is_false(json_object_get(p, "chosen")));
            EXPECT_TRUE(json_is_null(json_object_get(p, "start")));
            EXPECT_NE("", std::string(reason));
            below_minimum += !strcmp(reason, "below its minimum of 40 deg");
            overlaps += !strncmp(reason, "overlaps ", 9);
        }
    }
    std::sort(parts.begin(), parts.end());
    for (size_t k = 1; k < parts.size(); k++)
        EXPECT_GT(parts[k].first, parts[k - 1].second);  // a second at least to settle after a move
    EXPECT_GT(chosen, 5);
    EXPECT_GT(below_minimum, 0);
    EXPECT_GT(overlaps, 0);
    json_decref(doc);
}

TEST_F(TrackfeedOrbit, BadScheduleIsRefusedWholeWithItsLineAndColumn)
{
    std::string schedule = std::string(dir) + "/schedule.txt";
    write_text(schedule, "\"NOAA 19\" 50\nNOAA-18 500\n");
    int status;
    std::string text = trackfeed_output({"--tle", EXAMPLES, "--qth", QTH, "--plan", "24", "--schedule", schedule},
                                        &status, 10000, true);
    EXPECT_EQ(1, status);
    EXPECT_NE(std::string::npos, text.find("line 2, column 9: a priority")) << text;
}

// The station's set as OMM JSON under a nine-digit catalogue number, past the
// TLE's Alpha-5 numbers: the same records, under the new number.
TEST_F(TrackfeedOrbit, NineDigitCatalogueNumberTrackedFromOmm)
{
    std::string examples = file_text(EXAMPLES), tle = std::string(dir) + "/iss.tle";
    size_t at = examples.find("ISS (ZARYA)");
    ASSERT_NE(std::string::npos, at);
    size_t end = examples.find('\n', examples.find('\n', examples.find('\n', at) + 1) + 1);
    ASSERT_TRUE(write_text(tle, examples.substr(at, end + 1 - at)));
    std::string omm = std::string(dir) + "/iss.json";
    int status;
    orbit_reference_text("omm-export " + tle + " json 987654321 > " + omm, &status);
    ASSERT_EQ(0, status);
    std::vector<std::string> at_pass = {"--at", "2026-12-21 15:06:10", "--rate", "50", "--count", "3"};
    std::vector<std::string> from_omm = {"--tle", omm, "--sat", "987654321"}, from_tle = {"--sat", "25544"};
    from_omm.insert(from_omm.end(), at_pass.begin(), at_pass.end());
    from_tle.insert(from_tle.end(), at_pass.begin(), at_pass.end());
    std::vector<tracking_record> a = records(from_omm), b = records(from_tle);
    ASSERT_EQ(3u, a.size());
    ASSERT_EQ(3u, b.size());
    for (size_t k = 0; k < a.size(); k++) {
        EXPECT_EQ("ISS (ZARYA) #987654321", name_of(a[k]));
        EXPECT_GT(a[k].elevation, 0.0);
        EXPECT_NEAR(b[k].azimuth, a[k].azimuth, 1e-6);
        EXPECT_NEAR(b[k].elevation, a[k].elevation, 1e-6);
        EXPECT_NEAR(b[k].distance, a[k].distance, 1e-3);
        EXPECT_EQ(b[k].future_track[TRACK_POINTS - 1].azimuth, a[k].future_track[TRACK_POINTS - 1].azimuth);
    }
    unlink(tle.c_str());
    unlink(omm.c_str());
}

// A name's control characters are sent as blanks, from --name and from the
// element sets; a long name is cut so that the catalogue number stays whole.
TEST_F(TrackfeedOrbit, NamesAreSentWithoutControlsAndWithTheirWholeNumber)
{
    std::vector<tracking_record> recs = received({"--fixed", "10,20", "--count", "1", "--name", "A\x1b[2J\r\nB\x7f"});
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ("A [2J  B ", name_of(recs[0]));
    std::string examples = file_text(EXAMPLES), tle = std::string(dir) + "/long.tle";
    size_t at = examples.find("ISS (ZARYA)");
    std::string sixty(60, 'N');
    ASSERT_TRUE(write_text(tle, sixty.substr(0, 30) + "\x1b\x07" + sixty.substr(32) +
                                    examples.substr(at + 11, examples.find("\n2 ", at) + 71 - (at + 11))));
    recs = received({"--tle", tle, "--qth", QTH, "--sat", "25544", "--at", "2026-12-21 15:06:10", "--count", "1"});
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ(sixty.substr(0, 30) + "  " + sixty.substr(32, 16) + " #25544", name_of(recs[0]));
    unlink(tle.c_str());
}

// A set that cannot be propagated (a drag term of 1e308) is refused with a
// message and never takes the place of the good set of its satellite, though
// its epoch is newer.
TEST_F(TrackfeedOrbit, ElementsThatDoNotPropagateAreRefused)
{
    std::string good = std::string(dir) + "/good.json", bad = std::string(dir) + "/bad.json";
    int status;
    orbit_reference_text(std::string("omm-export ") + EXAMPLES + " json > " + good, &status);
    ASSERT_EQ(0, status);
    std::string text = file_text(good.c_str());
    std::string iss = text.substr(text.find('{'), text.find('}') + 1 - text.find('{'));
    std::string newer = iss;
    newer.replace(newer.find("T12:00:00"), 9, "T13:00:00");
    newer.replace(newer.find("\"BSTAR\": ") + 9, newer.find(',', newer.find("\"BSTAR\"")) - newer.find("\"BSTAR\"") - 9,
                  "1e308");
    ASSERT_TRUE(write_text(bad, text.substr(0, text.rfind(']')) + ",\n" + newer + "\n]\n"));
    std::vector<std::string> table = {"--qth", QTH, "--at", "2026-12-21 12:00:00", "--passes", "12"};
    std::vector<std::string> from_good = {"--tle", good}, from_bad = {"--tle", bad};
    from_good.insert(from_good.end(), table.begin(), table.end());
    from_bad.insert(from_bad.end(), table.begin(), table.end());
    std::string expected = trackfeed_output(from_good, &status);
    ASSERT_EQ(0, status);
    EXPECT_NE(std::string::npos, expected.find("ISS (ZARYA) #25544"));
    EXPECT_EQ(expected, trackfeed_output(from_bad, &status));
    EXPECT_EQ(0, status);
    std::string said = trackfeed_output(from_bad, &status, 10000, true);
    EXPECT_NE(std::string::npos, said.find("ISS (ZARYA) #25544: refused")) << said;
    unlink(good.c_str());
    unlink(bad.c_str());
}

TEST_F(TrackfeedOrbit, NoSatelliteBetweenPasses)
{
    // The station's satellite is below the horizon at 15:30 and long after.
    std::vector<tracking_record> recs =
        records({"--sat", "ISS (ZARYA)", "--at", "2026-12-21 15:30:00", "--rate", "20", "--count", "3"});
    ASSERT_EQ(3u, recs.size());
    for (const tracking_record &r : recs) {
        EXPECT_LE(r.elevation, -5.0);
        EXPECT_EQ("", name_of(r));
    }
}

TEST_F(TrackfeedOrbit, PassTableListsTheComingPassesInOrder)
{
    int status;
    std::string text = trackfeed_output({"--tle", EXAMPLES, "--qth", QTH, "--at", "2026-12-21 12:00:00",
                                         "--passes", "24", "--min-elev", "10"},
                                        &status);
    ASSERT_EQ(0, status) << text;
    std::vector<std::string> rows;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        if (line.size() > 4 && line[0] == '2' && line[4] == '-')
            rows.push_back(line);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    ASSERT_GT(rows.size(), 15u);
    for (size_t i = 1; i < rows.size(); i++)
        EXPECT_LE(rows[i - 1].substr(0, 19), rows[i].substr(0, 19)) << "in order of rise";
    EXPECT_NE(text.find("2026-12-21 15:02:49  15:09:31    0:06:42  285.3   79.6"), std::string::npos) << text;
    EXPECT_NE(text.find("ISS (ZARYA) #25544"), std::string::npos);
    EXPECT_EQ(text.find("GOES 16"), std::string::npos) << "below the horizon here";
    for (const std::string &r : rows) {
        double max_el = atof(r.substr(48, 6).c_str());
        EXPECT_GE(max_el, 10.0) << r;
    }
}

static size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The example sets are of 2026-12-21; twenty days on they are past the default --max-age.
TEST_F(TrackfeedOrbit, OldElementsAreSaidWarnedOfOnceAndMarked)
{
    int status;
    std::string table = trackfeed_output({"--tle", EXAMPLES, "--qth", QTH, "--at", "2027-01-10 12:00:00", "--passes",
                                          "3", "--min-elev", "10"},
                                         &status);
    ASSERT_EQ(0, status);
    EXPECT_NE(std::string::npos, table.find("  Age d  Satellite")) << table;
    EXPECT_NE(std::string::npos, table.find("   20.0! METEOR-M2 3 #57166")) << table;
    EXPECT_NE(std::string::npos, table.find("! elements more than 14 days from their epoch")) << table;
    table = trackfeed_output({"--tle", EXAMPLES, "--qth", QTH, "--at", "2027-01-10 12:00:00", "--passes", "3",
                              "--min-elev", "10", "--max-age", "30"},
                             &status);
    EXPECT_NE(std::string::npos, table.find("   20.0  METEOR-M2 3 #57166")) << table;
    EXPECT_EQ(std::string::npos, table.find("! elements")) << table;

    // Said at the start and again for the pass; warned of once that day.
    std::string errors = trackfeed_output({"--socket", path, "--tle", EXAMPLES, "--qth", QTH, "--sat", "25544",
                                           "--at", "2027-01-10 12:00:00", "--max-wait", "1", "--rate", "20",
                                           "--count", "100"},
                                          &status, 10000, true);
    EXPECT_EQ(0, status) << errors;
    EXPECT_NE(std::string::npos, errors.find("examples/satellites.tle: 8 element sets, 20.0 days old")) << errors;
    EXPECT_NE(std::string::npos, errors.find("ISS (ZARYA) #25544: elements 20.0 days old")) << errors;
    EXPECT_NE(std::string::npos, errors.find("next pass: ISS (ZARYA) #25544 from 2027-01-11 01:15:09 UTC, up to "
                                             "7.8 deg; elements 20.6 days old")) << errors;
    EXPECT_EQ(1u, count_of(errors, "warning: ISS (ZARYA) #25544: elements 20.")) << errors;
    errors = trackfeed_output({"--socket", path, "--tle", EXAMPLES, "--qth", QTH, "--sat", "25544", "--at",
                               "2026-12-22 00:00:00", "--count", "1"},
                              &status, 10000, true);
    EXPECT_NE(std::string::npos, errors.find("ISS (ZARYA) #25544: elements 0.")) << errors;
    EXPECT_EQ(std::string::npos, errors.find("warning")) << errors;
}

TEST_F(TrackfeedOrbit, RefusesOptionsItCannotUse)
{
    std::string bad_file = std::string(dir) + "/bad.tle";
    ASSERT_TRUE(write_text(bad_file, "ISS\n1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2928\n"));
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--tle", EXAMPLES}, 2},
        {{"--tle", EXAMPLES, "--qth", "91,0"}, 2},
        {{"--tle", EXAMPLES, "--qth", "50,14,abc"}, 2},
        {{"--tle", EXAMPLES, "--qth", QTH, "--at", "2026-02-30 00:00:00"}, 2},
        {{"--tle", EXAMPLES, "--qth", QTH, "--at", "yesterday"}, 2},
        {{"--tle", EXAMPLES, "--qth", QTH, "--passes", "0"}, 2},
        {{"--tle", EXAMPLES, "--qth", QTH, "--passes", "745"}, 2},
        {{"--tle", EXAMPLES, "--qth", QTH, "--min-elev", "90"}, 2},
        {{"--tle", EXAMPLES, "--qth", QTH, "--ut1-utc", "1.5"}, 2},
        {{"--tle", EXAMPLES, "--qth", QTH, "--lead-in", "-1"}, 2},
        {{"--tle", EXAMPLES, "--qth", QTH, "--lead-in", "1801"}, 2},
        {{"--tle", EXAMPLES, "--qth", QTH, "--lead-in", "soon"}, 2},
        {{"--tle", EXAMPLES, "--qth", QTH, "--sat", "NO SUCH SATELLITE", "--count", "1"}, 1},
        {{"--tle", "/nonexistent.tle", "--qth", QTH, "--count", "1"}, 1},
        {{"--tle", bad_file, "--qth", QTH, "--count", "1"}, 1},
        {{"--passes", "1.5"}, 2},  // without --tle it counts simulated passes
        {{"--tle-url", "http://elements.example/stations.json", "--qth", QTH}, 2},  // https only
        {{"--tle", EXAMPLES, "--qth", QTH, "--max-age", "0"}, 2},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--socket", path});
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + " ";
        EXPECT_EQ(c.status, child_wait(trackfeed_spawn(args), 5000)) << joined;
    }
    unlink(bad_file.c_str());  // so that TearDown can remove the folder
}

// The day plan goes right behind the first record, never in place of one,
// under a kind tag of its own, which a console that knows only records drops.
TEST_F(TrackfeedOrbit, ThePlanFollowsARecordAndAnOldConsoleDropsIt)
{
    std::vector<std::vector<uint8_t>> got =
        datagrams({"--at", "2026-01-05 10:20:00", "--rate", "20", "--count", "200", "--horizon", "2"});
    size_t records = 0;
    std::vector<double> spans;
    for (size_t i = 0; i < got.size(); i++) {
        tracking_message m;
        ASSERT_EQ(record_message_decode(got[i].data(), got[i].size(), &m), 1) << i;
        if (m.kind == TRACKING_KIND_TAG) {
            records++;
            continue;
        }
        ASSERT_EQ(m.kind, (uint32_t)PLAN_KIND_TAG) << i;
        tracking_message before;
        ASSERT_EQ(record_message_decode(got[i - 1].data(), got[i - 1].size(), &before), 1);
        EXPECT_EQ(before.kind, (uint32_t)TRACKING_KIND_TAG) << "a plan right behind a record";
        if (spans.empty()) {
            EXPECT_EQ(i, 1u) << "the first plan behind the first record";
        }
        static plan_message plan;
        ASSERT_EQ(record_plan_decode(m.data, m.size, &plan), 1);
        EXPECT_EQ(plan.total, plan.count);
        spans.push_back(plan.to - plan.from);
        if (spans.size() == 2) {
            EXPECT_GT(plan.count, 3u);
        }
    }
    EXPECT_EQ(records, 200u);
    // The next 15 minutes planned at once, then the whole horizon, each sent once.
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0], 900.0);
    EXPECT_EQ(spans[1], 7200.0);
}

// At 15:39:35 METEOR-M2 3 is up, low; NOAA 19, worth more, rises at 15:40:07
// across north. The first 10 s, planned at once, fly METEOR-M2 3; the whole
// horizon, planned beside the records, would drop it for NOAA 19. So
// METEOR-M2 3 is flown to the end of its part, the horizon is planned again
// from there, and that plan flies NOAA 19 once the rotator can get to it.
TEST_F(TrackfeedOrbit, TheWholePlanTakesOverFromTheFirstWithoutCuttingThePartUnderWay)
{
    std::string schedule = std::string(dir) + "/schedule.txt";
    write_text(schedule, "\"NOAA 19\" 50\n\"METEOR-M2 3\" 40\n");
    double at = 1797867575.0;  // 2026-12-21 15:39:35 UTC
    std::vector<std::vector<uint8_t>> got =
        datagrams({"--at", "2026-12-21 15:39:35", "--first-horizon", "10", "--horizon", "2", "--max-wait", "1",
                   "--rate", "100", "--count", "130", "--schedule", schedule});
    std::vector<std::string> names;
    std::vector<double> plan_from, plan_to;
    for (const std::vector<uint8_t> &d : got) {
        tracking_message m;
        ASSERT_EQ(record_message_decode(d.data(), d.size(), &m), 1);
        static plan_message plan;
        if (m.kind == TRACKING_KIND_TAG) {
            tracking_record rec;
            record_decode(m.data, &rec);
            names.push_back(name_of(rec));
        } else if (record_plan_decode(m.data, m.size, &plan)) {
            EXPECT_FALSE(names.empty()) << "a plan behind a record";
            plan_from.push_back(plan.from);
            plan_to.push_back(plan.to);
        }
    }
    ASSERT_EQ(names.size(), 130u);
    ASSERT_GE(plan_from.size(), 2u);
    EXPECT_EQ(at, plan_from[0]);
    EXPECT_EQ(at + 10, plan_to[0]);
    for (size_t k = 1; k < plan_from.size(); k++) {
        EXPECT_EQ(at + 10, plan_from[k]) << "the whole plan from the end of the part kept, never one that cuts it";
        EXPECT_EQ(at + 10 + 7200, plan_to[k]);
    }
    size_t k = 0;
    while (k < names.size() && names[k] == "METEOR-M2 3 #57166")
        k++;
    EXPECT_GE(k, 100u) << "METEOR-M2 3 flown for the 10 s of its part";
    EXPECT_LE(k, 102u);
    while (k < names.size() && names[k].empty())
        k++;
    ASSERT_LT(k, names.size());
    for (; k < names.size(); k++)
        ASSERT_EQ("NOAA 19 #33591", names[k]) << k;
}
