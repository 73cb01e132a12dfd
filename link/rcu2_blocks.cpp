// The shared byte layouts of the RCU2's blocks, as tables with the few helpers
// that read and write a field through them.
#include "link/rcu2_blocks.h"

#include <string.h>

#include "base/station.h"

// Maps the bytes of the RCU2's status, I/O and history blocks to values, with constant tables
// where a block has many fields. Building a status block walks the field table and passes each
// station value to the put helper, and the get helper decodes by the same rows. The I/O helpers
// instead take an offset and check it against the block size. A history entry number is split by
// the group size into a group and a position, which give its command and its place in the station
// state. The functions keep no state; blocks and station state belong to the caller.
const uint8_t rcu2_reset_guard[8] = {0xA5, 0x5A, 0xC3, 0x3C, 0x96, 0x69, 0x0F, 0xF0};

// Fills the last two members of a row from one argument, so the name text cannot differ from the
// field it describes.
#define MEMBER(name) STATION_FIELD(name), #name
#define U8(off, name) {off, RCU2_U8, 0xFF, RCU2_PLAIN, MEMBER(name)}
#define BITS(off, mask, name) {off, RCU2_U8, mask, RCU2_PLAIN, MEMBER(name)}
#define S16(off, name) {off, RCU2_BE_S16, 0xFF, RCU2_PLAIN, MEMBER(name)}
#define U16(off, name) {off, RCU2_BE_U16, 0xFF, RCU2_PLAIN, MEMBER(name)}
#define COUNT8(off, group, name) {off, RCU2_U8, 0xFF, group, MEMBER(name)}
#define COUNT16(off, name) {off, RCU2_BE_U16, 0xFF, RCU2_COUNT16, MEMBER(name)}

// Two rows may share an offset if their masks do not overlap, as at byte 21; any other overlap
// would let a later row overwrite an earlier one during encoding.
const rcu2_field rcu2_status_fields[] = {
    S16(0, antenna.azimuth_tenths),
    S16(2, antenna.azimuth_adc),
    S16(4, antenna.elevation_tenths),
    S16(6, antenna.elevation_adc),
    S16(8, antenna.wanted_azimuth_tenths),
    S16(10, antenna.wanted_elevation_tenths),
    U8(12, antenna.azimuth_state),
    U8(13, antenna.azimuth_timer),
    U8(14, antenna.elevation_state),
    U8(15, antenna.elevation_timer),
    U8(16, transceiver.switch_state),
    U8(17, transceiver.switch_timer),
    U8(18, transceiver.upper_switch),
    U8(19, transceiver.lower_switch),
    U8(20, transceiver.power_amplifier),
    BITS(21, 0x02, transceiver.ptt_output),
    BITS(21, 0x01, transceiver.ptt_input),
    U8(22, transceiver.polarisation_rhcp),
    U8(23, rcu2.algorithm_state),
    S16(24, sensors.cpu_voltage_mv),
    S16(26, sensors.cpu_temperature_tenths_c),
    S16(28, sensors.temperature_tenths_c),
    S16(30, sensors.wind_tenths_mps),
    S16(32, sensors.wind_direction_deg),
    S16(34, transceiver.vswr_x100),
    S16(36, sensors.humidity_raw),
    S16(38, sensors.indoor_temperature_raw),
    S16(40, sensors.cpu_voltage_raw),
    S16(42, sensors.cpu_temperature_raw),
    S16(44, sensors.temperature_raw),
    S16(46, sensors.wind_raw),
    S16(48, sensors.wind_direction_raw),
    S16(50, transceiver.vswr_raw),
    U8(56, antenna.output_az_plus),
    U8(57, antenna.output_az_minus),
    U8(58, antenna.output_el_plus),
    U8(59, antenna.output_el_minus),
    COUNT8(60, RCU2_SWITCH_COUNT, antenna.starts_az_plus),
    COUNT8(61, RCU2_SWITCH_COUNT, antenna.starts_az_minus),
    COUNT8(62, RCU2_SWITCH_COUNT, antenna.starts_el_plus),
    COUNT8(63, RCU2_SWITCH_COUNT, antenna.starts_el_minus),
    COUNT16(64, transceiver.packets_sent),
    COUNT16(66, transceiver.ptt_timeouts),
    COUNT16(68, transceiver.transmit_hours),
    U8(70, transceiver.transmit_minutes),
    U8(71, transceiver.transmit_seconds),
    U16(72, rcu2.frames_received_high),
    U16(74, rcu2.frames_received_low),
    U16(76, rcu2.frames_sent_high),
    U16(78, rcu2.frames_sent_low),
    U16(80, rcu2.frame_errors_high),
    U16(82, rcu2.frame_errors_low),
    U16(84, rcu2.timeout_errors),
    U16(86, rcu2.sync1_errors),
    U16(88, rcu2.address_errors),
    U16(90, rcu2.checksum_errors),
    U16(92, rcu2.sync2_errors),
    U8(95, rcu2.longest_loop_state),
    COUNT8(96, RCU2_ANALOG_COUNT, sensors.analog_counts_0),
    COUNT8(97, RCU2_ANALOG_COUNT, sensors.analog_counts_1),
    COUNT8(98, RCU2_ANALOG_COUNT, sensors.analog_counts_2),
    COUNT8(99, RCU2_ANALOG_COUNT, sensors.analog_counts_3),
    COUNT8(100, RCU2_ANALOG_COUNT, sensors.analog_counts_4),
    COUNT8(101, RCU2_ANALOG_COUNT, sensors.analog_counts_5),
    COUNT8(102, RCU2_ANALOG_COUNT, sensors.analog_counts_6),
    COUNT8(103, RCU2_ANALOG_COUNT, sensors.analog_counts_7),
    U8(104, rcu2.algorithm_cps),
    U8(105, rcu2.algorithm_cycles_top),
    U16(106, rcu2.algorithm_cycles_middle),
    U16(108, rcu2.algorithm_cycles_low),
    U16(110, rcu2.loop_cps),
    U16(112, rcu2.longest_loop_48th_us),
    U16(114, rcu2.shortest_loop_48th_us),
    S16(116, transceiver.vswr_max_x100),
    S16(118, sensors.humidity_percent),
    U16(120, rcu2.uptime_days),
    U8(122, rcu2.uptime_hours),
    U8(123, rcu2.uptime_minutes),
    U16(124, rcu2.uptime_tenths_s),
    S16(126, sensors.indoor_temperature_tenths_c),
};

// Computed here because the header declares the array without a size, so sizeof works only where
// the rows are visible.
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
        // The cast gives the sign: bytes FF 38 are 65336 unsigned and become -200.
        return (int16_t)rcu2_be16(p);
    case RCU2_BE_U16:
        return rcu2_be16(p);
    default:
        // The masked bits are not shifted down, so the row with mask 0x02 reads as 0 or 2, and
        // rcu2_field_put takes its value in the same form.
        return p[0] & f->mask;
    }
}

void rcu2_field_put(const rcu2_field *f, uint8_t *block, int32_t value)
{
    uint8_t *p = block + f->offset;
    if (f->encoding == RCU2_U8) {
        // With byte 0x01, mask 0x02 and value 2 the result is 0x03: the neighbour's bit survives.
        p[0] = (uint8_t)((p[0] & ~f->mask) | ((uint32_t)value & f->mask));
        return;
    }
    rcu2_put_be16(p, (uint16_t)value);
}

// The pointer leads into s itself, so writing through it changes the station state; check for null
// before use.
uint8_t *rcu2_counter_flag(uint8_t counter, station_state *s)
{
    switch (counter) {
    case RCU2_SWITCH_COUNT:
        return &s->antenna.starts_unset;
    case RCU2_COUNT16:
        return &s->transceiver.counts_unset;
    case RCU2_ANALOG_COUNT:
        return &s->sensors.analog_counts_unset;
    default:
        return nullptr;
    }
}

// Taking a difference modulo this number bridges a wrap: an 8-bit count going from 250 to 4 has
// advanced by 10. The 0 for other groups must not be used as a divisor.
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
    // Must come before the loop, since rcu2_field_put keeps bits outside a row's mask and would
    // otherwise carry over old contents.
    memset(block, 0, RCU2_STATUS_SIZE);
    for (size_t i = 0; i < rcu2_status_field_count; i++)
        rcu2_field_put(&rcu2_status_fields[i], block, (int32_t)field_read_in(s, rcu2_status_fields[i].field, 0));
}

// Reading byte by byte works on any host byte order and at odd addresses, which the history values
// have.
uint16_t rcu2_be16(const uint8_t *p)
{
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
    // For two bytes the last valid start is 126. Subtracting the size from the constant avoids an
    // overflow that at + size could have.
    return at >= 0 && at <= RCU2_STATUS_SIZE - size;
}

uint16_t rcu2_io_analog(const uint8_t *block, int offset, int row)
{
    int at = offset + 2 * row;
    // The row needs its own check: row -1 at offset 48 gives 46, which is inside the block but
    // before the table.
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
    // A shift by a negative row would be undefined, so the row is checked before the mask is used.
    if (row < 0 || row > 15 || !rcu2_io_inside(offset, 2))
        return 0;
    uint16_t mask = (uint16_t)(block[offset] | (block[offset + 1] << 8));
    return (mask >> row) & 1;
}

void rcu2_io_put_mask(uint8_t *block, int offset, uint16_t mask)
{
    if (!rcu2_io_inside(offset, 2))
        return;
    // Low byte first, the opposite of rcu2_put_be16: mask 0x0100, row 8 alone, is stored as 00 01.
    block[offset] = (uint8_t)mask;
    block[offset + 1] = (uint8_t)(mask >> 8);
}

// The order fixes the entry numbers, and the command ranges 25-40, 45-60, 65-80 and 85-100 must
// stay disjoint so that an answer code matches one entry.
const rcu2_history_group rcu2_history_groups[4] = {
    {25, STATION_FIELD(history.temperature_min_tenths_c), "HIST_TMIN"},
    {45, STATION_FIELD(history.temperature_max_tenths_c), "HIST_TMAX"},
    {65, STATION_FIELD(history.wind_min_tenths_mps), "HIST_WINDMIN"},
    {85, STATION_FIELD(history.wind_max_tenths_mps), "HIST_WINDMAX"},
};

static_assert(RCU2_HISTORY_PER_GROUP * RCU2_HISTORY_VALUES == HISTORY_HOURS,
              "sixteen commands of three values fill the 48 hours");

// Entry 20 is group 1, position 4, and so command 45 + 4 = 49.
uint8_t rcu2_history_command(uint8_t entry)
{
    if (entry >= RCU2_HISTORY_ENTRIES)
        return 0;
    const rcu2_history_group *g = &rcu2_history_groups[entry / RCU2_HISTORY_PER_GROUP];
    return (uint8_t)(g->first_command + entry % RCU2_HISTORY_PER_GROUP);
}

// Searches by the forward mapping, so the two directions agree: code 177 is 49 + 128 and gives
// entry 20. Codes in the gaps between groups, such as 170, give -1.
int rcu2_history_entry(uint8_t response_code)
{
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
    // The field offset counts bytes, hence the byte pointer; the cast relies on the field being an
    // int32_t array. Entry 20 then starts at element 12.
    int32_t *values = (int32_t *)((unsigned char *)s + g->field.offset);
    return values + RCU2_HISTORY_VALUES * (entry % RCU2_HISTORY_PER_GROUP);
}

void rcu2_history_encode(const int32_t values[RCU2_HISTORY_VALUES], uint8_t data[8])
{
    memset(data, 0, 8);
    // Only the low 16 bits go out, so values from -32768 to 32767 survive the round trip; -5 is
    // sent as FF FB.
    for (int k = 0; k < RCU2_HISTORY_VALUES; k++)
        rcu2_put_be16(&data[1 + 2 * k], (uint16_t)values[k]);
}

void rcu2_history_decode(const uint8_t data[8], int32_t values[RCU2_HISTORY_VALUES])
{
    for (int k = 0; k < RCU2_HISTORY_VALUES; k++)
        values[k] = (int16_t)rcu2_be16(&data[1 + 2 * k]);
}
