// The station state: the one record of everything the console knows about the
// station at this moment. Every module reads and writes its values in place by
// name (`station.AZIM`); there is no accessor layer and no change notification.
//
// This header is the bottom of base/ (the station state and its value view,
// the log, the clock, the window hooks, text conversion and paths), which every
// module may include and which includes nothing above it. app/ (the command
// line, start-up, the main window) sits on top of everything;
// tests/check_layers.py holds what includes what.
//
// Threads: everything here is touched on the user-interface thread only, except
// the serial byte counters, which the link thread advances and which live beside
// the record as atomics (`station_tx_bytes`, `station_rx_bytes`) so that a reader
// always gets one whole 64-bit value.
#pragma once

#include <stdint.h>

#include "base/listen_address.h"

enum {
    TRACK_POINTS = 50,
    SATNAME_SIZE = 160,
    HISTORY_HOURS = 48,
    RECEPTION_SECONDS = 1000,
    NO_WANTED_POSITION = -32000,  // ZAD_AZIM/ZAD_ELEV: the RCU2 holds no wanted position
    HIST_NOT_RECEIVED = -32767,   // a history value not yet received
    HIST_NOT_AVAILABLE = -32768,  // a history value the RCU2 does not have
};

// One point of a satellite track, in thousandths of a degree.
struct track_point {
    double azimuth;
    double elevation;
};

// Pass state of the lead-target geometry.
enum pass_state {
    PASS_IDLE = 0,
    PASS_WAIT_START = 1,
    PASS_MOVING = 2,
};

struct station_state {
    // Tracking (written by the tracking record receiver).
    char SATNAME[SATNAME_SIZE];
    double SAT_AZIM, SAT_ELEV;  // degrees
    double SAT_DIST;
    track_point FUTURE_TRACK[TRACK_POINTS];
    track_point PAST_TRACK[TRACK_POINTS];
    uint32_t TRACK_COLOR;  // 0x00BBGGRR
    uint8_t TRACK_STATE;   // 0 nothing, 1 no usable satellite, 2 usable record this second
    uint32_t LAST_RECORD_TICK;
    uint8_t SAT_FROM_CLIENT;  // SATNAME names a network client that steers, not a satellite

    // Targets and modes.
    int16_t MAN_AZIM, MAN_ELEV;  // whole degrees
    uint8_t MAN_TARGET_CHANGED;
    int16_t AUTO_AZIM, AUTO_ELEV;  // tenths
    int16_t EDIT_AZIM, EDIT_ELEV;  // whole degrees
    uint8_t EDITS_REFRESH;
    uint8_t TARGET_CHANGED;
    int16_t LEAD_AZIM, LEAD_ELEV;  // tenths
    uint8_t PASS_STATE;            // enum pass_state
    uint8_t AUTO_MODE;
    uint8_t SAFE_ACTIVE;

    // Antenna and rotator (status block).
    int16_t AZIM, ELEV;          // tenths
    int16_t ZAD_AZIM, ZAD_ELEV;  // tenths, NO_WANTED_POSITION = none
    int16_t ADC_AZIM, ADC_ELEV;
    uint8_t STAV_AZIM, STAV_ELEV;
    uint8_t TIMER_AZ, TIMER_EL;
    uint8_t OUT_AZP, OUT_AZM, OUT_ELP, OUT_ELM;
    uint32_t SW_AZP, SW_AZM, SW_ELP, SW_ELM;
    uint8_t SW_FIRST;       // the switch counts have not been set from a status block yet
    uint8_t CNT16_FIRST;    // likewise for TOTAL_TX, TX_ERROR and the transmit hours
    uint8_t ACNT_FIRST;     // likewise for ACNT_0 ... ACNT_7

    // Transceiver and polarisation (status block).
    uint8_t RTX_STAV, RTX_TIMER;
    uint8_t RTX_HI, RTX_LO, RTX_PA;
    uint8_t RTX_PTT;     // 0 or 2
    uint8_t RTX_PTT_IN;  // 0 or 1
    uint8_t POLAR;       // nonzero = RHCP
    int32_t CURR_PSV, PSV_MAX;  // VSWR x 100
    int32_t PSV_FYZ;
    int32_t TOTAL_TX, TX_ERROR;
    int32_t TX_TIME_H;  // transmit time: hours, minutes, seconds
    uint8_t TX_TIME_M, TX_TIME_S;

    // Weather and the RCU2's environment (status block).
    int32_t TEPLOTA;   // tenths of a degree C
    int32_t WIND;      // tenths of m/s
    int32_t WINDDIR;   // degrees
    int32_t TEPL_INT;  // tenths of a degree C
    int32_t HUMIDITY;  // percent
    int32_t NAP_CPU;   // millivolts
    int32_t TEP_CPU;   // tenths of a degree C
    int32_t NAP_FYZ, TCPU_FYZ, TEMP_FYZ, WIND_FYZ, WDIR_FYZ, HUM_FYZ, TINT_FYZ;
    uint32_t ACNT_0, ACNT_1, ACNT_2, ACNT_3, ACNT_4, ACNT_5, ACNT_6, ACNT_7;  // analog measurements

    // RCU2 statistics (status block). Composite values are kept as their parts.
    uint8_t RCU_STAV;
    uint16_t REC_FRAM_H, REC_FRAM_L;  // value = high x 10000 + low
    uint16_t SND_FRAM_H, SND_FRAM_L;
    uint16_t ERR_FRAM_H, ERR_FRAM_L;
    uint16_t ERR_01, ERR_02, ERR_03, ERR_04, ERR_05;
    uint8_t ALG_CPS;
    uint8_t ALG_TOTAL_T;  // total = top x 10^8 + middle x 10^4 + low
    uint16_t ALG_TOTAL_M, ALG_TOTAL_L;
    uint16_t RCU_CPS;
    uint16_t MAXCYC5, MINCYC5;  // 1/48 us
    uint8_t MAXCYC5_STAV;
    uint16_t UPTIME_D;  // run time: days, hours, minutes, tenths of seconds
    uint8_t UPTIME_H, UPTIME_M;
    uint16_t UPTIME_DS;

    // Console link statistics (the byte counters are kept apart, see above).
    uint32_t K8PC_TX, K8PC_RX, K8PC_TO, K8PC_RES;
    uint8_t STATUS_VALID;

    // Histories.
    int32_t HIST_TMIN[HISTORY_HOURS], HIST_TMAX[HISTORY_HOURS];
    int32_t HIST_WINDMIN[HISTORY_HOURS], HIST_WINDMAX[HISTORY_HOURS];
    uint8_t HIST_INDEX;  // 255 before the first poll
    uint8_t RECEPTION_HISTORY[RECEPTION_SECONDS];
    uint16_t HISTORY_INDEX;

    // Console values that several modules share.
    uint8_t STATUS_PAGE;  // 0 to 4
    uint8_t POLAR_REQUEST, POLAR_WANTED;
    uint8_t RESET_REQUEST;
    uint8_t SETUP_REQUEST;
    uint8_t DIALOG_ACTIVATED;
    uint32_t ACTIVATE_TICK;
};

extern station_state station;

// Start-up settings: written once before the link starts, read-only afterwards.
enum {
    JOURNAL_FOLDER_SIZE = 1000,  // at most 999 characters
    PROGRAM_FOLDER_SIZE = 499,   // at most 498 characters
    DEVICE_PATH_SIZE = 1000,
    PAGE_HOSTS_SIZE = 1000,  // at most 999 characters
};

struct startup_settings {
    uint8_t port;                // COM port number 1 to 99 (default 2)
    uint16_t hysteresis;         // tenths of a degree, 1 to 999 (default 20)
    uint16_t safe_timeout;       // seconds, 1 to 9999 (default 30)
    char journal_folder[JOURNAL_FOLDER_SIZE];
    char device[DEVICE_PATH_SIZE];  // /D: a serial device that overrides the port number
    char socket_path[DEVICE_PATH_SIZE];  // /S: the tracking socket
    listen_address page;                 // /W: the station page (off unless given)
    char page_hosts[PAGE_HOSTS_SIZE];    // /A: more names its requests may give as their Host
    listen_address rotctl;               // /R: the network rotator server (off unless given)
    char program_folder[PROGRAM_FOLDER_SIZE];
    uint8_t headless;            // /N, --headless: no window, automatic operation only
    uint8_t planned;             // /L: planned pointing (off unless given)
    uint16_t rotator_speed;      // /V: azimuth speed, tenths of a degree a second; 0: learned
};

extern startup_settings settings;

// The serial byte counters: bytes written to and read from the serial line since
// the program started. The link thread adds to them; any thread reads them.
void station_count_tx_bytes(uint32_t count);
void station_count_rx_bytes(uint32_t count);
uint64_t station_tx_bytes(void);
uint64_t station_rx_bytes(void);
// The tracked satellite's name: SATNAME, or an empty text while a network
// client steers (SATNAME then shows the client's address, which is no name).
const char *station_satellite_name(void);

// Empties the station state, the byte counters and the settings as at program
// start; for tests.
void station_reset(void);
