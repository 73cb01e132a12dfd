// The controller command set: the requests the control cycle writes into
// kom8b_frame, and the decoder of the RCU2's responses into the station state.
#pragma once

#include <stdint.h>

#include "link/rcu2_blocks.h"

// Each request is written only after kom8b_idle answered 1 (which zeroed data
// bytes 0 to 7); it sets address 1, the command and its data bytes and cannot
// fail. The caller then calls kom8b_send.
void request_position(int16_t azimuth, int16_t elevation);  // tenths of a degree
void request_polarisation(uint8_t rhcp);                     // 1 RHCP, 0 LHCP
void request_reset(void);                                    // carries rcu2_reset_guard
void request_setup_reload(void);
void request_status(void);
// Poll table entry 0 to 63; a larger number is taken modulo 64.
void request_history(uint8_t entry);

// What decode_response found in the frame.
enum decoded_response {
    DECODED_OTHER = 0,   // a history answer (stored), a short status frame or an unknown code (ignored)
    DECODED_STATUS = 1,  // a status block, now in the station state
    DECODED_IO = 2,      // an answer of the I/O dialog's own, left in kom8b_frame for it
};

// Decodes the response waiting in kom8b_frame (call only while
// kom8b_response_ready answers 1; it does not reset the codec) and answers what
// it was (enum decoded_response).
int decode_response(void);

// What the control dialog's initialisation sets: the three first-block flags
// and the 192 history values (HIST_NOT_RECEIVED).
void commands_init(void);
// Forgets the previous raw counter values; for tests.
void commands_reset(void);
