// The I/O dialog without its toolkit: the table of its
// controls, the rows of analog inputs, binary outputs and binary inputs, the
// requests it puts into kom8b_frame, the decoding of the RCU2's answers, the
// operator's input, and the RCU2's character display drawn into a plain RGB
// surface through the character generator.
#pragma once

#include <stdint.h>

#include "console/dialog_table.h"
#include "link/rcu2_blocks.h"

enum io_kind {
    IK_GROUP,      // titled group box
    IK_LABEL,      // left-aligned static text (row labels and column captions)
    IK_PHYSICAL,   // read-only edit: an analog input's physical value
    IK_INPUT,      // digits-only edit: an analog input's value, taken on Enter
    IK_INDICATOR,  // non-automatic flat check box showing picture 134 or 135
    IK_KEY,        // non-automatic keypad key with its face picture
    IK_PICTURE,    // the display picture, sunken and bordered
    IK_BUTTON,     // push button
};

enum {
    IO_DIALOG_WIDTH = 537,  // dialog units
    IO_DIALOG_HEIGHT = 338,
    IO_NO_ID = DIALOG_NO_ID,  // captions and group boxes that nothing addresses

    IO_CLOSE = 2,           // "Uzavřít"; the close box and Escape come as this too
    IO_OK = 1,
    IO_PICTURE = 1049,

    IO_AI_ROWS = RCU2_IO_AI_ROWS,
    IO_BO_ROWS = RCU2_IO_BO_ROWS,
    IO_BI_ROWS = RCU2_IO_BI_ROWS,
    IO_KEYS = 12,
    IO_KEY_QUEUE = 8,

    IO_GROUP_AI = RCU2_IO_GROUP_AI,  // group numbers of command 111
    IO_GROUP_BI = RCU2_IO_GROUP_BI,
    IO_GROUP_BO = RCU2_IO_GROUP_BO,

    IO_FACE_ON = 134,       // indicator pictures
    IO_FACE_OFF = 135,
};

// A control of the table; its kind is an enum io_kind, and a keypad key's
// face is its picture.
typedef dialog_item io_item;

// The controls in the order the resource lists them.
extern const io_item io_dialog_items[];
extern const int io_dialog_item_count;

// The item with this id, or null.
const io_item *io_dialog_item(int id);

extern const char IO_DIALOG_CAPTION[];  // Windows-1250

// One row of a table: ids of the physical (AI) / algorithm (BO) / physical (BI)
// column, the flag column and the input/output column.
struct io_row {
    int ids[3];
    int pending;   // the operator changed the row and the change is not sent yet
    int editing;   // analog rows: the input edit has had the focus since the last send
    int flag;      // forcing flag as last reported, or as toggled by the operator
    uint16_t value;
};

// The three tables, reinitialised by each opening. Rows out of range: null.
const io_row *io_dialog_ai(int row);
const io_row *io_dialog_bo(int row);
const io_row *io_dialog_bi(int row);

// Everything back to program start (display text, pictures, queue); for tests.
void io_dialog_reset(void);

// The dialog's initialisation, with now = the tick count: empty key queue,
// every row cleared, every edit empty and indicator off, the first requests due
// at once (display first), the display surface filled with its background.
// Cannot fail.
void io_dialog_init(uint32_t now);

// The tick forwarded by the control cycle; answers 1 when the display picture
// should be repainted now (at most once every 1000 ms), else 0.
int io_dialog_timer(uint32_t now);

// Builds at most one request in kom8b_frame: key presses, then the first
// pending analog, binary output and binary input row, then the display every
// 250 ms and the I/O status every 500 ms. Answers 1 when it built one; 0 (and
// kom8b_frame untouched) when the codec is busy or nothing is due.
int io_dialog_request(uint32_t now);

// Decodes the response waiting in kom8b_frame (234, 235, 239; anything else,
// a short 234 or 235, a 239 with an unknown group or a row out of range change
// nothing). Answers 1 when the display picture was redrawn and should be
// repainted, else 0 (a display answer that reads as the picture already shows
// redraws nothing).
int io_dialog_response(void);

// Operator events on a control.
enum io_event {
    IE_CLICKED,    // a button or check box was clicked
    IE_SETFOCUS,   // an analog input edit got the keyboard focus
    IE_KILLFOCUS,  // it lost the focus
    IE_ENTER,      // Enter was pressed in it; `text` is what it holds (Windows-1250)
};

// What the GUI must do after an event.
enum io_action {
    IA_NONE = 0,
    IA_CLOSE,        // destroy the dialog
    IA_FOCUS_DIALOG, // move the keyboard focus to the dialog window itself
};

// The operator's event `event` on control `id`; `text` only for IE_ENTER (may
// be null otherwise). Answers the enum io_action to carry out. Unknown ids and
// events on controls that take no input answer IA_NONE and change nothing. On
// Enter a text that is not a number (an empty box) reads 0; a number above
// 65535 is refused: the row keeps its value (the focus still moves, so the row
// is sent as it was).
int io_dialog_event(int id, int event, const char *text);

// What a control shows. Edits: `known` 0 = empty, else `value` is the number.
// Indicators: `known` 1 and `value` 0 or 1. Answers 0 for ids that show no value.
int io_dialog_shown(int id, int *known, uint16_t *value);

// Answers 1 once for each change of what control `id` shows since the last
// call for it (opening counts as a change for every control), else 0.
int io_dialog_take_change(int id);

// The picture (134 or 135) an indicator shows now; 0 for other ids.
int io_dialog_face(int id);

// The key codes queued and not yet sent, into `codes` (room for
// IO_KEY_QUEUE); answers their count.
int io_dialog_queued_keys(uint8_t *codes);

// The RCU2's display text as last received (4 rows of 20 codes, row by row).
enum { IO_DISPLAY_ROWS = 4, IO_DISPLAY_COLUMNS = 20, IO_DISPLAY_SIZE = 80 };
const uint8_t *io_dialog_display_text(void);

// The display surface: IO_SURFACE_WIDTH x IO_SURFACE_HEIGHT pixels of three
// bytes R, G, B, row by row; the picture control shows its top-left
// IO_PICTURE_WIDTH x IO_PICTURE_HEIGHT pixels.
enum {
    IO_SURFACE_WIDTH = 680,
    IO_SURFACE_HEIGHT = 230,
    IO_PICTURE_WIDTH = 664,
    IO_PICTURE_HEIGHT = 212,
};
const uint8_t *io_dialog_surface(void);
