// The status list's model: the views ask for a cell and get the status page's
// text of that row, formatted from the station state at that moment.
#include "console/status_model_qt.h"

#include <QAbstractTableModel>

#include "app/qtext_qt.h"
#include "app/station.h"
#include "console/status_pages.h"

namespace {

enum { STATUS_COLUMNS = 2 };

class StatusModel : public QAbstractTableModel {
public:
    explicit StatusModel(QObject *parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : STATUS_ROWS;
    }
    int columnCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : STATUS_COLUMNS;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return QVariant();
        int page = station.STATUS_PAGE;
        if (index.column() == 0)
            return qt_text(status_row_name(page, index.row()));
        return qt_text(status_row_value(page, index.row()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
            return QVariant();
        if (section == 0)
            return QStringLiteral("Položka");
        if (section == 1)
            return QStringLiteral("Hodnota");
        return QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    void invalidate()
    {
        emit dataChanged(index(0, 0), index(STATUS_ROWS - 1, STATUS_COLUMNS - 1), {Qt::DisplayRole});
    }
};

}  // namespace

QAbstractItemModel *status_model_create(QObject *parent)
{
    return new StatusModel(parent);
}

void status_model_invalidate(QAbstractItemModel *model)
{
    if (StatusModel *m = dynamic_cast<StatusModel *>(model))
        m->invalidate();
}
