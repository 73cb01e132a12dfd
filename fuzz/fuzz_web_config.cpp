// Fuzzes WebReport.cfg: arbitrary file contents through web_config_load, then
// every entry read through report_expand and the log's secret hiding.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/log.h"
#include "base/station.h"
#include "config/web_config.h"
#include "fuzz/fuzz_files.h"
#include "report/report.h"

// Writes the input as the configuration file, loads it, and expands each entry's template against
// station values that the same input chose. The folder name is shared: it is completed once, then
// copied into the settings before the load.
static char folder[] = "/tmp/zendro-fuzz-webcfg-XXXXXX";

// Station values chosen by the input, extremes included.
static void station_from(const uint8_t *data, size_t size)
{
    station_reset();
    strcpy(settings.program_folder, folder);
    // The low five bits of the input's length pick the values: a length of 5 gives a valid status
    // and the largest wind, with the other three ordinary.
    station.link.status_valid = size & 1;
    station.sensors.temperature_tenths_c = size & 2 ? INT32_MIN : -25;
    station.sensors.wind_tenths_mps = size & 4 ? INT32_MAX : 57;
    station.target.azimuth_tenths = size & 8 ? INT16_MIN : 3599;
    station.tracking.distance = size & 16 ? 1e300 : -12.5;
    size_t n = size < SATNAME_SIZE - 1 ? size : SATNAME_SIZE - 1;
    memcpy(station.tracking.satellite_name, data, n);
    station.tracking.satellite_name[n] = '\0';
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_folder_once(folder);
    station_from(data, size);
    fuzz_write_file(folder, "WebReport.cfg", data, size);
    web_config_load();
    for (web_config_entry *e = web_config_list; e; e = e->next) {
        char url[REPORT_URL_SIZE];
        report_expand(e->templ, url);
        // Without a terminator strnlen stops at the buffer's size, so an unended URL is caught
        // without reading past it.
        if (strnlen(url, REPORT_URL_SIZE) >= REPORT_URL_SIZE)
            abort();
        char shown[2 * REPORT_URL_SIZE];
        report_hide_secrets(url, shown, sizeof shown);
    }
    log_flush();
    return 0;
}
