// Stand-in until the I/O dialog is built.
#include "console/io_dialog_qt.h"

void io_dialog_open(QWidget *) {}
