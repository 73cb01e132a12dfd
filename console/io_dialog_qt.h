// The I/O dialog (resource 1018): modeless, owned by the control dialog.
#pragma once

class QWidget;

// Creates the dialog owned by `owner`, or brings it to the top if it exists.
void io_dialog_open(QWidget *owner);
