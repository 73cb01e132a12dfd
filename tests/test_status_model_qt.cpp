// The status list's model: cells follow the page and the station state without
// being stored, the rows follow the page, and an invalidation reaches every
// cell without a reset.
#include "console/control_dialog.h"
#include "console/status_model_qt.h"

#include <QAbstractItemModel>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include "base/station.h"

namespace {

// Each test drives the status model through two globals, `station` and `dialog_values`, and looks
// at it only through the Qt model interface and its signals. The fixture resets both globals and
// builds a fresh model on page 0, so a test starts with 16 rows and no earlier invalidation. Cell
// text is computed when asked for, so a changed global shows at the next read. The row count and
// the change signals move on `status_model_invalidate`, which a test must call after switching to
// a page of another length.
QString cell(QAbstractItemModel *m, int row, int column)
{
    return m->data(m->index(row, column), Qt::DisplayRole).toString();
}

class StatusModelTest : public testing::Test {
protected:
    QAbstractItemModel *model = nullptr;
    void SetUp() override
    {
        // The globals outlive a test, so they are cleared before the model is created; otherwise a
        // page or reading left by the previous test would leak in.
        station_reset();
        dialog_values = {};
        model = status_model_create(nullptr);
    }
    void TearDown() override { delete model; }
};

TEST_F(StatusModelTest, HasTwoHeadedColumnsAndThePagesRowsWithoutAReset)
{
    EXPECT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Položka"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Hodnota"));
    EXPECT_EQ(model->rowCount(), 16) << "the main page, as the dialog opens";
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    // The pages in an order that takes rows away and adds them.
    const struct {
        int page, rows;
    } pages[] = {{3, 6}, {4, 49}, {1, 14}, {2, 16}, {2, 16}, {0, 16}, {7, 50}};
    // Starting from 16 rows, the steps are 16 to 6 (removed), 6 to 49 (inserted), 49 to 14
    // (removed), 14 to 16 (inserted), twice no change, then 16 to 50 for page 7, which is out of
    // range. Each change must come as one signal, not one per row.
    for (const auto &p : pages) {
        int before = model->rowCount();
        removed.clear();
        inserted.clear();
        dialog_values.status_page = (uint8_t)p.page;
        status_model_invalidate(model);
        EXPECT_EQ(model->rowCount(), p.rows) << p.page;
        EXPECT_EQ(removed.count(), before > p.rows ? 1 : 0) << p.page;
        EXPECT_EQ(inserted.count(), before < p.rows ? 1 : 0) << p.page;
    }
    EXPECT_EQ(reset.count(), 0);
    // The table is flat: a cell used as a parent has no child rows.
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 0);
}

TEST_F(StatusModelTest, CellsFollowThePageAndTheStationStateInUnicode)
{
    station.link.status_valid = 1;
    station.sensors.temperature_tenths_c = -35;
    EXPECT_EQ(cell(model, 1, 0), QString("Venkovní teplota"));
    EXPECT_EQ(cell(model, 1, 1), QString("-3.5 °"));
    station.sensors.temperature_tenths_c = 200;
    EXPECT_EQ(cell(model, 1, 1), QString("20.0 °"));
    station.link.status_valid = 0;
    EXPECT_EQ(cell(model, 1, 1), QString("není k dispozici"));

    dialog_values.status_page = 3;
    EXPECT_EQ(cell(model, 0, 0), QString("Obrátka algoritmu RCU2"));
    // Without an invalidation the model still has page 0's 16 rows, so row 6 can be addressed
    // although page 3 fills just rows 0 to 5; it reads as a blank.
    EXPECT_EQ(cell(model, 6, 0), QString(" "));
    EXPECT_EQ(model->data(model->index(1, 1), Qt::DecorationRole), QVariant());
}

TEST_F(StatusModelTest, EveryCellsTooltipIsItsWholeText)
{
    dialog_values.status_page = 4;
    // Row 48 does not exist until this call grows the model from 16 to 49 rows.
    status_model_invalidate(model);
    // Row 0 is the poll index, so row 48 reads hour index 47; -125 tenths becomes -12.5.
    station.history.temperature_min_tenths_c[47] = -125;
    station.history.temperature_max_tenths_c[47] = -101;
    station.history.wind_min_tenths_mps[47] = 125;
    station.history.wind_max_tenths_mps[47] = 151;
    QString whole = QString("Tmin=-12.5, Tmax=-10.1, WINDmin=12.5, WINDmax=15.1");
    EXPECT_EQ(cell(model, 48, 1), whole);
    EXPECT_EQ(model->data(model->index(48, 1), Qt::ToolTipRole).toString(), whole);
    EXPECT_EQ(model->data(model->index(48, 0), Qt::ToolTipRole).toString(), QString("T-48 hod"));
}

TEST_F(StatusModelTest, InvalidateSignalsEveryCellWithoutAReset)
{
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    status_model_invalidate(model);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(0, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model->index(15, 1));
    EXPECT_EQ(reset.count(), 0);

    QStandardItemModel other;
    // A model of another class and a null pointer must both be accepted; returning without a crash
    // is the whole check.
    status_model_invalidate(&other);
    status_model_invalidate(nullptr);
}

TEST_F(StatusModelTest, LaterInvalidationsSignalOnlyTheRowsThatReadDifferently)
{
    station.link.status_valid = 1;
    status_model_invalidate(model);  // the first one tells of every cell
    // The spy is created after the first invalidation, so that full-range signal is not counted.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    status_model_invalidate(model);
    EXPECT_EQ(changed.count(), 0) << "nothing changed";

    station.sensors.temperature_tenths_c = 123;  // row 1 of the main page
    status_model_invalidate(model);
    ASSERT_EQ(changed.count(), 1);
    // The range spans both columns although just the value text differs, now "12.3 °".
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(1, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model->index(1, 1));

    changed.clear();
    // Page 2 also has 16 rows, so the switch appears purely as changed data over rows 0 to 15.
    dialog_values.status_page = 2;
    status_model_invalidate(model);
    ASSERT_EQ(changed.count(), 1) << "another page reads differently everywhere";
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(0, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model->index(15, 1));
}

}  // namespace
