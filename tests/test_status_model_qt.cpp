// The status list's model: cells follow the page and the station state without
// being stored, and an invalidation reaches every cell without a reset.
#include "console/control_dialog.h"
#include "console/status_model_qt.h"

#include <QAbstractItemModel>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include "base/station.h"

namespace {

QString cell(QAbstractItemModel *m, int row, int column)
{
    return m->data(m->index(row, column), Qt::DisplayRole).toString();
}

class StatusModelTest : public testing::Test {
protected:
    QAbstractItemModel *model = nullptr;
    void SetUp() override
    {
        station_reset();
        dialog_values = {};
        model = status_model_create(nullptr);
    }
    void TearDown() override { delete model; }
};

TEST_F(StatusModelTest, HasTwoHeadedColumnsAndFiftyRowsOnEveryPage)
{
    EXPECT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Položka"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Hodnota"));
    for (int page = 0; page < 5; page++) {
        dialog_values.status_page = page;
        EXPECT_EQ(model->rowCount(), 50);
    }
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
    EXPECT_EQ(cell(model, 6, 0), QString(" "));
    EXPECT_EQ(model->data(model->index(1, 1), Qt::DecorationRole), QVariant());
}

TEST_F(StatusModelTest, InvalidateSignalsEveryCellWithoutAReset)
{
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    status_model_invalidate(model);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(0, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model->index(49, 1));
    EXPECT_EQ(reset.count(), 0);

    QStandardItemModel other;
    status_model_invalidate(&other);
    status_model_invalidate(nullptr);
}

TEST_F(StatusModelTest, LaterInvalidationsSignalOnlyTheRowsThatReadDifferently)
{
    station.link.status_valid = 1;
    status_model_invalidate(model);  // the first one tells of every cell
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    status_model_invalidate(model);
    EXPECT_EQ(changed.count(), 0) << "nothing changed";

    station.sensors.temperature_tenths_c = 123;  // row 1 of the main page
    status_model_invalidate(model);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(1, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model->index(1, 1));

    changed.clear();
    dialog_values.status_page = 2;
    status_model_invalidate(model);
    ASSERT_EQ(changed.count(), 1) << "another page reads differently everywhere";
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(0, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model->index(49, 1));
}

}  // namespace
