// Stand-in until the status list is built.
#include "console/status_model_qt.h"

#include <QStandardItemModel>

QAbstractItemModel *status_model_create(QObject *parent)
{
    return new QStandardItemModel(parent);
}

void status_model_invalidate(QAbstractItemModel *) {}
