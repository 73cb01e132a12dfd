// The RCU2's side of KOM8B, for rcu2sim and the pointing benchmark: the
// receiver of the console's short request frames, with the unit's five
// receive error counts and its frame counts, and the encoders of the short
// and long answer frames.
#pragma once

#include <stdint.h>

enum {
    SIMFRAME_SHORT_SIZE = 13,
    SIMFRAME_LONG_SIZE = 133,
    SIMFRAME_SHORT_DATA = 8,
    SIMFRAME_LONG_DATA = 128,
    SIMFRAME_UNIT_ADDRESS = 1,
    SIMFRAME_CONSOLE_ADDRESS = 0,
    // A request whose 13 bytes have not all arrived this long after its start
    // byte is dropped and counted as a frame timeout.
    SIMFRAME_TIMEOUT_MS = 100,
};

// The five kinds of receive error, in the order of the status block.
enum simframe_error {
    SIMFRAME_ERR_TIMEOUT = 0,  // ERR_01
    SIMFRAME_ERR_SYNC1 = 1,    // ERR_02: a byte where "<" was expected
    SIMFRAME_ERR_ADDRESS = 2,  // ERR_03
    SIMFRAME_ERR_CHSUM = 3,    // ERR_04
    SIMFRAME_ERR_SYNC2 = 4,    // ERR_05
    SIMFRAME_ERROR_KINDS = 5,
};

struct simframe_stats {
    uint32_t received;  // complete, valid requests
    uint32_t sent;      // answer frames written
    uint32_t errors[SIMFRAME_ERROR_KINDS];
};

struct simframe_request {
    uint8_t command;
    uint8_t data[SIMFRAME_SHORT_DATA];
};

// Back to the receiver's rest state with every count at 0.
void simframe_reset(void);
// Feeds one received byte at time `now_ms`; answers 1 and fills `out` when the
// byte completed a valid request addressed to the unit, else 0 (a bad frame is
// counted and dropped).
int simframe_feed(uint8_t byte, uint64_t now_ms, simframe_request *out);
// Drops a request that has been incomplete for SIMFRAME_TIMEOUT_MS (counted as
// ERR_01); answers the time at which that will next be due, or 0 when the
// receiver is at rest.
uint64_t simframe_check_timeout(uint64_t now_ms);
// Counts one answer frame as sent.
void simframe_count_sent(void);
const simframe_stats *simframe_get_stats(void);

// Encoders of the answers to the console (address 0). Both write the whole
// frame into `out` and answer its length.
int simframe_encode_short(uint8_t command, const uint8_t data[SIMFRAME_SHORT_DATA], uint8_t *out);
int simframe_encode_long(uint8_t command, const uint8_t data[SIMFRAME_LONG_DATA], uint8_t *out);
