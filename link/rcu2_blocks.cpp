// The shared byte layouts of the RCU2's blocks, as tables with the few helpers
// that read and write a field through them.
#include "link/rcu2_blocks.h"

#include <string.h>

#include "base/station.h"

const uint8_t rcu2_reset_guard[8] = {0xA5, 0x5A, 0xC3, 0x3C, 0x96, 0x69, 0x0F, 0xF0};

// Expands to two initialisers, the `field` and `name` members, from one token, so a row's text
// name cannot drift from the member it addresses.
#define MEMBER(name) STATION_FIELD(name), #name
#define U8(off, name) {off, RCU2_U8, 0xFF, RCU2_PLAIN, MEMBER(name)}
// For values that share a byte: the two rows at offset 21 own different bits of it. The mask
// selects bits but nothing shifts them, so RTX_PTT reads as 0 or 2, and must hold 2 to be written
// as set.
#define BITS(off, mask, name) {off, RCU2_U8, mask, RCU2_PLAIN, MEMBER(name)}
#define S16(off, name) {off, RCU2_BE_S16, 0xFF, RCU2_PLAIN, MEMBER(name)}
#define U16(off, name) {off, RCU2_BE_U16, 0xFF, RCU2_PLAIN, MEMBER(name)}
#define COUNT8(off, group, name) {off, RCU2_U8, 0xFF, group, MEMBER(name)}
#define COUNT16(off, name) {off, RCU2_BE_U16, 0xFF, RCU2_COUNT16, MEMBER(name)}

// Reading and writing both go through these rows, so a changed offset moves both sides together.
// The accessors do no bounds check: each row must end inside the block, as the last does with
// bytes 126 and 127.
const rcu2_field rcu2_status_fields[] = {
    S16(0, AZIM),         S16(2, ADC_AZIM),     S16(4, ELEV),         S16(6, ADC_ELEV),
    S16(8, ZAD_AZIM),     S16(10, ZAD_ELEV),    U8(12, STAV_AZIM),    U8(13, TIMER_AZ),
    U8(14, STAV_ELEV),    U8(15, TIMER_EL),     U8(16, RTX_STAV),     U8(17, RTX_TIMER),
    U8(18, RTX_HI),       U8(19, RTX_LO),       U8(20, RTX_PA),
    BITS(21, 0x02, RTX_PTT),                    BITS(21, 0x01, RTX_PTT_IN),
    U8(22, POLAR),        U8(23, RCU_STAV),
    S16(24, NAP_CPU),     S16(26, TEP_CPU),     S16(28, TEPLOTA),     S16(30, WIND),
    S16(32, WINDDIR),     S16(34, CURR_PSV),    S16(36, HUM_FYZ),     S16(38, TINT_FYZ),
    S16(40, NAP_FYZ),     S16(42, TCPU_FYZ),    S16(44, TEMP_FYZ),    S16(46, WIND_FYZ),
    S16(48, WDIR_FYZ),    S16(50, PSV_FYZ),
    U8(56, OUT_AZP),      U8(57, OUT_AZM),      U8(58, OUT_ELP),      U8(59, OUT_ELM),
    COUNT8(60, RCU2_SWITCH_COUNT, SW_AZP),      COUNT8(61, RCU2_SWITCH_COUNT, SW_AZM),
    COUNT8(62, RCU2_SWITCH_COUNT, SW_ELP),      COUNT8(63, RCU2_SWITCH_COUNT, SW_ELM),
    COUNT16(64, TOTAL_TX),                      COUNT16(66, TX_ERROR),
    COUNT16(68, TX_TIME_H), U8(70, TX_TIME_M),  U8(71, TX_TIME_S),
    U16(72, REC_FRAM_H),  U16(74, REC_FRAM_L),  U16(76, SND_FRAM_H),  U16(78, SND_FRAM_L),
    U16(80, ERR_FRAM_H),  U16(82, ERR_FRAM_L),
    U16(84, ERR_01),      U16(86, ERR_02),      U16(88, ERR_03),      U16(90, ERR_04),
    U16(92, ERR_05),      U8(95, MAXCYC5_STAV),
    COUNT8(96, RCU2_ANALOG_COUNT, ACNT_0),      COUNT8(97, RCU2_ANALOG_COUNT, ACNT_1),
    COUNT8(98, RCU2_ANALOG_COUNT, ACNT_2),      COUNT8(99, RCU2_ANALOG_COUNT, ACNT_3),
    COUNT8(100, RCU2_ANALOG_COUNT, ACNT_4),     COUNT8(101, RCU2_ANALOG_COUNT, ACNT_5),
    COUNT8(102, RCU2_ANALOG_COUNT, ACNT_6),     COUNT8(103, RCU2_ANALOG_COUNT, ACNT_7),
    U8(104, ALG_CPS),     U8(105, ALG_TOTAL_T), U16(106, ALG_TOTAL_M), U16(108, ALG_TOTAL_L),
    U16(110, RCU_CPS),    U16(112, MAXCYC5),    U16(114, MINCYC5),    S16(116, PSV_MAX),
    S16(118, HUMIDITY),   U16(120, UPTIME_D),   U8(122, UPTIME_H),    U8(123, UPTIME_M),
    U16(124, UPTIME_DS),  S16(126, TEPL_INT),
};

// Computed here because the header declares the array without a size, where sizeof cannot be
// applied.
const size_t rcu2_status_field_count = sizeof rcu2_status_fields / sizeof rcu2_status_fields[0];

#undef MEMBER
#undef U8
#undef BITS
#undef S16
#undef U16
#undef COUNT8
#undef COUNT16

int32_t rcu2_field_get(const rcu2_field *f, const uint8_t *block)
{
    const uint8_t *p = block + f->offset;
    switch (f->encoding) {
    case RCU2_BE_S16:
        // The cast to 16 bits signed must come before widening: bytes FF F6 give -10, where the
        // plain number would be 65526.
        return (int16_t)rcu2_be16(p);
    case RCU2_BE_U16:
        return rcu2_be16(p);
    default:
        return p[0] & f->mask;
    }
}

void rcu2_field_put(const rcu2_field *f, uint8_t *block, int32_t value)
{
    uint8_t *p = block + f->offset;
    if (f->encoding == RCU2_U8) {
        // Merges instead of overwriting, so rows sharing a byte can be written in either order:
        // 0x01 already there, mask 0x02 and value 2 give 0x03.
        p[0] = (uint8_t)((p[0] & ~f->mask) | ((uint32_t)value & f->mask));
        return;
    }
    rcu2_put_be16(p, (uint16_t)value);
}

// Answers a pointer into `s`, so the caller can both test and change the flag. Test for null
// first, since plain fields have none.
uint8_t *rcu2_counter_flag(uint8_t counter, station_state *s)
{
    switch (counter) {
    case RCU2_SWITCH_COUNT:
        return &s->SW_FIRST;
    case RCU2_COUNT16:
        return &s->CNT16_FIRST;
    case RCU2_ANALOG_COUNT:
        return &s->ACNT_FIRST;
    default:
        return nullptr;
    }
}

// The modulus lets a difference be taken across a wrap: an 8-bit count going from 250 to 3 has
// advanced 3 - 250 + 256 = 9. The result is 32 bits wide because 65536 does not fit in 16. Do not
// divide by the 0 of a plain field.
uint32_t rcu2_counter_modulus(uint8_t counter)
{
    switch (counter) {
    case RCU2_SWITCH_COUNT:
    case RCU2_ANALOG_COUNT:
        return 256;
    case RCU2_COUNT16:
        return 65536;
    default:
        return 0;
    }
}

void rcu2_encode_status(const station_state *s, uint8_t block[RCU2_STATUS_SIZE])
{
    // Must precede the loop: rcu2_field_put keeps the foreign bits of a shared byte, so stale
    // contents would survive in byte 21 and in the bytes no row covers.
    memset(block, 0, RCU2_STATUS_SIZE);
    for (size_t i = 0; i < rcu2_status_field_count; i++)
        rcu2_field_put(&rcu2_status_fields[i], block, (int32_t)field_read_in(s, rcu2_status_fields[i].field, 0));
}

uint16_t rcu2_be16(const uint8_t *p)
{
    // Assembled byte by byte, so `p` needs no alignment and the host's byte order does not matter.
    return (uint16_t)((p[0] << 8) | p[1]);
}

void rcu2_put_be16(uint8_t *p, uint16_t value)
{
    p[0] = (uint8_t)(value >> 8);
    p[1] = (uint8_t)value;
}

// Whether `size` bytes at `at` lie inside a block.
static int rcu2_io_inside(int at, int size)
{
    // The size is subtracted from the constant rather than added to `at`, so a huge `at` cannot
    // overflow the sum. For two bytes the last valid start is 126.
    return at >= 0 && at <= RCU2_STATUS_SIZE - size;
}

uint16_t rcu2_io_analog(const uint8_t *block, int offset, int row)
{
    int at = offset + 2 * row;
    // A negative row needs its own test because its address may still lie in the block: offset 48
    // with row -1 is byte 46. Only the block's end limits the row upwards, so a row past its table
    // reads the bytes that follow.
    return row >= 0 && rcu2_io_inside(at, 2) ? rcu2_be16(block + at) : 0;
}

void rcu2_io_put_analog(uint8_t *block, int offset, int row, uint16_t value)
{
    int at = offset + 2 * row;
    if (row >= 0 && rcu2_io_inside(at, 2))
        rcu2_put_be16(block + at, value);
}

int rcu2_io_bit(const uint8_t *block, int offset, int row)
{
    if (row < 0 || row > 15 || !rcu2_io_inside(offset, 2))
        return 0;
    // Low byte first, the reverse of rcu2_be16: bytes 01 02 make 0x0201, so rows 0 and 9 are set.
    uint16_t mask = (uint16_t)(block[offset] | (block[offset + 1] << 8));
    return (mask >> row) & 1;
}

void rcu2_io_put_mask(uint8_t *block, int offset, uint16_t mask)
{
    if (!rcu2_io_inside(offset, 2))
        return;
    block[offset] = (uint8_t)mask;
    block[offset + 1] = (uint8_t)(mask >> 8);
}

// The order is the poll order, as entry / 16 indexes this array. Each group takes sixteen
// consecutive commands (25-40, 45-60, 65-80, 85-100); the ranges must stay disjoint, or
// rcu2_history_entry would credit an answer to the earlier group.
const rcu2_history_group rcu2_history_groups[4] = {
    {25, STATION_FIELD(HIST_TMIN), "HIST_TMIN"},
    {45, STATION_FIELD(HIST_TMAX), "HIST_TMAX"},
    {65, STATION_FIELD(HIST_WINDMIN), "HIST_WINDMIN"},
    {85, STATION_FIELD(HIST_WINDMAX), "HIST_WINDMAX"},
};

static_assert(RCU2_HISTORY_PER_GROUP * RCU2_HISTORY_VALUES == HISTORY_HOURS,
              "sixteen commands of three values fill the 48 hours");

uint8_t rcu2_history_command(uint8_t entry)
{
    if (entry >= RCU2_HISTORY_ENTRIES)
        return 0;
    // Entry 37 falls in group 2 at position 5, which gives command 65 + 5 = 70.
    const rcu2_history_group *g = &rcu2_history_groups[entry / RCU2_HISTORY_PER_GROUP];
    return (uint8_t)(g->first_command + entry % RCU2_HISTORY_PER_GROUP);
}

int rcu2_history_entry(uint8_t response_code)
{
    // Searches with the forward mapping, so the two directions cannot disagree. The sum is an int
    // and does not wrap: code 198 matches command 70 and answers entry 37.
    for (int i = 0; i < RCU2_HISTORY_ENTRIES; i++)
        if (rcu2_history_command((uint8_t)i) + RCU2_ANSWER == response_code)
            return i;
    return -1;
}

int32_t *rcu2_history_values(station_state *s, uint8_t entry)
{
    if (entry >= RCU2_HISTORY_ENTRIES)
        return nullptr;
    const rcu2_history_group *g = &rcu2_history_groups[entry / RCU2_HISTORY_PER_GROUP];
    // The field offset counts bytes, hence the step through a byte pointer before the cast; the
    // group's member must really be an int32_t array. Entry 37 then yields elements 15 to 17, and
    // entry 63 the last three, 45 to 47.
    int32_t *values = (int32_t *)((unsigned char *)s + g->field.offset);
    return values + RCU2_HISTORY_VALUES * (entry % RCU2_HISTORY_PER_GROUP);
}

void rcu2_history_encode(const int32_t values[RCU2_HISTORY_VALUES], uint8_t data[8])
{
    memset(data, 0, 8);
    // The values start at odd offsets 1, 3 and 5. Each keeps only its low 16 bits, so a value
    // outside -32768 to 32767 does not survive the round trip: 40000 decodes as -25536.
    for (int k = 0; k < RCU2_HISTORY_VALUES; k++)
        rcu2_put_be16(&data[1 + 2 * k], (uint16_t)values[k]);
}

void rcu2_history_decode(const uint8_t data[8], int32_t values[RCU2_HISTORY_VALUES])
{
    for (int k = 0; k < RCU2_HISTORY_VALUES; k++)
        values[k] = (int16_t)rcu2_be16(&data[1 + 2 * k]);
}
