// The one station state, its serial byte counters and the start-up settings.
#include "base/station.h"

#include <string.h>

#include <atomic>

station_state station;
startup_settings settings;

static std::atomic<uint64_t> station_tx, station_rx;

void station_count_tx_bytes(uint32_t count) { station_tx.fetch_add(count, std::memory_order_relaxed); }
void station_count_rx_bytes(uint32_t count) { station_rx.fetch_add(count, std::memory_order_relaxed); }
uint64_t station_tx_bytes(void) { return station_tx.load(std::memory_order_relaxed); }
uint64_t station_rx_bytes(void) { return station_rx.load(std::memory_order_relaxed); }

const char *station_satellite_name(void)
{
    return station.tracking.from_client ? "" : station.tracking.satellite_name;
}

void station_reset(void)
{
    memset(&station, 0, sizeof station);
    memset(&settings, 0, sizeof settings);
    station_tx.store(0);
    station_rx.store(0);
}
