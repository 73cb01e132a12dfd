// The tracking record and the datagram that carries it: the byte layout that the
// tracking program sends and the receiver reads, in one place for both sides.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/station.h"

// The tag of a record message, and the class name of the one sender heard.
enum : uint32_t { TRACKING_KIND_TAG = 0xDDAABBCCu };
// The tag of a day plan message: a receiver that knows only records drops it
// at its kind check.
enum : uint32_t { PLAN_KIND_TAG = 0x504C414Eu };  // "PLAN"
#define TRACKING_SENDER_CLASS "Velkor_Trakmo_Window_Class"

enum {
    RECORD_NAME_SIZE = 56,
    RECORD_NAME_OFFSET = 0,
    RECORD_AZIMUTH_OFFSET = 56,
    RECORD_ELEVATION_OFFSET = 64,
    RECORD_DISTANCE_OFFSET = 72,
    RECORD_FUTURE_OFFSET = 96,
    RECORD_PAST_OFFSET = 896,
    RECORD_COLOR_OFFSET = 1696,
    RECORD_SIZE = 1700,
    TRACKING_NAME_MAX = 55,  // characters of the name that the receiver keeps
    RECORD_POINT_SIZE = 16,

    MESSAGE_CLASS_SIZE = 256,
    MESSAGE_KIND_OFFSET = 256,
    MESSAGE_SIZE_OFFSET = 260,
    MESSAGE_HEADER_SIZE = 264,  // class name, kind tag, data size
    // No record message is larger; a longer datagram is a plan or not one of ours.
    MESSAGE_MAX = 4096,
};

// The day plan message: a head, then one entry per pass, little-endian.
enum {
    PLAN_VERSION = 1,
    PLAN_VERSION_OFFSET = 0,
    PLAN_COUNT_OFFSET = 4,     // entries in this message
    PLAN_TOTAL_OFFSET = 8,     // passes of the plan, more than the count when it was cut
    PLAN_FROM_OFFSET = 16,     // the plan's hours, seconds since 1970
    PLAN_TO_OFFSET = 24,
    PLAN_HEAD_SIZE = 32,

    PLAN_NAME_SIZE = 56,       // Windows-1250, NUL-padded, not necessarily terminated
    PLAN_ENTRY_NAME_OFFSET = 0,
    PLAN_ENTRY_NORAD_OFFSET = 56,
    PLAN_ENTRY_PRIORITY_OFFSET = 60,
    PLAN_ENTRY_AOS_OFFSET = 64,     // the time above the mask
    PLAN_ENTRY_LOS_OFFSET = 72,
    PLAN_ENTRY_START_OFFSET = 80,   // the part chosen
    PLAN_ENTRY_END_OFFSET = 88,
    PLAN_ENTRY_MAX_ELEVATION_OFFSET = 96,
    PLAN_ENTRY_CHOSEN_OFFSET = 104,
    PLAN_REASON_SIZE = 144,    // as the name
    PLAN_ENTRY_REASON_OFFSET = 112,
    PLAN_ENTRY_SIZE = 256,

    // The passes one message holds at most: the sender keeps the chosen ones
    // first when its plan has more.
    PLAN_PASSES_MAX = 200,
    PLAN_DATA_MAX = PLAN_HEAD_SIZE + PLAN_PASSES_MAX * PLAN_ENTRY_SIZE,
    PLAN_MESSAGE_MAX = MESSAGE_HEADER_SIZE + PLAN_DATA_MAX,
};

// Limits a received plan's numbers must keep.
static const double PLAN_TIME_MAX_S = 1e11;  // seconds since 1970 (about the year 5000)
enum { PLAN_PRIORITY_MIN = 1, PLAN_PRIORITY_MAX = 100, PLAN_TOTAL_MAX = 100000000 };

// One pass of the day plan.
struct plan_entry {
    char name[PLAN_NAME_SIZE];
    int32_t norad;
    int32_t priority;
    double aos, los;
    double start, end;  // meaningful when chosen
    double max_elevation;
    int chosen;
    char reason[PLAN_REASON_SIZE];  // why it was dropped; empty when chosen
};

struct plan_message {
    uint32_t count, total;
    double from, to;
    plan_entry entries[PLAN_PASSES_MAX];
};

// The record's fields as values (the reserved bytes are not kept).
struct tracking_record {
    char name[RECORD_NAME_SIZE];  // not necessarily terminated
    double azimuth, elevation, distance;
    track_point future_track[TRACK_POINTS];
    track_point past_track[TRACK_POINTS];
    uint32_t color;
};

// One message as the socket delivers it.
struct tracking_message {
    const char *sender_class;  // terminated within its 256 bytes
    uint32_t kind;
    uint32_t size;
    const uint8_t *data;  // `size` bytes inside the datagram
};

// Reads a record from RECORD_SIZE little-endian bytes. Never fails.
void record_decode(const uint8_t *bytes, tracking_record *out);
// Writes a record as RECORD_SIZE little-endian bytes (reserved bytes zero).
void record_encode(const tracking_record *rec, uint8_t *bytes);

// Splits a datagram of `len` bytes into its parts; answers 0 (and leaves `out`
// unusable) when it is shorter than its header plus its data size or its class name
// has no terminator.
int record_message_decode(const uint8_t *buf, size_t len, tracking_message *out);
// Lays out one message (class name, kind tag, data size and `size` data bytes) in
// `out`; answers its length, or 0 when the class name does not fit 255
// characters or the message does not fit `out_size`.
size_t record_message_encode(const char *sender_class, uint32_t kind, const void *data,
                             uint32_t size, uint8_t *out, size_t out_size);

// Writes a plan as PLAN_HEAD_SIZE + count * PLAN_ENTRY_SIZE bytes into `out`
// (room for PLAN_DATA_MAX); answers their number, or 0 when the count is over
// PLAN_PASSES_MAX.
size_t record_plan_encode(const plan_message *plan, uint8_t *out);
// Reads a plan of `size` bytes. Answers 0, `out` unusable, for anything but a
// plan of this version whose size fits its count exactly and whose every
// number keeps its limits (finite times within PLAN_TIME_MAX_S, AOS not after
// LOS, a chosen part not ending before it starts, priority 1 to 100, chosen 0
// or 1, elevation -90 to 90, catalogue number not negative).
int record_plan_decode(const uint8_t *data, size_t size, plan_message *out);
