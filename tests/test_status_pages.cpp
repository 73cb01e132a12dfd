// The status pages: each row's name and value text, the conditions that hide a
// value, the page shapes, and extreme station values that must stay in the buffer.
#include "console/status_pages.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <functional>
#include <string>

#include "base/station.h"

namespace {

// The tests write raw numbers into the global `station` and compare the exact UTF-8 text that
// `status_row_name` and `status_row_value` give for a page and row. A large table covers
// formatting and the special readings; the loops after it cover page shapes, hidden values,
// extreme bytes and the lifetime of returned names. Two flags control what is hidden:
// `status_valid` for values that come from the controller, and `starts_unset` for the switch
// counts. The fixture opens both, and tests about hiding close them again. Value texts are copied
// into a string or examined before the next value is requested.
const std::string NA = "není k dispozici";

// Gives the four history series the same value in each hour, so a test can then overwrite single
// hours and see which one a row reads.
void fill_history(int32_t value)
{
    for (int i = 0; i < HISTORY_HOURS; i++)
        station.history.temperature_min_tenths_c[i] = station.history.temperature_max_tenths_c[i] = station.history.wind_min_tenths_mps[i] =
            station.history.wind_max_tenths_mps[i] = value;
}

class StatusPages : public testing::Test {
protected:
    void SetUp() override
    {
        station_reset();
        // With the status invalid most rows would read as `NA`, and with `starts_unset` set so
        // would the switch counts; both are opened so a case needs to set just its own reading.
        station.link.status_valid = 1;
        station.antenna.starts_unset = 0;
    }
};

// One row of the table: `set` prepares the station after a fresh reset, then the name and value at
// `page` and `row` must match exactly, blanks included.
struct page_case {
    const char *what;
    // Signed on purpose: the table also asks for page -1 and row -1.
    int page, row;
    std::function<void()> set;
    const char *name;
    const char *value;
};

// Counters sent in parts are joined in decimal, each part weighing 10000 times the next: 12 and
// 345 give 12 * 10000 + 345 = 120345, and 255, 2 and 3 give 25500020003, which needs more than 32
// bits. A low part may exceed 9999 and then carries: 65535 and 65535 give 655415535. Loop times
// are in 48ths of a microsecond, so 4800 shows as 100.0 and 60, which is 1.25, shows as 1.2. VSWR
// limits are tested on both sides: 999 is shown and 1000 is not, 4094 is shown and 4095 is not.
const page_case page_cases[] = {
    {"algorithm state", 0, 0, [] { station.rcu2.algorithm_state = 7; }, "Stav algoritmu RCU2", "7"},
    {"outside temperature has a degree sign without C", 0, 1, [] { station.sensors.temperature_tenths_c = -35; },
     "Venkovní teplota", "-3.5 °"},
    {"CPU temperature ends in degrees C", 0, 2, [] { station.sensors.cpu_temperature_tenths_c = 412; }, "Teplota CPU RCU-2",
     "41.2 °C"},
    {"wind", 0, 3, [] { station.sensors.wind_tenths_mps = 125; }, "Rychlost větru", "12.5 m/s"},
    {"wind direction", 0, 4, [] { station.sensors.wind_direction_deg = 270; }, "Směr větru", "270 °"},
    {"inside temperature", 0, 5, [] { station.sensors.indoor_temperature_tenths_c = 215; }, "Teplota uvnitř stanice", "21.5 °C"},
    {"humidity has two blanks before r.v.", 0, 6, [] { station.sensors.humidity_percent = 45; },
     "Vlhkost uvnitř stanice", "45%  r.v."},
    {"core voltage in volts", 0, 7, [] { station.sensors.cpu_voltage_mv = 3300; }, "Napětí jádra CPU RCU-2", "3.300 V"},
    {"VSWR 999 is measured", 0, 8, [] { station.transceiver.vswr_x100 = 999; }, "Aktuálně měřené PSV", "9.99"},
    {"VSWR 1000 is not measured", 0, 8, [] { station.transceiver.vswr_x100 = 1000; }, "Aktuálně měřené PSV",
     "neměří se"},
    {"rotator outputs in order", 0, 9, [] { station.antenna.output_az_plus = 1; station.antenna.output_el_minus = 200; },
     "Binární výstupy rotátoru", "A(+):ON A(-):OFF E(+):OFF E(-):ON"},
    {"azimuth switch counts", 0, 10, [] { station.antenna.starts_az_plus = 4000000000u; station.antenna.starts_az_minus = 3; },
     "Počet sepnutí výstupů AZ", "(+):4000000000  (-):3"},
    {"elevation switch counts", 0, 11, [] { station.antenna.starts_el_plus = 5; station.antenna.starts_el_minus = 6; },
     "Počet sepnutí výstupů EL", "(+):5  (-):6"},
    {"packets sent", 0, 12, [] { station.transceiver.packets_sent = 81; }, "Celkem odesláno paketů RTX", "81"},
    {"PTT timeouts", 0, 13, [] { station.transceiver.ptt_timeouts = 2; }, "Celkem timeoutů PTT RTX", "2"},
    {"transmit time", 0, 14, [] { station.transceiver.transmit_hours = 2; station.transceiver.transmit_minutes = 3; station.transceiver.transmit_seconds = 4; },
     "Celkový čas vysílání", "2 hodin 3 minut 4 sekund"},
    {"worst VSWR measured", 0, 15, [] { station.transceiver.vswr_max_x100 = 150; }, "Nejhorší PSV ve dnešním dni", "1.50"},
    {"worst VSWR not yet measured", 0, 15, [] { station.transceiver.vswr_max_x100 = 1000; },
     "Nejhorší PSV ve dnešním dni", "ještě nezměřeno"},
    {"first unused row of page 0", 0, 16, [] {}, " ", " "},

    {"requests sent", 1, 0, [] { station.link.requests_sent = 4294967295u; }, "Celkem odesláno rámců z PC",
     "4294967295"},
    {"responses collected", 1, 1, [] { station.link.responses_received = 12; }, "Celkem přijato rámců do PC", "12"},
    {"frames received joined from parts", 1, 2, [] { station.rcu2.frames_received_high = 12; station.rcu2.frames_received_low = 345; },
     "Celkem přijatých rámců RCU2", "120345"},
    {"frames sent joined from parts", 1, 3, [] { station.rcu2.frames_sent_high = 3; station.rcu2.frames_sent_low = 25; },
     "Celkem odeslaných rámců RCU2", "30025"},
    {"bytes sent", 1, 4, [] {}, "Celkem odesláno bajtů z PC", "0"},
    {"bytes received", 1, 5, [] {}, "Celkem přijato bajtů z PC", "0"},
    {"communication errors joined from parts", 1, 6,
     [] { station.rcu2.frame_errors_high = 65535; station.rcu2.frame_errors_low = 65535; }, "Celkem chyb komunikace v RCU2",
     "655415535"},
    {"frame timeout", 1, 7, [] { station.rcu2.timeout_errors = 1; }, "Chyba RCU#1: timeout rámce", "1"},
    {"wrong SYNC1", 1, 8, [] { station.rcu2.sync1_errors = 2; }, "Chyba RCU#2: chybný SYNC1", "2"},
    {"wrong address", 1, 9, [] { station.rcu2.address_errors = 3; }, "Chyba RCU#3: chybná adresa", "3"},
    {"wrong checksum", 1, 10, [] { station.rcu2.checksum_errors = 4; }, "Chyba RCU#4: chybný CHSUM", "4"},
    {"wrong SYNC2", 1, 11, [] { station.rcu2.sync2_errors = 65535; }, "Chyba RCU#5: chybný SYNC2", "65535"},
    {"response timeouts", 1, 12, [] { station.link.timeouts = 9; }, "Timeoutů odpovědi od RCU2", "9"},
    {"link restarts", 1, 13, [] { station.link.restarts = 1; }, "Resetů komunikace KOM8B", "1"},
    {"first unused row of page 1", 1, 14, [] {}, " ", " "},

    {"CPU voltage reading", 2, 0, [] { station.sensors.cpu_voltage_raw = -1; }, "ADC hodnota napětí CPU", "-1"},
    {"CPU temperature reading", 2, 1, [] { station.sensors.cpu_temperature_raw = 11; }, "ADC hodnota teploty CPU", "11"},
    {"outside temperature reading", 2, 2, [] { station.sensors.temperature_raw = 12; }, "ADC hodnota venkovní teploty", "12"},
    {"anemometer reading", 2, 3, [] { station.sensors.wind_raw = 13; }, "ADC hodnota anemometru", "13"},
    {"wind direction reading", 2, 4, [] { station.sensors.wind_direction_raw = 14; }, "ADC hodnota směru větru", "14"},
    {"VSWR reading 4094 is measured", 2, 5, [] { station.transceiver.vswr_raw = 4094; }, "ADC hodnota měření PSV", "4094"},
    {"VSWR reading 4095 is not", 2, 5, [] { station.transceiver.vswr_raw = 4095; }, "ADC hodnota měření PSV", "nezměřeno"},
    {"inside temperature reading", 2, 6, [] { station.sensors.indoor_temperature_raw = 16; }, "ADC hodnota vnitřní teploty", "16"},
    {"humidity reading", 2, 7, [] { station.sensors.humidity_raw = 17; }, "ADC hodnota vlhkosti", "17"},
    {"first measurement counter", 2, 8, [] { station.sensors.analog_counts_0 = 100; station.sensors.analog_counts_1 = 1; },
     "Čítač provedených měření AIN1", "100"},
    {"fourth measurement counter", 2, 11, [] { station.sensors.analog_counts_3 = 103; }, "Čítač provedených měření AIN4", "103"},
    {"last measurement counter", 2, 15, [] { station.sensors.analog_counts_7 = 107; station.sensors.analog_counts_6 = 1; },
     "Čítač provedených měření AIN8", "107"},
    {"first unused row of page 2", 2, 16, [] {}, " ", " "},

    {"algorithm cycles per second", 3, 0, [] { station.rcu2.algorithm_cps = 50; }, "Obrátka algoritmu RCU2", "50 cyklů/s"},
    {"algorithm cycles joined in 64 bits", 3, 1,
     [] { station.rcu2.algorithm_cycles_top = 255; station.rcu2.algorithm_cycles_middle = 2; station.rcu2.algorithm_cycles_low = 3; },
     "Celkem cyklů algoritmu", "25500020003 cyklů"},
    {"main loop cycles per second", 3, 2, [] { station.rcu2.loop_cps = 60000; }, "Obrátka hlavní smyčky",
     "60000 cyklů/s"},
    {"longest cycle in microseconds with its state", 3, 3, [] { station.rcu2.longest_loop_48th_us = 4800; station.rcu2.longest_loop_state = 3; },
     "Nejdelší cyklus za 5s", "100.0 mikrosekund (stav 3)"},
    {"shortest cycle", 3, 4, [] { station.rcu2.shortest_loop_48th_us = 60; }, "Nejkratší cyklus za 5s", "1.2 mikrosekund"},
    {"uptime", 3, 5,
     [] { station.rcu2.uptime_days = 2; station.rcu2.uptime_hours = 3; station.rcu2.uptime_minutes = 4; station.rcu2.uptime_tenths_s = 567; },
     "Doba provozu RCU2", "2 dní 3 hodin 4 minut 56.7 sekund"},
    {"first unused row of page 3", 3, 6, [] {}, " ", " "},

    {"history index before the first poll", 4, 0, [] { station.history.poll_index = 255; },
     "Index stahování dat historie", "255"},
    {"history not downloaded yet", 4, 1, [] { fill_history(HIST_NOT_RECEIVED); }, "T-1 hod",
     "Tmin=???, Tmax=???, WINDmin=???, WINDmax=???"},
    {"history the controller does not have", 4, 7, [] { fill_history(HIST_NOT_AVAILABLE); }, "T-7 hod",
     "Tmin=N/A, Tmax=N/A, WINDmin=N/A, WINDmax=N/A"},
    {"history values of the last hour", 4, 48,
     [] {
         // Zero is a real reading, so the wind minimum, which is not overwritten below, must show
         // as 0.0 rather than as a placeholder.
         fill_history(0);
         station.history.temperature_min_tenths_c[47] = -35;
         station.history.temperature_max_tenths_c[47] = 40;
         station.history.wind_max_tenths_mps[47] = 125;
         // The neighbouring hour gets a different marker; if row 48 read index 46 by mistake, Tmin
         // would show N/A instead of -3.5.
         station.history.temperature_min_tenths_c[46] = HIST_NOT_AVAILABLE;
     },
     "T-48 hod", "Tmin=-3.5, Tmax=4.0, WINDmin=0.0, WINDmax=12.5"},
    {"history row reads its own hour", 4, 2,
     [] {
         fill_history(HIST_NOT_RECEIVED);
         station.history.temperature_min_tenths_c[1] = 10;
         station.history.wind_min_tenths_mps[1] = HIST_NOT_AVAILABLE;
     },
     "T-2 hod", "Tmin=1.0, Tmax=???, WINDmin=N/A, WINDmax=???"},
    {"the one unused row of page 4", 4, 49, [] {}, " ", " "},

    {"page below the range", -1, 0, [] {}, "????", "není k dispozici"},
    {"page above the range", 5, 3, [] {}, "????", "není k dispozici"},
    {"row below the range", 0, -1, [] {}, " ", " "},
    {"row above the range", 4, 50, [] {}, " ", " "},
};

TEST_F(StatusPages, RowsShowTheirNamesAndValues)
{
    for (const page_case &c : page_cases) {
        SCOPED_TRACE(c.what);
        // The whole table runs within one fixture object, so the reset is repeated by hand.
        // Without it, a case would see readings set by the cases before it.
        SetUp();
        c.set();
        // The returned C string is wrapped in `std::string` so that the text is compared, not the
        // pointers.
        EXPECT_EQ(std::string(status_row_name(c.page, c.row)), c.name);
        EXPECT_EQ(std::string(status_row_value(c.page, c.row)), c.value);
    }
}

TEST_F(StatusPages, PagesDefineTheirRowsAndLeaveTheRestBlank)
{
    // Rows in use on each page, counted from row 0 without gaps. Page 4 has 49: the poll index and
    // 48 hours. A page that gains or loses a row needs this list changed, and its copy in the next
    // test.
    const int defined[STATUS_PAGES] = {16, 14, 16, 6, 49};
    fill_history(HIST_NOT_RECEIVED);
    for (int page = 0; page < STATUS_PAGES; page++)
        for (int row = 0; row < STATUS_ROWS; row++) {
            SCOPED_TRACE(testing::Message() << "page " << page << " row " << row);
            std::string name = status_row_name(page, row);
            std::string value = status_row_value(page, row);
            if (row < defined[page]) {
                EXPECT_LT(row, status_page_rows(page));
                EXPECT_NE(name, " ");
                EXPECT_NE(value, " ");
                // With both flags open, no row in use may hide its value, so a row tied to the
                // wrong condition fails here.
                EXPECT_NE(value, NA);
            } else {
                // Unused rows hold a single blank, not an empty string.
                EXPECT_EQ(name, " ");
                EXPECT_EQ(value, " ");
            }
        }
    for (int page = 0; page < STATUS_PAGES; page++)
        EXPECT_EQ(status_page_rows(page), defined[page]) << page;
    for (int page : {-1, (int)STATUS_PAGES, 255})
        EXPECT_EQ(status_page_rows(page), STATUS_ROWS) << page;
}

TEST_F(StatusPages, WithoutValidStatusOnlyTheConsolesOwnValuesAndHistoryShow)
{
    station.link.status_valid = 0;
    // The switch counts do not depend on `status_valid`, so they need their own flag set to be
    // hidden here.
    station.antenna.starts_unset = 1;
    station.link.requests_sent = 5;
    fill_history(HIST_NOT_RECEIVED);
    // Rows that read the console's own counters or the history; all others hide.
    auto always = [](int page, int row) {
        // On page 1 rows 0, 1, 4, 5, 12 and 13 stay visible; rows 2, 3 and 6 to 11 come from
        // `station.rcu2` and hide. Page 4 stays visible as a whole. A new row that does not need a
        // valid status must be added here.
        return (page == 1 && (row <= 1 || row == 4 || row == 5 || row >= 12)) || page == 4;
    };
    const int defined[STATUS_PAGES] = {16, 14, 16, 6, 49};
    for (int page = 0; page < STATUS_PAGES; page++)
        for (int row = 0; row < defined[page]; row++) {
            SCOPED_TRACE(testing::Message() << "page " << page << " row " << row);
            if (always(page, row))
                EXPECT_NE(std::string(status_row_value(page, row)), NA);
            else
                EXPECT_EQ(std::string(status_row_value(page, row)), NA);
        }
    // Being different from `NA` is not enough: the count must still be the real one.
    EXPECT_EQ(std::string(status_row_value(1, 0)), "5");
}

TEST_F(StatusPages, SwitchCountsShowOnceSetWhateverTheStatus)
{
    // The four combinations of the two flags: the outcome follows `first` alone, and `valid` makes
    // no difference.
    struct {
        uint8_t valid, first;
        const char *shown;
    } cases[] = {
        {1, 1, "není k dispozici"},
        {0, 1, "není k dispozici"},
        {0, 0, "(+):7  (-):8"},
        {1, 0, "(+):7  (-):8"},
    };
    station.antenna.starts_az_plus = 7;
    station.antenna.starts_az_minus = 8;
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "valid " << (int)c.valid << " first " << (int)c.first);
        station.link.status_valid = c.valid;
        station.antenna.starts_unset = c.first;
        EXPECT_EQ(std::string(status_row_value(0, 10)), c.shown);
    }
}

TEST_F(StatusPages, ExtremeValuesStayInsideTheValueBuffer)
{
    // The same byte in each position gives, for a signed 32-bit field, 0, -1, a large negative and
    // a large positive number; an unsigned field filled with 0xFF is at its maximum.
    const int fills[] = {0x00, 0xFF, 0x80, 0x7F};
    for (int fill : fills) {
        SCOPED_TRACE(testing::Message() << "every byte " << fill);
        memset(&station, fill, sizeof station);
        for (uint8_t valid : {0, 1}) {
            // Set after the fill, because `memset` has overwritten the flags too. Both settings
            // are tried so that the hidden texts and the formatted numbers are measured.
            station.link.status_valid = valid;
            station.antenna.starts_unset = !valid;
            // Both loops run one step past each end, so the out-of-range texts are checked under
            // the same fills.
            for (int page = -1; page <= STATUS_PAGES; page++)
                for (int row = -1; row <= STATUS_ROWS; row++) {
                    const char *name = status_row_name(page, row);
                    const char *value = status_row_value(page, row);
                    ASSERT_NE(name, nullptr);
                    ASSERT_NE(value, nullptr);
                    // Strictly less, because the buffer must also hold the terminating zero.
                    EXPECT_LT(strlen(value), (size_t)STATUS_VALUE_SIZE);
                    EXPECT_GT(strlen(value), 0u);
                }
        }
    }
    // The widest numbers print whole, not cut or wrapped.
    station_reset();
    station.link.status_valid = 1;
    // The smallest 32-bit value has no positive counterpart in 32 bits, so formatting that negates
    // it in that type would overflow. It must come out as -214748364.8 with one decimal, and as
    // -2147483.648 for the voltage with three.
    station.sensors.temperature_tenths_c = INT32_MIN;
    station.sensors.cpu_voltage_mv = INT32_MIN;
    station.rcu2.uptime_days = 65535;
    // Hours and minutes beyond their usual range are printed as received and not carried over into
    // days or hours; 65535 tenths of a second likewise show as 6553.5.
    station.rcu2.uptime_hours = station.rcu2.uptime_minutes = 255;
    station.rcu2.uptime_tenths_s = 65535;
    EXPECT_EQ(std::string(status_row_value(0, 1)), "-214748364.8 °");
    EXPECT_EQ(std::string(status_row_value(0, 7)), "-2147483.648 V");
    EXPECT_EQ(std::string(status_row_value(3, 5)), "65535 dní 255 hodin 255 minut 6553.5 sekund");
}

TEST_F(StatusPages, NamesStayValidAcrossCalls)
{
    // Both pointers are held at once. If the hour names were built in one shared buffer, the
    // second call would turn the first name into "T-48 hod".
    const char *first = status_row_name(4, 1);
    const char *last = status_row_name(4, 48);
    EXPECT_STREQ(first, "T-1 hod");
    EXPECT_STREQ(last, "T-48 hod");
    // Formatting a value must not disturb a name already handed out, so a caller may fetch the
    // name first and the value second.
    status_row_value(4, 1);
    EXPECT_STREQ(first, "T-1 hod");
}

}  // namespace
