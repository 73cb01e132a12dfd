// Arbitrary datagrams (class, tag, data size, record) through the tracking
// receiver, then the pass geometry on whatever the record left behind.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/clock.h"
#include "base/station.h"
#include "config/elevation_limit.h"
#include "tracking/pass.h"
#include "tracking/plan.h"
#include "tracking/tracking.h"
#include "tracking/tracking_socket.h"

// A mask with a step and a slope, so that the limit rules have work to do.
static void load_mask(void)
{
    char dir[] = "/tmp/zendro-fuzz-tracking-XXXXXX";
    if (!mkdtemp(dir))
        return;
    char path[sizeof dir + 32];
    snprintf(path, sizeof path, "%s/ElevationLimit.cfg", dir);
    FILE *f = fopen(path, "wb");
    if (!f)
        return;
    fputs("LIMIT = 0, 5\nLIMIT = 90, 30\nLIMIT = 91, 0\nLIMIT = 270, 12\n", f);
    fclose(f);
    snprintf(settings.program_folder, sizeof settings.program_folder, "%s", dir);
    elevation_limit_load();
    remove(path);
    remove(dir);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static uint32_t tick = 1000;
    static int ready;
    if (!ready) {
        load_mask();
        ready = 1;
    }
    if (size < 1)
        return 0;
    tick += 101;
    clock_set_tick(tick);
    station.operation.automatic = data[0] & 1;
    settings.hysteresis = (uint16_t)(1 + data[0] * 3);  // 1 to 766 tenths
    station.antenna.azimuth_tenths = (int16_t)((data[0] * 14) % 3600);
    station.antenna.elevation_tenths = (int16_t)((data[0] * 7) % 900);
    settings.planned = (data[0] >> 1) & 1;  // planned pointing, with a rotator whose output may be on
    station.antenna.output_az_plus = (data[0] >> 2) & 1;
    plan_status(tick);
    tracking_datagram(data + 1, size - 1);
    for (const char *c = station.tracking.satellite_name; *c; c++)
        if ((unsigned char)*c < ' ' || *c == 127)
            abort();  // a name keeps no control character

    int16_t az = station.target.sent_azimuth_tenths, el = station.target.sent_elevation_tenths;
    int moved;
    pass_lead_target(&az, &el, &moved);
    if (moved && (az < 0 || az > 3600 || el < 0 || el > 900))
        abort();
    pass_step(tick);
    return 0;
}
