// The record both dialogs describe their controls with (kind, text, place in
// dialog units, picture), and the lookup of a control by its number.
#pragma once

#include <stdint.h>

enum {
    DIALOG_NO_ID = -1,  // captions and group boxes that nothing addresses
};

struct dialog_item {
    int id;
    uint8_t kind;        // the dialog's own enum of control kinds
    const char *text;    // Windows-1250
    int16_t x, y, w, h;  // dialog units
    int16_t face;        // a control drawn as one fixed picture (a keypad key): its number; 0 otherwise
};

// The first of the `count` items with this id; null for DIALOG_NO_ID and for an
// id that no item has.
const dialog_item *dialog_table_find(const dialog_item *items, int count, int id);
