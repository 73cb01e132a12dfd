// The control dialog's rules: its control table, the operator's commands, the
// typed-value correction and the value label texts.
#include "console/control_dialog.h"

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <set>
#include <string>

#include "base/station.h"
#include "base/ui.h"

namespace {

// Holds the last text written to each control, keyed by control id. The UI hooks are plain
// function pointers and cannot reach the fixture, so the recorder and the tests share this map at
// file scope. Reading with texts[id] inserts an empty string for an id that was not written, so a
// count of the entries has to come before such reads.
std::map<int, std::string> texts;
// Counts the list repaint requests. Tests compare it with a value taken just before the command,
// so earlier requests do not matter.
int list_invalidations;

void record_text(int id, const char *text) { texts[id] = text; }
void count_list(void) { list_invalidations++; }

// Gives each test a fresh station, fresh dialog values and a UI whose text and list hooks only
// record. No window is needed: the dialog's rules act on global state and the tests read that
// state back.
class ControlDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The station and the dialog values are globals that outlive a test, so both are put back
        // before anything else. Automatic mode is set at the end of the setup, where no reset can
        // replace it.
        station_reset();
        dialog_values = {};
        ui_reset();
        texts.clear();
        list_invalidations = 0;
        ui_hooks hooks = {};
        hooks.set_text = record_text;
        hooks.invalidate_list = count_list;
        ui_install(&hooks);
        station.operation.automatic = 1;
    }
    void TearDown() override { ui_reset(); }
};

TEST_F(ControlDialog, TableHoldsEveryControlOnceInsideTheDialog)
{
    // Comparing two literals cannot reveal a wrong encoding, as both may have been compiled the
    // same wrong way. The byte check at index 9, just after "Velkor - ", does: UTF-8 would put the
    // first of two bytes there. The cast is needed because a signed char holding 0xD8 would
    // compare as -40.
    EXPECT_STREQ(CONTROL_DIALOG_CAPTION, "Velkor - Řízení rotátoru pozemní stanice");
    // Windows-1250 bytes: Ř is 0xD8, í 0xED, á 0xE1.
    EXPECT_EQ((unsigned char)CONTROL_DIALOG_CAPTION[9], 0xD8);
    // insert() answers false in its second member when the id is already in the set, which is how
    // a duplicate shows.
    std::set<int> ids;
    for (int i = 0; i < control_dialog_item_count; i++) {
        const control_item &c = control_dialog_items[i];
        EXPECT_GE(c.x, 0);
        EXPECT_GE(c.y, 0);
        // An edge may touch the border but not cross it. The list 1012, for example, ends at 387 +
        // 289 = 676 across and 218 + 167 = 385 down, in a dialog of 683 x 391 units.
        EXPECT_LE(c.x + c.w, CONTROL_DIALOG_WIDTH) << c.id;
        EXPECT_LE(c.y + c.h, CONTROL_DIALOG_HEIGHT) << c.id;
        // Controls without an id share CONTROL_NO_ID, so they may repeat and stay out of the set.
        if (c.id != CONTROL_NO_ID) {
            EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id " << c.id;
        }
    }
    const int expected[] = {2000, 2002, 2004, 2005, 2001, 2003, 2010, 2012, 2011, 2013, 2020, 2021, 2022,
                            2024, 2025, 2026, 2043, 2042, 2053, 2080, 2030, 1008, 1000, 1001, 1002, 1003,
                            1004, 1005, 1006, 1007, 1013, 1014, 1015, 1016, 1017, 1028, 1012, 110};
    // Equal counts together with a successful lookup of each expected id mean the table has
    // exactly these 38 ids. A new control with an id must therefore be added to the list above as
    // well.
    EXPECT_EQ(ids.size(), sizeof expected / sizeof expected[0]);
    for (int id : expected)
        EXPECT_NE(control_dialog_item(id), nullptr) << id;
    // The marker for "no id" must not find the first unnamed control; it gives null just like an
    // id that is not in the table.
    EXPECT_EQ(control_dialog_item(CONTROL_NO_ID), nullptr);
    EXPECT_EQ(control_dialog_item(4242), nullptr);

    // A sample of rows with different kinds, compared in full. Positions and sizes are in dialog
    // units, not pixels, and the text is compared exactly, including the space at the end of
    // "Znovu načíst SETUP ".
    struct {
        int id;
        uint8_t kind;
        const char *text;
        int x, y, w, h;
    } rows[] = {
        {1000, CK_BUTTON, "Přepnout na RHCP", 420, 162, 104, 14},
        {1003, CK_BUTTON, "Znovu načíst SETUP ", 548, 180, 103, 15},
        {1004, CK_OWNER_BUTTON, "Automaticky", 10, 367, 50, 14},
        {1005, CK_OWNER_BUTTON, "Manuálně", 65, 367, 50, 14},
        {1007, CK_EDIT, "", 191, 367, 40, 14},
        {1015, CK_RADIO, "Měření", 499, 203, 39, 10},
        {1017, CK_RADIO, "Historie", 582, 203, 39, 10},
        {1028, CK_BUTTON, "I/O", 626, 202, 50, 12},
        {1012, CK_LIST, "List2", 387, 218, 289, 167},
        {110, CK_FRAME, "", 9, 4, 375, 354},
        {1008, CK_LABEL_CENTRED, "", 240, 363, 142, 22},
        {2043, CK_LABEL, "", 599, 90, 68, 8},
    };
    for (const auto &r : rows) {
        const control_item *c = control_dialog_item(r.id);
        // Fatal, because the checks below dereference the pointer.
        ASSERT_NE(c, nullptr) << r.id;
        EXPECT_EQ(c->kind, r.kind) << r.id;
        EXPECT_STREQ(c->text, r.text) << r.id;
        EXPECT_EQ(c->x, r.x) << r.id;
        EXPECT_EQ(c->y, r.y) << r.id;
        EXPECT_EQ(c->w, r.w) << r.id;
        EXPECT_EQ(c->h, r.h) << r.id;
    }
}

TEST_F(ControlDialog, TypedValuesAreCorrectedIntoRange)
{
    // Out-of-range input goes to the nearer limit, while text that is no usable number becomes 0.
    // 2147483648 is one past the largest signed 32-bit value and counts as negative, so it gives 0
    // and not 359. 4294967296 would wrap to a plain 0 in 32 bits, yet it must still be reported as
    // corrected. An empty box is stored as 0 without a correction, and "007" is stored as 7 and
    // left as typed.
    struct {
        const char *name;
        int id;
        const char *typed;
        int stored;
        int corrected;
        const char *shown;  // written back when corrected
    } cases[] = {
        {"plain azimuth", CD_EDIT_AZIM, "120", 120, 0, ""},
        {"azimuth at the maximum", CD_EDIT_AZIM, "359", 359, 0, ""},
        {"azimuth above the maximum", CD_EDIT_AZIM, "400", 359, 1, "359"},
        {"elevation above the maximum", CD_EDIT_ELEV, "90", 89, 1, "89"},
        {"empty box", CD_EDIT_ELEV, "", 0, 0, ""},
        {"leading zeros", CD_EDIT_AZIM, "007", 7, 0, ""},
        {"leading zeros above the maximum", CD_EDIT_AZIM, "000400", 359, 1, "359"},
        {"largest signed 32-bit number", CD_EDIT_AZIM, "2147483647", 359, 1, "359"},
        {"beyond signed 32 bits counts as negative", CD_EDIT_AZIM, "2147483648", 0, 1, "0"},
        {"beyond 32 bits", CD_EDIT_ELEV, "4294967296", 0, 1, "0"},
        {"far beyond 64 bits", CD_EDIT_AZIM, "99999999999999999999999999", 0, 1, "0"},
        {"not a number", CD_EDIT_AZIM, "12a", 0, 1, "0"},
    };
    for (const auto &c : cases) {
        // No case stores 55, so a missed write shows up, and so does a write to the wrong axis.
        station.manual.azimuth_deg = station.manual.elevation_deg = 55;
        station.manual.changed = 0;
        char out[32] = "unchanged";
        EXPECT_EQ(control_dialog_take_edit(c.id, c.typed, out, sizeof out), c.corrected) << c.name;
        EXPECT_EQ(c.id == CD_EDIT_AZIM ? station.manual.azimuth_deg : station.manual.elevation_deg, c.stored) << c.name;
        EXPECT_EQ(c.id == CD_EDIT_AZIM ? station.manual.elevation_deg : station.manual.azimuth_deg, 55) << c.name;
        // The target counts as changed after any accepted edit, whether or not the value had to be
        // corrected.
        EXPECT_EQ(station.manual.changed, 1) << c.name;
        if (c.corrected) {
            EXPECT_STREQ(out, c.shown) << c.name;
        }
    }
    // In manual operation just as in automatic, and only for the two boxes.
    station.operation.automatic = 0;
    station.manual.changed = 0;
    // Four bytes are just enough for "359" and its terminator.
    char out[4];
    EXPECT_EQ(control_dialog_take_edit(CD_EDIT_AZIM, "1000", out, sizeof out), 1);
    EXPECT_STREQ(out, "359");
    EXPECT_EQ(station.manual.changed, 1);
    station.manual.changed = 0;
    // An id that is not one of the two edit boxes is refused: it returns 0 and raises no change.
    EXPECT_EQ(control_dialog_take_edit(CD_SATNAME, "10", out, sizeof out), 0);
    EXPECT_EQ(station.manual.changed, 0);
    // A small buffer is never overrun.
    char tiny[2];
    // 777 is corrected to 359, but two bytes hold one digit and the terminator, so the text is cut
    // to "3".
    EXPECT_EQ(control_dialog_take_edit(CD_EDIT_AZIM, "777", tiny, sizeof tiny), 1);
    EXPECT_STREQ(tiny, "3");
}

TEST_F(ControlDialog, ManualTakesOverTheWantedPositionAndAutomaticReturns)
{
    // Wanted positions are in tenths of a degree and the manual target is in whole degrees, with
    // halves rounded upwards: 1235 gives 124, 455 gives 46, -15 gives -1 and -4 gives 0. A missing
    // wanted position becomes 0. The -1 shows that taking over does not apply the range limits
    // used for typed values.
    struct {
        int16_t zad_azim, zad_elev;
        int man_azim, man_elev;
        const char *edit_azim, *edit_elev;
    } cases[] = {
        {1234, NO_WANTED_POSITION, 123, 0, "123", "0"},
        {1235, 455, 124, 46, "124", "46"},
        {NO_WANTED_POSITION, NO_WANTED_POSITION, 0, 0, "0", "0"},
        {-15, -4, -1, 0, "-1", "0"},
    };
    for (const auto &c : cases) {
        // The position is taken over at the switch from automatic to manual, so each case has to
        // start in automatic.
        station.operation.automatic = 1;
        station.antenna.wanted_azimuth_tenths = c.zad_azim;
        station.antenna.wanted_elevation_tenths = c.zad_elev;
        station.manual.changed = 0;
        EXPECT_EQ(control_dialog_face(CD_AUTOMATIC), FACE_AUTOMATIC_ON);
        EXPECT_EQ(control_dialog_face(CD_MANUAL), FACE_MANUAL_OFF);
        EXPECT_EQ(control_dialog_command(CD_MANUAL), CA_REPAINT_BUTTONS);
        EXPECT_EQ(station.operation.automatic, 0);
        EXPECT_EQ(station.manual.azimuth_deg, c.man_azim) << c.zad_azim;
        EXPECT_EQ(station.manual.elevation_deg, c.man_elev) << c.zad_elev;
        EXPECT_EQ(texts[CD_EDIT_AZIM], c.edit_azim);
        EXPECT_EQ(texts[CD_EDIT_ELEV], c.edit_elev);
        EXPECT_EQ(station.manual.changed, 0) << "the RCU2 keeps its target";
        EXPECT_EQ(control_dialog_face(CD_AUTOMATIC), FACE_AUTOMATIC_OFF);
        EXPECT_EQ(control_dialog_face(CD_MANUAL), FACE_MANUAL_ON);

        // Manual again changes nothing; Automatic switches back.
        station.manual.azimuth_deg = 77;
        // 77 stands for a target the operator has set since. Taking over the wanted position a
        // second time would overwrite it.
        EXPECT_EQ(control_dialog_command(CD_MANUAL), CA_NONE);
        EXPECT_EQ(station.manual.azimuth_deg, 77);
        EXPECT_EQ(control_dialog_command(CD_AUTOMATIC), CA_REPAINT_BUTTONS);
        EXPECT_EQ(station.operation.automatic, 1);
        EXPECT_EQ(control_dialog_command(CD_AUTOMATIC), CA_NONE);
    }
    // Ids other than the two mode buttons have no face, which is reported as 0.
    EXPECT_EQ(control_dialog_face(CD_SATNAME), 0);
}

TEST_F(ControlDialog, CommandsSetTheirRequestsAndPages)
{
    EXPECT_EQ(control_dialog_command(CD_RHCP), CA_NONE);
    // One field says that a polarisation request is waiting, the other which side is wanted.
    EXPECT_EQ(station.requests.polarisation, 1);
    EXPECT_EQ(station.requests.polarisation_rhcp, 1);
    control_dialog_command(CD_LHCP);
    EXPECT_EQ(station.requests.polarisation_rhcp, 0);

    // A pointer to the request flag lets one loop check both commands that need a confirmation.
    struct {
        int id;
        const char *question;
        uint8_t *request;
    } asks[] = {
        {CD_RESET, "Opravdu si přejete vyslat RESET povel ?", &station.requests.reset},
        {CD_SETUP, "Opravdu si přejete vyslat povel k načtení SETUP dat ?", &station.requests.setup},
    };
    for (const auto &a : asks) {
        // The command itself only asks for the question to be shown. The request is raised later
        // by control_dialog_answer(), and only for a yes.
        EXPECT_EQ(control_dialog_command(a.id), CA_ASK);
        EXPECT_EQ(*a.request, 0) << "nothing before the answer";
        EXPECT_STREQ(control_dialog_question(a.id), a.question);
        control_dialog_answer(a.id, 0);
        EXPECT_EQ(*a.request, 0) << "No sends nothing";
        control_dialog_answer(a.id, 1);
        EXPECT_EQ(*a.request, 1);
    }
    EXPECT_STREQ(CONTROL_QUESTION_CAPTION, "Řízení rotátoru");
    EXPECT_EQ(control_dialog_question(CD_RHCP), nullptr);
    control_dialog_answer(CD_RHCP, 1);  // no question: nothing happens

    // Pages run downwards so that the first command really leaves page 0, the starting page, and
    // the loop ends on page 0, which the last check of this test relies on.
    for (int page = 4; page >= 0; page--) {
        int before = list_invalidations;
        EXPECT_EQ(control_dialog_command(CD_PAGE_FIRST + page), CA_REPAINT_LIST);
        EXPECT_EQ(dialog_values.status_page, page);
        EXPECT_EQ(list_invalidations, before + 1);
    }
    EXPECT_EQ(control_dialog_command(CD_CANCEL), CA_CLOSE);
    EXPECT_EQ(control_dialog_command(CD_IO), CA_OPEN_IO);
    // 1018 is the id just after the last page button, 1017. Ids beyond the page range do nothing,
    // and the page stays at 0.
    EXPECT_EQ(control_dialog_command(1018), CA_NONE);
    EXPECT_EQ(control_dialog_command(CD_PAGE_LAST + 1), CA_NONE);
    EXPECT_EQ(dialog_values.status_page, 0);
}

std::string label(int id)
{
    char text[64];
    // Not an ASSERT, since those macros return without a value and this helper returns a string.
    EXPECT_EQ(control_dialog_label_text(id, text, sizeof text), 1) << id;
    return text;
}

TEST_F(ControlDialog, LabelTextsFollowTheStationState)
{
    station.link.status_valid = 1;
    // The cases run in order on one station, so state carries over: "stale status" clears
    // status_valid and the cases after it depend on that. Whole and tenth parts need separate care
    // with the sign, as -5 / 10 is 0 but the label must read "-0.5". A state of 200 and 70000
    // packets would come out wrong in a signed 8-bit or a 16-bit number. 999 and 4095 mean "not
    // measured", while 998 and 4094 are still shown.
    struct {
        const char *name;
        void (*set)(void);
        int id;
        const char *text;
    } cases[] = {
        {"azimuth", [] { station.antenna.azimuth_tenths = 1234; }, 2000, "123.4 °"},
        {"negative tenth", [] { station.antenna.azimuth_tenths = -5; }, 2000, "-0.5 °"},
        {"negative elevation", [] { station.antenna.elevation_tenths = -123; }, 2002, "-12.3 °"},
        {"zero", [] { station.antenna.elevation_tenths = 0; }, 2002, "0.0 °"},
        {"no wanted azimuth", [] { station.antenna.wanted_azimuth_tenths = NO_WANTED_POSITION; }, 2004, "N/A"},
        {"wanted elevation", [] { station.antenna.wanted_elevation_tenths = 455; }, 2005, "45.5 °"},
        {"ADC", [] { station.antenna.azimuth_adc = -17; }, 2001, "-17"},
        {"axis state", [] { station.antenna.elevation_state = 200; }, 2012, "200"},
        {"timer", [] { station.antenna.elevation_timer = 9; }, 2013, "9"},
        {"upper switch transmits", [] { station.transceiver.upper_switch = 3; }, 2022, "TX"},
        {"lower switch receives", [] { station.transceiver.lower_switch = 0; }, 2024, "RX"},
        {"PTT out only", [] { station.transceiver.ptt_output = 2, station.transceiver.ptt_input = 0; }, 2026, "TX / RX"},
        {"PTT in only", [] { station.transceiver.ptt_output = 0, station.transceiver.ptt_input = 1; }, 2026, "RX / TX"},
        {"VSWR", [] { station.transceiver.vswr_x100 = 150; }, 2043, "1.50"},
        {"VSWR just measurable", [] { station.transceiver.vswr_x100 = 998; }, 2043, "9.98"},
        {"VSWR not measured", [] { station.transceiver.vswr_x100 = 999; }, 2043, "neměří se"},
        {"VSWR reading", [] { station.transceiver.vswr_raw = 4094; }, 2042, "4094"},
        {"VSWR reading not measured", [] { station.transceiver.vswr_raw = 4095; }, 2042, "neměří se"},
        {"packets", [] { station.transceiver.packets_sent = 70000; }, 2053, "70000"},
        {"PTT timeouts", [] { station.transceiver.ptt_timeouts = 3; }, 2080, "3"},
        {"RHCP", [] { station.transceiver.polarisation_rhcp = 7; }, 2030, "RHCP"},
        {"LHCP", [] { station.transceiver.polarisation_rhcp = 0; }, 2030, "LHCP"},
        {"stale status", [] { station.link.status_valid = 0; }, 2043, "není k dispozici"},
        {"stale status, reading", [] {}, 2042, "není k dispozici"},
        {"stale status, packets", [] {}, 2053, "není k dispozici"},
        {"stale status, timeouts", [] {}, 2080, "není k dispozici"},
        {"stale status keeps the angles", [] { station.antenna.azimuth_tenths = 901; }, 2000, "90.1 °"},
    };
    for (const auto &c : cases) {
        c.set();
        EXPECT_EQ(label(c.id), c.text) << c.name;
    }
    // The buffer starts non-empty to show that a refused id clears it. 1006 is an edit box, not a
    // value label.
    char text[8] = "x";
    EXPECT_EQ(control_dialog_label_text(1006, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
}

TEST_F(ControlDialog, RefreshWritesEveryValueLabelAndTheName)
{
    // A name may fill its array with no room for a terminator, so the refresh has to stop at
    // SATNAME_SIZE characters instead of looking for a zero byte.
    memset(station.tracking.satellite_name, 'N', sizeof station.tracking.satellite_name);  // not terminated
    station.antenna.wanted_azimuth_tenths = NO_WANTED_POSITION;
    control_dialog_refresh();
    const int ids[] = {2000, 2002, 2004, 2005, 2001, 2003, 2010, 2012, 2011, 2013, 2020,
                       2021, 2022, 2024, 2025, 2026, 2043, 2042, 2053, 2080, 2030, 1008};
    // Checked before the texts[] reads below, which could add entries. The count also shows that
    // no control outside the list was written.
    EXPECT_EQ(texts.size(), sizeof ids / sizeof ids[0]);
    for (int id : ids)
        EXPECT_EQ(texts.count(id), 1u) << id;
    EXPECT_EQ(texts[1008], std::string(SATNAME_SIZE, 'N'));
    EXPECT_EQ(texts[2004], "N/A");
}

}  // namespace
