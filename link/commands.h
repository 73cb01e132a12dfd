// The controller command set: the requests the control cycle writes into
// kom8b_frame, and the decoder of the RCU2's responses into the station state.
#pragma once

#include <stdint.h>

enum {
    CMD_POSITION = 4,
    CMD_POLARISATION = 5,
    CMD_RESET = 8,
    CMD_SETUP_RELOAD = 9,
    CMD_STATUS = 105,
    HISTORY_POLL_ENTRIES = 64,
};

// Each request is written only after kom8b_idle answered 1.
void request_position(int16_t azimuth, int16_t elevation);  // tenths of a degree
void request_polarisation(uint8_t rhcp);                     // 1 RHCP, 0 LHCP
void request_reset(void);
void request_setup_reload(void);
void request_status(void);
void request_history(uint8_t entry);  // poll table entry 0 to 63

// Decodes the response waiting in kom8b_frame; 1 when it was a status block.
int decode_response(void);

// What the control dialog's initialisation sets: the three first-block flags
// and the 192 history values (not yet received).
void commands_init(void);
