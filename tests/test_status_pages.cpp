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

const std::string NA = "není k dispozici";

void fill_history(int32_t value)
{
    for (int i = 0; i < HISTORY_HOURS; i++)
        station.HIST_TMIN[i] = station.HIST_TMAX[i] = station.HIST_WINDMIN[i] =
            station.HIST_WINDMAX[i] = value;
}

class StatusPages : public testing::Test {
protected:
    void SetUp() override
    {
        station_reset();
        station.STATUS_VALID = 1;
        station.SW_FIRST = 0;
    }
};

struct page_case {
    const char *what;
    int page, row;
    std::function<void()> set;
    const char *name;
    const char *value;
};

const page_case page_cases[] = {
    {"algorithm state", 0, 0, [] { station.RCU_STAV = 7; }, "Stav algoritmu RCU2", "7"},
    {"outside temperature has a degree sign without C", 0, 1, [] { station.TEPLOTA = -35; },
     "Venkovní teplota", "-3.5 °"},
    {"CPU temperature ends in degrees C", 0, 2, [] { station.TEP_CPU = 412; }, "Teplota CPU RCU-2",
     "41.2 °C"},
    {"wind", 0, 3, [] { station.WIND = 125; }, "Rychlost větru", "12.5 m/s"},
    {"wind direction", 0, 4, [] { station.WINDDIR = 270; }, "Směr větru", "270 °"},
    {"inside temperature", 0, 5, [] { station.TEPL_INT = 215; }, "Teplota uvnitř stanice", "21.5 °C"},
    {"humidity has two blanks before r.v.", 0, 6, [] { station.HUMIDITY = 45; },
     "Vlhkost uvnitř stanice", "45%  r.v."},
    {"core voltage in volts", 0, 7, [] { station.NAP_CPU = 3300; }, "Napětí jádra CPU RCU-2", "3.300 V"},
    {"VSWR 999 is measured", 0, 8, [] { station.CURR_PSV = 999; }, "Aktuálně měřené PSV", "9.99"},
    {"VSWR 1000 is not measured", 0, 8, [] { station.CURR_PSV = 1000; }, "Aktuálně měřené PSV",
     "neměří se"},
    {"rotator outputs in order", 0, 9, [] { station.OUT_AZP = 1; station.OUT_ELM = 200; },
     "Binární výstupy rotátoru", "A(+):ON A(-):OFF E(+):OFF E(-):ON"},
    {"azimuth switch counts", 0, 10, [] { station.SW_AZP = 4000000000u; station.SW_AZM = 3; },
     "Počet sepnutí výstupů AZ", "(+):4000000000  (-):3"},
    {"elevation switch counts", 0, 11, [] { station.SW_ELP = 5; station.SW_ELM = 6; },
     "Počet sepnutí výstupů EL", "(+):5  (-):6"},
    {"packets sent", 0, 12, [] { station.TOTAL_TX = 81; }, "Celkem odesláno paketů RTX", "81"},
    {"PTT timeouts", 0, 13, [] { station.TX_ERROR = 2; }, "Celkem timeoutů PTT RTX", "2"},
    {"transmit time", 0, 14, [] { station.TX_TIME_H = 2; station.TX_TIME_M = 3; station.TX_TIME_S = 4; },
     "Celkový čas vysílání", "2 hodin 3 minut 4 sekund"},
    {"worst VSWR measured", 0, 15, [] { station.PSV_MAX = 150; }, "Nejhorší PSV ve dnešním dni", "1.50"},
    {"worst VSWR not yet measured", 0, 15, [] { station.PSV_MAX = 1000; },
     "Nejhorší PSV ve dnešním dni", "ještě nezměřeno"},
    {"first unused row of page 0", 0, 16, [] {}, " ", " "},

    {"requests sent", 1, 0, [] { station.K8PC_TX = 4294967295u; }, "Celkem odesláno rámců z PC",
     "4294967295"},
    {"responses collected", 1, 1, [] { station.K8PC_RX = 12; }, "Celkem přijato rámců do PC", "12"},
    {"frames received joined from parts", 1, 2, [] { station.REC_FRAM_H = 12; station.REC_FRAM_L = 345; },
     "Celkem přijatých rámců RCU2", "120345"},
    {"frames sent joined from parts", 1, 3, [] { station.SND_FRAM_H = 3; station.SND_FRAM_L = 25; },
     "Celkem odeslaných rámců RCU2", "30025"},
    {"bytes sent", 1, 4, [] {}, "Celkem odesláno bajtů z PC", "0"},
    {"bytes received", 1, 5, [] {}, "Celkem přijato bajtů z PC", "0"},
    {"communication errors joined from parts", 1, 6,
     [] { station.ERR_FRAM_H = 65535; station.ERR_FRAM_L = 65535; }, "Celkem chyb komunikace v RCU2",
     "655415535"},
    {"frame timeout", 1, 7, [] { station.ERR_01 = 1; }, "Chyba RCU#1: timeout rámce", "1"},
    {"wrong SYNC1", 1, 8, [] { station.ERR_02 = 2; }, "Chyba RCU#2: chybný SYNC1", "2"},
    {"wrong address", 1, 9, [] { station.ERR_03 = 3; }, "Chyba RCU#3: chybná adresa", "3"},
    {"wrong checksum", 1, 10, [] { station.ERR_04 = 4; }, "Chyba RCU#4: chybný CHSUM", "4"},
    {"wrong SYNC2", 1, 11, [] { station.ERR_05 = 65535; }, "Chyba RCU#5: chybný SYNC2", "65535"},
    {"response timeouts", 1, 12, [] { station.K8PC_TO = 9; }, "Timeoutů odpovědi od RCU2", "9"},
    {"link restarts", 1, 13, [] { station.K8PC_RES = 1; }, "Resetů komunikace KOM8B", "1"},
    {"first unused row of page 1", 1, 14, [] {}, " ", " "},

    {"CPU voltage reading", 2, 0, [] { station.NAP_FYZ = -1; }, "ADC hodnota napětí CPU", "-1"},
    {"CPU temperature reading", 2, 1, [] { station.TCPU_FYZ = 11; }, "ADC hodnota teploty CPU", "11"},
    {"outside temperature reading", 2, 2, [] { station.TEMP_FYZ = 12; }, "ADC hodnota venkovní teploty", "12"},
    {"anemometer reading", 2, 3, [] { station.WIND_FYZ = 13; }, "ADC hodnota anemometru", "13"},
    {"wind direction reading", 2, 4, [] { station.WDIR_FYZ = 14; }, "ADC hodnota směru větru", "14"},
    {"VSWR reading 4094 is measured", 2, 5, [] { station.PSV_FYZ = 4094; }, "ADC hodnota měření PSV", "4094"},
    {"VSWR reading 4095 is not", 2, 5, [] { station.PSV_FYZ = 4095; }, "ADC hodnota měření PSV", "nezměřeno"},
    {"inside temperature reading", 2, 6, [] { station.TINT_FYZ = 16; }, "ADC hodnota vnitřní teploty", "16"},
    {"humidity reading", 2, 7, [] { station.HUM_FYZ = 17; }, "ADC hodnota vlhkosti", "17"},
    {"first measurement counter", 2, 8, [] { station.ACNT_0 = 100; station.ACNT_1 = 1; },
     "Čítač provedených měření AIN1", "100"},
    {"fourth measurement counter", 2, 11, [] { station.ACNT_3 = 103; }, "Čítač provedených měření AIN4", "103"},
    {"last measurement counter", 2, 15, [] { station.ACNT_7 = 107; station.ACNT_6 = 1; },
     "Čítač provedených měření AIN8", "107"},
    {"first unused row of page 2", 2, 16, [] {}, " ", " "},

    {"algorithm cycles per second", 3, 0, [] { station.ALG_CPS = 50; }, "Obrátka algoritmu RCU2", "50 cyklů/s"},
    {"algorithm cycles joined in 64 bits", 3, 1,
     [] { station.ALG_TOTAL_T = 255; station.ALG_TOTAL_M = 2; station.ALG_TOTAL_L = 3; },
     "Celkem cyklů algoritmu", "25500020003 cyklů"},
    {"main loop cycles per second", 3, 2, [] { station.RCU_CPS = 60000; }, "Obrátka hlavní smyčky",
     "60000 cyklů/s"},
    {"longest cycle in microseconds with its state", 3, 3, [] { station.MAXCYC5 = 4800; station.MAXCYC5_STAV = 3; },
     "Nejdelší cyklus za 5s", "100.0 mikrosekund (stav 3)"},
    {"shortest cycle", 3, 4, [] { station.MINCYC5 = 60; }, "Nejkratší cyklus za 5s", "1.2 mikrosekund"},
    {"uptime", 3, 5,
     [] { station.UPTIME_D = 2; station.UPTIME_H = 3; station.UPTIME_M = 4; station.UPTIME_DS = 567; },
     "Doba provozu RCU2", "2 dní 3 hodin 4 minut 56.7 sekund"},
    {"first unused row of page 3", 3, 6, [] {}, " ", " "},

    {"history index before the first poll", 4, 0, [] { station.HIST_INDEX = 255; },
     "Index stahování dat historie", "255"},
    {"history not downloaded yet", 4, 1, [] { fill_history(HIST_NOT_RECEIVED); }, "T-1 hod",
     "Tmin=???, Tmax=???, WINDmin=???, WINDmax=???"},
    {"history the controller does not have", 4, 7, [] { fill_history(HIST_NOT_AVAILABLE); }, "T-7 hod",
     "Tmin=N/A, Tmax=N/A, WINDmin=N/A, WINDmax=N/A"},
    {"history values of the last hour", 4, 48,
     [] {
         fill_history(0);
         station.HIST_TMIN[47] = -35;
         station.HIST_TMAX[47] = 40;
         station.HIST_WINDMAX[47] = 125;
         station.HIST_TMIN[46] = HIST_NOT_AVAILABLE;
     },
     "T-48 hod", "Tmin=-3.5, Tmax=4.0, WINDmin=0.0, WINDmax=12.5"},
    {"history row reads its own hour", 4, 2,
     [] {
         fill_history(HIST_NOT_RECEIVED);
         station.HIST_TMIN[1] = 10;
         station.HIST_WINDMIN[1] = HIST_NOT_AVAILABLE;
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
        SetUp();
        c.set();
        EXPECT_EQ(std::string(status_row_name(c.page, c.row)), c.name);
        EXPECT_EQ(std::string(status_row_value(c.page, c.row)), c.value);
    }
}

TEST_F(StatusPages, PagesDefineTheirRowsAndLeaveTheRestBlank)
{
    const int defined[STATUS_PAGES] = {16, 14, 16, 6, 49};
    fill_history(HIST_NOT_RECEIVED);
    for (int page = 0; page < STATUS_PAGES; page++)
        for (int row = 0; row < STATUS_ROWS; row++) {
            SCOPED_TRACE(testing::Message() << "page " << page << " row " << row);
            std::string name = status_row_name(page, row);
            std::string value = status_row_value(page, row);
            if (row < defined[page]) {
                EXPECT_NE(name, " ");
                EXPECT_NE(value, " ");
                EXPECT_NE(value, NA);
            } else {
                EXPECT_EQ(name, " ");
                EXPECT_EQ(value, " ");
            }
        }
}

TEST_F(StatusPages, WithoutValidStatusOnlyTheConsolesOwnValuesAndHistoryShow)
{
    station.STATUS_VALID = 0;
    station.SW_FIRST = 1;
    station.K8PC_TX = 5;
    fill_history(HIST_NOT_RECEIVED);
    // Rows that read the console's own counters or the history; all others hide.
    auto always = [](int page, int row) {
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
    EXPECT_EQ(std::string(status_row_value(1, 0)), "5");
}

TEST_F(StatusPages, SwitchCountsShowOnceSetWhateverTheStatus)
{
    struct {
        uint8_t valid, first;
        const char *shown;
    } cases[] = {
        {1, 1, "není k dispozici"},
        {0, 1, "není k dispozici"},
        {0, 0, "(+):7  (-):8"},
        {1, 0, "(+):7  (-):8"},
    };
    station.SW_AZP = 7;
    station.SW_AZM = 8;
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "valid " << (int)c.valid << " first " << (int)c.first);
        station.STATUS_VALID = c.valid;
        station.SW_FIRST = c.first;
        EXPECT_EQ(std::string(status_row_value(0, 10)), c.shown);
    }
}

TEST_F(StatusPages, ExtremeValuesStayInsideTheValueBuffer)
{
    const int fills[] = {0x00, 0xFF, 0x80, 0x7F};
    for (int fill : fills) {
        SCOPED_TRACE(testing::Message() << "every byte " << fill);
        memset(&station, fill, sizeof station);
        for (uint8_t valid : {0, 1}) {
            station.STATUS_VALID = valid;
            station.SW_FIRST = !valid;
            for (int page = -1; page <= STATUS_PAGES; page++)
                for (int row = -1; row <= STATUS_ROWS; row++) {
                    const char *name = status_row_name(page, row);
                    const char *value = status_row_value(page, row);
                    ASSERT_NE(name, nullptr);
                    ASSERT_NE(value, nullptr);
                    EXPECT_LT(strlen(value), (size_t)STATUS_VALUE_SIZE);
                    EXPECT_GT(strlen(value), 0u);
                }
        }
    }
    // The widest numbers print whole, not cut or wrapped.
    station_reset();
    station.STATUS_VALID = 1;
    station.TEPLOTA = INT32_MIN;
    station.NAP_CPU = INT32_MIN;
    station.UPTIME_D = 65535;
    station.UPTIME_H = station.UPTIME_M = 255;
    station.UPTIME_DS = 65535;
    EXPECT_EQ(std::string(status_row_value(0, 1)), "-214748364.8 °");
    EXPECT_EQ(std::string(status_row_value(0, 7)), "-2147483.648 V");
    EXPECT_EQ(std::string(status_row_value(3, 5)), "65535 dní 255 hodin 255 minut 6553.5 sekund");
}

TEST_F(StatusPages, NamesStayValidAcrossCalls)
{
    const char *first = status_row_name(4, 1);
    const char *last = status_row_name(4, 48);
    EXPECT_STREQ(first, "T-1 hod");
    EXPECT_STREQ(last, "T-48 hod");
    status_row_value(4, 1);
    EXPECT_STREQ(first, "T-1 hod");
}

}  // namespace
