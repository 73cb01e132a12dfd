// The fixture of the tests that feed the station state by hand and read what
// was logged and written: a scratch folder with the log in it, the station
// state as at program start, and a tick count that wraps during the test.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

#include "base/station.h"
#include "page/http_metrics.h"
#include "tests/scratch_folder.h"

class ScratchStation : public testing::Test {
public:
    char dir[64] = "/tmp/zendro-station-XXXXXX";
    std::string log;
    uint32_t now = 0xFFFFF000u;

    void SetUp() override
    {
        log = scratch_open(dir);
        ASSERT_FALSE(log.empty());
        station_reset();
    }
    void TearDown() override { scratch_close(dir); }

    // The /metrics document of the station now.
    static std::string metrics()
    {
        json_buf b;
        json_init(&b);
        http_metrics_text(&b);
        std::string text(b.data, b.length);
        json_free(&b);
        return text;
    }
};
