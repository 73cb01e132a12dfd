// The I/O dialog's rules apart from its window: the control table, the three
// row tables, the requests it puts into kom8b_frame, the decoding of the
// RCU2's answers, the operator's input and the drawing of the RCU2's display.
//
// Everything here runs on the user-interface thread, inside the control
// cycle's tick or the dialog's own events; kom8b_frame is written only after
// kom8b_idle answered 1 and read only in io_dialog_response, which the cycle
// calls only while a complete response waits.
#include "console/io_dialog.h"

#include <string.h>

#include "console/io_charset.h"
#include "link/kom8b.h"
#include "link/rcu2_blocks.h"

const char IO_DIALOG_CAPTION[] = "Ovládání I/O";

enum {
    NO = IO_NO_ID,
    ID_FIRST = 1019,  // the lowest and highest ids of the controls that show values
    ID_LAST = 1115,
    DISPLAY_PERIOD_MS = 250,
    STATUS_PERIOD_MS = 500,
    REPAINT_PERIOD_MS = 1000,
    FIRST_REQUEST_AGE_MS = 30000,
    FIRST_REPAINT_AGE_MS = 3000,
    NUMBER_MAX = 65535,
};

// The rows of each block, 16 dialog units apart: the label, its line, and the
// ids of the physical (AI) / algorithm (BO) / physical (BI) column, the flag
// column and the input/output column. Each table makes both the row's controls
// and the ids of its io_row.
#define IO_AI_TABLE(ROW) \
    ROW("AI-1  Uživatelský #1",    28, 1019, 1027, 1035) \
    ROW("AI-2  Uživatelský #2",    44, 1020, 1028, 1036) \
    ROW("AI-3  Venkovní teplota",  60, 1021, 1032, 1037) \
    ROW("AI-4  Měření PSV",        76, 1022, 1033, 1038) \
    ROW("AI-5  Rychlost větru",    92, 1023, 1034, 1039) \
    ROW("AI-6  Směr větru",       108, 1024, 1029, 1040) \
    ROW("AI-7  Měření azimutu",   124, 1025, 1030, 1041) \
    ROW("AI-8  Měření elevace",   140, 1026, 1031, 1042) \
    ROW("AI-9  Vnitřní teplota",  156, 1043, 1044, 1045) \
    ROW("AI-10  Měření napětí",   172, 1046, 1047, 1048)

#define IO_BO_TABLE(ROW) \
    ROW("BO-1  Azimut PLUS",       28, 1067, 1051, 1075) \
    ROW("BO-2  Azimut MINUS",      44, 1068, 1052, 1076) \
    ROW("BO-3  Elevace PLUS",      60, 1072, 1056, 1080) \
    ROW("BO-4  Elevace MINUS",     76, 1073, 1057, 1081) \
    ROW("BO-5  RTX HIGH-SW",       92, 1074, 1058, 1082) \
    ROW("BO-6  RTX LOW-SW",       108, 1069, 1053, 1077) \
    ROW("BO-7  RTX PA-PTT",       124, 1070, 1054, 1078) \
    ROW("BO-8  Přep. polarizace", 140, 1071, 1055, 1079) \
    ROW("BO-9  RTS-OUT (rig)",    156, 1107, 1059, 1108)

#define IO_BI_TABLE(ROW) \
    ROW("BI-1  Uživatelský #1",  28, 1091, 1083, 1099) \
    ROW("BI-2  Uživatelský #2",  44, 1092, 1084, 1100) \
    ROW("BI-3  Uživatelský #3",  60, 1096, 1088, 1104) \
    ROW("BI-4  Uživatelský #4",  76, 1097, 1089, 1105) \
    ROW("BI-5  Uživatelský #5",  92, 1098, 1090, 1106) \
    ROW("BI-6  Uživatelský #6", 108, 1093, 1085, 1101) \
    ROW("BI-7  Uživatelský #7", 124, 1094, 1086, 1102) \
    ROW("BI-8  Uživatelský #8", 140, 1095, 1087, 1103) \
    ROW("BI-9  RTS-IN (PC)",    156, 1110, 1109, 1111)

// The controls of a row; an edit stands two units above its label's line.
#define IO_AI_ROW(label, y, physical, flag, input)                                                        \
    {NO, IK_LABEL, label, 13, y, 85, 8, 0}, {physical, IK_PHYSICAL, "", 100, (y) - 2, 34, 12, 0},         \
        {flag, IK_INDICATOR, "", 141, y, 9, 8, 0}, {input, IK_INPUT, "", 160, (y) - 2, 45, 12, 0},
#define IO_BINARY_ROW(label_x, x, label, y, first, flag, last)                                            \
    {NO, IK_LABEL, label, label_x, y, 78, 8, 0}, {first, IK_INDICATOR, "", x, y, 9, 8, 0},                \
        {flag, IK_INDICATOR, "", (x) + 20, y, 9, 8, 0}, {last, IK_INDICATOR, "", (x) + 40, y, 9, 8, 0},
#define IO_BO_ROW(label, y, algorithm, flag, out) IO_BINARY_ROW(224, 306, label, y, algorithm, flag, out)
#define IO_BI_ROW(label, y, physical, flag, input) IO_BINARY_ROW(386, 466, label, y, physical, flag, input)
#define IO_ROW_IDS(label, y, first, flag, last) {first, flag, last},

// The keypad in the resource's order: id, text, position, width, face picture,
// and the code its press queues (command 115).
#define IO_KEY_TABLE(KEY)                  \
    KEY(1050, "A", 471, 196, 16, 136, 1)   \
    KEY(1060, "B", 497, 196, 16, 143, 2)   \
    KEY(1114, "<<", 461, 213, 16, 153, 13) \
    KEY(1062, "^", 487, 213, 16, 146, 3)   \
    KEY(1115, ">>", 513, 213, 16, 154, 14) \
    KEY(1063, "<", 471, 230, 16, 148, 5)   \
    KEY(1061, ">", 497, 230, 16, 149, 6)   \
    KEY(1064, "v", 487, 247, 16, 147, 4)   \
    KEY(1065, "ESC", 471, 264, 16, 144, 7) \
    KEY(1066, "Enter", 497, 264, 16, 145, 8) \
    KEY(1112, "A+B", 465, 281, 60, 151, 9) \
    KEY(1113, "A+ESC", 465, 298, 60, 152, 12)

#define IO_KEY_ITEM(id, text, x, y, w, face, code) {id, IK_KEY, text, x, y, w, 15, face},
#define IO_KEY_CODE(id, text, x, y, w, face, code) {id, code},

// The controls in the order the dialog creates them.
const io_item io_dialog_items[] = {
    {NO, IK_GROUP, " Analogové vstupy ", 7, 4, 205, 188, 0},
    {NO, IK_LABEL, "Fyzická", 100, 15, 34, 8, 0},
    {NO, IK_LABEL, "Flag", 137, 15, 18, 8, 0},
    {NO, IK_LABEL, "Vstup", 160, 15, 30, 8, 0},
    IO_AI_TABLE(IO_AI_ROW)

    {NO, IK_GROUP, " Binární výstupy ", 218, 4, 156, 188, 0},
    {NO, IK_LABEL, "Alg", 304, 15, 18, 8, 0},
    {NO, IK_LABEL, "Flg", 324, 15, 18, 8, 0},
    {NO, IK_LABEL, "Out", 344, 15, 18, 8, 0},
    IO_BO_TABLE(IO_BO_ROW)

    {NO, IK_GROUP, " Binární vstupy ", 380, 4, 150, 188, 0},
    {NO, IK_LABEL, "Fyz", 464, 15, 18, 8, 0},
    {NO, IK_LABEL, "Flg", 484, 15, 18, 8, 0},
    {NO, IK_LABEL, "Vstup", 502, 15, 24, 8, 0},
    IO_BI_TABLE(IO_BI_ROW)

    {IO_PICTURE, IK_PICTURE, "", 7, 196, 447, 134, 0},
    IO_KEY_TABLE(IO_KEY_ITEM)
    {IO_CLOSE, IK_BUTTON, "Uzavřít", 465, 317, 60, 14, 0},
};

const int io_dialog_item_count = (int)(sizeof io_dialog_items / sizeof io_dialog_items[0]);

static const int ai_ids[][3] = {IO_AI_TABLE(IO_ROW_IDS)};
static const int bo_ids[][3] = {IO_BO_TABLE(IO_ROW_IDS)};
static const int bi_ids[][3] = {IO_BI_TABLE(IO_ROW_IDS)};
static_assert(sizeof ai_ids / sizeof ai_ids[0] == IO_AI_ROWS, "one analog row of ids per table row");
static_assert(sizeof bo_ids / sizeof bo_ids[0] == IO_BO_ROWS, "one output row of ids per table row");
static_assert(sizeof bi_ids / sizeof bi_ids[0] == IO_BI_ROWS, "one input row of ids per table row");

#undef IO_AI_TABLE
#undef IO_BO_TABLE
#undef IO_BI_TABLE
#undef IO_AI_ROW
#undef IO_BINARY_ROW
#undef IO_BO_ROW
#undef IO_BI_ROW
#undef IO_ROW_IDS

// The keypad: key id and the code its press queues.
static const struct {
    int id;
    uint8_t code;
} io_keys[] = {IO_KEY_TABLE(IO_KEY_CODE)};
static_assert(sizeof io_keys / sizeof io_keys[0] == IO_KEYS, "twelve keys");

#undef IO_KEY_TABLE
#undef IO_KEY_ITEM
#undef IO_KEY_CODE

// Offsets of the three masks of a binary block: column 0, `value`, `flag`.
struct io_masks {
    uint8_t shown, value, flag;
};
static const io_masks bo_masks = {RCU2_IO_BO_ALGORITHM, RCU2_IO_BO_IN_USE, RCU2_IO_BO_FLAGS};
static const io_masks bi_masks = {RCU2_IO_BI_PHYSICAL, RCU2_IO_BI_IN_USE, RCU2_IO_BI_FLAGS};

struct io_view {
    uint8_t known;    // edits: 0 while empty
    uint8_t changed;  // not yet taken by the window
    uint16_t value;
};

static struct {
    io_row ai[IO_AI_ROWS];
    io_row bo[IO_BO_ROWS];
    io_row bi[IO_BI_ROWS];
    uint8_t keys[IO_KEY_QUEUE];
    int key_count;
    uint8_t display[IO_DISPLAY_SIZE];
    int display_drawn;  // the surface shows `display`
    uint32_t io_now;
    uint32_t last_display, last_status, last_repaint;
    io_view views[ID_LAST - ID_FIRST + 1];
    uint8_t surface[IO_SURFACE_WIDTH * IO_SURFACE_HEIGHT * 3];
} io;

void io_dialog_reset(void)
{
    memset(&io, 0, sizeof io);
}

static const io_row *io_row_in(const io_row *rows, int count, int row)
{
    return row >= 0 && row < count ? &rows[row] : nullptr;
}

const io_row *io_dialog_ai(int row) { return io_row_in(io.ai, IO_AI_ROWS, row); }
const io_row *io_dialog_bo(int row) { return io_row_in(io.bo, IO_BO_ROWS, row); }
const io_row *io_dialog_bi(int row) { return io_row_in(io.bi, IO_BI_ROWS, row); }

const io_item *io_dialog_item(int id)
{
    return dialog_table_find(io_dialog_items, io_dialog_item_count, id);
}

static io_view *io_view_of(int id)
{
    if (id < ID_FIRST || id > ID_LAST)
        return nullptr;
    const io_item *item = io_dialog_item(id);
    if (!item || (item->kind != IK_PHYSICAL && item->kind != IK_INPUT && item->kind != IK_INDICATOR))
        return nullptr;
    return &io.views[id - ID_FIRST];
}

// SetDlgItemInt / CheckDlgButton: the control shows `value` from now on.
static void io_show(int id, uint16_t value)
{
    io_view *v = io_view_of(id);
    if (!v)
        return;
    v->known = 1;
    v->value = value;
    v->changed = 1;
}

int io_dialog_shown(int id, int *known, uint16_t *value)
{
    io_view *v = io_view_of(id);
    if (!v)
        return 0;
    *known = v->known;
    *value = v->value;
    return 1;
}

int io_dialog_take_change(int id)
{
    io_view *v = io_view_of(id);
    if (!v || !v->changed)
        return 0;
    v->changed = 0;
    return 1;
}

int io_dialog_face(int id)
{
    io_view *v = io_view_of(id);
    if (!v || io_dialog_item(id)->kind != IK_INDICATOR)
        return 0;
    return v->value ? IO_FACE_ON : IO_FACE_OFF;
}

int io_dialog_queued_keys(uint8_t *codes)
{
    memcpy(codes, io.keys, sizeof io.keys);
    return io.key_count;
}

const uint8_t *io_dialog_display_text(void) { return io.display; }
const uint8_t *io_dialog_surface(void) { return io.surface; }

static void io_rows_init(io_row *rows, const int (*ids)[3], int count)
{
    for (int n = 0; n < count; n++) {
        memcpy(rows[n].ids, ids[n], sizeof rows[n].ids);
        rows[n].pending = rows[n].editing = rows[n].flag = 0;
        rows[n].value = 0;
    }
}

static void io_fill_surface(void)
{
    static const uint8_t background[3] = {58, 65, 100};
    for (int i = 0; i < IO_SURFACE_WIDTH * IO_SURFACE_HEIGHT; i++)
        memcpy(&io.surface[i * 3], background, 3);
}

void io_dialog_init(uint32_t now)
{
    memset(io.keys, 0, sizeof io.keys);
    io.key_count = 0;
    io_rows_init(io.ai, ai_ids, IO_AI_ROWS);
    io_rows_init(io.bo, bo_ids, IO_BO_ROWS);
    io_rows_init(io.bi, bi_ids, IO_BI_ROWS);
    // Edits empty, indicators "off", and the window told to show it all.
    for (int id = ID_FIRST; id <= ID_LAST; id++) {
        io_view *v = io_view_of(id);
        if (!v)
            continue;
        v->known = io_dialog_item(id)->kind == IK_INDICATOR;
        v->value = 0;
        v->changed = 1;
    }
    io.io_now = now;
    io.last_status = io.last_display = now - FIRST_REQUEST_AGE_MS;
    io.last_repaint = now - FIRST_REPAINT_AGE_MS;
    io_fill_surface();
    io.display_drawn = 0;
}

int io_dialog_timer(uint32_t now)
{
    io.io_now = now;
    if (io.io_now - io.last_repaint <= REPAINT_PERIOD_MS)
        return 0;
    io.last_repaint = io.io_now;
    return 1;
}

static const io_row *io_first_pending(const io_row *rows, int count, int *index)
{
    for (int n = 0; n < count; n++)
        if (rows[n].pending) {
            *index = n;
            return &rows[n];
        }
    return nullptr;
}

// Command 111 for the first pending row of one table; 0 when none is pending.
static int io_request_force(io_row *rows, int count, uint8_t group)
{
    int n;
    if (!io_first_pending(rows, count, &n))
        return 0;
    io_row *r = &rows[n];
    kom8b_frame.command = RCU2_CMD_FORCE;
    kom8b_frame.data[RCU2_FORCE_GROUP] = group;
    kom8b_frame.data[RCU2_FORCE_ROW] = (uint8_t)n;
    kom8b_frame.data[RCU2_FORCE_MODE] = r->flag ? RCU2_FORCE_ON : RCU2_FORCE_OFF;
    rcu2_put_be16(kom8b_frame.data + RCU2_FORCE_VALUE, r->value);
    r->pending = 0;
    r->editing = 0;
    return 1;
}

static int io_request_keys(uint32_t now)
{
    kom8b_frame.command = RCU2_CMD_KEYS;
    memcpy(kom8b_frame.data, io.keys, IO_KEY_QUEUE);
    memset(io.keys, 0, sizeof io.keys);
    io.key_count = 0;
    io.last_display = now - FIRST_REQUEST_AGE_MS;  // show what the keys did at once
    return 1;
}

int io_dialog_request(uint32_t now)
{
    if (!kom8b_idle())
        return 0;
    // The cycle's requests leave the RCU2's address in the buffer, but a
    // request of ours may be the first since start-up.
    kom8b_frame.address = KOM8B_RCU2_ADDRESS;
    if (io.key_count)
        return io_request_keys(now);
    if (io_request_force(io.ai, IO_AI_ROWS, IO_GROUP_AI) || io_request_force(io.bo, IO_BO_ROWS, IO_GROUP_BO) ||
        io_request_force(io.bi, IO_BI_ROWS, IO_GROUP_BI))
        return 1;
    if (io.io_now - io.last_display > DISPLAY_PERIOD_MS) {
        io.last_display = io.io_now;
        kom8b_frame.command = RCU2_CMD_DISPLAY;
        return 1;
    }
    if (io.io_now - io.last_status >= STATUS_PERIOD_MS) {
        io.last_status = io.io_now;
        kom8b_frame.command = RCU2_CMD_IO_STATUS;
        return 1;
    }
    kom8b_reset();  // nothing of ours is due: the frame buffer is given back
    return 0;
}

// An analog row takes its physical value and flag, and the value in use unless
// the operator is in its input edit, so that typing is not overwritten.
static void io_take_analog(io_row *r, uint16_t physical, uint16_t in_use, int flag)
{
    io_show(r->ids[0], physical);
    r->flag = flag;
    io_show(r->ids[1], (uint16_t)flag);
    if (r->editing)
        return;
    r->value = in_use;
    io_show(r->ids[2], in_use);
}

// A binary row: column 0 (algorithm or physical), `value` kept as received
// and shown as on/off, `flag`.
static void io_take_binary(io_row *r, int shown, uint16_t value, int flag)
{
    io_show(r->ids[0], (uint16_t)(shown != 0));
    r->value = value;
    io_show(r->ids[2], (uint16_t)(value != 0));
    r->flag = flag;
    io_show(r->ids[1], (uint16_t)flag);
}

static void io_take_binary_block(io_row *rows, int count, const io_masks *m, const uint8_t *data)
{
    for (int n = 0; n < count; n++)
        if (!rows[n].pending)
            io_take_binary(&rows[n], rcu2_io_bit(data, m->shown, n), (uint16_t)rcu2_io_bit(data, m->value, n),
                           rcu2_io_bit(data, m->flag, n));
}

static void io_take_status(const uint8_t *data)
{
    for (int n = 0; n < IO_AI_ROWS; n++)
        if (!io.ai[n].pending)
            io_take_analog(&io.ai[n], rcu2_io_analog(data, RCU2_IO_AI_PHYSICAL, n),
                           rcu2_io_analog(data, RCU2_IO_AI_IN_USE, n), rcu2_io_bit(data, RCU2_IO_AI_FLAGS, n));
    io_take_binary_block(io.bo, IO_BO_ROWS, &bo_masks, data);
    io_take_binary_block(io.bi, IO_BI_ROWS, &bi_masks, data);
}

static void io_take_force_answer(const uint8_t *data)
{
    int n = data[RCU2_FORCE_ROW];
    uint16_t physical = rcu2_be16(data + RCU2_FORCE_PHYSICAL), in_use = rcu2_be16(data + RCU2_FORCE_IN_USE);
    int flag = data[RCU2_FORCE_FLAG] != 0;
    switch (data[RCU2_FORCE_GROUP]) {
    case IO_GROUP_AI:
        if (n < IO_AI_ROWS)
            io_take_analog(&io.ai[n], physical, in_use, flag);
        break;
    case IO_GROUP_BI:
        if (n < IO_BI_ROWS)
            io_take_binary(&io.bi[n], physical, in_use, flag);
        break;
    case IO_GROUP_BO:
        if (n < IO_BO_ROWS)
            io_take_binary(&io.bo[n], physical, in_use, flag);
        break;
    default:
        break;
    }
}

static void io_draw_display(void)
{
    const uint8_t *charset = io_charset();
    for (int r = 0; r < IO_DISPLAY_ROWS; r++)
        for (int c = 0; c < IO_DISPLAY_COLUMNS; c++) {
            uint8_t b = io.display[IO_DISPLAY_COLUMNS * r + c];
            int sx = (b % 16) * IO_CELL_WIDTH, sy = (b / 16) * IO_CELL_HEIGHT;
            int dx = 4 + 33 * c, dy = 4 + 52 * r;
            for (int y = 0; y < IO_GLYPH_COPY_HEIGHT; y++)
                memcpy(&io.surface[((dy + y) * IO_SURFACE_WIDTH + dx) * 3],
                       &charset[((sy + y) * IO_CHARSET_WIDTH + sx) * 3], IO_GLYPH_COPY_WIDTH * 3);
        }
}

int io_dialog_response(void)
{
    switch (kom8b_frame.command) {
    case RCU2_CMD_IO_STATUS + RCU2_ANSWER:
        if (kom8b_is_long())
            io_take_status(kom8b_frame.data);
        return 0;
    case RCU2_CMD_DISPLAY + RCU2_ANSWER:
        // A short frame carries 8 bytes: the rest of the buffer would be
        // whatever an earlier frame left there.
        if (!kom8b_is_long())
            return 0;
        // The display is asked for four times a second and mostly reads the
        // same: the picture is redrawn only when it changed.
        if (io.display_drawn && memcmp(io.display, kom8b_frame.data, IO_DISPLAY_SIZE) == 0)
            return 0;
        memcpy(io.display, kom8b_frame.data, IO_DISPLAY_SIZE);
        io_draw_display();
        io.display_drawn = 1;
        return 1;
    case RCU2_CMD_FORCE + RCU2_ANSWER:
        io_take_force_answer(kom8b_frame.data);
        return 0;
    default:
        return 0;
    }
}

// Finds the row whose column `column` has control `id`; answers its table's
// group number, or 0.
static int io_find_row(int id, int column, io_row **row)
{
    struct {
        io_row *rows;
        int count;
        int group;
    } tables[] = {{io.ai, IO_AI_ROWS, IO_GROUP_AI}, {io.bo, IO_BO_ROWS, IO_GROUP_BO}, {io.bi, IO_BI_ROWS, IO_GROUP_BI}};
    for (auto &t : tables)
        for (int n = 0; n < t.count; n++)
            if (t.rows[n].ids[column] == id) {
                *row = &t.rows[n];
                return t.group;
            }
    return 0;
}

// The edit's number as an unsigned reading of its text: a text that
// is not a number, an empty box among them, reads 0. A number above 65535 does
// not fit `value` and is refused rather than wrapped: the row keeps its value.
static void io_take_number(const char *text, uint16_t *value)
{
    if (!text)
        text = "";
    for (const char *p = text; *p; p++)
        if (*p < '0' || *p > '9') {
            *value = 0;
            return;
        }
    uint32_t v = 0;
    for (const char *p = text; *p; p++) {
        v = v * 10 + (uint32_t)(*p - '0');
        if (v > NUMBER_MAX)
            return;
    }
    *value = (uint16_t)v;
}

static int io_input_event(io_row *r, int event, const char *text)
{
    switch (event) {
    case IE_SETFOCUS:
        r->editing = 1;
        return IA_NONE;
    case IE_KILLFOCUS:
        r->pending = 1;
        return IA_NONE;
    case IE_ENTER:
        io_take_number(text, &r->value);
        return IA_FOCUS_DIALOG;
    default:
        return IA_NONE;
    }
}

static int io_key_press(int id)
{
    for (const auto &key : io_keys)
        if (key.id == id) {
            if (io.key_count < IO_KEY_QUEUE)  // a ninth press before the send is lost
                io.keys[io.key_count++] = key.code;
            return 1;
        }
    return 0;
}

int io_dialog_event(int id, int event, const char *text)
{
    if (event == IE_CLICKED && (id == IO_OK || id == IO_CLOSE))
        return IA_CLOSE;
    if (event == IE_CLICKED && io_key_press(id))
        return IA_NONE;
    io_row *r = nullptr;
    int group = io_find_row(id, 2, &r);
    if (group == IO_GROUP_AI)
        return io_input_event(r, event, text);
    if (group && event == IE_CLICKED) {  // BO "Out", BI "Vstup"
        r->value = r->value == 0 ? 1 : 0;
        r->pending = 1;
        return IA_NONE;
    }
    if (io_find_row(id, 1, &r) && event == IE_CLICKED) {  // every "Flag" / "Flg"
        r->flag = !r->flag;
        r->pending = 1;
    }
    return IA_NONE;
}
