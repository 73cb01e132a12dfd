// The lookup of a dialog's control by its number in the dialog's table.
#include "console/dialog_table.h"

const dialog_item *dialog_table_find(const dialog_item *items, int count, int id)
{
    if (id == DIALOG_NO_ID)
        return nullptr;
    for (int i = 0; i < count; i++)
        if (items[i].id == id)
            return &items[i];
    return nullptr;
}
