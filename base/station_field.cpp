// Reads and writes a station value through a field reference.
#include "base/station_field.h"

#include <string.h>

// Turns a field reference (kind, offset, count) into a value of a station state and back. Plain
// kinds go through one bounds check, field_at, and are then copied at their own width; combined
// kinds have width 0 and are computed from several members, so they can be read but not written.
// Reads outside a field give 0 and writes there do nothing. Values travel as int64_t, which holds
// each plain kind without loss.
template <typename T>
static int64_t field_load(const unsigned char *at)
{
    T v;
    memcpy(&v, at, sizeof v);
    return v;
}

static int64_t field_read_plain(const unsigned char *at, uint8_t kind)
{
    switch (kind) {
    case FIELD_U8:
        return field_load<uint8_t>(at);
    case FIELD_S16:
        return field_load<int16_t>(at);
    case FIELD_U16:
        return field_load<uint16_t>(at);
    case FIELD_S32:
        return field_load<int32_t>(at);
    case FIELD_U32:
        return field_load<uint32_t>(at);
    }
    return 0;
}

// Bytes of each plain kind, indexed by enum field_kind; 0 for the others.
static const uint8_t field_widths[] = {0, 1, 2, 2, 4, 4};

static size_t field_width(uint8_t kind)
{
    // The table has one-byte elements, so its sizeof is also its element count; a kind past its
    // end counts as not plain.
    return kind < sizeof field_widths ? field_widths[kind] : 0;
}

template <typename T>
static void field_put(unsigned char *at, int64_t value)
{
    // Only the low bits that fit T are kept, with no range check: 300 written to a FIELD_U8 is
    // stored as 44.
    T v = (T)value;
    memcpy(at, &v, sizeof v);
}

// Every part is widened before it is scaled, so extreme parts cannot overflow.
static int64_t field_read_combined(const station_state &s, uint8_t kind)
{
    switch (kind) {
    case FIELD_REC_FRAM:
        return (int64_t)s.rcu2.frames_received_high * 10000 + s.rcu2.frames_received_low;
    case FIELD_SND_FRAM:
        return (int64_t)s.rcu2.frames_sent_high * 10000 + s.rcu2.frames_sent_low;
    case FIELD_ERR_FRAM:
        return (int64_t)s.rcu2.frame_errors_high * 10000 + s.rcu2.frame_errors_low;
    case FIELD_ALG_TOTAL:
        return (int64_t)s.rcu2.algorithm_cycles_top * 100000000 + (int64_t)s.rcu2.algorithm_cycles_middle * 10000 + s.rcu2.algorithm_cycles_low;
    case FIELD_TX_SECONDS:
        return (int64_t)s.transceiver.transmit_hours * 3600 + s.transceiver.transmit_minutes * 60 + s.transceiver.transmit_seconds;
    case FIELD_UPTIME_TENTHS:
        // In tenths of a second: 1 day, 2 hours, 3 minutes and 45 tenths give 864000 + 72000 +
        // 1800 + 45 = 937845.
        return (int64_t)s.rcu2.uptime_days * 864000 + s.rcu2.uptime_hours * 36000 + s.rcu2.uptime_minutes * 600 + s.rcu2.uptime_tenths_s;
    case FIELD_TX_BYTES:
        return (int64_t)station_tx_bytes();
    case FIELD_RX_BYTES:
        return (int64_t)station_rx_bytes();
    }
    return 0;
}

// The byte offset of element `index` of a plain value in the station state; -1
// for a combined value or an element outside.
static long field_at(station_field field, int index)
{
    size_t width = field_width(field.kind);
    // The end of the element is tested, not its start, so a wide value cannot straddle the end of
    // the record.
    if (!width || index < 0 || index >= field.count || field.offset + (index + 1) * width > sizeof(station_state))
        return -1;
    return (long)(field.offset + index * width);
}

int64_t field_read_in(const station_state *s, station_field field, int index)
{
    // Combined kinds ignore `index`, and the two byte totals come from the global counters
    // whichever state `s` points to.
    if (!field_width(field.kind))
        return field_read_combined(*s, field.kind);
    long at = field_at(field, index);
    return at < 0 ? 0 : field_read_plain((const unsigned char *)s + at, field.kind);
}

int64_t field_read(station_field field, int index)
{
    return field_read_in(&station, field, index);
}

void field_write_in(station_state *s, station_field field, int index, int64_t value)
{
    long at = field_at(field, index);
    if (at < 0)
        return;
    unsigned char *p = (unsigned char *)s + at;
    switch (field.kind) {
    case FIELD_U8:
        field_put<uint8_t>(p, value);
        break;
    case FIELD_S16:
    case FIELD_U16:
        // Signed and unsigned kinds share a case because the stored bits are the same: -1 is
        // stored as 0xFFFF and field_load<int16_t> reads it back as -1.
        field_put<uint16_t>(p, value);
        break;
    case FIELD_S32:
    case FIELD_U32:
        field_put<uint32_t>(p, value);
        break;
    }
}
