// A jam in the middle of a pass, in simulated time: the console's core drives
// the RCU2 stand-in's small rotator, whose azimuth stops turning while its
// output stays on. The guard holds the axis, tries it again each minute, at
// most four trips, logs once, shows it on /metrics and in the pass report,
// keeps elevation tracking, and after the jam clears and Automatic is pressed
// the antenna follows the satellite again.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "base/log.h"
#include "base/station.h"
#include "bench/pointing/pointing_station.h"
#include "console/control_dialog.h"
#include "control/pass_report.h"
#include "control/rotator_guard.h"
#include "tests/scratch_station.h"
#include "tracking/record.h"
#include "tracking/tracking.h"

namespace {

enum { TICK_MS = 10, RECORD_MS = 500, FIRST_TICK = 1000 };

class RotatorJam : public testing::Test {
public:
    char dir[64] = "/tmp/zendro-jam-XXXXXX";
    std::string log;
    pointing_rig rig;
    uint32_t now = FIRST_TICK;
    double held_s = 0;  // ticks with an axis held, as the test counts them

    void SetUp() override
    {
        rotator_params p[ROTATOR_AXES];
        ASSERT_EQ(rotator_preset_params(ROTATOR_SMALL, p), 1);
        pointing_rig_init(&rig, p, az_at(0), el_at(0));
        pointing_station_start(&rig, 20, now);
        passrep_reset();
        log = scratch_open(dir);
        ASSERT_FALSE(log.empty());
        tracking_set_record_hook(passrep_record);
    }
    void TearDown() override
    {
        tracking_set_record_hook(nullptr);
        pointing_station_stop();
        passrep_reset();
        scratch_close(dir);
    }
    // The satellite: azimuth 0.5 deg/s from 60, elevation 0.1 deg/s from 20.
    static double az_at(double t) { return 60.0 + 0.5 * t; }
    static double el_at(double t) { return 20.0 + 0.1 * t; }
    double t_s() const { return (now - FIRST_TICK) / 1000.0; }

    void send_record(int satellite)
    {
        tracking_record rec = {};
        snprintf(rec.name, sizeof rec.name, "JAM-1");
        double t = t_s();
        rec.azimuth = az_at(t);
        rec.elevation = satellite ? el_at(t) : -90.0;
        for (int j = 0; j < TRACK_POINTS; j++) {
            rec.future_track[j] = {az_at(t + 10.0 * (j + 1)) * 1000.0, el_at(t + 10.0 * (j + 1)) * 1000.0};
            rec.past_track[j] = {az_at(t - 10.0 * (j + 1)) * 1000.0, el_at(t - 10.0 * (j + 1)) * 1000.0};
        }
        uint8_t data[RECORD_SIZE], msg[MESSAGE_HEADER_SIZE + RECORD_SIZE];
        record_encode(&rec, data);
        size_t len = record_message_encode(TRACKING_SENDER_CLASS, TRACKING_KIND_TAG, data, RECORD_SIZE, msg, sizeof msg);
        ASSERT_GT(len, 0u);
        pointing_station_datagram(msg, len, now);
    }
    // Flies `ms` of the pass, or until `until` answers 1 after a tick.
    template <typename F>
    void fly(uint32_t ms, F until)
    {
        for (uint32_t end = now + ms; now != end; now += TICK_MS) {
            if ((now - FIRST_TICK) % RECORD_MS == 0)
                send_record(1);
            pointing_station_tick(now);
            pointing_rig_step(&rig, TICK_MS / 1000.0);
            held_s += guard_held(-1) ? TICK_MS / 1000.0 : 0.0;
            ASSERT_LE(guard_axis(0)->trips, GUARD_RETRIES + 1);
            if (until())
                return;
        }
    }
    void fly(uint32_t ms)
    {
        fly(ms, [] { return 0; });
    }
    static std::string dialog_name()
    {
        char text[SATNAME_SIZE + 64];
        control_dialog_label_text(CD_SATNAME, text, sizeof text);
        return text;
    }
    double az_off() const { return fabs(pointing_rig_measured(&rig, ROTATOR_AZ) / 10.0 - az_at(t_s())); }
    double el_off() const { return fabs(pointing_rig_measured(&rig, ROTATOR_EL) / 10.0 - el_at(t_s())); }
};

TEST_F(RotatorJam, JamMidPassIsHeldTriedAgainAndReleasedByAutomatic)
{
    fly(30000);
    ASSERT_LT(az_off(), 3.0) << "tracking before the jam";
    fly(10000, [&] { return rig.axes.motor[ROTATOR_AZ].output != 0; });
    ASSERT_NE(rig.axes.motor[ROTATOR_AZ].output, 0) << "azimuth moves";
    rig.axes.jammed[ROTATOR_AZ] = 1;
    uint32_t jammed_at = now;
    fly(4000, [] { return guard_held(0); });
    ASSERT_EQ(guard_held(0), 1) << "held within 4 s of the jam";
    EXPECT_LE(now - jammed_at, 4000u);
    EXPECT_EQ(guard_held(1), 0);
    EXPECT_EQ(dialog_name().find("\nAZ zastaven"), 5u) << dialog_name();
    fly(2000);
    EXPECT_EQ(rig.axes.motor[ROTATOR_AZ].output, 0) << "the RCU2 was told the present position";

    fly(4 * (GUARD_RETRY_MS + 5000));
    EXPECT_EQ(guard_axis(0)->trips, GUARD_RETRIES + 1);
    EXPECT_EQ(guard_axis(0)->for_good, 1);
    EXPECT_LT(el_off(), 3.0) << "elevation goes on tracking";
    std::string metrics = ScratchStation::metrics();
    EXPECT_NE(metrics.find("zendro_axis_held{axis=\"azimuth\"} 1\n"), std::string::npos);
    EXPECT_NE(metrics.find("zendro_axis_held{axis=\"elevation\"} 0\n"), std::string::npos);
    std::string logged = scratch_log_text(log);
    EXPECT_EQ(logged.find("ROT:"), logged.rfind("ROT:")) << logged;
    EXPECT_NE(logged.find("ROT: osa AZ se nehybe"), std::string::npos) << logged;

    rig.axes.jammed[ROTATOR_AZ] = 0;
    fly(5000);
    EXPECT_EQ(guard_held(0), 1) << "held until the operator acts";
    control_dialog_command(CD_AUTOMATIC);
    fly(60000, [&] { return az_off() < 3.0; });
    EXPECT_LT(az_off(), 3.0) << "tracking resumes";
    EXPECT_EQ(guard_held(0), 0);
    EXPECT_EQ(dialog_name(), "JAM-1");
    fly(10000);
    EXPECT_LT(az_off(), 3.0);

    now += RECORD_MS;
    send_record(0);
    pass_figures f = {};
    ASSERT_EQ(passrep_last(&f), 1);
    EXPECT_NEAR(f.held_s, held_s, 1.0);
    EXPECT_GT(f.held_s, 4.0 * GUARD_RETRY_MS / 1000.0);
}

}  // namespace
