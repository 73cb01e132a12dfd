// Arbitrary bytes from a network client through the rotator protocol, cut into
// pieces where the first byte says, with the commands reaching the tracking
// receiver and the pass geometry; every reply must fit and end its line.
#include <stdlib.h>
#include <string.h>

#include "base/clock.h"
#include "base/station.h"
#include "rotctl/rotctl_proto.h"
#include "tracking/pass.h"
#include "tracking/tracking.h"

// Connects the rotator protocol to the tracking code: the handlers pass positions, stops and parks
// to the steering calls, read the antenna back from the shared station state and turn each result
// into a protocol code. The entry point registers them, sets that state from the first byte, then
// feeds the other bytes through one connection. A position that was accepted must leave the target
// at 0 to 3599 tenths of azimuth and 0 to 900 of elevation.
static int set_pos(int, double az, double el)
{
    int rc = tracking_steer(az, el, "127.0.0.1:1");
    int16_t lead_az = station.target.sent_azimuth_tenths, lead_el = station.target.sent_elevation_tenths;
    int moved;
    pass_lead_target(&lead_az, &lead_el, &moved);
    if (rc == TRACKING_STEER_OK && (station.target.azimuth_tenths < 0 || station.target.azimuth_tenths >= 3600 ||
                                    station.target.elevation_tenths < 0 || station.target.elevation_tenths > 900))
        abort();
    return rc == TRACKING_STEER_OK ? ROTCTL_OK : ROTCTL_EINVAL;
}

static int get_pos(int, double *az, double *el)
{
    *az = station.antenna.azimuth_tenths / 10.0;
    *el = station.antenna.elevation_tenths / 10.0;
    return station.link.status_valid ? ROTCTL_OK : ROTCTL_EIO;
}

static int stop(int) { return tracking_steer_stop("127.0.0.1:1") ? ROTCTL_EIO : ROTCTL_OK; }
static int park(int) { return tracking_steer_park() ? ROTCTL_ERJCTED : ROTCTL_OK; }
static void seen(int) { tracking_steer_alive("127.0.0.1:1"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const rotctl_handlers h = {set_pos, get_pos, stop, park, seen};
    rotctl_set_handlers(&h);
    if (size < 1)
        return 0;
    station.operation.automatic = data[0] & 1;
    station.link.status_valid = (data[0] >> 1) & 1;
    station.antenna.azimuth_tenths = (int16_t)(data[0] * 14);
    settings.hysteresis = 20;
    clock_set_tick(clock_tick() + 7);
    // A first byte of 200 gives pieces of 7, so an input of 20 bytes arrives as 7, 7 and 5.
    size_t piece = 1 + data[0] % 97;
    static char buf[8192];
    rotctl_out out = {buf, sizeof buf, 0, 0};
    rotctl_conn c;
    rotctl_conn_init(&c, 0);
    for (size_t at = 1; at < size; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        if (!rotctl_feed(&c, data + at, n, &out))
            break;
    }
    // The replies to all pieces gather in one buffer, so only the last one's line end is seen
    // here; no reply at all is allowed.
    if (out.len > sizeof buf || (out.len && buf[out.len - 1] != '\n'))
        abort();
    return 0;
}
