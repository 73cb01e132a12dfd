// The station state: the one record of everything the console knows about the
// station at this moment, grouped by subject. Every module reads and writes its
// values in place by name (`station.antenna.azimuth_tenths`); there is no
// accessor layer and no change notification. The names the station's records
// give its values outside (journal columns, report placeholders) are kept in
// the tables that name them, not here.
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

#include <stddef.h>
#include <stdint.h>

#include "base/listen_address.h"

enum {
    TRACK_POINTS = 50,
    SATNAME_SIZE = 160,
    HISTORY_HOURS = 48,
    RECEPTION_SECONDS = 1000,
    NO_WANTED_POSITION = -32000,  // antenna.wanted_*: the RCU2 holds no wanted position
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

// The satellite being tracked and its track (the tracking record receiver).
struct station_tracking {
    char satellite_name[SATNAME_SIZE];  // Windows-1250; empty when none is tracked
    double azimuth_deg, elevation_deg;
    double distance;                    // as the tracking program sends it
    track_point future_track[TRACK_POINTS];
    track_point past_track[TRACK_POINTS];
    uint32_t track_color;               // 0x00BBGGRR
    uint8_t reception;                  // this second: 0 nothing, 1 no usable satellite, 2 usable record
    uint32_t last_record_tick_ms;       // the last record taken, or a steering client's last line
    uint32_t rate_tick_ms;              // the last record of the tracking program past the rate limit
    uint8_t from_client;  // satellite_name names a network client that steers, not a satellite
    // The address of the client whose position is followed (empty while the
    // tracking program's records are); unlike satellite_name it does not age.
    char steering_client[SATNAME_SIZE];
};

// The operator's manual target.
struct station_manual {
    int16_t azimuth_deg, elevation_deg;  // whole degrees
    uint8_t changed;                     // the manual target must be sent
};

// The automatic target and the one actually sent.
struct station_target {
    int16_t azimuth_tenths, elevation_tenths;  // from the tracking record, raised to the limit
    uint8_t changed;                           // the automatic target must be sent
    // The automatic target for the dialog's A: and E: boxes, written by the
    // tracking receiver below the dialog, which takes them when edits_refresh is set.
    int16_t edit_azimuth_deg, edit_elevation_deg;
    uint8_t edits_refresh;
    int16_t sent_azimuth_tenths, sent_elevation_tenths;  // the lead target sent to the RCU2
    uint8_t pass_state;                                  // enum pass_state
};

struct station_operation {
    uint8_t automatic;  // automatic operation (else manual)
    uint8_t safe_mode;  // parked at the zenith while the tracking program is silent
};

// Antenna and rotator (status block).
struct station_antenna {
    int16_t azimuth_tenths, elevation_tenths;
    int16_t wanted_azimuth_tenths, wanted_elevation_tenths;  // NO_WANTED_POSITION = none
    int16_t azimuth_adc, elevation_adc;                      // raw sensor readings
    uint8_t azimuth_state, elevation_state;
    uint8_t azimuth_timer, elevation_timer;
    uint8_t output_az_plus, output_az_minus, output_el_plus, output_el_minus;  // nonzero = on
    // Switch-on counts of the four outputs, carried across the 8-bit wrap.
    uint32_t starts_az_plus, starts_az_minus, starts_el_plus, starts_el_minus;
    uint8_t starts_unset;  // the switch counts have not been set from a status block yet
    // The rotator guard holds the axis (control/rotator_guard): 1 stalled, 2 blocked, 0 free.
    uint8_t held_azimuth, held_elevation;
};

// Transceiver switching and polarisation (status block).
struct station_transceiver {
    uint8_t switch_state, switch_timer;
    uint8_t upper_switch, lower_switch, power_amplifier;  // nonzero = transmit
    uint8_t ptt_output;         // 0 or 2
    uint8_t ptt_input;          // 0 or 1
    uint8_t polarisation_rhcp;  // nonzero = RHCP
    int32_t vswr_x100, vswr_max_x100;
    int32_t vswr_raw;
    int32_t packets_sent, ptt_timeouts;  // carried across the 16-bit wrap
    int32_t transmit_hours;              // total transmit time: hours, minutes, seconds
    uint8_t transmit_minutes, transmit_seconds;
    uint8_t counts_unset;  // packets_sent, ptt_timeouts and the hours are not set yet
};

// Weather and the RCU2's environment (status block).
struct station_sensors {
    int32_t temperature_tenths_c;  // outside
    int32_t wind_tenths_mps;
    int32_t wind_direction_deg;
    int32_t indoor_temperature_tenths_c;
    int32_t humidity_percent;  // inside
    int32_t cpu_voltage_mv;
    int32_t cpu_temperature_tenths_c;
    // The ADC readings behind the values above.
    int32_t cpu_voltage_raw, cpu_temperature_raw, temperature_raw, wind_raw, wind_direction_raw,
        humidity_raw, indoor_temperature_raw;
    // Measurements made on analog inputs 1 to 8, carried across the 8-bit wrap.
    uint32_t analog_counts_0, analog_counts_1, analog_counts_2, analog_counts_3, analog_counts_4,
        analog_counts_5, analog_counts_6, analog_counts_7;
    uint8_t analog_counts_unset;  // the analog counts are not set yet
};

// The RCU2's own statistics (status block). Composite values are kept as their parts.
struct station_rcu2 {
    uint8_t algorithm_state;
    uint16_t frames_received_high, frames_received_low;  // value = high x 10000 + low
    uint16_t frames_sent_high, frames_sent_low;
    uint16_t frame_errors_high, frame_errors_low;
    // Receive errors: frame timeout, wrong SYNC1, address, checksum, SYNC2.
    uint16_t timeout_errors, sync1_errors, address_errors, checksum_errors, sync2_errors;
    uint8_t algorithm_cps;
    uint8_t algorithm_cycles_top;  // total = top x 10^8 + middle x 10^4 + low
    uint16_t algorithm_cycles_middle, algorithm_cycles_low;
    uint16_t loop_cps;
    uint16_t longest_loop_48th_us, shortest_loop_48th_us;  // over the last 5 s
    uint8_t longest_loop_state;
    uint16_t uptime_days;
    uint8_t uptime_hours, uptime_minutes;
    uint16_t uptime_tenths_s;
};

// The console's link statistics (the byte counters are kept apart, see above).
struct station_link {
    uint32_t requests_sent, responses_received, timeouts, restarts;
    uint8_t status_valid;  // a status block was decoded within the last 5 s
};

struct station_history {
    // Hourly extremes; element k is the hour that ended k + 1 hours ago.
    int32_t temperature_min_tenths_c[HISTORY_HOURS], temperature_max_tenths_c[HISTORY_HOURS];
    int32_t wind_min_tenths_mps[HISTORY_HOURS], wind_max_tenths_mps[HISTORY_HOURS];
    uint8_t poll_index;  // history poll entry asked for last, 255 before the first
    uint8_t reception[RECEPTION_SECONDS];  // tracking.reception of each past second, circular
    uint16_t reception_index;              // the next to write, which is the oldest
};

// What the operator asked of the control cycle, pending until it goes out.
struct station_requests {
    uint8_t polarisation, polarisation_rhcp;
    uint8_t reset;
    uint8_t setup;
};

struct station_state {
    station_tracking tracking;
    station_manual manual;
    station_target target;
    station_operation operation;
    station_antenna antenna;
    station_transceiver transceiver;
    station_sensors sensors;
    station_rcu2 rcu2;
    station_link link;
    station_history history;
    station_requests requests;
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
    char users_file[DEVICE_PATH_SIZE];   // /U: the station page's users file (empty: Users.cfg looked up)
    char tls_files[2 * DEVICE_PATH_SIZE];  // /K: "<certificate>,<key>" for HTTPS (empty: plain HTTP)
    char program_folder[PROGRAM_FOLDER_SIZE];
    uint8_t headless;            // /N, --headless: no window, automatic operation only
    uint8_t planned;             // /L: planned pointing (off unless given)
    uint16_t rotator_speed;      // /V: azimuth speed, tenths of a degree a second; 0: learned
    int service_starts;          // /M: motor starts of an axis between two services; 0: no interval
};

extern startup_settings settings;

// The serial byte counters: bytes written to and read from the serial line since
// the program started. The link thread adds to them; any thread reads them.
void station_count_tx_bytes(uint32_t count);
void station_count_rx_bytes(uint32_t count);
uint64_t station_tx_bytes(void);
uint64_t station_rx_bytes(void);
// The tracked satellite's name: tracking.satellite_name, or an empty text while a
// network client steers (the name then shows the client's address, which is no name).
const char *station_satellite_name(void);

// The text of the dialog's name label: the tracked satellite's name (cut at its
// buffer), and a line for each axis the rotator guard holds ("AZ zastaven:
// zaseknutá").
void station_name_label(char *out, size_t size);
// "zaseknutá" (stalled), "na dorazu" (blocked) or "" for a held_* value.
const char *station_held_text(int held);

// Empties the station state, the byte counters and the settings as at program
// start; for tests.
void station_reset(void);
