// The one station state and the start-up settings, with the readers of the
// composite values that the RCU2 reports in parts.
#include "app/station.h"

#include <string.h>

#include <atomic>

station_state station;
startup_settings settings;

static std::atomic<uint64_t> station_tx, station_rx;

void station_count_tx_bytes(uint32_t count) { station_tx.fetch_add(count, std::memory_order_relaxed); }
void station_count_rx_bytes(uint32_t count) { station_rx.fetch_add(count, std::memory_order_relaxed); }
uint64_t station_tx_bytes(void) { return station_tx.load(std::memory_order_relaxed); }
uint64_t station_rx_bytes(void) { return station_rx.load(std::memory_order_relaxed); }

uint32_t station_rec_fram(void) { return station.REC_FRAM_H * 10000u + station.REC_FRAM_L; }
uint32_t station_snd_fram(void) { return station.SND_FRAM_H * 10000u + station.SND_FRAM_L; }
uint32_t station_err_fram(void) { return station.ERR_FRAM_H * 10000u + station.ERR_FRAM_L; }

uint64_t station_alg_total(void)
{
    return (uint64_t)station.ALG_TOTAL_T * 100000000u + (uint64_t)station.ALG_TOTAL_M * 10000u +
           station.ALG_TOTAL_L;
}

int64_t station_tx_time_seconds(void)
{
    return (int64_t)station.TX_TIME_H * 3600 + station.TX_TIME_M * 60 + station.TX_TIME_S;
}

void station_reset(void)
{
    memset(&station, 0, sizeof station);
    memset(&settings, 0, sizeof settings);
    station_tx.store(0);
    station_rx.store(0);
}
