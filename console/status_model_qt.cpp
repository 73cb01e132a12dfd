// The status list's model: the views ask for a cell and get the status page's
// text of that row, formatted from the station state at that moment; it has
// as many rows as the page shows, so a view scrolls no further than its last.
#include "console/status_model_qt.h"

#include <QAbstractTableModel>

#include <stdint.h>

#include "base/hash.h"
#include "base/qtext_qt.h"
#include "base/station.h"
#include "console/control_dialog.h"
#include "console/status_pages.h"

namespace {

enum { STATUS_COLUMNS = 2 };

class StatusModel : public QAbstractTableModel {
public:
    explicit StatusModel(QObject *parent)
        : QAbstractTableModel(parent), rows(status_page_rows(dialog_values.status_page))
    {
    }

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : rows;
    }
    int columnCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : STATUS_COLUMNS;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The tip is the whole text, for a view to show where a cell cuts it.
        if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid())
            return QVariant();
        int page = dialog_values.status_page;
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
    // Tells the views which rows now read differently. A view redraws and
    // re-shapes every cell it is told of, and twice a second most of the
    // values have not changed, so each row's shown text is remembered as a
    // hash and only the runs of rows whose text differs are signalled.
    void invalidate()
    {
        int page = dialog_values.status_page;
        bool new_page = page != shown_page;
        shown_page = page;
        set_rows(status_page_rows(page));
        int run_start = -1;
        for (int row = 0; row < rows; row++) {
            uint64_t h = row_hash(page, row);
            bool changed = new_page || h != shown[row];
            shown[row] = h;
            if (changed && run_start < 0)
                run_start = row;
            if (!changed && run_start >= 0) {
                signal_rows(run_start, row - 1);
                run_start = -1;
            }
        }
        if (run_start >= 0)
            signal_rows(run_start, rows - 1);
    }

private:
    int rows;
    int shown_page = -1;
    uint64_t shown[STATUS_ROWS] = {};

    // Another page's row count: the rows past the shorter page's end are
    // taken away or added, so the views keep their selection and scroll.
    void set_rows(int count)
    {
        if (count < rows) {
            beginRemoveRows(QModelIndex(), count, rows - 1);
            rows = count;
            endRemoveRows();
        } else if (count > rows) {
            beginInsertRows(QModelIndex(), rows, count - 1);
            rows = count;
            endInsertRows();
        }
    }

    void signal_rows(int first, int last)
    {
        emit dataChanged(index(first, 0), index(last, STATUS_COLUMNS - 1), {Qt::DisplayRole});
    }

    // The row's name and value, as the views would show them.
    static uint64_t row_hash(int page, int row)
    {
        uint64_t h = HASH_START;
        for (const char *text : {status_row_name(page, row), "\n", status_row_value(page, row)})
            h = hash_text(h, text);
        return h;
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
