// The station-value view: reading each kind with its own sign and width, the
// bounds of array values, writing cut to the width, and the joined values.
#include "base/station_field.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

class StationFieldTest : public testing::Test {
protected:
    void SetUp() override { station_reset(); }
};

TEST_F(StationFieldTest, PlainValuesReadWithTheirOwnSignAndWidth)
{
    station.transceiver.switch_state = 250;
    station.antenna.azimuth_tenths = -1234;
    station.rcu2.frames_received_low = 65000;
    station.sensors.temperature_tenths_c = -2000000000;
    station.antenna.starts_az_plus = 4000000000u;
    EXPECT_EQ(field_read(STATION_FIELD(transceiver.switch_state), 0), 250);
    EXPECT_EQ(field_read(STATION_FIELD(antenna.azimuth_tenths), 0), -1234);
    EXPECT_EQ(field_read(STATION_FIELD(rcu2.frames_received_low), 0), 65000);
    EXPECT_EQ(field_read(STATION_FIELD(sensors.temperature_tenths_c), 0), -2000000000);
    EXPECT_EQ(field_read(STATION_FIELD(antenna.starts_az_plus), 0), 4000000000LL);
    EXPECT_EQ(field_read(STATION_COMBINED(FIELD_NONE), 0), 0);
}

TEST_F(StationFieldTest, WritesAreCutToTheWidthAndReadBackInAnyState)
{
    static station_state other;
    memset(&other, 0, sizeof other);
    const struct {
        station_field field;
        int64_t written, read;
    } cases[] = {
        {STATION_FIELD(transceiver.switch_state), 0x1FF, 0xFF},
        {STATION_FIELD(antenna.azimuth_tenths), 0x18000, -32768},
        {STATION_FIELD(rcu2.uptime_days), -1, 65535},
        {STATION_FIELD(sensors.temperature_tenths_c), 0x100000005LL, 5},
        {STATION_FIELD(sensors.analog_counts_3), -1, 4294967295LL},
    };
    for (const auto &c : cases) {
        field_write_in(&other, c.field, 0, c.written);
        EXPECT_EQ(field_read_in(&other, c.field, 0), c.read) << c.written;
        EXPECT_EQ(field_read(c.field, 0), 0) << "the station state is another record";
    }
}

TEST_F(StationFieldTest, ArrayElementsOutsideTheArrayAreNeitherReadNorWritten)
{
    station_field hist = STATION_FIELD(history.temperature_max_tenths_c);
    station.history.temperature_min_tenths_c[HISTORY_HOURS - 1] = 7;  // the member just before
    station.history.wind_min_tenths_mps[0] = 9;               // and just after
    for (int i : {-1, (int)HISTORY_HOURS}) {
        field_write_in(&station, hist, i, 99);
        EXPECT_EQ(field_read(hist, i), 0) << i;
    }
    field_write_in(&station, hist, HISTORY_HOURS - 1, 42);
    EXPECT_EQ(station.history.temperature_max_tenths_c[HISTORY_HOURS - 1], 42);
    EXPECT_EQ(station.history.temperature_min_tenths_c[HISTORY_HOURS - 1], 7);
    EXPECT_EQ(station.history.wind_min_tenths_mps[0], 9);
    field_write_in(&station, STATION_COMBINED(FIELD_REC_FRAM), 0, 5);  // not writable: nothing changes
    EXPECT_EQ(field_read(STATION_COMBINED(FIELD_REC_FRAM), 0), 0);
}

TEST_F(StationFieldTest, JoinedValuesAreWidenedBeforeTheyAreScaled)
{
    station.rcu2.frames_received_high = 65535;
    station.rcu2.frames_received_low = 9999;
    station.rcu2.algorithm_cycles_top = 255;
    station.rcu2.algorithm_cycles_middle = 65535;
    station.rcu2.algorithm_cycles_low = 65535;
    station.transceiver.transmit_hours = 2000000;
    station.transceiver.transmit_minutes = 59;
    station.transceiver.transmit_seconds = 58;
    station.rcu2.uptime_days = 65535;
    station.rcu2.uptime_hours = 23;
    station.rcu2.uptime_minutes = 59;
    station.rcu2.uptime_tenths_s = 599;
    station_count_tx_bytes(4000000000u);
    station_count_tx_bytes(4000000000u);
    station_count_rx_bytes(3);
    EXPECT_EQ(field_read(STATION_COMBINED(FIELD_REC_FRAM), 0), 65535LL * 10000 + 9999);
    EXPECT_EQ(field_read(STATION_COMBINED(FIELD_ALG_TOTAL), 0), 255LL * 100000000 + 65535LL * 10000 + 65535);
    EXPECT_EQ(field_read(STATION_COMBINED(FIELD_TX_SECONDS), 0), 2000000LL * 3600 + 59 * 60 + 58);
    EXPECT_EQ(field_read(STATION_COMBINED(FIELD_UPTIME_TENTHS), 0), 65535LL * 864000 + 23 * 36000 + 59 * 600 + 599);
    EXPECT_EQ(field_read(STATION_COMBINED(FIELD_TX_BYTES), 0), 8000000000LL);
    EXPECT_EQ(field_read(STATION_COMBINED(FIELD_RX_BYTES), 0), 3);
}
