// The status list's model: each cell formatted on demand by the status pages.
#pragma once

class QAbstractItemModel;
class QObject;

// A two-column, 50-row model of the page in station.STATUS_PAGE.
QAbstractItemModel *status_model_create(QObject *parent);
// Tells the views that every cell may have changed.
void status_model_invalidate(QAbstractItemModel *model);
