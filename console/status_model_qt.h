// The status list's model: each cell formatted on demand by the status pages.
#pragma once

class QAbstractItemModel;
class QObject;

// A two-column ("Položka", "Hodnota") model of the page in
// dialog_values.status_page, with the rows that page shows; it stores no cell
// texts, and a cell's tooltip is its whole text. Never fails.
QAbstractItemModel *status_model_create(QObject *parent);
// Tells the views that every cell may have changed, and takes the rows of the
// page now shown (no reset, so the selection and scroll position stay). A model not made by
// status_model_create is left alone.
void status_model_invalidate(QAbstractItemModel *model);
