// Reads a station value through a field reference of a status page or journal table.
#include "app/station_field.h"

#include <string.h>

// Turns a field reference and an index into one signed 64-bit number from the global station
// state. field_read looks up the kind's width: a plain kind is bounds-checked and loaded from its
// byte offset, while a kind of width 0 goes to field_read_combined, which uses neither offset nor
// index. Unknown kinds and indexes out of range read as 0.
template <typename T>
static int64_t field_load(const unsigned char *at)
{
    T v;
    // Copying the bytes keeps the load valid at an unaligned offset.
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
    return kind < sizeof field_widths ? field_widths[kind] : 0;
}

// Every part is widened before it is scaled, so extreme parts cannot overflow.
static int64_t field_read_combined(uint8_t kind)
{
    const station_state &s = station;
    switch (kind) {
    case FIELD_REC_FRAM:
        return (int64_t)s.REC_FRAM_H * 10000 + s.REC_FRAM_L;
    case FIELD_SND_FRAM:
        return (int64_t)s.SND_FRAM_H * 10000 + s.SND_FRAM_L;
    case FIELD_ERR_FRAM:
        return (int64_t)s.ERR_FRAM_H * 10000 + s.ERR_FRAM_L;
    case FIELD_ALG_TOTAL:
        return (int64_t)s.ALG_TOTAL_T * 100000000 + (int64_t)s.ALG_TOTAL_M * 10000 + s.ALG_TOTAL_L;
    case FIELD_TX_SECONDS:
        return (int64_t)s.TX_TIME_H * 3600 + s.TX_TIME_M * 60 + s.TX_TIME_S;
    case FIELD_UPTIME_TENTHS:
        // In tenths of a second: 1 day, 2 hours and 3 minutes give 864000 + 72000 + 1800 = 937800.
        return (int64_t)s.UPTIME_D * 864000 + s.UPTIME_H * 36000 + s.UPTIME_M * 600 + s.UPTIME_DS;
    case FIELD_TX_BYTES:
        return (int64_t)station_tx_bytes();
    case FIELD_RX_BYTES:
        return (int64_t)station_rx_bytes();
    }
    return 0;
}

int64_t field_read(station_field field, int index)
{
    size_t width = field_width(field.kind);
    if (!width)
        return field_read_combined(field.kind);
    // The element's end must lie inside station: index 2 of a 2-byte field at offset 10 ends at 10
    // + 3 * 2 = 16. A negative index is refused before it can wrap in the unsigned sum.
    if (index < 0 || index >= field.count || field.offset + (index + 1) * width > sizeof station)
        return 0;
    const unsigned char *base = (const unsigned char *)&station;
    return field_read_plain(base + field.offset + index * width, field.kind);
}
