// The sky plot, control 110 of the control dialog.
#pragma once

class QImage;
class QWidget;

// Creates the plot as a child of `parent`; the control dialog places and sizes
// it and calls skyplot_refresh whenever it refreshes its values. The geometry
// follows the widget's size. Never fails; a missing picture resource leaves its
// part of the plot undrawn.
QWidget *skyplot_create(QWidget *parent);

// The dialog refreshed its values: repaints the parts of the plot whose values
// changed (nothing when none did). `plot` comes from skyplot_create.
void skyplot_refresh(QWidget *plot);

// For tests: the picture the plot shows now (W x (H + 10), as its paints left
// its off-screen surface), and the picture one whole paint of the present
// state gives, without the cache and without stepping the blink.
QImage skyplot_shown_picture(QWidget *plot);
QImage skyplot_whole_picture(QWidget *plot);
