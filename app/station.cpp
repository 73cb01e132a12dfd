// The one station state and the start-up settings, with the readers of the
// composite values that the RCU2 reports in parts.
#include "app/station.h"

#include <string.h>

station_state station;
startup_settings settings;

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

const char *station_satellite_name(void)
{
    return station.SAT_FROM_CLIENT ? "" : station.SATNAME;
}

void station_reset(void)
{
    memset(&station, 0, sizeof station);
    memset(&settings, 0, sizeof settings);
}
