// The control dialog: the operator's one window.
#pragma once

class QDialog;
class QString;
class QWidget;

// Runs the control dialog modally with `owner` as its owner; returns when it
// has been closed (close box or Escape), after the shutdown request was made.
int control_dialog_run(QWidget *owner);

// Builds and initialises the dialog (the cycle running on cycle_start) without running
// it; closing it ends it with the result 2. Each control is a child whose
// objectName is its number. For tests and for control_dialog_run.
QDialog *control_dialog_create(QWidget *owner);

// Replaces the Yes/No question box (null: the standard one); the function
// answers nonzero for Yes. For tests.
void control_dialog_set_asker(int (*ask)(QWidget *parent, const QString &caption, const QString &text));
