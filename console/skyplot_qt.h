// The sky plot, control 110 of the control dialog.
#pragma once

class QWidget;

// Creates the plot as a child of `parent`; the control dialog places and sizes it.
QWidget *skyplot_create(QWidget *parent);
