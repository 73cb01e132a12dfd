// KOM8B, the framed byte protocol between the console (the master, address 0)
// and the RCU2 (address 1): the shared frame buffer, the codec that the link
// thread feeds, and the serial link that runs it.
#pragma once

#include <stdint.h>

enum {
    KOM8B_DATA_SIZE = 128,
    KOM8B_SHORT_DATA = 8,
    KOM8B_CONSOLE_ADDRESS = 0,
    KOM8B_RCU2_ADDRESS = 1,
    KOM8B_SHORT_FRAME = 13,   // bytes on the wire
    KOM8B_LONG_FRAME = 133,
};

// Wire bytes that open and close the two frame kinds.
enum {
    KOM8B_SYNC1 = '<',  // short frame start
    KOM8B_SYNC2 = '>',  // short frame end
    KOM8B_LSTART = '[', // long frame start
    KOM8B_LEND = ']',   // long frame end
};

// Time rules of the link, in milliseconds of the tick count.
enum {
    KOM8B_SEND_DELAY_MS = 20,  // a request goes out no earlier than this after kom8b_send
    KOM8B_SILENCE_MS = 100,    // a half-received short frame is dropped after this quiet
};

// The codec's states: receive 0-17, send 20-34 (18, 19 and 35 and above are
// numbers no state has; a feed there does nothing).
enum kom8b_codec_state {
    KOM8B_RS_RELAX = 0,
    KOM8B_RS_ADDR = 1,
    KOM8B_RS_CMD = 2,
    KOM8B_RS_B1 = 3,
    KOM8B_RS_B2 = 4,
    KOM8B_RS_B3 = 5,
    KOM8B_RS_B4 = 6,
    KOM8B_RS_B5 = 7,
    KOM8B_RS_B6 = 8,
    KOM8B_RS_B7 = 9,
    KOM8B_RS_B8 = 10,
    KOM8B_RS_CHSUM = 11,
    KOM8B_RS_ED = 12,
    KOM8B_RS_OK = 13,
    KOM8B_DISABLED = 14,
    KOM8B_RS_LDATA = 15,
    KOM8B_RS_LCHSUM = 16,
    KOM8B_RS_LED = 17,
    KOM8B_SS_DELAY = 20,
    KOM8B_SS_START = 21,
    KOM8B_SS_ADDR = 22,
    KOM8B_SS_CMD = 23,
    KOM8B_SS_DATA0 = 24,
    KOM8B_SS_DATA1 = 25,
    KOM8B_SS_DATA2 = 26,
    KOM8B_SS_DATA3 = 27,
    KOM8B_SS_DATA4 = 28,
    KOM8B_SS_DATA5 = 29,
    KOM8B_SS_DATA6 = 30,
    KOM8B_SS_DATA7 = 31,
    KOM8B_SS_CHSUM = 32,
    KOM8B_SS_ED = 33,
    KOM8B_SS_FINISH = 34,
    // The user-interface thread holds the frame buffer (kom8b_idle) to
    // compose a request; received bytes are dropped, as activity.
    KOM8B_HELD = 35,
};

// The one frame buffer where requests are composed and responses read.
struct kom8b_frame_buffer {
    uint8_t address;  // receiver of the next request
    uint8_t command;  // the request's command, then each received frame's command
    uint8_t data[KOM8B_DATA_SIZE];
};

extern kom8b_frame_buffer kom8b_frame;

// Codec interface, used on the user-interface thread.
void kom8b_set_address(uint8_t address);
// 1 when the codec is at rest, or already held, after zeroing data bytes 0
// to 7; 0 when busy. At rest it takes the frame buffer (KOM8B_HELD), so that
// a late answer arriving before kom8b_send is not received into the request
// being composed; the buffer is the caller's until kom8b_send, or kom8b_reset
// when no request follows.
int kom8b_idle(void);
// Hands the request in kom8b_frame to the link thread (and wakes it).
void kom8b_send(void);
// 1 while a complete response waits in kom8b_frame.
int kom8b_response_ready(void);
// 1 when the frame received last was a long one.
int kom8b_is_long(void);
// Makes the codec ready for the next request.
void kom8b_reset(void);

// Link-thread side: one step of the state machine.
void kom8b_feed(uint8_t byte);
// The one-byte write of the serial port that the send states use; link_start
// installs the port's, a test its own (null: bytes are only counted).
void kom8b_set_writer(void (*write_byte)(uint8_t byte));
// Called by kom8b_send after the hand-over, so that the link can wake its
// sleeping thread in time; the link installs it, null for none.
void kom8b_set_waker(void (*wake)(void));
// The tick source kom8b_send stamps `last` with, so that the 20 ms count
// from the hand-over; the link installs the clock its passes sample `now`
// from. Null (a test feeding the codec itself): the last `now`.
void kom8b_set_clock(uint32_t (*clock)(void));
// How many requests kom8b_send has handed over since program start.
uint32_t kom8b_send_count(void);
// Sets `last` to the current `now`.
void kom8b_mark_activity(void);
// Bytes were heard on the line: `last` moves on to `now`, never back, so
// that a request waiting out its delay waits for the line to be quiet.
void kom8b_line_heard(void);
// The tick count the link thread sampled at the top of its pass; the codec
// never samples the clock itself.
void kom8b_set_now(uint32_t now);
// Back to the state at program start; for tests.
void kom8b_reset_all(void);
// The codec's state number (enum kom8b_codec_state); cannot fail.
uint8_t kom8b_get_state(void);
// The tick of the last activity (`last`); cannot fail.
uint32_t kom8b_get_last(void);
// Link-thread start: state to KOM8B_RS_RELAX, `now` and `last` to `tick`.
void kom8b_begin(uint32_t tick);
// Silence rule: a receive state below KOM8B_RS_OK with no activity for
// KOM8B_SILENCE_MS returns to KOM8B_RS_RELAX. Never undoes a kom8b_send that
// races with it. Answers 1 when it dropped a frame, else 0.
int kom8b_silence(void);
// Puts the codec into state `state` as it is, any number; for tests and the
// fuzzer, which must show that no number leads anywhere unsafe.
void kom8b_force_state(uint8_t state);
