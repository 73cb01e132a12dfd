// The I/O dialog: modeless, owned by the control dialog.
#pragma once

class QDialog;
class QWidget;

// Creates the dialog owned by `owner` (null: a dialog of its own), or brings
// it to the top if it exists. While it exists it answers the core's I/O hooks
// of base/ui.h; once it is closed, ui.io_exists answers 0.
void io_dialog_open(QWidget *owner);

// The dialog while it exists, else null. Each control is a child whose
// objectName is its number. For tests.
QDialog *io_dialog_window(void);
