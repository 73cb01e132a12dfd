// Stand-in until this module is built.
#include "link/commands.h"

void request_position(int16_t, int16_t) {}
void request_polarisation(uint8_t) {}
void request_reset(void) {}
void request_setup_reload(void) {}
void request_status(void) {}
void request_history(uint8_t) {}
int decode_response(void) { return 0; }
void commands_init(void) {}
