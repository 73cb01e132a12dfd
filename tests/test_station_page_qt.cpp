// The station page's document against the control dialog on the offscreen
// platform: for one station state, every value label and every row of the
// five status pages reads the same in the JSON as in the dialog's widgets.
#include <QAbstractItemModel>
#include <QByteArray>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/log.h"
#include "base/station.h"
#include "base/ui.h"
#include "config/web_config.h"
#include "console/control_dialog.h"
#include "console/control_dialog_qt.h"
#include "link/kom8b.h"
#include "link/serial_link.h"
#include "page/http_status.h"
#include "page/json.h"
#include "report/report.h"
#include "tests/scratch_folder.h"

namespace {

void no_write(uint8_t) {}

class StationPageQt : public ::testing::Test {
protected:
    QDialog *dialog = nullptr;
    char dir[64];

    void SetUp() override
    {
        snprintf(dir, sizeof dir, "/tmp/test_station_page_qt.XXXXXX");
        ASSERT_FALSE(scratch_open(dir).empty());
        link_set_device((std::string(dir) + "/no-such-tty").c_str());
        station_reset();
        kom8b_reset_all();
        ui_reset();
        web_config_reset();
        settings.safe_timeout = 30;
        kom8b_set_writer(no_write);
        dialog = control_dialog_create(nullptr);
        dialog->show();
    }
    void TearDown() override
    {
        delete dialog;
        ui_reset();
        web_config_reset();
        scratch_close(dir);
    }

    QJsonObject document()
    {
        json_buf b;
        json_init(&b);
        http_status_json(&b, 7);
        QJsonParseError error;
        QJsonDocument doc = QJsonDocument::fromJson(QByteArray(b.data, (int)b.length), &error);
        json_free(&b);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        return doc.object();
    }
};

// A state with texts in every format: negative and scaled values, Czech
// words, counters, "not measured" and "no wanted position".
void set_station(void)
{
    station.link.status_valid = 1;
    station.antenna.starts_unset = 0;
    station.sensors.temperature_tenths_c = -35;
    station.sensors.humidity_percent = 45;
    station.transceiver.vswr_x100 = 1000;
    station.transceiver.vswr_raw = 4095;
    station.sensors.cpu_voltage_mv = 3301;
    station.rcu2.frames_received_high = 12;
    station.rcu2.frames_received_low = 345;
    station.rcu2.uptime_days = 2;
    station.rcu2.uptime_hours = 3;
    station.rcu2.uptime_minutes = 4;
    station.rcu2.uptime_tenths_s = 567;
    station.antenna.azimuth_tenths = -12;
    station.antenna.elevation_tenths = 455;
    station.antenna.wanted_azimuth_tenths = NO_WANTED_POSITION;
    station.antenna.wanted_elevation_tenths = 300;
    station.antenna.output_az_plus = 1;
    station.link.requests_sent = 77;
    snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "%s", "D\xe1l \"SAT\"");
    station.tracking.last_record_tick_ms = 0xFFFFFFFFu;  // fresh for the cycle's next ticks
}

TEST_F(StationPageQt, LabelsAndStatusPagesReadAsTheDialogShowsThem)
{
    set_station();
    control_dialog_refresh();
    QJsonObject doc = document();
    EXPECT_EQ(doc["seq"].toInt(), 7);

    QJsonArray labels = doc["labels"].toArray();
    EXPECT_EQ(labels.size(), 21);
    for (const QJsonValue &v : labels) {
        QJsonObject l = v.toObject();
        QLabel *label = dialog->findChild<QLabel *>(QString::number(l["id"].toInt()));
        ASSERT_NE(label, nullptr) << l["id"].toInt();
        EXPECT_EQ(l["text"].toString().toStdString(), label->text().toStdString()) << l["id"].toInt();
    }
    QLabel *name = dialog->findChild<QLabel *>(QString::number(CD_SATNAME));
    EXPECT_EQ(doc["satellite"].toObject()["name"].toString(), name->text());
    EXPECT_EQ(name->text(), QString::fromUtf8("D\u00e1l \"SAT\""));

    QJsonArray pages = doc["pages"].toArray();
    ASSERT_EQ(pages.size(), 5);
    QTreeView *list = dialog->findChild<QTreeView *>(QString::number(CD_STATUS_LIST));
    ASSERT_NE(list, nullptr);
    for (int page = 0; page < 5; page++) {
        SCOPED_TRACE(page);
        QRadioButton *radio = dialog->findChild<QRadioButton *>(QString::number(CD_PAGE_FIRST + page));
        ASSERT_NE(radio, nullptr);
        QTest::mouseClick(radio, Qt::LeftButton);
        QJsonObject p = pages[page].toObject();
        EXPECT_EQ(p["name"].toString(), radio->text());
        QJsonArray rows = p["rows"].toArray();
        QAbstractItemModel *model = list->model();
        for (int row = 0; row < model->rowCount(); row++) {
            QString n = model->index(row, 0).data().toString(), value = model->index(row, 1).data().toString();
            if (row < rows.size()) {
                EXPECT_EQ(rows[row].toArray()[0].toString(), n) << row;
                EXPECT_EQ(rows[row].toArray()[1].toString(), value) << row;
            } else {
                EXPECT_EQ(n, QString(" ")) << row;
            }
        }
    }
    // A few texts by value, so that both sides cannot be wrong together.
    EXPECT_EQ(pages[0].toObject()["rows"].toArray()[1].toArray()[1].toString(), QString::fromUtf8("-3.5 \u00b0"));
    EXPECT_EQ(pages[0].toObject()["rows"].toArray()[6].toArray()[1].toString(), QString("45%  r.v."));
    EXPECT_EQ(pages[3].toObject()["rows"].toArray().size(), 6);
    EXPECT_EQ(pages[4].toObject()["rows"].toArray().size(), 49);
}

TEST_F(StationPageQt, NumbersModeAndSecretsOfTheDocument)
{
    set_station();
    station.operation.automatic = 0;
    station.operation.safe_mode = 0;
    log_printf("WEB 10:00:00: \"http://u:***@h/\"\n");
    static char templ[] = "http://meteo:tajne@example.org/up?t=#TEPLOTA#&password=hunter2";
    static web_config_entry entry = {};
    entry.PERIODA_1 = 600;
    entry.PERIODA_2 = 60;
    entry.templ = templ;
    web_config_list = &entry;
    report_schedule_init();
    ASSERT_NE(report_schedule_job(0), nullptr);
    snprintf(report_schedule_job(0)->url, REPORT_URL_SIZE, "http://meteo:tajne@example.org/up?t=-3.5&password=hunter2");
    station.tracking.azimuth_deg = 123.5;
    station.tracking.elevation_deg = NAN;  // JSON has no NaN: the document would not parse
    QJsonObject doc = document();
    web_config_list = nullptr;
    report_schedule_init();
    QJsonObject antenna = doc["antenna"].toObject();
    EXPECT_DOUBLE_EQ(antenna["azimuth"].toDouble(), -1.2);
    EXPECT_DOUBLE_EQ(antenna["elevation"].toDouble(), 45.5);
    EXPECT_TRUE(antenna["wanted_azimuth"].isNull());
    EXPECT_DOUBLE_EQ(antenna["wanted_elevation"].toDouble(), 30.0);
    const QJsonObject satellite = doc["satellite"].toObject();
    EXPECT_DOUBLE_EQ(satellite.value("azimuth").toDouble(), 123.5);
    EXPECT_TRUE(satellite.value("elevation").isNull());
    EXPECT_EQ(doc["mode"].toObject()["text"].toString(), QString::fromUtf8("Manu\u00e1ln\u011b"));
    EXPECT_EQ(doc["link"].toObject()["requests"].toInt(), 77);
    EXPECT_EQ(doc["reception"].toString().size(), 270);
    QJsonArray log = doc["log"].toArray();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.last().toString(), QString("WEB 10:00:00: \"http://u:***@h/\""));
    QString text = QString::fromUtf8(QJsonDocument(doc).toJson());
    EXPECT_FALSE(text.contains("tajne"));
    EXPECT_FALSE(text.contains("hunter2"));
    QJsonObject report = doc["reports"].toArray()[0].toObject();
    EXPECT_EQ(report["period_idle"].toInt(), 600);
    EXPECT_TRUE(report["template"].toString().contains("#TEPLOTA#"));
    EXPECT_TRUE(report["last_url"].toString().contains("***@example.org"));
}

}  // namespace
