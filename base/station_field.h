// Station values named in a table: a field reference records where a value
// sits in the station state and how wide it is, so that every table naming
// station values (the status block's layout that the decoder and the simulator
// share, the status pages, the journal's columns, the control dialog's value
// labels, the report placeholders) holds them as data and reads them, or the
// decoder writes them, through one pair of functions. The values the RCU2
// reports in parts are joined here, and only here.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <type_traits>
#include <utility>

#include "base/station.h"

enum field_kind : uint8_t {
    FIELD_NONE,
    FIELD_U8,
    FIELD_S16,
    FIELD_U16,
    FIELD_S32,
    FIELD_U32,
    // Values the RCU2 reports in parts, and the link's byte counters.
    FIELD_REC_FRAM,       // high x 10000 + low
    FIELD_SND_FRAM,
    FIELD_ERR_FRAM,
    FIELD_ALG_TOTAL,      // top x 10^8 + middle x 10^4 + low
    FIELD_TX_SECONDS,     // hours x 3600 + minutes x 60 + seconds
    FIELD_UPTIME_TENTHS,  // the RCU2's run time in tenths of a second
    FIELD_TX_BYTES,       // station_tx_bytes()
    FIELD_RX_BYTES,       // station_rx_bytes()
};

struct station_field {
    uint8_t kind;     // enum field_kind
    uint16_t count;   // elements of an array value, 1 for a single value
    uint32_t offset;  // into struct station_state
};

// The kind of a plain member type; any other type stops the build, so a table
// row can never read a value with the wrong width or sign.
template <typename T>
constexpr uint8_t field_kind_of()
{
    using E = std::remove_extent_t<T>;
    static_assert(std::is_same_v<E, uint8_t> || std::is_same_v<E, int16_t> ||
                      std::is_same_v<E, uint16_t> || std::is_same_v<E, int32_t> ||
                      std::is_same_v<E, uint32_t>,
                  "no field kind for this member type");
    if (std::is_same_v<E, uint8_t>)
        return FIELD_U8;
    if (std::is_same_v<E, int16_t>)
        return FIELD_S16;
    if (std::is_same_v<E, uint16_t>)
        return FIELD_U16;
    if (std::is_same_v<E, int32_t>)
        return FIELD_S32;
    return FIELD_U32;
}

// The declared type of the station state's member `name` (which may be a
// member of a group: `antenna.azimuth_tenths`).
#define STATION_MEMBER_TYPE(name) decltype(std::declval<station_state &>().name)

// A reference to the member `name` of the station state.
#define STATION_FIELD(name)                                                              \
    station_field{field_kind_of<STATION_MEMBER_TYPE(name)>(),                             \
                  (uint16_t)(std::extent_v<STATION_MEMBER_TYPE(name)> ? std::extent_v<STATION_MEMBER_TYPE(name)> : 1), \
                  (uint32_t)offsetof(station_state, name)}

// A reference to a combined value (FIELD_REC_FRAM ... FIELD_RX_BYTES).
#define STATION_COMBINED(kind) station_field{(kind), 1, 0}

// The value in `s`, widened to 64 bits with its own sign (the byte counters,
// which are not in `s`, are taken as signed, as they are printed). Answers 0
// for FIELD_NONE and for an element `index` outside the value's array.
int64_t field_read_in(const station_state *s, station_field field, int index);
// The same in the station state.
int64_t field_read(station_field field, int index);
// Stores `value` cut to the width of a plain value's element `index` in `s`;
// writes nothing for a combined value or an element outside the array.
void field_write_in(station_state *s, station_field field, int index, int64_t value);
