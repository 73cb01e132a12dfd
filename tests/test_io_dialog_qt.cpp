// The I/O dialog's window on the offscreen platform: built from its table, the
// core's I/O hooks driven by hand against the real codec, the operator's
// clicks, typing and focus changes turned into requests; and in-process with
// the control dialog, the real link thread and the rcu2sim program on a
// pseudo-terminal, where a forced binary output comes back in a status block.
#include "console/io_dialog_qt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "base/ui.h"
#include "console/control_dialog_qt.h"
#include "console/io_charset.h"
#include "console/io_dialog.h"
#include "link/kom8b.h"
#include "link/serial_link.h"
#include "tests/kom8b_frames.h"
#include "tests/qt_wait.h"
#include "tests/rcu2sim_child.h"
#include "tests/scratch_folder.h"

namespace {

const uint32_t T0 = 0x7FFFF000u;

// A response fed through the codec's receive states.
void feed_response(uint8_t command, const uint8_t *data, bool is_long)
{
    for (uint8_t b : kom8b_test_frame(is_long, KOM8B_CONSOLE_ADDRESS, command, data, 0,
                                      is_long ? KOM8B_LEND : KOM8B_SYNC2))
        kom8b_feed(b);
}

template <class T> T *control(int id)
{
    QDialog *d = io_dialog_window();
    return d ? d->findChild<T *>(QString::number(id)) : nullptr;
}

class IoDialogQt : public ::testing::Test {
protected:
    uint32_t now = T0;

    void SetUp() override
    {
        ui_reset();
        kom8b_reset_all();
        kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
        io_dialog_reset();
        clock_set_tick(now);
        io_dialog_open(nullptr);
        ASSERT_NE(io_dialog_window(), nullptr);
    }

    void TearDown() override
    {
        if (QDialog *d = io_dialog_window())
            delete d;
        QApplication::processEvents();
        ui_reset();
        clock_release();
    }

    // The control cycle's part: forward the tick, ask for a request; answers
    // the command built (0: none) with its data.
    int cycle(std::vector<uint8_t> *data = nullptr, uint32_t advance = 0)
    {
        now += advance;
        if (!ui.io_exists())
            return 0;
        ui.io_timer(now);
        if (!ui.io_request(now))
            return 0;
        if (data)
            data->assign(kom8b_frame.data, kom8b_frame.data + 8);
        uint8_t command = kom8b_frame.command;
        kom8b_reset();  // the request is taken off the line; the buffer is free for the answer
        return command;
    }

    void respond(uint8_t command, const uint8_t *data, bool is_long)
    {
        feed_response(command, data, is_long);
        ASSERT_EQ(kom8b_response_ready(), 1);
        ui.io_response();
        kom8b_reset();
    }

    void drain_first_requests()
    {
        ASSERT_EQ(cycle(), 107);
        ASSERT_EQ(cycle(), 106);
        ASSERT_EQ(cycle(), 0);
    }

    void activate()
    {
        QDialog *d = io_dialog_window();
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    }
};

TEST_F(IoDialogQt, BuiltFromTheTableWithItsPicturesAndCaption)
{
    QDialog *d = io_dialog_window();
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Ovládání I/O"));
    EXPECT_EQ(d->size(), QSize(806, 549));
    EXPECT_FALSE(d->isModal());
    EXPECT_TRUE(d->isVisible());
    for (int i = 0; i < io_dialog_item_count; i++) {
        const io_item &it = io_dialog_items[i];
        if (it.id == IO_NO_ID)
            continue;
        QWidget *w = control<QWidget>(it.id);
        ASSERT_NE(w, nullptr) << it.id;
        EXPECT_EQ(w->geometry(), QRect((it.x * 6 + 2) / 4, (it.y * 13 + 4) / 8, (it.w * 6 + 2) / 4,
                                       (it.h * 13 + 4) / 8))
            << it.id;
        if (it.kind == IK_PHYSICAL) {
            EXPECT_TRUE(control<QLineEdit>(it.id)->isReadOnly()) << it.id;
        }
        if (it.kind == IK_KEY) {
            EXPECT_FALSE(QImage(QString(":/%1.png").arg(it.face)).isNull()) << it.face;
        }
        if (it.kind == IK_INDICATOR) {
            QImage shot = w->grab().toImage();
            EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(192, 192, 192)) << it.id;
        }
    }
    EXPECT_EQ(control<QPushButton>(IO_CLOSE)->text(), QString::fromUtf8("Uzavřít"));
    EXPECT_EQ(ui.io_exists(), 1);
}

TEST_F(IoDialogQt, OpeningTwiceKeepsOneDialogAndClosingEndsTheHooks)
{
    QDialog *first = io_dialog_window();
    io_dialog_open(nullptr);
    EXPECT_EQ(io_dialog_window(), first);
    EXPECT_EQ(QApplication::topLevelWidgets().count(first), 1);

    QTest::mouseClick(control<QPushButton>(IO_CLOSE), Qt::LeftButton);
    EXPECT_EQ(io_dialog_window(), nullptr);
    EXPECT_EQ(ui.io_exists(), 0);
    EXPECT_EQ(ui.io_request(now), 0);
    QApplication::processEvents();  // the deferred delete

    io_dialog_open(nullptr);
    ASSERT_NE(io_dialog_window(), nullptr);
    EXPECT_EQ(ui.io_exists(), 1);
    QTest::keyClick(io_dialog_window(), Qt::Key_Escape);
    EXPECT_EQ(ui.io_exists(), 0);
    QApplication::processEvents();

    // A closing owner takes the dialog with it, and the hooks with it.
    auto *owner = new QWidget;
    io_dialog_open(owner);
    ASSERT_NE(io_dialog_window(), nullptr);
    EXPECT_EQ(io_dialog_window()->parentWidget(), owner);
    delete owner;
    EXPECT_EQ(io_dialog_window(), nullptr);
    EXPECT_EQ(ui.io_exists(), 0);
}

TEST_F(IoDialogQt, StatusBlockAndForceAnswerShowInTheControls)
{
    drain_first_requests();
    uint8_t block[128] = {};
    block[0] = 0x12;  // AI-1 physical 0x1234
    block[1] = 0x34;
    block[49] = 99;   // AI-1 in use 99
    block[72] = 1;    // AI-1 forced
    block[90] = 0x01; // BO-1 out
    respond(234, block, true);
    EXPECT_EQ(control<QLineEdit>(1019)->text(), "4660");
    EXPECT_EQ(control<QLineEdit>(1035)->text(), "99");
    EXPECT_EQ(control<QLineEdit>(1020)->text(), "0");
    auto *flag = control<QAbstractButton>(1027);
    EXPECT_TRUE(flag->isChecked());
    EXPECT_EQ(flag->grab().toImage().pixelColor(flag->width() / 2, flag->height() / 2), QColor(255, 255, 0));
    EXPECT_TRUE(control<QAbstractButton>(1075)->isChecked());
    EXPECT_FALSE(control<QAbstractButton>(1076)->isChecked());

    // A click changes nothing shown; the answer does.
    QTest::mouseClick(control<QAbstractButton>(1076), Qt::LeftButton);
    EXPECT_FALSE(control<QAbstractButton>(1076)->isChecked());
    std::vector<uint8_t> data;
    EXPECT_EQ(cycle(&data), 111);
    EXPECT_EQ(data, std::vector<uint8_t>({4, 1, 6, 0, 1, 0, 0, 0}));
    uint8_t answer[8] = {4, 1, 0, 0, 0, 0, 0, 1};
    respond(239, answer, false);
    EXPECT_TRUE(control<QAbstractButton>(1076)->isChecked());
}

TEST_F(IoDialogQt, KeypadClicksGoOutAsOneRequest)
{
    drain_first_requests();
    for (int id : {1050, 1064, 1066, 1112, 1113, 1114, 1115, 1060, 1062})  // nine: the last is lost
        QTest::mouseClick(control<QAbstractButton>(id), Qt::LeftButton);
    std::vector<uint8_t> data;
    EXPECT_EQ(cycle(&data), 115);
    EXPECT_EQ(data, std::vector<uint8_t>({1, 4, 8, 9, 12, 13, 14, 2}));
    EXPECT_EQ(cycle(), 107);
}

TEST_F(IoDialogQt, TypedNumberAndEnterForceTheAnalogInput)
{
    activate();
    drain_first_requests();
    QLineEdit *edit = control<QLineEdit>(1037);  // AI-3
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClicks(edit, "2x50");  // digits only
    EXPECT_EQ(edit->text(), "250");
    uint8_t block[128] = {};
    block[49 + 4] = 7;  // AI-3 in use 7: not shown while the operator types
    block[5] = 8;       // AI-3 physical 8: shown
    respond(234, block, true);
    EXPECT_EQ(edit->text(), "250");
    EXPECT_EQ(control<QLineEdit>(1021)->text(), "8");
    EXPECT_EQ(cycle(), 0) << "nothing is sent while the operator types";
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->hasFocus()) << "Enter moves the focus to the dialog";
    EXPECT_TRUE(io_dialog_window()->isVisible()) << "Enter does not close the dialog";
    std::vector<uint8_t> data;
    EXPECT_EQ(cycle(&data), 111);
    EXPECT_EQ(data, std::vector<uint8_t>({0x01, 0x02, 0x06, 0x00, 0xFA, 0, 0, 0}));
}

// A click on a check box or a key takes the focus from the input edit, so the
// edit is left: its row goes out with the value it had, and the typed text no
// longer counts as being typed.
TEST_F(IoDialogQt, ClickingACheckBoxOrKeyLeavesTheInputEdit)
{
    const int clicked[] = {1028, 1075, 1050};  // AI-2 flag, BO-1 "Out", key A
    for (int id : clicked) {
        io_dialog_init(now);
        activate();
        drain_first_requests();
        QLineEdit *edit = control<QLineEdit>(1035);  // AI-1
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus()) << id;
        QTest::keyClicks(edit, "42");
        QAbstractButton *box = control<QAbstractButton>(id);
        ASSERT_NE(box, nullptr) << id;
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_FALSE(edit->hasFocus()) << id;
        std::vector<uint8_t> data;
        int first = cycle(&data);
        if (id == 1050) {
            EXPECT_EQ(first, 115) << "keys go before forced changes";
            first = cycle(&data);
        }
        EXPECT_EQ(first, 111) << id;
        EXPECT_EQ(data, std::vector<uint8_t>({0x01, 0x00, 0x06, 0, 0, 0, 0, 0})) << id;
    }
}

// The pixel of the display picture's surface at character position 0, 0.
TEST_F(IoDialogQt, DisplayAnswerIsPaintedIntoThePicture)
{
    drain_first_requests();
    uint8_t text[128];
    memset(text, ' ', sizeof text);
    text[0] = 'A';
    text[1] = 'B';
    respond(235, text, true);
    QWidget *picture = control<QWidget>(IO_PICTURE);
    ASSERT_NE(picture, nullptr);
    QImage shot = picture->grab().toImage();
    // The frame is inside the control; find the top-left of the surface by
    // its background colour, then compare the first two cells.
    int fx = 0, fy = 0;
    while (fx < 8 && shot.pixelColor(fx, 10) != QColor(58, 65, 100))
        fx++;
    while (fy < 8 && shot.pixelColor(10, fy) != QColor(58, 65, 100))
        fy++;
    ASSERT_LT(fx, 8);
    ASSERT_LT(fy, 8);
    const uint8_t *cs = io_charset();
    int mismatches = 0;
    for (int code : {0x41, 0x42})
        for (int y = 0; y < IO_GLYPH_COPY_HEIGHT; y++)
            for (int x = 0; x < IO_GLYPH_COPY_WIDTH; x++) {
                const uint8_t *p = cs + (((code / 16) * 50 + y) * IO_CHARSET_WIDTH + (code % 16) * 30 + x) * 3;
                int column = code - 0x41;
                QColor got = shot.pixelColor(fx + 4 + 33 * column + x, fy + 4 + y);
                mismatches += got != QColor(p[0], p[1], p[2]);
            }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(IoDialogQt, OpeningAgainShowsEmptyEditsAndOffIndicators)
{
    drain_first_requests();
    uint8_t block[128];
    memset(block, 0xFF, sizeof block);
    respond(234, block, true);
    EXPECT_EQ(control<QLineEdit>(1048)->text(), "65535");
    QTest::mouseClick(control<QPushButton>(IO_CLOSE), Qt::LeftButton);
    QApplication::processEvents();
    io_dialog_open(nullptr);
    EXPECT_EQ(control<QLineEdit>(1048)->text(), "");
    EXPECT_EQ(control<QLineEdit>(1019)->text(), "");
    EXPECT_FALSE(control<QAbstractButton>(1111)->isChecked());
    EXPECT_EQ(cycle(), 107);
}

// ---- In-process with the control dialog and rcu2sim over a pseudo-terminal.

// What the I/O dialog showed for BO-1 after each status block.
struct {
    void (*real)(void);
    std::vector<std::pair<int, int>> seen;  // command, BO-1 "Out" and "Flg" as bits
} watch;

void watch_response(void)
{
    uint8_t command = kom8b_frame.command;
    watch.real();
    auto *out = control<QAbstractButton>(1075);
    auto *flg = control<QAbstractButton>(1051);
    if (out && flg)
        watch.seen.push_back({command, (out->isChecked() ? 1 : 0) | (flg->isChecked() ? 2 : 0)});
}

class IoDialogWithRcu2 : public ::testing::Test {
protected:
    char dir[64];
    rcu2sim_child sim;
    QDialog *control_dialog = nullptr;

    void SetUp() override
    {
        snprintf(dir, sizeof dir, "/tmp/test_io_dialog_qt.XXXXXX");
        ASSERT_FALSE(scratch_open(dir).empty());
        station_reset();
        kom8b_reset_all();
        ui_reset();
        io_dialog_reset();
        watch.seen.clear();
        settings.safe_timeout = 30;
        ASSERT_EQ(access(rcu2sim_program, X_OK), 0) << "build rcu2sim first: " << rcu2sim_program;
        ASSERT_TRUE(rcu2sim_start(&sim));
        kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
        link_set_device(sim.line.c_str());
        ASSERT_EQ(link_start(), 1);
        control_dialog = control_dialog_create(nullptr);
        control_dialog->show();
    }

    void TearDown() override
    {
        if (control_dialog) {
            QTest::keyClick(control_dialog, Qt::Key_Escape);
            delete control_dialog;
        }
        QApplication::processEvents();
        link_stop();
        ui_reset();
        rcu2sim_stop(&sim);
        scratch_close(dir);
    }

    // Waits for a status block, received after the call, that shows `bits` for BO-1.
    bool status_block_shows(int bits, int ms)
    {
        size_t from = watch.seen.size();
        return qt_wait_for(
            [&] {
                for (size_t i = from; i < watch.seen.size(); i++)
                    if (watch.seen[i].first == 234 && watch.seen[i].second == bits)
                        return true;
                return false;
            },
            ms);
    }
};

TEST_F(IoDialogWithRcu2, ForcedBinaryOutputComesBackInTheStatusBlock)
{
    auto *io_button = control_dialog->findChild<QPushButton *>("1028");
    ASSERT_NE(io_button, nullptr);
    QTest::mouseClick(io_button, Qt::LeftButton);
    QDialog *io = io_dialog_window();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->parentWidget(), control_dialog);
    QTest::mouseClick(io_button, Qt::LeftButton);
    EXPECT_EQ(io_dialog_window(), io) << "a second press only raises the dialog";
    watch.real = ui.io_response;
    ui_hooks hooks = {};
    hooks.io_response = watch_response;
    ui_install(&hooks);

    // The simulator's display arrives and is drawn.
    ASSERT_TRUE(qt_wait_for([] { return io_dialog_display_text()[0] != 0; }, 5000))
        << "no display answer; requests " << station.link.requests_sent << ", responses " << station.link.responses_received;
    ASSERT_TRUE(status_block_shows(0, 5000)) << "no status block with BO-1 free and off";

    // Forcing on (with the output off), then the output on: the RCU2 reports
    // both in its next status blocks.
    QTest::mouseClick(control<QAbstractButton>(1051), Qt::LeftButton);
    EXPECT_TRUE(status_block_shows(2, 3000)) << "BO-1 forced";
    QTest::mouseClick(control<QAbstractButton>(1075), Qt::LeftButton);
    EXPECT_TRUE(status_block_shows(3, 3000)) << "BO-1 forced on";
    EXPECT_EQ(station.link.timeouts, 0u);

    QTest::mouseClick(control<QPushButton>(IO_CLOSE), Qt::LeftButton);
    EXPECT_EQ(ui.io_exists(), 0);
    // Without the dialog the cycle goes on with its own requests.
    uint32_t rx = station.link.responses_received;
    EXPECT_TRUE(qt_wait_for([rx] { return station.link.responses_received > rx + 3; }, 3000));
}

}  // namespace
