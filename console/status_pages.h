// The five status pages of the control dialog's list view: each cell's text
// formatted on demand from the station state.
#pragma once

enum {
    STATUS_PAGES = 5,
    STATUS_ROWS = 50,
};

// The row's name, a constant Windows-1250 text ("" for an unused row).
const char *status_row_name(int page, int row);
// The row's value text, in a buffer that the next call overwrites.
const char *status_row_value(int page, int row);
