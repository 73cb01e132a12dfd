// The byte layouts that the console and the RCU2 share: command numbers, the
// reset guard pattern, the 128-byte status block, the I/O status block and the
// forcing frames, and the history poll table. One table describes the status
// block, one set of offsets the I/O status block; the console's decoders read
// the blocks through them and the RCU2 simulator writes them through them, so
// the two sides cannot drift apart.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/station_field.h"

// Command numbers; the RCU2 answers command N with N + RCU2_ANSWER.
enum {
    RCU2_CMD_POSITION = 4,
    RCU2_CMD_POLARISATION = 5,
    RCU2_CMD_RESET = 8,
    RCU2_CMD_SETUP_RELOAD = 9,
    RCU2_CMD_STATUS = 105,
    RCU2_CMD_IO_STATUS = 106,
    RCU2_CMD_DISPLAY = 107,
    RCU2_CMD_FORCE = 111,
    RCU2_CMD_KEYS = 115,
    RCU2_ANSWER = 128,
    RCU2_STATUS_SIZE = 128,
};

// The RCU2 resets itself only when the eight data bytes of command 8 are
// exactly this pattern, so that a stray frame cannot reset it.
extern const uint8_t rcu2_reset_guard[8];

// How a field's bytes are encoded in the block (multi-byte numbers big-endian).
enum rcu2_encoding {
    RCU2_U8 = 0,     // one unsigned byte (or some of its bits, see mask)
    RCU2_BE_S16 = 1, // signed 16-bit, sign-extended when widened
    RCU2_BE_U16 = 2, // unsigned 16-bit
};

// Counters that the RCU2 keeps in 8 or 16 bits and lets wrap; the console keeps
// running totals of them. Each group has its own first-block flag in the
// station state (antenna.starts_unset, transceiver.counts_unset, sensors.analog_counts_unset).
enum rcu2_counter {
    RCU2_PLAIN = 0,          // stored as received
    RCU2_SWITCH_COUNT = 1,   // 8-bit, offsets 60-63
    RCU2_COUNT16 = 2,        // 16-bit, offsets 64, 66 and the transmit hours
    RCU2_ANALOG_COUNT = 3,   // 8-bit, offsets 96-103
};

// One value of the status block.
struct rcu2_field {
    uint8_t offset;      // first byte in the block
    uint8_t encoding;    // enum rcu2_encoding
    uint8_t mask;        // bits of the byte that belong to the value (RCU2_U8), else 0xFF
    uint8_t counter;     // enum rcu2_counter
    station_field field; // the value in the station state
    const char *name;    // the station state's name, for messages and tests
};

// The status block (data bytes of the long answer 233) in offset order, which
// is also the order the console decodes it in. Bytes 52-55 and 94 are unused.
//
// The transmit-time group at offsets 68-71: 68-69 the hours, big-endian, a
// 16-bit counter accumulated like the other 16-bit counters; 70 the minutes
// (0-59); 71 the seconds (0-59).
extern const rcu2_field rcu2_status_fields[];
extern const size_t rcu2_status_field_count;

// The raw value of one field in `block` (a byte masked, or a 16-bit number
// widened by its encoding). `block` holds RCU2_STATUS_SIZE bytes.
int32_t rcu2_field_get(const rcu2_field *f, const uint8_t *block);
// Writes `value` into the field's bytes, keeping the bits of a shared byte
// that are not the field's; higher bits of `value` are cut off.
void rcu2_field_put(const rcu2_field *f, uint8_t *block, int32_t value);
// The station state's first-block flag of a counter group; null for RCU2_PLAIN.
uint8_t *rcu2_counter_flag(uint8_t counter, station_state *s);
// 256 or 65536 for a counter group, 0 for RCU2_PLAIN.
uint32_t rcu2_counter_modulus(uint8_t counter);

// Builds a whole status block from the values in `s` (a counter's total goes
// out as its low 8 or 16 bits, as the RCU2's own free-running count would);
// unused bytes are 0. For the simulator and tests.
void rcu2_encode_status(const station_state *s, uint8_t block[RCU2_STATUS_SIZE]);

// The I/O status block (data bytes of the long answer 234), RCU2_STATUS_SIZE
// bytes. An analog table holds one big-endian unsigned 16-bit value per row,
// row n at its offset + 2n; a mask is 16 bits, little-endian (first byte bits
// 0-7), bit n for row n. Bytes not listed are unused (written 0).
enum {
    RCU2_IO_AI_ROWS = 10,
    RCU2_IO_BI_ROWS = 9,
    RCU2_IO_BO_ROWS = 9,

    RCU2_IO_AI_PHYSICAL = 0,    // analog table: physical values
    RCU2_IO_AI_IN_USE = 48,     // analog table: values in use
    RCU2_IO_AI_FLAGS = 72,      // masks from here on
    RCU2_IO_BI_PHYSICAL = 80,
    RCU2_IO_BI_IN_USE = 84,
    RCU2_IO_BI_FLAGS = 86,
    RCU2_IO_BO_IN_USE = 90,
    RCU2_IO_BO_ALGORITHM = 94,
    RCU2_IO_BO_FLAGS = 96,
};

// Row `row` of the analog table at `offset`; 0 when it would lie outside the
// block.
uint16_t rcu2_io_analog(const uint8_t *block, int offset, int row);
// Writes it; writes nothing when it would lie outside the block.
void rcu2_io_put_analog(uint8_t *block, int offset, int row, uint16_t value);
// Bit `row` (0 or 1) of the mask at `offset`; 0 when the mask or the row
// (0 to 15) lies outside.
int rcu2_io_bit(const uint8_t *block, int offset, int row);
// Writes the mask; writes nothing when it would lie outside the block.
void rcu2_io_put_mask(uint8_t *block, int offset, uint16_t mask);

// Command 111 forces one row of a group; its answer 239 reports the row. The
// request's data bytes: group, row, mode, the value (big-endian 16 bits). The
// answer's: group, row, unused, the physical value (big-endian), the flag, the
// value in use (big-endian).
enum {
    RCU2_IO_GROUP_AI = 1,
    RCU2_IO_GROUP_BI = 3,
    RCU2_IO_GROUP_BO = 4,
    RCU2_FORCE_ON = 5,   // set the forced value and switch forcing on
    RCU2_FORCE_OFF = 6,  // set the forced value and switch forcing off

    RCU2_FORCE_GROUP = 0,     // byte positions, request and answer
    RCU2_FORCE_ROW = 1,
    RCU2_FORCE_MODE = 2,      // request
    RCU2_FORCE_VALUE = 3,     // request
    RCU2_FORCE_PHYSICAL = 3,  // answer
    RCU2_FORCE_FLAG = 5,      // answer
    RCU2_FORCE_IN_USE = 6,    // answer
};

// The big-endian 16-bit number at `p`, and its writing.
uint16_t rcu2_be16(const uint8_t *p);
void rcu2_put_be16(uint8_t *p, uint16_t value);

// History poll table: 64 entries in poll order, four groups of sixteen. Entry
// i (group g = i / 16, position j = i % 16) sends command first_command + j and
// stores three hourly values in elements 3j .. 3j + 2 of its group's array.
enum {
    RCU2_HISTORY_ENTRIES = 64,
    RCU2_HISTORY_PER_GROUP = 16,
    RCU2_HISTORY_VALUES = 3,
};

struct rcu2_history_group {
    uint8_t first_command;  // 25, 45, 65, 85
    station_field field;    // the group's int32_t[48] array in station_state
    const char *name;
};

extern const rcu2_history_group rcu2_history_groups[4];

// The command of poll table entry `entry`; 0 when entry is 64 or more.
uint8_t rcu2_history_command(uint8_t entry);
// The first entry whose command + 128 is `response_code`; -1 when there is none.
int rcu2_history_entry(uint8_t response_code);
// The first of the entry's three elements in `s`; null when entry is 64 or more.
int32_t *rcu2_history_values(station_state *s, uint8_t entry);
// History block (data bytes of the short answer): 1-2, 3-4, 5-6 the three
// values as big-endian signed 16-bit numbers; bytes 0 and 7 unused (written 0).
void rcu2_history_encode(const int32_t values[RCU2_HISTORY_VALUES], uint8_t data[8]);
void rcu2_history_decode(const uint8_t data[8], int32_t values[RCU2_HISTORY_VALUES]);
