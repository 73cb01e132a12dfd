// The control dialog on the offscreen platform: built from its table, running
// the control cycle on its timer against the real codec, with a fake link
// thread and RCU2 in the test that answer every request at once.
#include "console/control_dialog.h"
#include "console/control_dialog_qt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QHelpEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

#include <chrono>

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "base/ui.h"
#include "link/kom8b.h"
#include "link/serial_link.h"
#include "link/rcu2_blocks.h"

namespace {

// Length of a request on the wire. Requests are sent back to back, so request k starts at byte 13
// * k, with its command at offset 2 and its data from offset 3.
enum { FRAME = 13 };

// Collects the bytes the codec sends, in order. Nothing is removed during a test, so offsets into
// it stay valid, but pointers do not once it grows.
std::vector<uint8_t> wire;
void capture_byte(uint8_t b) { wire.push_back(b); }

// The asker that stands in for the Yes/No box.
struct {
    int calls;
    // Clearing the struct in SetUp leaves this at 0, which means No, until a test chooses
    // otherwise.
    int answer;
    QString caption, text;
} asked;

// Returns at once, where a real message box would wait for a click and stop the test.
int fake_ask(QWidget *, const QString &caption, const QString &text)
{
    asked.calls++;
    asked.caption = caption;
    asked.text = text;
    return asked.answer;
}

// Closes the loop around the dialog. Its timer runs the control cycle, the codec writes requests
// into `wire`, pump_until() cuts them into frames, and answer() feeds the replies back to the
// codec. Time passes only while a test pumps, so a test that expects something from the cycle has
// to pump first.
class ControlDialogQt : public ::testing::Test {
protected:
    QDialog *dialog = nullptr;
    // Offset in `wire` up to which requests have been answered; it moves on by whole frames.
    size_t answered = 0;
    char dir[64];

    void SetUp() override
    {
        // mkdtemp() replaces the X characters in place, so the path must be in a writable array.
        snprintf(dir, sizeof dir, "/tmp/test_control_dialog_qt.XXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
        log_set_path((std::string(dir) + "/Zendro.log").c_str());
        // The path names no device, so no real serial port is touched. Traffic passes only through
        // the writer and the feed.
        link_set_device((std::string(dir) + "/no-such-tty").c_str());
        station_reset();
        dialog_values = {};
        kom8b_reset_all();
        ui_reset();
        settings.safe_timeout = 30;
        wire.clear();
        asked = {};
        // The codec's address, its writer and the asker are set before the dialog exists, because
        // its timer can start sending as soon as the event loop runs.
        kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
        kom8b_set_writer(capture_byte);
        control_dialog_set_asker(fake_ask);
        // Created without a parent, so no other widget deletes it and TearDown has to.
        dialog = control_dialog_create(nullptr);
        dialog->show();
    }

    void TearDown() override
    {
        // Goes first: the dialog's timer and widgets must be gone before the asker, the writer and
        // the UI they use are taken away.
        delete dialog;
        control_dialog_set_asker(nullptr);
        kom8b_set_writer(nullptr);
        ui_reset();
        std::string cmd = std::string("rm -rf ") + dir;
        (void)system(cmd.c_str());
    }

    // Each control's object name is its id in decimal. findChild() also checks the type, so asking
    // for the wrong widget class fails just like an unknown id.
    template <class W> W *control(int id)
    {
        W *w = dialog->findChild<W *>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }

    void answer(const uint8_t *frame)
    {
        // Copied out before anything is fed: `frame` points into `wire`, which may move when more
        // bytes are sent. A reset is left without an answer.
        uint8_t command = frame[2];
        if (command == RCU2_CMD_RESET)
            return;
        // The status answer reports back what the station state holds now.
        uint8_t data[RCU2_STATUS_SIZE] = {};
        bool is_long = command == RCU2_CMD_STATUS;
        // The status is built from the same global station the dialog reads, so a value set by a
        // test makes the round trip through the codec and comes back unchanged.
        if (is_long)
            rcu2_encode_status(&station, data);
        // The two kinds of answer differ in more than length. A status goes between square
        // brackets and its sum covers the data alone. The others go between angle brackets with
        // eight zero bytes, and their sum starts with the address and the answer code. Sums are
        // kept to eight bits.
        int n = is_long ? RCU2_STATUS_SIZE : 8;
        uint8_t answer = (uint8_t)(command + 128);
        uint8_t sum = is_long ? 0 : (uint8_t)(KOM8B_CONSOLE_ADDRESS + answer);
        for (uint8_t b : {(uint8_t)(is_long ? '[' : '<'), (uint8_t)KOM8B_CONSOLE_ADDRESS, answer})
            kom8b_feed(b);
        for (int i = 0; i < n; i++) {
            kom8b_feed(data[i]);
            sum = (uint8_t)(sum + data[i]);
        }
        kom8b_feed(sum);
        kom8b_feed(is_long ? ']' : '>');
    }

    // Runs the event loop (and with it the dialog's timer) for `ms`, doing the
    // link thread's work between the ticks.
    void pump(int ms)
    {
        // The condition never holds, so this runs for the full time, and the result is of no
        // interest.
        pump_until([] { return false; }, ms);
    }

    // The same until `done` holds (answers true) or `ms` have passed (false),
    // so that a loaded machine only makes the test slower. The time is the
    // system's monotonic clock, which no test freezes.
    template <class F> bool pump_until(F done, int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The condition is tested before the deadline, so one that came true during the last wait
        // still counts.
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            kom8b_set_now(clock_tick());
            for (int i = 0; i < 16; i++)
                kom8b_feed(0);
            // An incomplete request stays in `wire` for a later turn. The offset moves on before
            // the answer is fed, so no request is answered twice.
            while (wire.size() >= answered + FRAME) {
                answered += FRAME;
                answer(&wire[answered - FRAME]);
            }
            // The dialog's timer fires in here; without this wait no request would be sent.
            QTest::qWait(2);
        }
        return true;
    }

    // The requests on the wire with this command.
    std::vector<const uint8_t *> requests(uint8_t command)
    {
        // The pointers lead into `wire` and are good until more is sent, so callers collect them
        // after their last pump.
        std::vector<const uint8_t *> out;
        for (size_t i = 0; i + FRAME <= wire.size(); i += FRAME)
            if (wire[i + 2] == command)
                out.push_back(&wire[i]);
        return out;
    }
};

// The cast to 16 bits restores the sign. The bytes 0x0E 0x06 give 14 * 256 + 6 = 3590.
int be16(const uint8_t *p) { return (int16_t)((p[0] << 8) | p[1]); }

TEST_F(ControlDialogQt, OpensWithItsCaptionLayoutAndFirstPage)
{
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Velkor - Řízení rotátoru pozemní stanice"));
    // A unit is 1.5 pixels across and 1.625 down, rounded to the nearest pixel: 683 gives 1024.5,
    // so 1025, and 391 gives 635.4, so 635. The frame 110 at 9, 4 lands at 14, 7 in the same way.
    EXPECT_EQ(dialog->size(), QSize(1025, 635));  // 683 x 391 dialog units
    EXPECT_TRUE(control<QRadioButton>(1013)->isChecked());
    EXPECT_EQ(control<QRadioButton>(1013)->text(), QString::fromUtf8("Hlavní"));
    EXPECT_EQ(dialog_values.status_page, 0);
    EXPECT_EQ(control<QLineEdit>(1006)->geometry(), QRect(201, 596, 60, 23));
    EXPECT_EQ(control<QWidget>(110)->geometry(), QRect(14, 7, 563, 575));
    QTreeView *list = control<QTreeView>(1012);
    ASSERT_NE(list->model(), nullptr);
    // The names keep their column; the values have the rest of the list.
    int name_pixels = list->fontMetrics().horizontalAdvance(QString::fromUtf8("Celkem chyb komunikace v RCU2"));
    EXPECT_GT(list->columnWidth(0), name_pixels);
    EXPECT_LE(list->columnWidth(0), 200);
    // Together the columns fill the view exactly, so there is neither a gap nor a need to scroll
    // sideways.
    EXPECT_EQ(list->columnWidth(0) + list->columnWidth(1), list->viewport()->width());
    EXPECT_EQ(list->model()->rowCount(), 16);
    EXPECT_FALSE(list->header()->sectionsClickable());
    EXPECT_EQ(control<QAbstractButton>(1002)->text(), QString::fromUtf8("RESET modulu"));
}

TEST_F(ControlDialogQt, TooLargeAzimuthIsCorrectedAndSent)
{
    pump(100);
    QLineEdit *a = control<QLineEdit>(1006);
    a->setFocus();
    QTest::keyClicks(a, "400");
    QTest::keyClick(a, Qt::Key_Return);
    EXPECT_EQ(a->text(), "359");
    // The corrected text replaces what was typed, and the cursor is put after its last digit.
    EXPECT_EQ(a->cursorPosition(), 3);
    EXPECT_EQ(station.manual.azimuth_deg, 359);
    ASSERT_TRUE(pump_until([this] { return !requests(RCU2_CMD_POSITION).empty(); }, 3000));
    // A little longer, so that a second copy of the request would be caught by the count below.
    pump(100);
    std::vector<const uint8_t *> pos = requests(RCU2_CMD_POSITION);
    ASSERT_EQ(pos.size(), 1u);
    // The azimuth comes first in the data and is sent in tenths, so 359 degrees travels as 3590.
    EXPECT_EQ(be16(pos[0] + 3), 3590);
    // Enter is taken by the box alone: it presses no button of the dialog.
    EXPECT_EQ(station.requests.polarisation, 0);
    EXPECT_EQ(asked.calls, 0);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ControlDialogQt, ManualTakesOverTheWantedPositionWithoutARequest)
{
    station.antenna.wanted_azimuth_tenths = 1234;
    station.antenna.wanted_elevation_tenths = NO_WANTED_POSITION;
    QAbstractButton *manual = control<QAbstractButton>(1005);
    QTest::mouseClick(manual, Qt::LeftButton);
    EXPECT_EQ(station.operation.automatic, 0);
    EXPECT_EQ(control<QLineEdit>(1006)->text(), "123");
    EXPECT_EQ(control<QLineEdit>(1007)->text(), "0");
    // A status request shows that the cycle is running. Without that, the missing position request
    // below would prove nothing.
    EXPECT_TRUE(pump_until([this] { return !requests(RCU2_CMD_STATUS).empty(); }, 3000));
    pump(400);
    EXPECT_TRUE(requests(RCU2_CMD_POSITION).empty());
    // The faces show the mode: the Manual face differs from the grey one now.
    QImage on = manual->grab().toImage();
    QTest::mouseClick(control<QAbstractButton>(1004), Qt::LeftButton);
    EXPECT_EQ(station.operation.automatic, 1);
    QImage off = manual->grab().toImage();
    // Compares the drawn pixels, since the mode is visible only in how the button is painted.
    EXPECT_NE(on, off);
}

TEST_F(ControlDialogQt, ResetNeedsYes)
{
    pump(100);
    asked.answer = 0;
    QTest::mouseClick(control<QAbstractButton>(1002), Qt::LeftButton);
    EXPECT_EQ(asked.calls, 1);
    EXPECT_EQ(asked.caption, QString::fromUtf8("Řízení rotátoru"));
    EXPECT_EQ(asked.text, QString::fromUtf8("Opravdu si přejete vyslat RESET povel ?"));
    // Long enough for the cycle to have sent a request if No had raised one.
    pump(400);
    EXPECT_TRUE(requests(RCU2_CMD_RESET).empty());

    asked.answer = 1;
    QTest::mouseClick(control<QAbstractButton>(1003), Qt::LeftButton);
    EXPECT_EQ(asked.text, QString::fromUtf8("Opravdu si přejete vyslat povel k načtení SETUP dat ?"));
    QTest::mouseClick(control<QAbstractButton>(1002), Qt::LeftButton);
    // Both requests are raised before the cycle runs again, so this also checks that neither is
    // lost to the other. The short pump after it would reveal a repeat.
    EXPECT_TRUE(pump_until(
        [this] { return !requests(RCU2_CMD_RESET).empty() && !requests(RCU2_CMD_SETUP_RELOAD).empty(); }, 3000));
    pump(100);
    EXPECT_EQ(requests(RCU2_CMD_RESET).size(), 1u);
    EXPECT_EQ(requests(RCU2_CMD_SETUP_RELOAD).size(), 1u);
}

TEST_F(ControlDialogQt, PageButtonsSwitchTheStatusPage)
{
    // Starts away from 1013, which is already selected, and comes back to it midway, so each click
    // is a real change of page.
    const int pages[] = {1015, 1017, 1014, 1013, 1016};
    for (int id : pages) {
        QRadioButton *radio = control<QRadioButton>(id);
        QTest::mouseClick(radio, Qt::LeftButton);
        EXPECT_TRUE(radio->isChecked()) << id;
        EXPECT_EQ(dialog_values.status_page, id - 1013) << id;
    }
    // Counts the checked buttons over the whole group, as the loop above looks only at the one
    // just clicked.
    int checked = 0;
    for (int id = 1013; id <= 1017; id++)
        checked += control<QRadioButton>(id)->isChecked();
    EXPECT_EQ(checked, 1);
}

// The tooltip the list shows where the pointer rests on the cell, or an
// empty text when it shows none. A tip already shown hides on a timer, so
// the last one is gone first.
QString tooltip_at(QTreeView *list, int row, int column)
{
    QToolTip::hideText();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (QToolTip::isVisible() && std::chrono::steady_clock::now() < end)
        QTest::qWait(10);
    // A row scrolled out of view has no useful rectangle here, so callers scroll to the row first.
    QRect cell = list->visualRect(list->model()->index(row, column));
    QHelpEvent help(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
    // Delivered directly and handled before the call returns, so the tip can be read at once.
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST_F(ControlDialogQt, StatusListScrollsToItsLastRowAndTellsACutValueWhole)
{
    QTreeView *list = control<QTreeView>(1012);
    // The main page's rows all fit: the list does not scroll past them.
    ASSERT_TRUE(pump_until([list] { return list->viewport()->height() > 16 * list->sizeHintForRow(0); }, 3000));
    list->scrollToBottom();
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);

    QTest::mouseClick(control<QRadioButton>(1017), Qt::LeftButton);
    ASSERT_EQ(list->model()->rowCount(), 49);
    station.history.poll_index = 7;
    station.history.temperature_min_tenths_c[47] = -125;
    station.history.temperature_max_tenths_c[47] = -101;
    station.history.wind_min_tenths_mps[47] = 125;
    station.history.wind_max_tenths_mps[47] = 151;
    list->scrollToBottom();
    QRect last = list->visualRect(list->model()->index(48, 0));
    // The two checks enclose the end of the list: the last row lies fully inside the view, and the
    // space below it is less than one more row.
    EXPECT_LE(last.bottom(), list->viewport()->height()) << "the last row is seen whole";
    EXPECT_GT(last.bottom() + last.height(), list->viewport()->height()) << "no blank row after it";
    EXPECT_EQ(list->model()->index(48, 0).data().toString(), QString("T-48 hod"));

    EXPECT_EQ(tooltip_at(list, 48, 0), QString()) << "a name that fits";
    // The four values are too wide for their column, so the tip gives them whole. The stored
    // tenths appear with one decimal: -125 as -12.5 and 151 as 15.1.
    EXPECT_EQ(tooltip_at(list, 48, 1), QString("Tmin=-12.5, Tmax=-10.1, WINDmin=12.5, WINDmax=15.1"));
    // Row 0 must be in view before its cell can be located.
    list->scrollToTop();
    EXPECT_EQ(tooltip_at(list, 0, 1), QString()) << "a value that fits";
}

TEST_F(ControlDialogQt, StatusValuesReachTheLabelsOnRefresh)
{
    // Nothing has been pumped yet, so no status has arrived and the label says so.
    EXPECT_EQ(control<QLabel>(2043)->text(), QString::fromUtf8("není k dispozici"));
    station.antenna.azimuth_tenths = -5;  // the fake RCU2 reports the station state back
    station.transceiver.vswr_x100 = 150;
    station.transceiver.polarisation_rhcp = 0;
    // Waits for the whole round trip: a status request goes out, the answer is decoded, and a
    // refresh writes the labels.
    EXPECT_TRUE(pump_until([this] { return control<QLabel>(2043)->text() == "1.50"; }, 3000));
    EXPECT_EQ(station.link.status_valid, 1);
    EXPECT_EQ(control<QLabel>(2000)->text(), QString::fromUtf8("-0.5 °"));
    EXPECT_EQ(control<QLabel>(2043)->text(), "1.50");
    EXPECT_EQ(control<QLabel>(2030)->text(), "LHCP");
}

TEST_F(ControlDialogQt, NameLabelIsBoldLiberationSansCentred)
{
    QLabel *name = control<QLabel>(UI_SATNAME);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(23, name->font().pixelSize());
    EXPECT_TRUE(name->font().bold());
    // QFontInfo tells which font is really used, while font() only repeats what was asked for, so
    // a substitute for a missing font fails here.
    EXPECT_EQ(QStringLiteral("Liberation Sans"), QFontInfo(name->font()).family());
    EXPECT_EQ(name->alignment(), Qt::AlignCenter);
}

// A name that does not fit the label is drawn smaller until it fits whole; one
// that fits keeps the label's own size.
TEST_F(ControlDialogQt, NameLabelShrinksALongNameUntilItFits)
{
    QLabel *name = control<QLabel>(UI_SATNAME);
    ASSERT_NE(name, nullptr);
    struct Case {
        const char *name;
        bool shrinks;
    } cases[] = {
        {"METEOR-M2 3 #57166", true},
        {"SHIJIAN-6 05A (SJ-6 05A) #29505", true},
        {"ISS #25544", false},
        {"", false},
    };
    // The short names follow the long ones, which shows that the label returns to its full 23
    // pixels after it has shrunk.
    for (const Case &c : cases) {
        // The name goes into the station as well as to the label, because a refresh writes the
        // label from the station and would otherwise replace it. Calling the hook directly spares
        // a wait for the timer.
        snprintf(station.tracking.satellite_name, SATNAME_SIZE, "%s", c.name);
        ui.set_text(UI_SATNAME, c.name);
        QString text = QString::fromLatin1(c.name);
        EXPECT_EQ(name->text(), text) << c.name;
        // Measured with the font the label has now, after any shrinking.
        EXPECT_LE(QFontMetrics(name->font()).horizontalAdvance(text), name->contentsRect().width()) << c.name;
        EXPECT_EQ(name->font().pixelSize() < 23, c.shrinks) << c.name << " " << name->font().pixelSize();
        EXPECT_TRUE(name->font().bold()) << c.name;
        EXPECT_EQ(QStringLiteral("Liberation Sans"), QFontInfo(name->font()).family()) << c.name;
    }
}

TEST_F(ControlDialogQt, EscapeClosesAndAsksForShutdown)
{
    pump(100);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    // QDialog's own handling of Escape would leave 0 here, so 2 shows that the dialog ends through
    // its own close path.
    EXPECT_EQ(dialog->result(), 2);
    EXPECT_TRUE(ui_destroy_requested());
    // Read after the close and before any further pumping, so a request sent by a timer still
    // running would raise it.
    uint32_t sent = station.link.requests_sent;
    pump(200);
    EXPECT_EQ(station.link.requests_sent, sent) << "the cycle stops with the dialog";
}

}  // namespace
