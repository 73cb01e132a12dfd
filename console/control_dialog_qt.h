// The control dialog (resource 110): the operator's one window.
#pragma once

class QWidget;

// Runs the control dialog modally with `owner` as its owner; returns when it
// has been closed (close box or Escape), after the shutdown request was made.
int control_dialog_run(QWidget *owner);
