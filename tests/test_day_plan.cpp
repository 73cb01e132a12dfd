// The day plan's pieces: the schedule file's parser (good files, and every
// kind of bad line named with its line and column), the rotator's move time,
// where the satellite stands along a pass's path, the optimiser against a
// brute force that tries every sequence of parts of small random pass sets
// and against the plain programme over every pair of points, and the day plan
// on the example satellites: the mask judged at a direction's nearest degree,
// the wait across north.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/sky_angle.h"
#include "base/station.h"
#include "config/elevation_limit.h"
#include "orbit/passes.h"
#include "orbit/tle.h"
#include "tests/scratch_folder.h"
#include "tools/trackfeed/day_plan.h"
#include "tools/trackfeed/pass_path.h"
#include "tools/trackfeed/plan_choice.h"
#include "tools/trackfeed/schedule.h"

TEST(Schedule, ReadsNamesNumbersPrioritiesAndMinimaAroundComments)
{
    const char *text = "# the station's day\n"
                       "\"ISS (ZARYA)\" 80 20.5  # high passes only\n"
                       "\n   \t\n"
                       "NOAA-19\t50\r\n"
                       "33591 1";
    schedule s;
    char error[SCHEDULE_ERROR_SIZE] = "";
    ASSERT_EQ(1, schedule_parse(text, strlen(text), &s, error, sizeof error)) << error;
    ASSERT_EQ(3u, s.count);
    EXPECT_STREQ("ISS (ZARYA)", s.entries[0].sat);
    EXPECT_EQ(80, s.entries[0].priority);
    EXPECT_DOUBLE_EQ(20.5, s.entries[0].min_culmination_deg);
    EXPECT_EQ(2, s.entries[0].line);
    EXPECT_STREQ("NOAA-19", s.entries[1].sat);
    EXPECT_EQ(0.0, s.entries[1].min_culmination_deg);
    EXPECT_EQ(5, s.entries[1].line);
    EXPECT_STREQ("33591", s.entries[2].sat);
    EXPECT_EQ(1, s.entries[2].priority);
    tle_entry e = {};
    e.catalog = 33591;
    EXPECT_EQ(&s.entries[2], schedule_find(&s, &e));
    snprintf(e.name, sizeof e.name, "NOAA-19");
    e.catalog = 1;
    EXPECT_EQ(&s.entries[1], schedule_find(&s, &e));
    schedule_free(&s);
}

TEST(Schedule, BlanksControlCharactersOfNamesAsTheElementSetsDo)
{
    // A name quoted back in an error text must not move the terminal's cursor.
    const char *text = "\"A\x1b[2J\" 10\n\"A\x1b[2J\" 20\n";
    schedule s;
    char error[SCHEDULE_ERROR_SIZE] = "";
    EXPECT_EQ(0, schedule_parse(text, strlen(text), &s, error, sizeof error));
    EXPECT_STREQ("line 2, column 1: A [2J is listed already on line 1", error);
    text = "\"NOAA\t19\" 10\n";
    ASSERT_EQ(1, schedule_parse(text, strlen(text), &s, error, sizeof error)) << error;
    tle_entry e = {};
    snprintf(e.name, sizeof e.name, "NOAA 19");
    EXPECT_EQ(&s.entries[0], schedule_find(&s, &e));
    schedule_free(&s);
}

TEST(Schedule, RefusesTheWholeFileNamingTheBadLineAndColumn)
{
    struct {
        const char *text, *error;
    } cases[] = {
        {"A 10\nB\n", "line 2, column 2: a priority"},
        {"A 0\n", "line 1, column 3: a priority"},
        {"A 101\n", "line 1, column 3: a priority"},
        {"A 2.5\n", "line 1, column 3: a priority"},
        {"A 10x\n", "line 1, column 3: a priority"},
        {"A 10 91\n", "line 1, column 6: a minimum culmination"},
        {"A 10 -1\n", "line 1, column 6: a minimum culmination"},
        {"A 10 20 30\n", "line 1, column 9: the line should end here"},
        {"\"A B 10\n", "line 1, column 1: the name's closing quote"},
        {"\"\" 10\n", "line 1, column 1: a name or catalogue number"},
        {"A 10\n# x\nA 20\n", "line 3, column 1: A is listed already on line 1"},
        {"A 10\nB 1\0\n", "line 2, column 1: the line holds a NUL byte"},
    };
    for (const auto &c : cases) {
        size_t size = strlen(c.text);
        if (strstr(c.error, "NUL"))
            size += 2;
        schedule s;
        char error[SCHEDULE_ERROR_SIZE] = "";
        EXPECT_EQ(0, schedule_parse(c.text, size, &s, error, sizeof error)) << c.text;
        EXPECT_EQ(0u, s.count);
        EXPECT_EQ(0, strncmp(error, c.error, strlen(c.error))) << c.text << " -> " << error;
    }
}

static const plan_rotator ROTATOR = {2.0, 1.0, 1.0};

TEST(PlanMove, BothAxesAtOnceAndNorthTheLongWayRound)
{
    EXPECT_DOUBLE_EQ(1.0 + 10.0, plan_move_s(&ROTATOR, 10, 0, 30, 5));   // azimuth decides
    EXPECT_DOUBLE_EQ(1.0 + 40.0, plan_move_s(&ROTATOR, 10, 0, 20, 40));  // elevation decides
    EXPECT_DOUBLE_EQ(1.0 + 170.0, plan_move_s(&ROTATOR, 355, 0, 15, 0)); // across north: 340 deg
}

TEST(PassPaths, EveryPointOfADaysPassesWithinAThousandthOfADegreeOfThePropagatorAndOnItsSideOfTheMeridian)
{
    tle_file file;
    ASSERT_EQ(1, tle_load_file(ZENDRO_SOURCE_DIR "/examples/satellites.tle", &file));
    std::vector<sgp4_state> sats(file.count);
    topo_station station;
    topo_station_init(&station, 50.0755, 14.4378, 300);
    std::vector<const sgp4_state *> of;
    std::vector<double> from, to;
    const double start = 1797854400.0;  // the example sets' epoch
    for (size_t i = 0; i < file.count; i++) {
        sgp4_init(&file.entries[i].elements, &sats[i]);
        pass_info p[32];
        size_t n = passes_find(&sats[i], &station, 0, start, start + 86400, p, 32);
        for (size_t k = 0; k < n; k++)
            if (!p[k].up_at_start && !p[k].up_at_end) {
                of.push_back(&sats[i]);
                from.push_back(p[k].aos);
                to.push_back(p[k].los);
            }
    }
    ASSERT_GT(of.size(), 20u);
    pass_paths paths;
    ASSERT_EQ(1, pass_paths_make(&paths, of.size(), of.data(), from.data(), to.data(), &station));
    double worst_sky = 0, worst_el = 0;
    for (size_t k = 0; k < of.size(); k++)
        for (double t = from[k]; t <= to[k]; t += 2.5) {
            double az, el;
            topo_look look;
            pass_paths_look(&paths, k, t, &az, &el);
            ASSERT_EQ(1, passes_look(of[k], &station, t, &look));
            ASSERT_TRUE(az >= 0 && az < 360) << az;
            double daz = fabs(az - look.azimuth_deg);
            worst_sky = fmax(worst_sky, fmin(daz, 360 - daz) * cos(look.elevation_deg * M_PI / 180));
            worst_el = fmax(worst_el, fabs(el - look.elevation_deg));
        }
    EXPECT_LT(worst_sky, 1e-3);
    EXPECT_LT(worst_el, 1e-3);
    // Where the path says the satellite stays east or west of the meridian,
    // the propagator has it there too.
    int skipped_s = 0;
    for (size_t k = 0; k < of.size(); k++)
        for (double t = from[k]; t < to[k]; t += 30) {
            double until = pass_paths_one_side_until(&paths, k, t);
            ASSERT_GE(until, t);
            ASSERT_LE(until, to[k]);
            topo_look first;
            passes_look(of[k], &station, t, &first);
            for (double u = t; u <= until; u += 1, skipped_s++) {
                topo_look look;
                passes_look(of[k], &station, u, &look);
                ASSERT_EQ(first.azimuth_deg < 180, look.azimuth_deg < 180) << "pass " << k << " at " << u;
            }
        }
    EXPECT_GT(skipped_s, 10000);
    pass_paths_free(&paths);
    tle_file_free(&file);
}

// A small pass moving at a constant rate across the sky.
struct line_pass {
    double az0, az_rate, el0, el_rate;
};

static void line_look(const void *context, size_t pass, double t, double *az, double *el)
{
    const std::vector<std::pair<plan_pass, line_pass>> &set = *(const std::vector<std::pair<plan_pass, line_pass>> *)context;
    const plan_pass &p = set[pass].first;
    const line_pass &l = set[pass].second;
    *az = fmin(360, fmax(0, l.az0 + l.az_rate * (t - p.from_s)));
    *el = l.el0 + l.el_rate * (t - p.from_s);
}

// The points a part may begin and end at, found independently of the optimiser.
static std::vector<double> grid(const plan_pass &p, double step)
{
    std::vector<double> g = {p.from_s};
    for (double m = (floor(p.from_s / step) + 1) * step; m < p.to_s; m += step)
        g.push_back(m);
    g.push_back(p.to_s);
    return g;
}

struct brute {
    const std::vector<std::pair<plan_pass, line_pass>> *set;
    std::vector<std::vector<double>> grids;
    double best;
};

// Every next part after one that ended at `t` with the antenna at (az, el).
static void try_all(brute *b, int known, double t, double az, double el, double value)
{
    if (value > b->best)
        b->best = value;
    for (size_t i = 0; i < b->set->size(); i++) {
        const std::vector<double> &g = b->grids[i];
        for (size_t s = 0; s < g.size(); s++) {
            double saz, sel;
            line_look(b->set, i, g[s], &saz, &sel);
            if (known && t + plan_move_s(&ROTATOR, az, el, saz, sel) > g[s])
                continue;
            for (size_t e = s + 1; e < g.size(); e++) {
                double eaz, eel;
                line_look(b->set, i, g[e], &eaz, &eel);
                try_all(b, 1, g[e], eaz, eel, value + (*b->set)[i].first.weight * (g[e] - g[s]));
            }
        }
    }
}

// Checks a plan's parts the way the station would fly them; answers its value.
static double check_plan(const std::vector<std::pair<plan_pass, line_pass>> &set, const plan_start &start,
                         const plan_part *parts, size_t count)
{
    double value = 0, t = start.t, az = start.az_deg, el = start.el_deg;
    int known = start.known;
    for (size_t k = 0; k < count; k++) {
        const plan_part &p = parts[k];
        const plan_pass &pass = set[p.pass].first;
        EXPECT_TRUE(p.start >= pass.from_s && p.end <= pass.to_s && p.end > p.start);
        double saz, sel;
        line_look(&set, p.pass, p.start, &saz, &sel);
        if (known) {
            EXPECT_LE(t + plan_move_s(&ROTATOR, az, el, saz, sel), p.start + 1e-9) << "part " << k;
        }
        known = 1;
        t = p.end;
        line_look(&set, p.pass, p.end, &az, &el);
        value += pass.weight * (p.end - p.start);
    }
    return value;
}

// Random passes: starts within `span_s`, lengths, elevations at the start
// and the units of the rates across the sky.
struct random_shape {
    int span_s, length_min_s, length_range_s, el_range;
    double az_rate_unit, el_rate_unit;
};

static std::vector<std::pair<plan_pass, line_pass>> random_set(int n, const random_shape &r)
{
    std::vector<std::pair<plan_pass, line_pass>> set;
    for (int i = 0; i < n; i++) {
        double from = rand() % r.span_s + (rand() % 10) / 10.0, length = r.length_min_s + rand() % r.length_range_s;
        plan_pass p = {from, from + length, (double)(1 + rand() % 5)};
        line_pass l = {(double)(rand() % 360), (rand() % 9 - 4) * r.az_rate_unit, (double)(rand() % r.el_range),
                       (rand() % 5 - 2) * r.el_rate_unit};
        set.push_back({p, l});
    }
    return set;
}

// The optimiser's plan value, its parts checked to be flyable and worth it.
static double chosen_value(const std::vector<std::pair<plan_pass, line_pass>> &set, double step,
                           const plan_start &start)
{
    std::vector<plan_pass> passes;
    for (const auto &s : set)
        passes.push_back(s.first);
    plan_part *parts = nullptr;
    size_t count = 0;
    double value = -1;
    EXPECT_EQ(1, plan_choose(passes.data(), passes.size(), line_look, &set, &ROTATOR, step, &start, &parts, &count,
                             &value));
    EXPECT_NEAR(value, check_plan(set, start, parts, count), 1e-6);
    free(parts);
    return value;
}

TEST(PlanChoice, NoPlanOfSmallRandomPassSetsIsBetterThanTheOptimisers)
{
    srand(20260101);
    const double step = 10;
    for (int round = 0; round < 300; round++) {
        random_shape shape = {90, 5, 21, 60, 1.0, 0.5};  // up to 4 passes of up to 4 points each
        std::vector<std::pair<plan_pass, line_pass>> set = random_set(1 + rand() % 4, shape);
        plan_start start = {round % 3 == 0, 0.0, (double)(rand() % 360), 10.0};
        brute b = {&set, {}, 0};
        for (const auto &s : set)
            b.grids.push_back(grid(s.first, step));
        try_all(&b, start.known, start.t, start.az_deg, start.el_deg, 0);
        EXPECT_NEAR(b.best, chosen_value(set, step, start), 1e-6) << "round " << round;
    }
}

// The best plan value by the plain dynamic programme over every pair of
// points: each part's start entered from the best label of any earlier point
// (or the start) that reaches it.
static double every_pair(const std::vector<std::pair<plan_pass, line_pass>> &set, double step, const plan_start &start)
{
    struct point {
        size_t pass;
        double t, az, el, entry, value;
    };
    std::vector<point> all;
    for (size_t i = 0; i < set.size(); i++)
        for (double t : grid(set[i].first, step)) {
            point x = {i, t, 0, 0, -INFINITY, -INFINITY};
            line_look(&set, i, t, &x.az, &x.el);
            all.push_back(x);
        }
    std::stable_sort(all.begin(), all.end(), [](const point &a, const point &b) { return a.t < b.t; });
    double best = 0;
    for (point &x : all) {
        x.entry = start.known ? -INFINITY : 0;
        if (start.known && start.t + plan_move_s(&ROTATOR, start.az_deg, start.el_deg, x.az, x.el) <= x.t)
            x.entry = 0;
        for (const point &l : all)
            if (l.t < x.t && l.value > x.entry && l.t + plan_move_s(&ROTATOR, l.az, l.el, x.az, x.el) <= x.t)
                x.entry = l.value;
        double w = set[x.pass].first.weight;
        for (const point &s : all)
            if (s.pass == x.pass && s.t < x.t && s.entry + w * (x.t - s.t) > x.value)
                x.value = s.entry + w * (x.t - s.t);
        best = fmax(best, x.value);
    }
    return best;
}

TEST(PlanChoice, ManyOverlappingPassesGetTheValueOfThePlainProgramme)
{
    // Dozens of passes at once, over several times the longest move, in every
    // other round with gaps longer than it: the labels the optimiser sets
    // aside as old enough must lose nothing.
    srand(20270104);
    const double step = 5;
    for (int round = 0; round < 20; round++) {
        random_shape shape = {round % 2 ? 900 : 6000, 20, 180, 80, 0.5, 0.2};
        std::vector<std::pair<plan_pass, line_pass>> set = random_set(40, shape);
        plan_start start = {round % 4 < 2, 0.0, (double)(rand() % 360), 10.0};
        EXPECT_NEAR(every_pair(set, step, start), chosen_value(set, step, start), 1e-6) << "round " << round;
    }
}

TEST(PlanChoice, CutsTheCheaperEndToMakeRoomAndFliesTheRestOfALongPassAround)
{
    // A long low-priority pass in the south and a short precious one in the
    // north in its middle: the long one is flown up to the move, the short
    // one whole, and the long one again after it.
    std::vector<std::pair<plan_pass, line_pass>> set = {
        {{0, 600, 1}, {180, 0, 30, 0}},
        {{200, 300, 50}, {10, 0, 30, 0}},
    };
    plan_pass passes[] = {set[0].first, set[1].first};
    plan_start start = {0, 0, 0, 0};
    plan_part *parts = nullptr;
    size_t count = 0;
    double value = 0;
    ASSERT_EQ(1, plan_choose(passes, 2, line_look, &set, &ROTATOR, 1.0, &start, &parts, &count, &value));
    ASSERT_EQ(3u, count);
    // 170 deg at 2 deg/s and a second to settle: 86 s each way.
    EXPECT_EQ(0u, parts[0].pass);
    EXPECT_DOUBLE_EQ(200 - 86, parts[0].end);
    EXPECT_EQ(1u, parts[1].pass);
    EXPECT_DOUBLE_EQ(200, parts[1].start);
    EXPECT_DOUBLE_EQ(300, parts[1].end);
    EXPECT_EQ(0u, parts[2].pass);
    EXPECT_DOUBLE_EQ(300 + 86, parts[2].start);
    free(parts);
}

// ---- The day plan on the example satellites ----

class DayPlan : public testing::Test {
protected:
    tle_file file = {};
    std::vector<sgp4_state> sats;
    day_plan_options o;
    schedule plan = {};
    char dir[64] = "/tmp/zendro-day-plan-XXXXXX";

    void SetUp() override
    {
        ASSERT_NE("", scratch_open(dir));
        elevation_limit_reset();
        ASSERT_EQ(1, tle_load_file(ZENDRO_SOURCE_DIR "/examples/satellites.tle", &file));
        sats.resize(file.count);
        for (size_t i = 0; i < file.count; i++)
            sgp4_init(&file.entries[i].elements, &sats[i]);
        memset(&o, 0, sizeof o);
        ASSERT_EQ(1, topo_station_init(&o.station, 50.08, 14.42, 300.0));
        o.rotator = {6.0, 3.0, 1.0};
        o.step_s = 5.0;
    }
    void TearDown() override
    {
        elevation_limit_reset();
        schedule_free(&plan);
        tle_file_free(&file);
        scratch_close(dir);
    }
    void write(const char *name, const std::string &text)
    {
        FILE *f = fopen((std::string(dir) + "/" + name).c_str(), "w");
        ASSERT_NE(nullptr, f);
        fputs(text.c_str(), f);
        fclose(f);
    }
    // Only `catalog` is planned, at priority 10.
    void only(long catalog)
    {
        write("schedule.txt", std::to_string(catalog) + " 10\n");
        char error[256];
        ASSERT_EQ(1, schedule_read((std::string(dir) + "/schedule.txt").c_str(), &plan, error, sizeof error));
        o.plan = &plan;
    }
    topo_look look(size_t sat, double t)
    {
        topo_look l;
        passes_look(&sats[sat], &o.station, t, &l);
        return l;
    }
    // The first moment from `from` on, to 10 ms, that the satellite stands
    // above the mask judged at the whole degree `degree_of` gives.
    double first_above(size_t sat, double from, double to, long (*degree_of)(double))
    {
        for (double t = from; t < to; t += 0.01) {
            topo_look l = look(sat, t);
            if (l.elevation_deg >= elevation_limit_at((int)degree_of(l.azimuth_deg)))
                return t;
        }
        return to;
    }
};

static long nearest_degree(double az) { return lround(az); }
static long degree_below(double az) { return (long)floor(az); }

TEST_F(DayPlan, TheMaskIsJudgedAtTheNearestDegreeOfTheRise)
{
    // The ISS's first pass rises where a mask of `low` degrees has it at an
    // azimuth more than half a degree past a whole one; the mask steps there
    // from `low` + 10 (the degree below) to `low` (the nearest degree).
    double t0 = 1797854400.0;  // the sets' epoch
    size_t iss = 0;
    while (iss < file.count && file.entries[iss].catalog != 25544)
        iss++;
    ASSERT_LT(iss, file.count);
    pass_info pass;
    ASSERT_EQ(1u, passes_find(&sats[iss], &o.station, 0.0, t0, t0 + 86400, &pass, 1));
    int low = 0, step = 0;
    for (int m = 2; m <= 8 && !step; m++) {
        double t = pass.aos;
        while (look(iss, t).elevation_deg < m)
            t += 0.01;
        double az = look(iss, t).azimuth_deg, frac = az - floor(az);
        if (frac > 0.55 && frac < 0.95 && az < 358) {
            low = m;
            step = (int)floor(az);
        }
    }
    ASSERT_NE(0, step) << "no rise of the first pass lies far enough past a whole degree";
    write("limit.cfg", "LIMIT = " + std::to_string(step) + ", " + std::to_string(low + 10) + "\nLIMIT = " +
                           std::to_string(step + 1) + ", " + std::to_string(low) + "\n");
    ASSERT_EQ(1, elevation_limit_load_path((std::string(dir) + "/limit.cfg").c_str()));
    double nearest = first_above(iss, pass.aos, pass.los, nearest_degree);
    double below = first_above(iss, pass.aos, pass.los, degree_below);
    ASSERT_GT(below - nearest, 1.0) << "the two judgements must give AOS apart";

    only(25544);
    day_plan p;
    plan_start anywhere = {0, 0, 0, 0};
    ASSERT_EQ(1, day_plan_make(&file, sats.data(), &o, pass.aos - 600, pass.los + 600, &anywhere, &p));
    ASSERT_GE(p.count, 1u);
    EXPECT_NEAR(nearest, p.rows[0].aos, 0.05);
    day_plan_free(&p);
}

TEST_F(DayPlan, APassRisingJustShortOfNorthIsWaitedForAtTheEndOfTheRange)
{
    // 57166 rises at azimuth 4.6 above the example mask and crosses north
    // 80 s later, then flies ten minutes at 359 and below: the console waits
    // at 360 rather than make a full turn, so the part begins when the
    // satellite comes within its beam there, and the move goes to 360.
    ASSERT_EQ(1, elevation_limit_load_path(ZENDRO_SOURCE_DIR "/examples/ElevationLimit.cfg"));
    only(57166);
    double rise = 1797995799.1;
    day_plan p;
    plan_start anywhere = {0, 0, 0, 0};
    ASSERT_EQ(1, day_plan_make(&file, sats.data(), &o, rise - 600, rise + 1200, &anywhere, &p));
    ASSERT_EQ(1u, p.count);
    const day_plan_row *r = &p.rows[0];
    EXPECT_NEAR(rise, r->aos, 1.0);
    EXPECT_EQ(360.0, r->hold_az);
    EXPECT_GT(r->hold_to, r->aos + 60);
    ASSERT_TRUE(r->chosen);
    EXPECT_GT(r->start, r->aos + 20);
    EXPECT_GE(r->start, r->fly_from);
    topo_look at = look(r->sat, r->start);
    EXPECT_LT(at.azimuth_deg, 5.0);
    EXPECT_EQ(360.0, day_plan_antenna_az(r, r->start, at.azimuth_deg));
    EXPECT_LE(sky_angle_deg(360.0, at.elevation_deg, at.azimuth_deg, at.elevation_deg), 2.0 + 1e-3);  // the path's accuracy
    EXPECT_EQ(at.azimuth_deg, day_plan_antenna_az(r, r->hold_to + 1, at.azimuth_deg));
    day_plan_free(&p);
}
