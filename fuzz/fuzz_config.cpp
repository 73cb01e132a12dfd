// Fuzzes the configuration tokenizer and the elevation-limit reader: arbitrary
// file contents as ElevationLimit.cfg and WebReport.cfg, then L(a) everywhere.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/log.h"
#include "app/station.h"
#include "config/cfg.h"
#include "config/elevation_limit.h"
#include "config/web_config.h"

static char folder[] = "/tmp/zendro-fuzz-config-XXXXXX";

static void write_beside(const char *name, const uint8_t *data, size_t size)
{
    char path[600];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE *f = fopen(path, "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready;
    if (!ready) {
        if (!mkdtemp(folder))
            abort();
        log_set_path("/dev/null");
        log_init();
        ready = 1;
    }
    station_reset();
    strcpy(settings.program_folder, folder);
    write_beside("ElevationLimit.cfg", data, size);
    write_beside("WebReport.cfg", data, size);
    elevation_limit_load();
    web_config_load();
    for (const limit_point *p = limit_points; p; p = p->next)
        if (p->azimuth > 359 || p->elevation > 90)
            abort();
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
