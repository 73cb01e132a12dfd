// The control dialog without its toolkit: the table of its
// controls, what each operator command does to the station state, the
// correction of typed target values, and the texts of the value labels.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/ui.h"
#include "console/dialog_table.h"

enum control_kind {
    CK_LABEL,          // left-aligned static text
    CK_LABEL_CENTRED,  // centred static text (the satellite name)
    CK_GROUP,          // untitled group box
    CK_BUTTON,         // push button
    CK_OWNER_BUTTON,   // owner-drawn push button (the face is a picture)
    CK_EDIT,           // digits-only edit box that takes its value on Enter
    CK_RADIO,          // automatic radio button
    CK_LIST,           // the status list view
    CK_FRAME,          // the static frame that holds the sky plot
};

enum {
    CONTROL_DIALOG_WIDTH = 683,   // dialog units
    CONTROL_DIALOG_HEIGHT = 391,
    CONTROL_NO_ID = DIALOG_NO_ID,  // captions and group boxes that nothing addresses

    CD_CANCEL = 2,
    CD_RHCP = 1000,
    CD_LHCP = 1001,
    CD_RESET = 1002,
    CD_SETUP = 1003,
    CD_AUTOMATIC = 1004,
    CD_MANUAL = 1005,
    CD_EDIT_AZIM = UI_EDIT_AZIM,
    CD_EDIT_ELEV = UI_EDIT_ELEV,
    CD_SATNAME = UI_SATNAME,
    CD_STATUS_LIST = UI_STATUS_LIST,
    CD_PAGE_FIRST = 1013,
    CD_PAGE_LAST = 1017,
    CD_IO = 1028,
    CD_SKYPLOT = 110,

    FACE_AUTOMATIC_OFF = 155,
    FACE_AUTOMATIC_ON = 156,
    FACE_MANUAL_OFF = 157,
    FACE_MANUAL_ON = 158,

    EDIT_MAX_AZIM = 359,
    EDIT_MAX_ELEV = 89,
    CONTROL_LIST_COLUMN_PIXELS = 200,
};

// The dialog's own values that its other parts read: the status page in the
// list view, and when the dialog's activation last changed (the sky plot
// ignores clicks just after it). Zero at program start.
struct control_dialog_values {
    uint8_t status_page;  // 0 to 4
    uint8_t activated;    // the dialog has had an activation change
    uint32_t activate_tick_ms;
};

extern control_dialog_values dialog_values;

// A control of the table; its kind is an enum control_kind, its face 0.
typedef dialog_item control_item;

// The controls in the order the resource lists them.
extern const control_item control_dialog_items[];
extern const int control_dialog_item_count;

// The item with this id, or null (captions and group boxes have none).
const control_item *control_dialog_item(int id);

// Texts of the dialog (Windows-1250).
extern const char CONTROL_DIALOG_CAPTION[];   // set at initialisation
extern const char CONTROL_QUESTION_CAPTION[]; // caption of the two Yes/No questions
extern const char CONTROL_LIST_NAME_COLUMN[];
extern const char CONTROL_LIST_VALUE_COLUMN[];

// What the GUI must do after a command.
enum control_action {
    CA_NONE = 0,
    CA_CLOSE,            // close the dialog and end the program
    CA_ASK,              // ask control_dialog_question(id) with Yes and No, then control_dialog_answer
    CA_REPAINT_BUTTONS,  // repaint the Automatic and Manual buttons
    CA_REPAINT_LIST,     // the page changed: repaint the status list
    CA_OPEN_IO,          // open the I/O dialog or bring it to the top
};

// A click (or any command) on control `id`; answers the enum control_action
// the GUI carries out. Unknown ids answer CA_NONE and change nothing.
int control_dialog_command(int id);

// The question of command 1002 or 1003; null for any other id.
const char *control_dialog_question(int id);

// The operator's answer to that question; only Yes (nonzero) sets a request.
void control_dialog_answer(int id, int yes);

// Takes the text typed into edit box 1006 or 1007 on Enter into the manual
// target and sets manual.changed. Answers 1 when the value was corrected:
// `out` (of `size` bytes) then holds the text to write back, with the caret at
// its end. Answers 0 otherwise, and for any other id (then nothing changes).
int control_dialog_take_edit(int id, const char *text, char *out, size_t size);

// The picture (155 to 158) that button 1004 or 1005 shows now; 0 for other ids.
int control_dialog_face(int id);

// The text label `id` gets on refresh, into `out`; answers 0 (and writes an
// empty text) when `id` is not a value label.
int control_dialog_label_text(int id, char *out, size_t size);

// The refresh of the value labels: every value label and the name label get
// their text through ui.set_text.
void control_dialog_refresh(void);
