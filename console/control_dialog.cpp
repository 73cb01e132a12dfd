// The control dialog's rules apart from painting: its control table, the
// operator's commands, the typed-value correction and the value label texts.
#include "console/control_dialog.h"

#include <stdio.h>
#include <string.h>

#include "app/station.h"
#include "app/station_field.h"
#include "app/tenths.h"
#include "app/ui.h"

const char CONTROL_DIALOG_CAPTION[] = "Velkor - Řízení rotátoru pozemní stanice";
const char CONTROL_QUESTION_CAPTION[] = "Řízení rotátoru";
const char CONTROL_LIST_NAME_COLUMN[] = "Položka";
const char CONTROL_LIST_VALUE_COLUMN[] = "Hodnota";

static const char QUESTION_RESET[] = "Opravdu si přejete vyslat RESET povel ?";
static const char QUESTION_SETUP[] = "Opravdu si přejete vyslat povel k načtení SETUP dat ?";
static const char NOT_AVAILABLE[] = "není k dispozici";
static const char NOT_MEASURED[] = "neměří se";

enum { NO = CONTROL_NO_ID };

// Resource 110: the controls as the resource script holds them. The captions
// stand in the column of their block, on the line of their label.
const control_item control_dialog_items[] = {
    {NO, CK_GROUP, "", 388, 4, 288, 34, 0},
    {NO, CK_GROUP, "", 388, 37, 288, 33, 0},
    {NO, CK_GROUP, "", 387, 69, 289, 72, 0},
    {NO, CK_GROUP, "", 387, 140, 289, 59, 0},
    {NO, CK_LABEL, "Azimut", 398, 13, 52, 8, 0},
    {2000, CK_LABEL, "", 452, 13, 35, 8, 0},
    {NO, CK_LABEL, "Elevace", 398, 25, 52, 8, 0},
    {2002, CK_LABEL, "", 452, 25, 34, 8, 0},
    {NO, CK_LABEL, "Žádaný azimut", 503, 13, 61, 8, 0},
    {2004, CK_LABEL, "", 566, 13, 32, 8, 0},
    {NO, CK_LABEL, "Žádaná elevace", 503, 25, 61, 8, 0},
    {2005, CK_LABEL, "", 566, 25, 33, 8, 0},
    {NO, CK_LABEL, "ADC Azimut", 398, 45, 52, 8, 0},
    {2001, CK_LABEL, "", 452, 45, 23, 8, 0},
    {NO, CK_LABEL, "ADC Elevace", 398, 58, 52, 8, 0},
    {2003, CK_LABEL, "", 452, 58, 23, 8, 0},
    {NO, CK_LABEL, "AZ-Stav", 503, 45, 32, 8, 0},
    {2010, CK_LABEL, "", 537, 45, 20, 8, 0},
    {NO, CK_LABEL, "EL-Stav", 503, 58, 32, 8, 0},
    {2012, CK_LABEL, "", 537, 58, 22, 8, 0},
    {NO, CK_LABEL, "AZ-Timer", 590, 45, 36, 8, 0},
    {2011, CK_LABEL, "", 628, 45, 22, 8, 0},
    {NO, CK_LABEL, "EL-Timer", 590, 58, 36, 8, 0},
    {2013, CK_LABEL, "", 628, 58, 22, 8, 0},
    {NO, CK_LABEL, "Stav", 398, 77, 68, 8, 0},
    {2020, CK_LABEL, "", 469, 77, 41, 8, 0},
    {NO, CK_LABEL, "RTX-Timer", 529, 76, 68, 8, 0},
    {2021, CK_LABEL, "", 599, 76, 30, 8, 0},
    {NO, CK_LABEL, "Horní přepínač ", 398, 90, 68, 8, 0},
    {2022, CK_LABEL, "", 469, 90, 32, 8, 0},
    {NO, CK_LABEL, "Dolní přepínač ", 398, 103, 68, 8, 0},
    {2024, CK_LABEL, "", 469, 103, 29, 8, 0},
    {NO, CK_LABEL, "VF zesilovač - PA", 398, 116, 68, 8, 0},
    {2025, CK_LABEL, "", 469, 116, 27, 8, 0},
    {NO, CK_LABEL, "PTT out/in", 398, 129, 68, 8, 0},
    {2026, CK_LABEL, "", 469, 129, 32, 8, 0},
    {NO, CK_LABEL, "Měřené PSV", 529, 90, 68, 8, 0},
    {2043, CK_LABEL, "", 599, 90, 68, 8, 0},
    {NO, CK_LABEL, "ADC měření PSV", 529, 103, 68, 8, 0},
    {2042, CK_LABEL, "", 599, 103, 61, 8, 0},
    {NO, CK_LABEL, "Odeslaných paketů", 529, 116, 68, 8, 0},
    {2053, CK_LABEL, "", 599, 116, 72, 8, 0},
    {NO, CK_LABEL, "Timeoutů PTT", 529, 129, 68, 8, 0},
    {2080, CK_LABEL, "", 599, 129, 71, 8, 0},
    {NO, CK_LABEL, "Aktuální nastavení polarizace", 462, 149, 108, 8, 0},
    {2030, CK_LABEL, "", 572, 149, 51, 8, 0},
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
    if (!station.AUTO_MODE)
        return CA_NONE;
    station.MAN_AZIM = control_dialog_take_over(station.ZAD_AZIM);
    station.MAN_ELEV = control_dialog_take_over(station.ZAD_ELEV);
    station.AUTO_MODE = 0;
    control_dialog_write_number(CD_EDIT_AZIM, station.MAN_AZIM);
    control_dialog_write_number(CD_EDIT_ELEV, station.MAN_ELEV);
    return CA_REPAINT_BUTTONS;
}

int control_dialog_command(int id)
{
    switch (id) {
    case CD_CANCEL:
        return CA_CLOSE;
    case CD_RHCP:
    case CD_LHCP:
        station.POLAR_REQUEST = 1;
        station.POLAR_WANTED = id == CD_RHCP ? 1 : 0;
        return CA_NONE;
    case CD_RESET:
    case CD_SETUP:
        return CA_ASK;
    case CD_AUTOMATIC:
        if (station.AUTO_MODE)
            return CA_NONE;
        station.AUTO_MODE = 1;
        return CA_REPAINT_BUTTONS;
    case CD_MANUAL:
        return control_dialog_to_manual();
    case CD_IO:
        return CA_OPEN_IO;
    default:
        break;
    }
    if (id >= CD_PAGE_FIRST && id <= CD_PAGE_LAST) {
        station.STATUS_PAGE = (uint8_t)(id - CD_PAGE_FIRST);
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
        station.RESET_REQUEST = 1;
    else if (id == CD_SETUP)
        station.SETUP_REQUEST = 1;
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
        station.MAN_AZIM = (int16_t)value;
    else
        station.MAN_ELEV = (int16_t)value;
    station.MAN_TARGET_CHANGED = 1;
    if (corrected && out && size)
        snprintf(out, size, "%d", (int)value);
    return corrected;
}

int control_dialog_face(int id)
{
    if (id == CD_AUTOMATIC)
        return station.AUTO_MODE ? FACE_AUTOMATIC_ON : FACE_AUTOMATIC_OFF;
    if (id == CD_MANUAL)
        return station.AUTO_MODE ? FACE_MANUAL_OFF : FACE_MANUAL_ON;
    return 0;
}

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

static const value_label value_labels[] = {
    {2000, LF_ANGLE, STATION_FIELD(AZIM)},
    {2002, LF_ANGLE, STATION_FIELD(ELEV)},
    {2004, LF_WANTED_ANGLE, STATION_FIELD(ZAD_AZIM)},
    {2005, LF_WANTED_ANGLE, STATION_FIELD(ZAD_ELEV)},
    {2001, LF_NUMBER, STATION_FIELD(ADC_AZIM)},
    {2003, LF_NUMBER, STATION_FIELD(ADC_ELEV)},
    {2010, LF_NUMBER, STATION_FIELD(STAV_AZIM)},
    {2012, LF_NUMBER, STATION_FIELD(STAV_ELEV)},
    {2011, LF_NUMBER, STATION_FIELD(TIMER_AZ)},
    {2013, LF_NUMBER, STATION_FIELD(TIMER_EL)},
    {2020, LF_NUMBER, STATION_FIELD(RTX_STAV)},
    {2021, LF_NUMBER, STATION_FIELD(RTX_TIMER)},
    {2022, LF_TX_RX, STATION_FIELD(RTX_HI)},
    {2024, LF_TX_RX, STATION_FIELD(RTX_LO)},
    {2025, LF_TX_RX, STATION_FIELD(RTX_PA)},
    {2026, LF_PTT, STATION_COMBINED(FIELD_NONE)},
    {2043, LF_PSV, STATION_FIELD(CURR_PSV)},
    {2042, LF_PSV_ADC, STATION_FIELD(PSV_FYZ)},
    {2053, LF_VALID_NUMBER, STATION_FIELD(TOTAL_TX)},
    {2080, LF_VALID_NUMBER, STATION_FIELD(TX_ERROR)},
    {2030, LF_POLAR, STATION_FIELD(POLAR)},
};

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
    if (!station.STATUS_VALID)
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
        snprintf(out, size, "%s / %s", tx_rx(station.RTX_PTT), tx_rx(station.RTX_PTT_IN));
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
        // The name is cut at its buffer, terminated or not.
        snprintf(out, size, "%.*s", (int)strnlen(station.SATNAME, SATNAME_SIZE), station.SATNAME);
        return 1;
    }
    return 0;
}

void control_dialog_refresh(void)
{
    char text[SATNAME_SIZE + 8];
    control_dialog_label_text(CD_SATNAME, text, sizeof text);
    ui.set_text(CD_SATNAME, text);
    for (const value_label &label : value_labels) {
        format_label(&label, text, sizeof text);
        ui.set_text(label.id, text);
    }
}
