// The sky plot, control 110 of the control dialog.
#pragma once

class QWidget;

// Creates the plot as a child of `parent`; the control dialog places and sizes
// it and calls update() on it whenever it refreshes its values. The geometry
// follows the widget's size. Never fails; a missing picture resource leaves its
// part of the plot undrawn.
QWidget *skyplot_create(QWidget *parent);
