// The status list: a tree view of the status model, without decorations or
// sorting, whose cut cells tell their whole text when the pointer rests on them.
#include "console/status_list_qt.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeView>

#include "base/qtext_qt.h"
#include "console/control_dialog.h"
#include "console/status_model_qt.h"
#include "console/status_pages.h"

enum { STATUS_NAME_SLACK_PIXELS = 4 };

namespace {

// The model gives every cell its whole text as a tooltip; this shows it only
// where the view had to cut the text.
class StatusListDelegate : public QStyledItemDelegate {
public:
    explicit StatusListDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() == QEvent::ToolTip && sizeHint(option, index).width() <= option.rect.width()) {
            QToolTip::hideText();
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
};

}  // namespace

// The widest name of any page, with the margins a view keeps beside a text,
// so that the name column does not change with the page.
static int status_list_name_pixels(QTreeView *view)
{
    int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    int widest = 0;
    for (int page = 0; page < STATUS_PAGES; page++)
        for (int row = 0; row < status_page_rows(page); row++)
            widest = qMax(widest, view->fontMetrics().horizontalAdvance(qt_text(status_row_name(page, row))));
    return qMin(widest + 2 * margin + STATUS_NAME_SLACK_PIXELS, (int)CONTROL_LIST_COLUMN_PIXELS);
}

QWidget *status_list_create(QWidget *parent, QAbstractItemModel **model)
{
    auto *view = new QTreeView(parent);
    *model = status_model_create(view);
    view->setModel(*model);
    view->setItemDelegate(new StatusListDelegate(view));
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSortingEnabled(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->header()->setSectionsClickable(false);
    view->header()->setStretchLastSection(true);
    view->setColumnWidth(0, status_list_name_pixels(view));
    return view;
}
