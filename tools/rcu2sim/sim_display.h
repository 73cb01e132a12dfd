// The RCU2's 4 x 20 character display: pages of station values chosen with the
// keypad, and a short message line.
#pragma once

#include <stdint.h>

struct station_state;

enum {
    SIMDISP_ROWS = 4,
    SIMDISP_COLUMNS = 20,
    SIMDISP_SIZE = 80,
    SIMDISP_PAGES = 4,
};

// Keypad codes (command 115).
enum simdisp_key {
    KEY_A = 1, KEY_B = 2, KEY_UP = 3, KEY_DOWN = 4, KEY_LEFT = 5, KEY_RIGHT = 6,
    KEY_ESC = 7, KEY_ENTER = 8, KEY_A_B = 9, KEY_A_ESC = 12, KEY_FIRST = 13, KEY_LAST = 14,
};

// The first page, no message.
void simdisp_reset(void);
// A navigation key; codes the display does not use are ignored.
void simdisp_key(uint8_t code);
// Shows `text` on the bottom row for `steps` calls of simdisp_tick.
void simdisp_message(const char *text, uint32_t steps);
void simdisp_tick(void);
int simdisp_page(void);
// The 80 character codes (row by row, printable ASCII) for the values in `v`.
void simdisp_render(const station_state *v, uint8_t text[SIMDISP_SIZE]);
