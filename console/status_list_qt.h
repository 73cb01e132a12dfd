// The control dialog's status list: the status model in a list whose values are
// readable whole.
#pragma once

class QAbstractItemModel;
class QWidget;

// Creates the list as a child of `parent` (the dialog places and sizes it) and
// puts its model, made by status_model_create, in `*model`. The name column
// is as wide as the longest name of any page (at most 200 pixels), the value
// column takes the rest of the list's width, and a cell whose text does not
// fit shows the whole text as its tooltip. Never fails.
QWidget *status_list_create(QWidget *parent, QAbstractItemModel **model);
