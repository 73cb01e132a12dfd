// The I/O dialog's rules against the real codec: requests read back from
// kom8b_frame, responses fed byte by byte through the receive states, and the
// operator's events as the window would pass them on.
#include "console/io_dialog.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "console/io_charset.h"
#include "link/kom8b.h"
#include "tests/kom8b_frames.h"

namespace {

// Starts below the wrap of the 32-bit tick count, so the tests cross it.
const uint32_t T0 = 0xFFFFFF00u;

// The eight data bytes are filled in when a request was built; with command 0 the vector stays
// empty, so tests compare data only after seeing a command.
struct request {
    int command;  // 0: no request
    std::vector<uint8_t> data;
};

// Pads a short list with zeros to the eight data bytes of a short frame, so a test writes just the
// bytes it cares about: {1, 4, 8} becomes 1, 4, 8, 0, 0, 0, 0, 0.
std::vector<uint8_t> bytes8(std::initializer_list<int> b)
{
    std::vector<uint8_t> v(b.begin(), b.end());
    v.resize(8, 0);
    return v;
}

// Every control that shows a value, as the table lists them.
std::vector<int> value_controls()
{
    std::vector<int> ids;
    for (int i = 0; i < io_dialog_item_count; i++) {
        int k = io_dialog_items[i].kind;
        // Keys, buttons and the picture hold no value and have no change mark to take, so they
        // stay out of the list.
        if (k == IK_PHYSICAL || k == IK_INPUT || k == IK_INDICATOR)
            ids.push_back(io_dialog_items[i].id);
    }
    return ids;
}

class IoDialog : public ::testing::Test {
protected:
    // The clock starts 256 ms below the wrap and moves when a test advances it, so any interval
    // must be computed by unsigned subtraction to pass.
    uint32_t now = T0;

    void SetUp() override
    {
        // The codec is cleared and given the console's address first, because the answers fed
        // later are addressed to it.
        kom8b_reset_all();
        kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
        kom8b_frame.address = 0;  // as at start-up, before any request of the cycle
        io_dialog_reset();
        io_dialog_init(now);
    }

    // One tick of the control cycle as the dialog sees it: the timer, then the
    // question for a request.
    request tick(uint32_t advance = 10)
    {
        // The timer runs before the request question, in the same order and with the same time for
        // both. A step of 0 therefore asks again without making a periodic request due.
        now += advance;
        io_dialog_timer(now);
        request r = {0, {}};
        if (io_dialog_request(now)) {
            EXPECT_EQ(kom8b_frame.address, KOM8B_RCU2_ADDRESS);
            r.command = kom8b_frame.command;
            r.data.assign(kom8b_frame.data, kom8b_frame.data + 8);
            kom8b_reset();  // the request is taken off the line; the buffer is free for the answer
        }
        return r;
    }

    // Takes the display and status requests that an opening makes due.
    void drain_first_requests()
    {
        // Later ticks of 0 ms then show just what the operator's events caused. A failed ASSERT
        // here leaves this helper but not the calling test, which goes on to its own checks.
        ASSERT_EQ(tick(0).command, 107);
        ASSERT_EQ(tick(0).command, 106);
        ASSERT_EQ(tick(0).command, 0);
    }

    // A response from the RCU2 fed through the codec, then handed to the dialog.
    int answer(uint8_t command, const uint8_t *data, bool is_long)
    {
        // A long frame needs 128 bytes behind data, a short one 8. The last argument is the
        // closing byte and has to match the length. The codec is reset after the dialog has read
        // the frame, since an earlier reset would take the answer away. The result is the dialog's
        // repaint flag: 1 when the display picture changed.
        for (uint8_t b : kom8b_test_frame(is_long, KOM8B_CONSOLE_ADDRESS, command, data, 0,
                                          is_long ? KOM8B_LEND : KOM8B_SYNC2))
            kom8b_feed(b);
        EXPECT_EQ(kom8b_response_ready(), 1);
        int repaint = io_dialog_response();
        kom8b_reset();
        return repaint;
    }

    // Command 234 as the tests lay it out: AI physical values from byte 0 and AI values in use
    // from byte 48, two bytes per row, high byte first. Bit maps follow with row 1 in bit 0 of the
    // first byte: AI forced at 72, BI physical at 80, BI in use at 84, BI forced at 86, BO out at
    // 90, BO algorithm at 94, BO forced at 96.
    void status_block(const uint8_t block[128]) { answer(234, block, true); }

    // Command 239 reports one row: group (1 AI, 3 BI, 4 BO), row counted from 0, a byte the tests
    // leave 0, the physical value, the forced flag, and the value in use. Both values have the
    // high byte first, so 0x03, 0xE8 is 1000. For a BO row the physical place carries the
    // algorithm's output.
    void force_answer(std::initializer_list<int> data)
    {
        std::vector<uint8_t> d = bytes8(data);
        answer(239, d.data(), false);
    }

    uint16_t shown(int id)
    {
        // Both start with values no test expects: if the call filled in nothing, the result would
        // be 0xDEAD. A known value of 65535 gives the same 0xFFFF as an empty edit, so that number
        // alone does not tell the two apart.
        int known = -1;
        uint16_t value = 0xDEAD;
        EXPECT_EQ(io_dialog_shown(id, &known, &value), 1) << id;
        return known ? value : 0xFFFF;  // 0xFFFF: an empty edit
    }

    // Taking a change also clears its mark. A later take that returns 1 therefore proves that
    // something changed after this call.
    void take_all_changes()
    {
        for (int id : value_controls())
            io_dialog_take_change(id);
    }
};

// The two limits differ at the edge: the display needs more than 250 ms, while the status block is
// due at exactly 500. The tick count wraps 256 ms after the start, between the steps at 251 and
// 500, so both periods are measured across it.
TEST_F(IoDialog, DisplayFirstThenStatusThenEachOnItsOwnPeriod)
{
    struct step {
        uint32_t advance;  // ms since the step before
        int command;       // the request built, 0 for none
    } steps[] = {
        {0, 107},    // just opened: display first
        {0, 106},    // then the status block
        {0, 0},      // nothing else is due
        {250, 0},    // the display waits for more than 250 ms
        {1, 107},    // 251
        {249, 106},  // 500 since the last status request is enough
        {1, 0},      // display 250 ms ago, status 1 ms ago
        {1, 107},    // 502
        {498, 107},  // both due at 1000: the display goes first
        {0, 106},
        {0, 0},
    };
    int i = 0;
    for (const step &s : steps) {
        request r = tick(s.advance);
        EXPECT_EQ(r.command, s.command) << "step " << i;
        // The display and status requests carry eight zero bytes. Without a request the vector is
        // empty and would not equal them.
        if (r.command) {
            EXPECT_EQ(r.data, bytes8({})) << "step " << i;
        }
        i++;
    }
}

// Order of precedence: queued keys, then forced changes, then the periodic requests. All waiting
// keys travel in one 115 request in the order pressed, which empties the queue. Sending them also
// makes the display due at once, so the operator soon sees the effect.
TEST_F(IoDialog, KeyPressesGoFirstAndBringTheDisplayAtOnce)
{
    drain_first_requests();
    for (int id : {1050, 1064, 1066})  // A, arrow down, Enter
        EXPECT_EQ(io_dialog_event(id, IE_CLICKED, nullptr), IA_NONE);
    // A forced change waits too: the keys still go first.
    io_dialog_event(1075, IE_CLICKED, nullptr);
    request r = tick(0);
    EXPECT_EQ(r.command, 115);
    EXPECT_EQ(r.data, bytes8({0x01, 0x04, 0x08}));
    uint8_t queued[IO_KEY_QUEUE];
    EXPECT_EQ(io_dialog_queued_keys(queued), 0);
    EXPECT_EQ(tick(0).command, 111);
    EXPECT_EQ(tick(0).command, 107);  // only 0 ms after the last display request
    EXPECT_EQ(tick(0).command, 0);
}

// The two arrays run in parallel: ids[k] must queue codes[k]. The codes follow neither the control
// ids nor an unbroken count, as 1064 gives 4, 1063 gives 5, and after 9 comes 12.
TEST_F(IoDialog, EveryKeyQueuesItsCodeAndANinthPressIsLost)
{
    drain_first_requests();
    const int ids[IO_KEYS] = {1050, 1060, 1062, 1064, 1063, 1061, 1065, 1066, 1112, 1113, 1114, 1115};
    const int codes[IO_KEYS] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14};
    for (int k = 0; k < IO_KEYS; k++) {
        io_dialog_event(ids[k], IE_CLICKED, nullptr);
        request r = tick(0);
        EXPECT_EQ(r.command, 115) << ids[k];
        EXPECT_EQ(r.data, bytes8({codes[k]})) << ids[k];
        ASSERT_EQ(tick(0).command, 107);
    }
    // No tick runs in between, so the queue fills up. The first eight presses are ids[0] to ids[7]
    // with codes 1 to 8. A full queue drops the newcomer and does not overwrite the oldest.
    for (int k = 0; k < 100; k++)  // the first eight stay, the rest are lost
        io_dialog_event(ids[k % IO_KEYS], IE_CLICKED, nullptr);
    request r = tick(0);
    EXPECT_EQ(r.command, 115);
    EXPECT_EQ(r.data, bytes8({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(tick(0).command, 107);
}

// Request 111 holds the group, the row from 0, the mode, and the value with its high byte first.
// The mode comes from the row's flag: 5 when it is set, 6 when it is clear. A click on a flag box
// of a fresh row gives 5 with value 0, a click on a value box gives 6 with value 1.
TEST_F(IoDialog, ForceRequestsCarryGroupRowModeAndValue)
{
    struct change {
        const char *what;
        int id;                 // the control clicked
        std::vector<uint8_t> data;
    } cases[] = {
        {"AI-1 flag on", 1027, bytes8({1, 0, 5, 0, 0})},
        {"AI-10 flag on", 1047, bytes8({1, 9, 5, 0, 0})},
        {"BO-1 output on, flag off", 1075, bytes8({4, 0, 6, 0, 1})},
        {"BO-9 flag on", 1059, bytes8({4, 8, 5, 0, 0})},
        {"BO-3 output on", 1080, bytes8({4, 2, 6, 0, 1})},
        {"BI-1 input on", 1099, bytes8({3, 0, 6, 0, 1})},
        {"BI-9 flag on", 1109, bytes8({3, 8, 5, 0, 0})},
        {"BI-6 flag on", 1085, bytes8({3, 5, 5, 0, 0})},
    };
    for (const change &c : cases) {
        // Starting afresh sets the rows back to zero, so a click turns its box on whatever the
        // case before did. It also makes the first two requests due again, which have to be
        // drained before the 111 can be checked.
        io_dialog_reset();
        io_dialog_init(now);
        drain_first_requests();
        io_dialog_event(c.id, IE_CLICKED, nullptr);
        request r = tick(0);
        EXPECT_EQ(r.command, 111) << c.what;
        EXPECT_EQ(r.data, c.data) << c.what;
        EXPECT_EQ(tick(0).command, 0) << c.what << ": a sent change is not repeated";
    }
}

// The clicks come in the reverse of the expected order, so the result shows that rows are scanned
// by group and index and not by time of click. One tick sends one row, and the loop ends at the
// first tick without a 111.
TEST_F(IoDialog, PendingRowsGoAnalogThenOutputsThenInputsInRowOrder)
{
    drain_first_requests();
    for (int id : {1111, 1099, 1108, 1075, 1047, 1027})  // BI-9, BI-1, BO-9, BO-1, AI-10, AI-1
        io_dialog_event(id, IE_CLICKED, nullptr);
    std::vector<std::pair<int, int>> sent;
    for (request r = tick(0); r.command == 111; r = tick(0))
        sent.push_back({r.data[0], r.data[1]});
    std::vector<std::pair<int, int>> expected = {{1, 0}, {1, 9}, {4, 0}, {4, 8}, {3, 0}, {3, 8}};
    EXPECT_EQ(sent, expected);
}

// An edit passes through three events. The focus marks the row as being edited, Enter stores the
// number and asks the window to move the focus away, and losing the focus makes the row pending.
// The next free tick sends it: 250 is 0x00, 0xFA, with mode 6 because the flag is clear.
TEST_F(IoDialog, TypedValueIsSentWhenEnterMovesTheFocusAway)
{
    drain_first_requests();
    EXPECT_EQ(io_dialog_event(1037, IE_SETFOCUS, nullptr), IA_NONE);
    EXPECT_EQ(tick(0).command, 0) << "the focus alone sends nothing";
    EXPECT_EQ(io_dialog_event(1037, IE_ENTER, "250"), IA_FOCUS_DIALOG);
    EXPECT_EQ(tick(0).command, 0) << "the row is sent once the edit has lost the focus";
    io_dialog_event(1037, IE_KILLFOCUS, nullptr);
    request r = tick(0);
    EXPECT_EQ(r.command, 111);
    EXPECT_EQ(r.data, bytes8({0x01, 0x02, 0x06, 0x00, 0xFA}));
    EXPECT_EQ(io_dialog_ai(2)->editing, 0);
    EXPECT_EQ(io_dialog_ai(2)->pending, 0);
}

// Empty text and text with any character that is no digit count as 0, while a number above 65535
// leaves the row's value as it was. The earlier 100 makes the two outcomes distinguishable: "12a"
// sends 0, "65536" sends 100.
TEST_F(IoDialog, EnterReadsAnEmptyBoxAsZeroAndRefusesMoreThanSixteenBits)
{
    struct typed {
        const char *text;
        uint16_t sent;  // the row's value had been 100
    } cases[] = {
        {"65535", 65535}, {"0", 0}, {"00042", 42}, {"65536", 100}, {"70000", 100},
        {"99999999999999999999", 100}, {"", 0}, {"12a", 0}, {"-5", 0},
    };
    for (const typed &c : cases) {
        io_dialog_reset();
        io_dialog_init(now);
        drain_first_requests();
        uint8_t block[128] = {};
        block[48] = 0;
        block[49] = 100;  // AI-1 in use: 100
        status_block(block);
        io_dialog_event(1035, IE_SETFOCUS, nullptr);
        EXPECT_EQ(io_dialog_event(1035, IE_ENTER, c.text), IA_FOCUS_DIALOG) << c.text;
        io_dialog_event(1035, IE_KILLFOCUS, nullptr);
        request r = tick(0);
        EXPECT_EQ(r.command, 111) << c.text;
        EXPECT_EQ(r.data, bytes8({1, 0, 6, c.sent >> 8, c.sent & 0xFF})) << c.text;
    }
    io_dialog_event(1035, IE_ENTER, nullptr);  // no text at all: no crash
}

// Losing the focus sends the row even when nothing was typed. Bit 4 of byte 72 is AI-5, so its
// flag is set and the mode is 5; the value 300 goes out as 0x01, 0x2C.
TEST_F(IoDialog, LeavingWithoutEnterSendsThePreviousValueAndFlag)
{
    drain_first_requests();
    uint8_t block[128] = {};
    block[48 + 2 * 4] = 0x01;
    block[49 + 2 * 4] = 0x2C;  // AI-5 in use: 300
    block[72] = 0x10;          // AI-5 forced
    status_block(block);
    io_dialog_event(1039, IE_SETFOCUS, nullptr);
    io_dialog_event(1039, IE_KILLFOCUS, nullptr);
    request r = tick(0);
    EXPECT_EQ(r.data, bytes8({1, 4, 5, 0x01, 0x2C}));
}

// A click changes the row's wish and not the control. The box turns on when the RCU2's answer
// confirms it, so the dialog never shows a force that was merely asked for.
TEST_F(IoDialog, FlagClickSendsButShowsOnlyWhatTheRcu2Reports)
{
    drain_first_requests();
    uint8_t block[128] = {};
    block[49] = 100;  // AI-1 in use: 100, flag off
    status_block(block);
    // The status block has just marked controls as changed. Without clearing those marks the check
    // after the click could not tell whose change it sees.
    take_all_changes();
    io_dialog_event(1027, IE_CLICKED, nullptr);
    request r = tick(0);
    EXPECT_EQ(r.command, 111);
    EXPECT_EQ(r.data, bytes8({0x01, 0x00, 0x05, 0x00, 0x64}));
    EXPECT_EQ(shown(1027), 0);
    EXPECT_EQ(io_dialog_face(1027), IO_FACE_OFF);
    EXPECT_EQ(io_dialog_take_change(1027), 0) << "the operator's click alone redraws nothing";
    force_answer({1, 0, 0, 0x03, 0xE8, 1, 0x00, 0x64});  // physical 1000, forced, in use 100
    EXPECT_EQ(shown(1027), 1);
    EXPECT_EQ(io_dialog_face(1027), IO_FACE_ON);
    EXPECT_EQ(shown(1019), 1000);
    EXPECT_EQ(shown(1035), 100);
    EXPECT_EQ(io_dialog_take_change(1027), 1);
    EXPECT_EQ(io_dialog_take_change(1027), 0);
}

TEST_F(IoDialog, StatusBlockFillsEveryColumn)
{
    drain_first_requests();
    uint8_t block[128] = {};
    // Each row gets a number of its own with unlike bytes, so swapped bytes or a shifted row would
    // show: AI-10 has physical 9 * 256 + 7 = 2311 and 0xFF09 in use.
    for (int n = 0; n < IO_AI_ROWS; n++) {
        block[2 * n] = (uint8_t)n;           // physical n * 256 + 7
        block[2 * n + 1] = 7;
        block[48 + 2 * n] = 0xFF;            // in use 0xFF00 + n
        block[49 + 2 * n] = (uint8_t)n;
    }
    block[72] = 0x01;  // AI-1 and AI-10 forced (bit 9 in the second byte)
    block[73] = 0x02;
    block[80] = 0x02;  // BI physical: BI-2, BI-9
    block[81] = 0x01;
    block[84] = 0x04;  // BI in use: BI-3
    block[86] = 0x00;  // BI forced: BI-9
    block[87] = 0x01;
    block[90] = 0x80;  // BO out: BO-8
    block[94] = 0x01;  // BO algorithm: BO-1
    block[96] = 0x00;  // BO forced: BO-9
    block[97] = 0x01;
    status_block(block);
    struct expect {
        int id;
        uint16_t value;
    } cases[] = {
        {1019, 7}, {1020, 256 + 7}, {1043, 8 * 256 + 7}, {1046, 9 * 256 + 7},  // AI physical
        {1035, 0xFF00}, {1037, 0xFF02}, {1048, 0xFF09},                        // AI in use
        {1027, 1}, {1028, 0}, {1047, 1},                                       // AI flags
        {1091, 0}, {1092, 1}, {1110, 1}, {1104, 1}, {1099, 0},                 // BI Fyz, Vstup
        {1083, 0}, {1109, 1},                                                  // BI Flg
        {1079, 1}, {1075, 0}, {1067, 1}, {1068, 0}, {1059, 1}, {1051, 0},      // BO Out, Alg, Flg
    };
    for (const expect &c : cases)
        EXPECT_EQ(shown(c.id), c.value) << c.id;
    // The rows behind the controls take over the reported state too. A later send starts from it,
    // for example when the operator leaves an edit without typing.
    EXPECT_EQ(io_dialog_ai(9)->value, 0xFF09);
    EXPECT_EQ(io_dialog_ai(9)->flag, 1);
    EXPECT_EQ(io_dialog_bi(2)->value, 1);
    EXPECT_EQ(io_dialog_bo(8)->flag, 1);
}

// A status block may still carry the state from before the click. If it were applied to a pending
// row, the wish would be lost before it was sent. The whole row is left out, the algorithm column
// included, until its request has been built.
TEST_F(IoDialog, RowWithAPendingChangeIsLeftOutOfTheStatusBlock)
{
    drain_first_requests();
    uint8_t block[128] = {};
    block[90] = 0x03;  // BO-1 and BO-2 on
    block[94] = 0x03;
    io_dialog_event(1075, IE_CLICKED, nullptr);  // BO-1 out: pending
    status_block(block);
    EXPECT_EQ(shown(1075), 0);
    EXPECT_EQ(shown(1067), 0);
    EXPECT_EQ(shown(1076), 1) << "the other rows are updated";
    EXPECT_EQ(io_dialog_bo(0)->value, 1) << "the operator's wish stays until it is sent";
    request r = tick(0);
    EXPECT_EQ(r.data, bytes8({4, 0, 6, 0, 1}));
    status_block(block);
    EXPECT_EQ(shown(1075), 1);
}

// While the edit has the focus, status blocks and force answers update the row's physical value
// and flag but neither the edit nor the row's value. That is why the request after the focus is
// lost has mode 5, from the reported flag, with the untouched value 0.
TEST_F(IoDialog, InputEditWithTheFocusIsNotOverwritten)
{
    drain_first_requests();
    uint8_t block[128] = {};
    block[1] = 11;   // AI-1 physical 11
    block[49] = 22;  // in use 22
    block[72] = 1;   // forced
    io_dialog_event(1035, IE_SETFOCUS, nullptr);
    take_all_changes();
    status_block(block);
    EXPECT_EQ(shown(1019), 11);
    EXPECT_EQ(shown(1027), 1) << "the flag follows the RCU2";
    EXPECT_EQ(shown(1035), 0xFFFF) << "the edit stays as the operator has it";
    EXPECT_EQ(io_dialog_take_change(1035), 0);
    EXPECT_EQ(io_dialog_ai(0)->value, 0);
    force_answer({1, 0, 0, 0, 12, 1, 0, 23});
    EXPECT_EQ(shown(1019), 12);
    EXPECT_EQ(shown(1035), 0xFFFF);
    io_dialog_event(1035, IE_KILLFOCUS, nullptr);
    request r = tick(0);
    EXPECT_EQ(r.data, bytes8({1, 0, 5, 0, 0}));
    status_block(block);
    EXPECT_EQ(shown(1035), 22) << "after the send the row follows the RCU2 again";
}

// An indicator shows any value other than 0 as 1, though the row keeps the number received. The
// ignored answers sit just past the last row of a group (10 for AI, 9 for BI and BO) or name a
// group other than 1, 3 and 4.
TEST_F(IoDialog, ForceAnswerUpdatesItsRowAndIgnoresWhatItDoesNotKnow)
{
    drain_first_requests();
    force_answer({3, 0, 0, 0, 1, 1, 0, 2});  // BI-1: physical 1, forced, in use 2
    EXPECT_EQ(shown(1091), 1);
    EXPECT_EQ(shown(1099), 1);
    EXPECT_EQ(shown(1083), 1);
    EXPECT_EQ(io_dialog_bi(0)->value, 2) << "kept as received";
    force_answer({4, 8, 0, 0, 0, 0, 0, 1});  // BO-9: algorithm 0, not forced, out 1
    EXPECT_EQ(shown(1107), 0);
    EXPECT_EQ(shown(1108), 1);
    EXPECT_EQ(shown(1059), 0);
    force_answer({1, 9, 0, 0xFF, 0xFF, 0, 0xAB, 0xCD});  // AI-10
    EXPECT_EQ(shown(1046), 0xFFFF);
    EXPECT_EQ(shown(1048), 0xABCD);

    take_all_changes();
    const std::initializer_list<int> ignored[] = {
        {1, 10, 0, 1, 1, 1, 1, 1},  {1, 255, 0, 1, 1, 1, 1, 1}, {3, 9, 0, 1, 1, 1, 1, 1},
        {4, 9, 0, 1, 1, 1, 1, 1},   {0, 0, 0, 1, 1, 1, 1, 1},   {2, 0, 0, 1, 1, 1, 1, 1},
        {5, 0, 0, 1, 1, 1, 1, 1},   {255, 255, 255, 255, 255, 255, 255, 255},
    };
    for (const auto &data : ignored)
        force_answer(data);
    for (int id : value_controls())
        EXPECT_EQ(io_dialog_take_change(id), 0) << id;
}

// Length counts as well as command: 234 and 235 are taken in their long form. The same bytes sent
// as a long 234 at the end do change the controls, so it was the length that kept them out before.
TEST_F(IoDialog, ShortStatusAndForeignCommandsChangeNothing)
{
    drain_first_requests();
    take_all_changes();
    uint8_t ones[128];
    memset(ones, 0xFF, sizeof ones);
    EXPECT_EQ(answer(234, ones, false), 0);  // a short 234
    EXPECT_EQ(answer(235, ones, false), 0);  // a short 235 carries no display text
    EXPECT_EQ(io_dialog_display_text()[10], 0);
    EXPECT_EQ(answer(238, ones, false), 0);
    EXPECT_EQ(answer(238, ones, true), 0);
    EXPECT_EQ(answer(233, ones, true), 0);
    EXPECT_EQ(answer(243, ones, false), 0);
    for (int id : value_controls())
        EXPECT_EQ(io_dialog_take_change(id), 0) << id;
    EXPECT_EQ(answer(234, ones, true), 0);
    EXPECT_EQ(shown(1019), 0xFFFF);
    EXPECT_EQ(shown(1111), 1);
}

// While the codec is busy, kom8b_frame belongs to the frame in progress. The dialog must neither
// build a request nor write to the buffer, and the key stays queued until the codec is free.
TEST_F(IoDialog, BusyCodecGetsNoRequestAndTheFrameIsUntouched)
{
    kom8b_force_state(KOM8B_SS_DELAY);
    kom8b_frame.command = 4;
    memset(kom8b_frame.data, 0x55, 8);
    io_dialog_event(1050, IE_CLICKED, nullptr);
    EXPECT_EQ(tick(0).command, 0);
    EXPECT_EQ(kom8b_frame.command, 4);
    EXPECT_EQ(kom8b_frame.data[0], 0x55);
    kom8b_reset();
    EXPECT_EQ(tick(0).command, 115) << "the key press waited";
}

// The second is counted from the last repaint and must be exceeded: 1000 ms gives none, 1001 does,
// and the next comes at 2002, again 1001 ms later. A tick that repaints nothing does not restart
// the count.
TEST_F(IoDialog, PictureRepaintAtMostOncePerSecond)
{
    EXPECT_EQ(io_dialog_timer(now), 1) << "the first tick after opening repaints";
    EXPECT_EQ(io_dialog_timer(now + 1000), 0);
    EXPECT_EQ(io_dialog_timer(now + 1001), 1);
    EXPECT_EQ(io_dialog_timer(now + 1500), 0);
    EXPECT_EQ(io_dialog_timer(now + 2002), 1);
}

TEST_F(IoDialog, CloseAndControlsWithoutInput)
{
    EXPECT_EQ(io_dialog_event(IO_CLOSE, IE_CLICKED, nullptr), IA_CLOSE);
    EXPECT_EQ(io_dialog_event(IO_OK, IE_CLICKED, nullptr), IA_CLOSE);
    drain_first_requests();
    for (int id : {1019, 1046, 1067, 1107, 1091, 1110, (int)IO_PICTURE, 0, -1, 99999})
        for (int event : {(int)IE_CLICKED, (int)IE_SETFOCUS, (int)IE_KILLFOCUS, (int)IE_ENTER, 77})
            EXPECT_EQ(io_dialog_event(id, event, "1"), IA_NONE) << id;
    for (int event : {IE_SETFOCUS, IE_KILLFOCUS, IE_ENTER})
        io_dialog_event(1075, event, "1");  // a check box takes only clicks
    io_dialog_event(1035, IE_CLICKED, nullptr);  // an edit takes no clicks
    // One quiet tick at the end proves that none of the events above queued a key or left a row
    // pending.
    EXPECT_EQ(tick(0).command, 0);
    EXPECT_EQ(io_dialog_face(1035), 0);
    EXPECT_EQ(io_dialog_face(1075), IO_FACE_OFF);
    int known;
    uint16_t value;
    EXPECT_EQ(io_dialog_shown(1050, &known, &value), 0);
    EXPECT_EQ(io_dialog_shown(2, &known, &value), 0);
}

// The pixel (x, y) of an RGB buffer `width` pixels wide.
std::vector<uint8_t> pixel(const uint8_t *rgb, int width, int x, int y)
{
    // Three bytes per pixel, rows from the top without padding. The bounds are not checked, so
    // callers must stay inside the buffer.
    const uint8_t *p = rgb + (y * width + x) * 3;
    return {p[0], p[1], p[2]};
}

// Bytes in the order the buffers hold them. The separator colour is also the background of the
// display surface.
const std::vector<uint8_t> lit = {219, 199, 27}, unlit = {0, 0, 0}, line = {58, 65, 100};

// The centre of dot (column, row) of the cell of `code`.
std::vector<uint8_t> dot(int code, int column, int row)
{
    // Cells are 30 x 50 pixels, 16 to a row, and a dot repeats every 6 pixels across and 7 down.
    // Code 0x41 is in cell column 1, row 4, so its dot (1, 0) is read at x = 30 + 6 + 2 = 38, y =
    // 200 + 3 = 203.
    return pixel(io_charset(), IO_CHARSET_WIDTH, (code % 16) * 30 + column * 6 + 2, (code / 16) * 50 + row * 7 + 3);
}

TEST_F(IoDialog, CharacterGeneratorDrawsDotsAndSeparators)
{
    // 'A': the top row lights the middle three dots, the fifth row all five.
    EXPECT_EQ(dot(0x41, 0, 0), unlit);
    EXPECT_EQ(dot(0x41, 1, 0), lit);
    EXPECT_EQ(dot(0x41, 4, 0), unlit);
    for (int c = 0; c < 5; c++)
        EXPECT_EQ(dot(0x41, c, 4), lit) << c;
    EXPECT_EQ(dot(0x20, 2, 3), unlit);
    const uint8_t *cs = io_charset();
    int x0 = 1 * 30, y0 = 4 * 50;
    EXPECT_EQ(pixel(cs, IO_CHARSET_WIDTH, x0 + 5, y0 + 3), line) << "vertical separator";
    EXPECT_EQ(pixel(cs, IO_CHARSET_WIDTH, x0 + 2, y0 + 6), line) << "horizontal separator";
    for (int y : {0, 47, 48, 49}) {
        std::vector<uint8_t> grid = pixel(cs, IO_CHARSET_WIDTH, x0 + 29, y0 + y);
        EXPECT_GT(grid[1], grid[0]) << "the cell's last column is green";
    }
    EXPECT_GT(pixel(cs, IO_CHARSET_WIDTH, x0 + 10, y0 + 48)[1], 0);
    EXPECT_EQ(pixel(cs, IO_CHARSET_WIDTH, x0 + 10, y0 + 48), pixel(cs, IO_CHARSET_WIDTH, x0 + 10, y0 + 49));
}

// Lit pixels of the cell of `code` inside the rectangle x0..x1, y0..y1 (cell coordinates).
int lit_in(int code, int x0, int y0, int x1, int y1)
{
    // The right and lower bounds are exclusive, so neighbouring rectangles share no pixel.
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += pixel(io_charset(), IO_CHARSET_WIDTH, (code % 16) * 30 + x, (code / 16) * 50 + y) == lit;
    return n;
}

// The high digit must stay in the top left quarter and the low digit in the bottom right one, with
// the other two quarters unlit. For 0x18 the digits 1 and 8 light different numbers of pixels, for
// 0x88 the same number. The last lines check the edges of the glyph range.
TEST_F(IoDialog, CodesWithoutGlyphShowTheirHexDigitsHighTopLeftLowBottomRight)
{
    for (int code : {0x00, 0x01, 0x10, 0x1F, 0x80, 0xA5, 0xFF}) {
        EXPECT_GT(lit_in(code, 0, 0, 14, 24), 0) << code;
        EXPECT_GT(lit_in(code, 15, 24, 29, 48), 0) << code;
        EXPECT_EQ(lit_in(code, 15, 0, 29, 24), 0) << code;
        EXPECT_EQ(lit_in(code, 0, 24, 14, 48), 0) << code;
    }
    // Different digits draw differently; equal digits alike.
    EXPECT_NE(lit_in(0x18, 0, 0, 14, 24), lit_in(0x18, 15, 24, 29, 48));
    EXPECT_EQ(lit_in(0x88, 0, 0, 14, 24), lit_in(0x88, 15, 24, 29, 48));
    uint8_t rows[7];
    EXPECT_EQ(io_glyph_rows(0x1F, rows), 0);
    EXPECT_EQ(io_glyph_rows(0x80, rows), 0);
    EXPECT_EQ(io_glyph_rows(0x7F, rows), 1);
}

// The 29 x 48 block of the display surface at character position (column, row)
// equals the cell of `code` in the character generator.
bool position_shows(int column, int row, int code)
{
    // Characters repeat every 33 pixels across and 52 down, which is 29 x 48 plus a gap of 4,
    // after a margin of 4. Position (19, 3) therefore covers x 631 to 659 and y 160 to 207. The
    // cell's green grid lines are not copied.
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 29; x++)
            if (pixel(io_dialog_surface(), IO_SURFACE_WIDTH, 4 + 33 * column + x, 4 + 52 * row + y) !=
                pixel(io_charset(), IO_CHARSET_WIDTH, (code % 16) * 30 + x, (code / 16) * 50 + y))
                return false;
    return true;
}

// Character i stands at column i % 20, row i / 20: byte 79 is position (19, 3) and byte 45 is (5,
// 2). Only the first 80 of the 128 bytes are compared as display text.
TEST_F(IoDialog, DisplayAnswerDrawsEachCodeAtItsPosition)
{
    drain_first_requests();
    uint8_t data[128];
    for (int i = 0; i < 128; i++)
        data[i] = (uint8_t)(0x30 + i);
    data[0] = 0x41;
    data[1] = 0x42;
    EXPECT_EQ(answer(235, data, true), 1);
    EXPECT_TRUE(position_shows(0, 0, 0x41));
    EXPECT_TRUE(position_shows(1, 0, 0x42));
    EXPECT_TRUE(position_shows(19, 3, 0x30 + 79));
    EXPECT_TRUE(position_shows(5, 2, 0x30 + 45));
    EXPECT_EQ(memcmp(io_dialog_display_text(), data, 80), 0);
    // The margins and the gaps between characters keep the background.
    EXPECT_EQ(pixel(io_dialog_surface(), IO_SURFACE_WIDTH, 0, 0), line);
    EXPECT_EQ(pixel(io_dialog_surface(), IO_SURFACE_WIDTH, 4 + 29, 10), line);
    EXPECT_EQ(pixel(io_dialog_surface(), IO_SURFACE_WIDTH, 663, 211), line);
    EXPECT_EQ(pixel(io_dialog_surface(), IO_SURFACE_WIDTH, 679, 229), line);
    EXPECT_EQ(answer(235, data, true), 0) << "the same text again: nothing to repaint";
    data[79] = 0x20;
    EXPECT_EQ(answer(235, data, true), 1);
    EXPECT_TRUE(position_shows(19, 3, 0x20));
}

TEST_F(IoDialog, AnyDisplayBytesDrawWithoutHarm)
{
    uint8_t data[128];
    uint32_t seed = 12345;
    for (int round = 0; round < 64; round++) {
        for (int i = 0; i < 128; i++) {
            seed = seed * 1103515245u + 12345u;
            // The first four rounds step by 64, less than the 80 characters drawn, so together
            // they put all 256 codes on the display. The later rounds are pseudo-random, but the
            // fixed seed makes them repeat in every run.
            data[i] = (uint8_t)(round < 4 ? round * 64 + i : seed >> 24);
        }
        EXPECT_EQ(answer(235, data, true), 1);
        for (int i = 0; i < 80; i += 13)
            EXPECT_TRUE(position_shows(i % 20, i / 20, data[i])) << round << " " << i;
    }
}

// Leaves a key queued, a row pending, an edit with the focus and values in the controls, so that
// opening again has something of each to clear.
TEST_F(IoDialog, OpeningAgainStartsAfreshButKeepsTheDisplayText)
{
    drain_first_requests();
    uint8_t block[128];
    memset(block, 0xFF, sizeof block);
    status_block(block);
    uint8_t text[128];
    memset(text, 'Z', sizeof text);
    answer(235, text, true);
    io_dialog_event(1050, IE_CLICKED, nullptr);
    io_dialog_event(1075, IE_CLICKED, nullptr);
    io_dialog_event(1035, IE_SETFOCUS, nullptr);

    now += 12345;
    io_dialog_init(now);
    uint8_t queued[IO_KEY_QUEUE];
    EXPECT_EQ(io_dialog_queued_keys(queued), 0);
    EXPECT_EQ(std::vector<uint8_t>(queued, queued + 8), bytes8({}));
    for (int id : value_controls()) {
        // All value controls must be marked as changed, since a newly opened window has drawn none
        // of them yet.
        EXPECT_EQ(io_dialog_take_change(id), 1) << id;
        const io_item *item = io_dialog_item(id);
        EXPECT_EQ(shown(id), item->kind == IK_INDICATOR ? 0 : 0xFFFF) << id;
    }
    for (int n = 0; n < IO_AI_ROWS; n++) {
        const io_row *r = io_dialog_ai(n);
        EXPECT_EQ(r->pending + r->editing + r->flag + r->value, 0) << n;
    }
    EXPECT_EQ(io_dialog_bo(0)->pending, 0);
    EXPECT_EQ(io_dialog_bo(9), nullptr);
    EXPECT_EQ(io_dialog_ai(-1), nullptr);
    EXPECT_EQ(pixel(io_dialog_surface(), IO_SURFACE_WIDTH, 10, 10), line) << "background only";
    EXPECT_EQ(io_dialog_display_text()[0], 'Z');
    // The answer equals the kept text, yet the surface was cleared. The comparison that skips an
    // unchanged text must not stop this first drawing.
    drain_first_requests();
    answer(235, text, true);
    EXPECT_TRUE(position_shows(0, 0, 'Z'));
}

TEST_F(IoDialog, TableHoldsEveryRowControlOnceAndInsideTheDialog)
{
    std::vector<int> ids;
    for (int i = 0; i < io_dialog_item_count; i++) {
        const io_item &it = io_dialog_items[i];
        EXPECT_GE(it.x, 0);
        EXPECT_GE(it.y, 0);
        EXPECT_LE(it.x + it.w, IO_DIALOG_WIDTH) << it.id;
        EXPECT_LE(it.y + it.h, IO_DIALOG_HEIGHT) << it.id;
        // Items without an id of their own share IO_NO_ID and would count as duplicates.
        if (it.id != IO_NO_ID)
            ids.push_back(it.id);
        if (it.kind == IK_KEY) {
            EXPECT_NE(it.face, 0);
        }
    }
    std::vector<int> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an id appears twice";
    // One running number covers the three groups: 0 to 9 are AI rows, 10 to 18 BO rows and 19 to
    // 27 BI rows. Every id a row refers to must exist in the table.
    for (int n = 0; n < IO_AI_ROWS + IO_BO_ROWS + IO_BI_ROWS; n++) {
        const io_row *r = n < IO_AI_ROWS ? io_dialog_ai(n)
                          : n < IO_AI_ROWS + IO_BO_ROWS ? io_dialog_bo(n - IO_AI_ROWS)
                                                        : io_dialog_bi(n - IO_AI_ROWS - IO_BO_ROWS);
        for (int id : r->ids)
            EXPECT_NE(io_dialog_item(id), nullptr) << id;
    }
    EXPECT_EQ(io_dialog_item(IO_PICTURE)->w, 447);
    EXPECT_EQ(io_dialog_item(IO_PICTURE)->h, 134);
    // 28 rows with three controls each, 12 keys and two further controls make 98 ids.
    EXPECT_EQ(ids.size(), (size_t)(3 * 28 + 12 + 2));
}

}  // namespace
