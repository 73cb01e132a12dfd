// The cost of tracking input on the user-interface thread: one record through
// the receiver, one record through the real socket and its drain, and one lead
// target computation that walks the whole predicted track (its worst case, run
// by the control cycle's pass state on a 10 ms tick). Prints microseconds per
// operation, the median of several rounds.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/clock.h"
#include "base/station.h"
#include "bench/bench_clock.h"
#include "tracking/pass.h"
#include "tracking/record.h"
#include "tracking/tracking.h"
#include "tracking/tracking_socket.h"

enum { ROUNDS = 9 };

static size_t build_message(uint8_t *out, size_t size)
{
    tracking_record rec;
    memset(&rec, 0, sizeof rec);
    snprintf(rec.name, sizeof rec.name, "BENCH");
    rec.azimuth = 90;
    rec.elevation = 10;
    for (int k = 0; k < TRACK_POINTS; k++) {
        rec.future_track[k].azimuth = (90 + 0.5 * (k + 1)) * 1000;
        rec.future_track[k].elevation = 10000;
    }
    uint8_t data[RECORD_SIZE];
    record_encode(&rec, data);
    return record_message_encode(TRACKING_SENDER_CLASS, TRACKING_KIND_TAG, data, RECORD_SIZE, out,
                                 size);
}

template <typename F>
static double median_us(int per_round, F op)
{
    std::vector<double> r;
    for (int i = 0; i < ROUNDS; i++) {
        double t0 = bench_seconds();
        for (int j = 0; j < per_round; j++)
            op(j);
        r.push_back((bench_seconds() - t0) * 1e6 / per_round);
    }
    std::sort(r.begin(), r.end());
    return r[ROUNDS / 2];
}

static void bench_receiver(const uint8_t *msg, size_t len)
{
    uint32_t tick = 0;
    station.operation.automatic = 1;
    double us = median_us(100000, [&](int) {
        tick += 101;
        clock_set_tick(tick);
        tracking_datagram(msg, len);
    });
    printf("receiver, one record:               %8.3f us\n", us);
}

static void bench_socket(const uint8_t *msg, size_t len)
{
    char dir[] = "/tmp/zendro-bench-tracking-XXXXXX";
    if (!mkdtemp(dir))
        return;
    char path[sizeof dir + 16];
    snprintf(path, sizeof path, "%s/s.sock", dir);
    if (tracking_socket_open(path) < 0)
        return;
    int tx = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, path, strlen(path));
    uint32_t tick = 0;
    double us = median_us(20000, [&](int) {
        tick += 101;
        clock_set_tick(tick);
        sendto(tx, msg, len, 0, (const sockaddr *)&a, sizeof a);
        tracking_socket_drain();
    });
    printf("socket send + drain, one record:    %8.3f us\n", us);
    close(tx);
    tracking_socket_close();
    rmdir(dir);
}

static void bench_lead_target(void)
{
    // A hysteresis wider than the whole track: all 500 sub-steps are walked.
    // (60 degrees; the antenna at the zenith, 80 degrees from the satellite).
    settings.hysteresis = 600;
    station.antenna.azimuth_tenths = 0;
    station.antenna.elevation_tenths = 900;
    station.tracking.azimuth_deg = 90;
    station.tracking.elevation_deg = 10;
    for (int k = 0; k < TRACK_POINTS; k++) {
        station.tracking.future_track[k].azimuth = (90 + 0.15 * (k + 1)) * 1000;
        station.tracking.future_track[k].elevation = 10000;
    }
    int moved = 0;
    double us = median_us(20000, [&](int) {
        int16_t az = 0, el = 0;
        pass_lead_target(&az, &el, &moved);
    });
    printf("lead target, whole track walked:    %8.3f us (moved %d)\n", us, moved);
}

int main(void)
{
    station_reset();
    uint8_t msg[MESSAGE_HEADER_SIZE + RECORD_SIZE];
    size_t len = build_message(msg, sizeof msg);
    bench_receiver(msg, len);
    bench_socket(msg, len);
    bench_lead_target();
    clock_release();
    return 0;
}
