// The one station state, its serial byte counters and the start-up settings.
#include "base/station.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

// Defines the shared records that other modules read and write in place, and keeps the byte
// counters apart behind functions. All of it starts as zeros, being static storage.
station_state station;
startup_settings settings;

// Relaxed order keeps each total whole but orders nothing else, so a tx and an rx value read
// together need not belong to the same moment.
static std::atomic<uint64_t> station_tx, station_rx;

void station_count_tx_bytes(uint32_t count) { station_tx.fetch_add(count, std::memory_order_relaxed); }
void station_count_rx_bytes(uint32_t count) { station_rx.fetch_add(count, std::memory_order_relaxed); }
uint64_t station_tx_bytes(void) { return station_tx.load(std::memory_order_relaxed); }
uint64_t station_rx_bytes(void) { return station_rx.load(std::memory_order_relaxed); }

const char *station_satellite_name(void)
{
    return station.tracking.from_client ? "" : station.tracking.satellite_name;
}

const char *station_held_text(int held)
{
    return held == 1 ? "zaseknutá" : held == 2 ? "na dorazu" : "";
}

void station_name_label(char *out, size_t size)
{
    if (!out || !size)
        return;
    // The bounded length keeps the read inside the buffer even if the name fills it without a NUL.
    snprintf(out, size, "%.*s", (int)strnlen(station.tracking.satellite_name, SATNAME_SIZE), station.tracking.satellite_name);
    const uint8_t held[2] = {station.antenna.held_azimuth, station.antenna.held_elevation};
    static const char *const names[2] = {"AZ", "EL"};
    for (int axis = 0; axis < 2; axis++) {
        size_t n = strlen(out);
        // The length is measured again for each axis, so EL lands after AZ; an empty label gets no
        // leading newline.
        if (held[axis] && n + 1 < size)
            snprintf(out + n, size - n, "%s%s zastaven: %s", n ? "\n" : "", names[axis], station_held_text(held[axis]));
    }
}

void station_reset(void)
{
    memset(&station, 0, sizeof station);
    memset(&settings, 0, sizeof settings);
    station_tx.store(0);
    station_rx.store(0);
}
