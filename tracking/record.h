// The tracking record and the datagram that carries it: the byte layout that the
// tracking program sends and the receiver reads, in one place for both sides.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/station.h"

// The tag of a record message, and the class name of the one sender heard.
enum : uint32_t { TRACKING_KIND_TAG = 0xDDAABBCCu };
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
    // No real message is larger; a longer datagram is not one of ours.
    MESSAGE_MAX = 4096,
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
