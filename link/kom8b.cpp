// Stand-in until this module is built.
#include "link/kom8b.h"

kom8b_frame_buffer kom8b_frame;
void kom8b_set_address(uint8_t) {}
int kom8b_idle(void) { return 0; }
void kom8b_send(void) {}
int kom8b_response_ready(void) { return 0; }
int kom8b_is_long(void) { return 0; }
void kom8b_reset(void) {}
uint64_t kom8b_tx_bytes(void) { return 0; }
uint64_t kom8b_rx_bytes(void) { return 0; }
void kom8b_feed(uint8_t) {}
void kom8b_set_writer(void (*)(uint8_t)) {}
void kom8b_set_now(uint32_t) {}
void kom8b_reset_all(void) {}
