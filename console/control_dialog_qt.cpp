// Stand-in until the control dialog is built.
#include "console/control_dialog_qt.h"

#include <QDialog>

int control_dialog_run(QWidget *owner)
{
    QDialog dialog(owner);
    return dialog.exec();
}
