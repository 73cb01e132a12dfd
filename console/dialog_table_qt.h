// Building a dialog's widgets from its control table: the dialog font and
// size, dialog units to pixels, and the edits and buttons both dialogs make
// alike.
#pragma once

#include <functional>

#include <QHash>
#include <QRect>

#include "console/dialog_table.h"

class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;

// Dialog units to pixels for an 8-point dialog font at 96 dpi, rounded.
QRect dialog_qt_rect(int x, int y, int w, int h);

// Gives `dialog` the frame both dialogs have (title bar, system menu,
// minimise and close boxes), its caption (Windows-1250), the dialog font and
// its fixed size of `width` x `height` dialog units.
void dialog_qt_frame(QDialog *dialog, const char *caption, int width, int height);

// Makes every row of the table with `make` (a row for which it answers null
// gets no widget), names each addressed widget by its number, places it at its
// rectangle and, when `by_id` is given, files it there under its number.
void dialog_qt_build(const dialog_item *items, int count,
                     const std::function<QWidget *(const dialog_item &)> &make, QHash<int, QWidget *> *by_id);

// An edit that takes digits only, at most `max_chars` of them, and calls
// `on_enter` with itself when Enter is pressed in it.
QLineEdit *dialog_qt_make_digits_edit(QWidget *parent, int max_chars,
                                      const std::function<void(QLineEdit *)> &on_enter);

// A push button with the row's text that calls `on_click` when clicked. Enter
// belongs to the edit boxes: it is never a default button.
QPushButton *dialog_qt_make_button(const dialog_item &item, QWidget *parent, const std::function<void()> &on_click);
