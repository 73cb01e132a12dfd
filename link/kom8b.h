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
// 1 when the codec is at rest, after zeroing data bytes 0 to 7; 0 when busy.
int kom8b_idle(void);
// Hands the request in kom8b_frame to the link thread.
void kom8b_send(void);
// 1 while a complete response waits in kom8b_frame.
int kom8b_response_ready(void);
// 1 when the frame received last was a long one.
int kom8b_is_long(void);
// Makes the codec ready for the next request.
void kom8b_reset(void);
// Bytes written to and read from the serial line since the program started.
uint64_t kom8b_tx_bytes(void);
uint64_t kom8b_rx_bytes(void);

// Link-thread side: one step of the state machine.
void kom8b_feed(uint8_t byte);
// The one-byte write of the serial port that the send states use; the link
// thread installs the port's, a test its own.
void kom8b_set_writer(void (*write_byte)(uint8_t byte));
// The tick count the link thread sampled at the top of its pass; the codec
// never samples the clock itself.
void kom8b_set_now(uint32_t now);
// Back to the state at program start (counters included); for tests.
void kom8b_reset_all(void);

// Serial link.
// COM port n is /dev/ttyS<n-1>.
void kom8b_set_port(uint8_t port);
// A device path that overrides the port number (empty: use the port number).
void kom8b_set_device(const char *path);
// Opens the port and starts the link thread; 1 on success, 0 when already
// started or the port cannot be opened (nothing is left open then).
int kom8b_start(void);
// Stops the link thread within 500 ms and closes the port.
void kom8b_stop(void);
