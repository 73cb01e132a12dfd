// The control dialog's rules apart from painting: its control table, the
// operator's commands, the typed-value correction and the value label texts.
#include "console/control_dialog.h"

#include <stdio.h>
#include <string.h>

#include "base/station.h"
#include "base/station_field.h"
#include "base/tenths.h"
#include "base/ui.h"
#include "control/rotator_guard.h"

control_dialog_values dialog_values;

const char CONTROL_DIALOG_CAPTION[] = "Velkor - Řízení rotátoru pozemní stanice";
const char CONTROL_QUESTION_CAPTION[] = "Řízení rotátoru";
const char CONTROL_LIST_NAME_COLUMN[] = "Položka";
const char CONTROL_LIST_VALUE_COLUMN[] = "Hodnota";

static const char QUESTION_RESET[] = "Opravdu si přejete vyslat RESET povel ?";
static const char QUESTION_SETUP[] = "Opravdu si přejete vyslat povel k načtení SETUP dat ?";
static const char NOT_AVAILABLE[] = "není k dispozici";
static const char NOT_MEASURED[] = "neměří se";

enum { NO = CONTROL_NO_ID };

enum label_format {
    LF_ANGLE,         // tenths of a degree as "123.4 °"
    LF_WANTED_ANGLE,  // the same, or "N/A" for no wanted position
    LF_NUMBER,        // "%d"
    LF_TX_RX,         // "TX" when nonzero, else "RX"
    LF_PTT,           // "%s / %s" of the PTT output and input
    LF_PSV,           // VSWR in hundredths, only with a valid status
    LF_PSV_ADC,       // raw VSWR reading, only with a valid status
    LF_VALID_NUMBER,  // "%d", only with a valid status
    LF_POLAR,         // "RHCP" when nonzero, else "LHCP"
};

struct value_label {
    int id;
    uint8_t format;  // enum label_format
    station_field field;
};

// The value labels, each with the caption that stands before it on its line:
// caption, its x and width, the line's y, the label's id, x and width, and
// what it shows (its format and the station value behind it).
#define CONTROL_VALUE_LABELS(V) \
    V("Azimut", 398, 52, 13, 2000, 452, 35, LF_ANGLE, STATION_FIELD(antenna.azimuth_tenths)) \
    V("Elevace", 398, 52, 25, 2002, 452, 34, LF_ANGLE, STATION_FIELD(antenna.elevation_tenths)) \
    V("Žádaný azimut", 503, 61, 13, 2004, 566, 32, LF_WANTED_ANGLE, STATION_FIELD(antenna.wanted_azimuth_tenths)) \
    V("Žádaná elevace", 503, 61, 25, 2005, 566, 33, LF_WANTED_ANGLE, STATION_FIELD(antenna.wanted_elevation_tenths)) \
    V("ADC Azimut", 398, 52, 45, 2001, 452, 23, LF_NUMBER, STATION_FIELD(antenna.azimuth_adc)) \
    V("ADC Elevace", 398, 52, 58, 2003, 452, 23, LF_NUMBER, STATION_FIELD(antenna.elevation_adc)) \
    V("AZ-Stav", 503, 32, 45, 2010, 537, 20, LF_NUMBER, STATION_FIELD(antenna.azimuth_state)) \
    V("EL-Stav", 503, 32, 58, 2012, 537, 22, LF_NUMBER, STATION_FIELD(antenna.elevation_state)) \
    V("AZ-Timer", 590, 36, 45, 2011, 628, 22, LF_NUMBER, STATION_FIELD(antenna.azimuth_timer)) \
    V("EL-Timer", 590, 36, 58, 2013, 628, 22, LF_NUMBER, STATION_FIELD(antenna.elevation_timer)) \
    V("Stav", 398, 68, 77, 2020, 469, 41, LF_NUMBER, STATION_FIELD(transceiver.switch_state)) \
    V("RTX-Timer", 529, 68, 76, 2021, 599, 30, LF_NUMBER, STATION_FIELD(transceiver.switch_timer)) \
    V("Horní přepínač ", 398, 68, 90, 2022, 469, 32, LF_TX_RX, STATION_FIELD(transceiver.upper_switch)) \
    V("Dolní přepínač ", 398, 68, 103, 2024, 469, 29, LF_TX_RX, STATION_FIELD(transceiver.lower_switch)) \
    V("VF zesilovač - PA", 398, 68, 116, 2025, 469, 27, LF_TX_RX, STATION_FIELD(transceiver.power_amplifier)) \
    V("PTT out/in", 398, 68, 129, 2026, 469, 32, LF_PTT, STATION_COMBINED(FIELD_NONE)) \
    V("Měřené PSV", 529, 68, 90, 2043, 599, 68, LF_PSV, STATION_FIELD(transceiver.vswr_x100)) \
    V("ADC měření PSV", 529, 68, 103, 2042, 599, 61, LF_PSV_ADC, STATION_FIELD(transceiver.vswr_raw)) \
    V("Odeslaných paketů", 529, 68, 116, 2053, 599, 72, LF_VALID_NUMBER, STATION_FIELD(transceiver.packets_sent)) \
    V("Timeoutů PTT", 529, 68, 129, 2080, 599, 71, LF_VALID_NUMBER, STATION_FIELD(transceiver.ptt_timeouts)) \
    V("Aktuální nastavení polarizace", 462, 108, 149, 2030, 572, 51, LF_POLAR, STATION_FIELD(transceiver.polarisation_rhcp))

#define CONTROL_VALUE_ITEMS(caption, caption_x, caption_w, y, id, x, w, format, field) \
    {NO, CK_LABEL, caption, caption_x, y, caption_w, 8, 0}, {id, CK_LABEL, "", x, y, w, 8, 0},
#define CONTROL_VALUE_LABEL(caption, caption_x, caption_w, y, id, x, w, format, field) {id, format, field},

// The controls in the order the dialog creates them. The captions
// stand in the column of their block, on the line of their label.
const control_item control_dialog_items[] = {
    {NO, CK_GROUP, "", 388, 4, 288, 34, 0},
    {NO, CK_GROUP, "", 388, 37, 288, 33, 0},
    {NO, CK_GROUP, "", 387, 69, 289, 72, 0},
    {NO, CK_GROUP, "", 387, 140, 289, 59, 0},
    CONTROL_VALUE_LABELS(CONTROL_VALUE_ITEMS)
    {CD_RHCP, CK_BUTTON, "Přepnout na RHCP", 420, 162, 104, 14, 0},
    {CD_LHCP, CK_BUTTON, "Přepnout na LHCP", 548, 162, 103, 14, 0},
    {CD_RESET, CK_BUTTON, "RESET modulu", 420, 180, 104, 15, 0},
    {CD_SETUP, CK_BUTTON, "Znovu načíst SETUP ", 548, 180, 103, 15, 0},
    {1013, CK_RADIO, "Hlavní", 398, 203, 37, 10, 0},
    {1014, CK_RADIO, "Komunikace", 439, 203, 55, 10, 0},
    {1015, CK_RADIO, "Měření", 499, 203, 39, 10, 0},
    {1016, CK_RADIO, "Časy", 542, 203, 31, 10, 0},
    {1017, CK_RADIO, "Historie", 582, 203, 39, 10, 0},
    {CD_IO, CK_BUTTON, "I/O", 626, 202, 50, 12, 0},
    {CD_STATUS_LIST, CK_LIST, "List2", 387, 218, 289, 167, 0},
    {CD_SKYPLOT, CK_FRAME, "", 9, 4, 375, 354, 0},
    {CD_AUTOMATIC, CK_OWNER_BUTTON, "Automaticky", 10, 367, 50, 14, 0},
    {CD_MANUAL, CK_OWNER_BUTTON, "Manuálně", 65, 367, 50, 14, 0},
    {NO, CK_LABEL, "A:", 122, 370, 10, 8, 0},
    {CD_EDIT_AZIM, CK_EDIT, "", 134, 367, 40, 14, 0},
    {NO, CK_LABEL, "E:", 179, 370, 10, 8, 0},
    {CD_EDIT_ELEV, CK_EDIT, "", 191, 367, 40, 14, 0},
    {CD_SATNAME, CK_LABEL_CENTRED, "", 240, 363, 142, 22, 0},
};

const int control_dialog_item_count = (int)(sizeof control_dialog_items / sizeof control_dialog_items[0]);

const control_item *control_dialog_item(int id)
{
    return dialog_table_find(control_dialog_items, control_dialog_item_count, id);
}

// The RCU2's wanted angle (tenths) as whole degrees, 0 when it holds none.
static int16_t control_dialog_take_over(int16_t wanted)
{
    if (wanted == NO_WANTED_POSITION)
        return 0;
    return (int16_t)((wanted + 5) / 10);
}

static void control_dialog_write_number(int id, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    ui.set_text(id, text);
}

static int control_dialog_to_manual(void)
{
    if (!station.operation.automatic)
        return CA_NONE;
    station.manual.azimuth_deg = control_dialog_take_over(station.antenna.wanted_azimuth_tenths);
    station.manual.elevation_deg = control_dialog_take_over(station.antenna.wanted_elevation_tenths);
    station.operation.automatic = 0;
    control_dialog_write_number(CD_EDIT_AZIM, station.manual.azimuth_deg);
    control_dialog_write_number(CD_EDIT_ELEV, station.manual.elevation_deg);
    return CA_REPAINT_BUTTONS;
}

int control_dialog_command(int id)
{
    switch (id) {
    case CD_CANCEL:
        return CA_CLOSE;
    case CD_RHCP:
    case CD_LHCP:
        station.requests.polarisation = 1;
        station.requests.polarisation_rhcp = id == CD_RHCP ? 1 : 0;
        return CA_NONE;
    case CD_RESET:
    case CD_SETUP:
        return CA_ASK;
    case CD_AUTOMATIC:
        guard_release();  // the operator's word that a held axis may move again
        if (station.operation.automatic)
            return CA_NONE;
        station.operation.automatic = 1;
        return CA_REPAINT_BUTTONS;
    case CD_MANUAL:
        return control_dialog_to_manual();
    case CD_IO:
        return CA_OPEN_IO;
    default:
        break;
    }
    if (id >= CD_PAGE_FIRST && id <= CD_PAGE_LAST) {
        dialog_values.status_page = (uint8_t)(id - CD_PAGE_FIRST);
        ui.invalidate_list();
        return CA_REPAINT_LIST;
    }
    return CA_NONE;
}

const char *control_dialog_question(int id)
{
    if (id == CD_RESET)
        return QUESTION_RESET;
    if (id == CD_SETUP)
        return QUESTION_SETUP;
    return nullptr;
}

void control_dialog_answer(int id, int yes)
{
    if (!yes)
        return;
    if (id == CD_RESET)
        station.requests.reset = 1;
    else if (id == CD_SETUP)
        station.requests.setup = 1;
}

// The typed text as the edit box's unsigned reading: digits only, 0 when the
// text is not a number; a value beyond the signed 32-bit range reads as -1.
// `valid` tells whether the text was a number at all (an empty box is one: 0).
static long long control_dialog_read(const char *text, int *valid)
{
    *valid = 1;
    if (!text[0])
        return 0;
    long long value = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') {
            *valid = 0;
            return 0;
        }
        if (value <= 0x7FFFFFFFLL)
            value = value * 10 + (*p - '0');
    }
    return value > 0x7FFFFFFFLL ? -1 : value;
}

int control_dialog_take_edit(int id, const char *text, char *out, size_t size)
{
    if (id != CD_EDIT_AZIM && id != CD_EDIT_ELEV)
        return 0;
    int max = id == CD_EDIT_AZIM ? EDIT_MAX_AZIM : EDIT_MAX_ELEV;
    int valid;
    long long value = control_dialog_read(text ? text : "", &valid);
    int corrected = !valid;
    if (value < 0) {
        value = 0;
        corrected = 1;
    } else if (value > max) {
        value = max;
        corrected = 1;
    }
    if (id == CD_EDIT_AZIM)
        station.manual.azimuth_deg = (int16_t)value;
    else
        station.manual.elevation_deg = (int16_t)value;
    station.manual.changed = 1;
    if (corrected && out && size)
        snprintf(out, size, "%d", (int)value);
    return corrected;
}

int control_dialog_face(int id)
{
    if (id == CD_AUTOMATIC)
        return station.operation.automatic ? FACE_AUTOMATIC_ON : FACE_AUTOMATIC_OFF;
    if (id == CD_MANUAL)
        return station.operation.automatic ? FACE_MANUAL_OFF : FACE_MANUAL_ON;
    return 0;
}


static const value_label value_labels[] = {CONTROL_VALUE_LABELS(CONTROL_VALUE_LABEL)};

#undef CONTROL_VALUE_LABELS
#undef CONTROL_VALUE_ITEMS
#undef CONTROL_VALUE_LABEL

static const char *tx_rx(int v)
{
    return v ? "TX" : "RX";
}

static void format_angle(int v, char *out, size_t size)
{
    char text[24];
    tenths_text(text, sizeof text, v);
    snprintf(out, size, "%s °", text);
}

// The formats whose value is only shown while a status block is fresh.
static void format_measured(uint8_t format, int v, char *out, size_t size)
{
    if (!station.link.status_valid)
        snprintf(out, size, "%s", NOT_AVAILABLE);
    else if ((format == LF_PSV && v >= 999) || (format == LF_PSV_ADC && v >= 4095))
        snprintf(out, size, "%s", NOT_MEASURED);
    else if (format == LF_PSV)
        snprintf(out, size, "%.2f", v / 100.0);
    else
        snprintf(out, size, "%d", v);
}

static void format_label(const value_label *label, char *out, size_t size)
{
    int v = (int)field_read(label->field, 0);
    switch (label->format) {
    case LF_WANTED_ANGLE:
        if (v == NO_WANTED_POSITION) {
            snprintf(out, size, "N/A");
            break;
        }
        format_angle(v, out, size);
        break;
    case LF_ANGLE:
        format_angle(v, out, size);
        break;
    case LF_NUMBER:
        snprintf(out, size, "%d", v);
        break;
    case LF_TX_RX:
        snprintf(out, size, "%s", tx_rx(v));
        break;
    case LF_PTT:
        snprintf(out, size, "%s / %s", tx_rx(station.transceiver.ptt_output), tx_rx(station.transceiver.ptt_input));
        break;
    case LF_POLAR:
        snprintf(out, size, "%s", v ? "RHCP" : "LHCP");
        break;
    default:
        format_measured(label->format, v, out, size);
        break;
    }
}

int control_dialog_label_text(int id, char *out, size_t size)
{
    if (!out || !size)
        return 0;
    out[0] = 0;
    for (const value_label &label : value_labels)
        if (label.id == id) {
            format_label(&label, out, size);
            return 1;
        }
    if (id == CD_SATNAME) {
        station_name_label(out, size);
        return 1;
    }
    return 0;
}

void control_dialog_refresh(void)
{
    char text[SATNAME_SIZE + 64];  // the name and a line for each held axis
    control_dialog_label_text(CD_SATNAME, text, sizeof text);
    ui.set_text(CD_SATNAME, text);
    for (const value_label &label : value_labels) {
        format_label(&label, text, sizeof text);
        ui.set_text(label.id, text);
    }
}
