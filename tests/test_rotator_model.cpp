// The rotator model: one axis driven by its controller toward a wanted
// position, stepped the way the simulators step it, and watched for when it
// first moves, when it reaches full speed, where it comes to rest and how many
// starts and degrees that cost.
#include "sim/rotator_model.h"

#include <gtest/gtest.h>
#include <math.h>

namespace {

struct step_answer {
    double first_move = -1;  // seconds until the axis first moved
    double full_speed = -1;  // seconds until it first ran at top speed
    double last_on = -1;     // seconds until the relay was last on
    double final_position = 0;
    double final_speed = 0;
    uint32_t starts = 0;
    double travelled = 0;
};

step_answer fly(const rotator_params &p, double start, double wanted, double seconds, double dt)
{
    rotator_axis a;
    rotator_init(&p, &a, start);
    step_answer r;
    int steps = (int)lround(seconds / dt);
    for (int i = 1; i <= steps; i++) {
        int out = rotator_control(&p, a.position, wanted);
        rotator_move(&p, &a, out, dt, 1, wanted);
        double t = i * dt;
        if (r.first_move < 0 && a.position != start)
            r.first_move = t;
        if (r.full_speed < 0 && fabs(a.speed) >= p.max_speed)
            r.full_speed = t;
        if (out)
            r.last_on = t;
    }
    r.final_position = a.position;
    r.final_speed = a.speed;
    r.starts = a.starts;
    r.travelled = a.travelled;
    return r;
}

rotator_params preset(int which, int axis)
{
    rotator_params p[ROTATOR_AXES];
    EXPECT_EQ(1, rotator_preset_params(which, p));
    return p[axis];
}

TEST(RotatorModel, StepAnswers)
{
    const rotator_params ideal = preset(ROTATOR_IDEAL, ROTATOR_AZ);
    const rotator_params small_az = preset(ROTATOR_SMALL, ROTATOR_AZ);
    const rotator_params small_el = preset(ROTATOR_SMALL, ROTATOR_EL);
    rotator_params no_band = small_az;
    no_band.band = 0.0;
    no_band.accel = 0.0;
    no_band.dead_time = 0.0;
    struct {
        const char *name;
        rotator_params p;
        double start, wanted, seconds, dt;
        double first_move, full_speed;  // expected, within one step
        double final_position, tolerance;
        uint32_t starts;
        double travelled;
    } const cases[] = {
        // No inertia: moving from the first step at full speed, exactly on target after 15 s.
        {"ideal 0 to 45", ideal, 0, 45, 20, 0.1, 0.1, 0.1, 45.0, 1e-9, 1, 45.0},
        // Dead time 0.4 s, then 0.3 s to reach 6 deg/s; off on entering the
        // 1 degree band, then 0.9 degrees of braking: at rest 0.1 short, give or
        // take the last step's travel.
        {"small azimuth 0 to 90", small_az, 0, 90, 25, 0.01, 0.41, 0.70, 89.93, 0.031, 1, 89.93},
        {"small azimuth 0 to 90, 0.1 s steps", small_az, 0, 90, 25, 0.1, 0.5, 0.7, 90.2, 0.31, 1, 90.2},
        // 3 deg/s after 0.15 s; 0.225 degrees of braking.
        {"small elevation 10 to 70", small_el, 10, 70, 30, 0.01, 0.41, 0.55, 69.24, 0.016, 1, 59.24},
        {"small azimuth downward 200 to 100", small_az, 200, 100, 25, 0.01, 0.41, 0.70, 100.07, 0.031, 1,
         99.93},
        // Inside the stopping band nothing moves.
        {"small azimuth within its band", small_az, 10, 10.9, 5, 0.01, -1, -1, 10.0, 0, 0, 0},
        // The end stops hold a target beyond them.
        {"ideal past the azimuth end stop", ideal, 350, 370, 10, 0.1, 0.1, 0.1, 360.0, 0, 1, 10.0},
        {"ideal below the azimuth end stop", ideal, 5, -20, 10, 0.1, 0.1, 0.1, 0.0, 0, 1, 5.0},
        // No overlap: 359 to 1 is the long way round.
        {"small across north", small_az, 359, 1, 70, 0.01, 0.41, 0.70, 1.07, 0.031, 1, 357.93},
        // A band of 0 with instant stops lands exactly on target.
        {"no band, no inertia", no_band, 0, 12.34, 5, 0.1, 0.1, 0.1, 12.34, 1e-9, 1, 12.34},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        step_answer r = fly(c.p, c.start, c.wanted, c.seconds, c.dt);
        if (c.first_move < 0) {
            EXPECT_LT(r.first_move, 0) << "it moved";
            EXPECT_LT(r.last_on, 0) << "the relay came on";
        } else {
            EXPECT_NEAR(c.first_move, r.first_move, c.dt * 1.01);
            EXPECT_NEAR(c.full_speed, r.full_speed, c.dt * 1.01);
        }
        EXPECT_NEAR(c.final_position, r.final_position, c.tolerance);
        EXPECT_EQ(0.0, r.final_speed);
        EXPECT_EQ(c.starts, r.starts);
        EXPECT_NEAR(c.travelled, r.travelled, c.tolerance + 1e-9);
        // Only against an end stop does the relay stay on.
        bool at_stop = c.final_position == c.p.min || c.final_position == c.p.max;
        if (c.starts && !at_stop) {
            EXPECT_LT(r.last_on, c.seconds - 1.0) << "still driving at the end";
        }
    }
}

TEST(RotatorModel, ReversalIsAStartAndTheDeadTimeBrakesTheAxisFirst)
{
    const rotator_params p = preset(ROTATOR_SMALL, ROTATOR_AZ);
    rotator_axis a;
    rotator_init(&p, &a, 100.0);
    for (int i = 0; i < 200; i++)  // 2 s toward 200: at full speed
        rotator_move(&p, &a, rotator_control(&p, a.position, 200.0), 0.01, 1, 200.0);
    ASSERT_EQ(6.0, a.speed);
    double turned_at = a.position;
    // Wanted behind it now: the relay reverses at once, the brake holds during
    // the dead time (the axis slows from 6 deg/s), then it drives back.
    rotator_move(&p, &a, rotator_control(&p, a.position, 50.0), 0.01, 1, 50.0);
    EXPECT_EQ(-1, a.output);
    EXPECT_EQ(2u, a.starts);
    EXPECT_GT(a.position, turned_at) << "still coasting forward";
    for (int i = 0; i < 2000; i++)
        rotator_move(&p, &a, rotator_control(&p, a.position, 50.0), 0.01, 1, 50.0);
    EXPECT_NEAR(50.07, a.position, 0.031);
    EXPECT_EQ(2u, a.starts);
    // Forward 0.9 degrees of braking past the turn, then all the way back.
    EXPECT_NEAR((turned_at + 0.9 - 100.0) + (turned_at + 0.9 - 50.1), a.travelled, 0.05);
}

TEST(RotatorModel, PresetsAndDegenerateSteps)
{
    EXPECT_STREQ("ideal", rotator_preset_name(ROTATOR_IDEAL));
    EXPECT_STREQ("small", rotator_preset_name(ROTATOR_SMALL));
    EXPECT_EQ(nullptr, rotator_preset_name(ROTATOR_PRESETS));
    EXPECT_EQ(nullptr, rotator_preset_name(-1));
    EXPECT_EQ(ROTATOR_SMALL, rotator_preset_find("small"));
    EXPECT_EQ(-1, rotator_preset_find("large"));
    EXPECT_EQ(-1, rotator_preset_find(nullptr));
    rotator_params p[ROTATOR_AXES] = {};
    EXPECT_EQ(0, rotator_preset_params(ROTATOR_PRESETS, p));
    EXPECT_EQ(0.0, p[0].max_speed) << "left alone";

    ASSERT_EQ(1, rotator_preset_params(ROTATOR_SMALL, p));
    rotator_axis a;
    rotator_init(&p[0], &a, 400.0);
    EXPECT_EQ(360.0, a.position) << "held inside the end stops";
    for (double dt : {0.0, -1.0, (double)NAN}) {
        rotator_move(&p[0], &a, -1, dt, 1, 0.0);
        EXPECT_EQ(360.0, a.position);
        EXPECT_EQ(0u, a.starts);
    }
    EXPECT_EQ(0, rotator_control(&p[0], 10.0, NAN)) << "a wanted position that is no number";
}

}  // namespace
