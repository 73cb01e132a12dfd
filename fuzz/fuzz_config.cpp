// Fuzzes the configuration tokenizer and the elevation-limit reader: arbitrary
// file contents as ElevationLimit.cfg and WebReport.cfg, then L(a) everywhere.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/log.h"
#include "base/station.h"
#include "config/cfg.h"
#include "config/elevation_limit.h"
#include "config/web_config.h"
#include "fuzz/fuzz_files.h"

// mkdtemp fills in the X's in place on the first input, so this has to be a writable array; later
// inputs reuse the same folder.
static char folder[] = "/tmp/zendro-fuzz-config-XXXXXX";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_folder_once(folder);
    station_reset();
    strcpy(settings.program_folder, folder);
    fuzz_write_file(folder, "ElevationLimit.cfg", data, size);
    fuzz_write_file(folder, "WebReport.cfg", data, size);
    elevation_limit_load();
    web_config_load();
    for (const limit_point *p = limit_points; p; p = p->next)
        if (p->azimuth > 359 || p->elevation > 90)
            abort();
    // Covers a full turn below 0 and one above 359 besides the normal range, so negative and
    // wrapped azimuths are looked up too, whatever limits the file gave.
    for (int az = -360; az < 720; az++) {
        int16_t l = elevation_limit_at((int16_t)az);
        if (l < 0 || l > 90)
            abort();
    }
    web_config_reset();
    cfg_reset();
    log_flush();
    return 0;
}
