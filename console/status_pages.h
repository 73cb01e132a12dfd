// The five status pages of the control dialog's list view: each cell's text
// formatted on demand from the station state.
#pragma once

enum {
    STATUS_PAGES = 5,
    STATUS_ROWS = 50,
    STATUS_VALUE_SIZE = 200,  // the value text buffer, terminator included
};

// The row's name, a constant Windows-1250 text: " " for a row the page does
// not use (and for a row outside 0 to 49), "????" for a page outside 0 to 4.
const char *status_row_name(int page, int row);
// The number of rows the page shows, from row 0: its last defined row plus
// one, STATUS_ROWS for a page outside 0 to 4 (whose rows all read "????").
int status_page_rows(int page);
// The row's value text, in one static buffer that the next call overwrites:
// "není k dispozici" when the row's condition is false or the page is unknown,
// " " for a row the page does not use. Never longer than STATUS_VALUE_SIZE - 1.
const char *status_row_value(int page, int row);
