// The byte layout of the tracking record and of the datagram around it, read
// and written little-endian whatever the host's byte order.
#include "tracking/record.h"

#include <string.h>

// Fields are assembled and split byte by byte with shifts, so the buffers need no alignment. The
// record functions trust the caller for RECORD_SIZE bytes, while the message functions check
// lengths before touching the payload. A decoded record is a copy, but a decoded message points
// into the datagram and lasts only as long as that buffer.
static uint32_t get_u32(const uint8_t *p)
{
    // Each byte is widened before its shift; as a promoted int, a top byte of 0x80 or more would
    // shift into the sign bit.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void put_u32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

static double get_f64(const uint8_t *p)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; i--)
        bits = bits << 8 | p[i];
    double d;
    // Copies the bit pattern unchanged, so NaN and infinity come through and are left to the
    // caller to check.
    memcpy(&d, &bits, sizeof d);
    return d;
}

static void put_f64(uint8_t *p, double d)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; i++)
        p[i] = (uint8_t)(bits >> (8 * i));
}

static void get_track(const uint8_t *p, track_point *track)
{
    for (int i = 0; i < TRACK_POINTS; i++, p += RECORD_POINT_SIZE) {
        track[i].azimuth = get_f64(p);
        track[i].elevation = get_f64(p + 8);
    }
}

static void put_track(uint8_t *p, const track_point *track)
{
    for (int i = 0; i < TRACK_POINTS; i++, p += RECORD_POINT_SIZE) {
        put_f64(p, track[i].azimuth);
        put_f64(p + 8, track[i].elevation);
    }
}

void record_decode(const uint8_t *bytes, tracking_record *out)
{
    memcpy(out->name, bytes + RECORD_NAME_OFFSET, RECORD_NAME_SIZE);
    out->azimuth = get_f64(bytes + RECORD_AZIMUTH_OFFSET);
    out->elevation = get_f64(bytes + RECORD_ELEVATION_OFFSET);
    out->distance = get_f64(bytes + RECORD_DISTANCE_OFFSET);
    get_track(bytes + RECORD_FUTURE_OFFSET, out->future_track);
    get_track(bytes + RECORD_PAST_OFFSET, out->past_track);
    out->color = get_u32(bytes + RECORD_COLOR_OFFSET);
}

void record_encode(const tracking_record *rec, uint8_t *bytes)
{
    // No field covers bytes 80 to 95, so without this the buffer's old contents would be sent
    // there.
    memset(bytes, 0, RECORD_SIZE);
    memcpy(bytes + RECORD_NAME_OFFSET, rec->name, RECORD_NAME_SIZE);
    put_f64(bytes + RECORD_AZIMUTH_OFFSET, rec->azimuth);
    put_f64(bytes + RECORD_ELEVATION_OFFSET, rec->elevation);
    put_f64(bytes + RECORD_DISTANCE_OFFSET, rec->distance);
    put_track(bytes + RECORD_FUTURE_OFFSET, rec->future_track);
    put_track(bytes + RECORD_PAST_OFFSET, rec->past_track);
    put_u32(bytes + RECORD_COLOR_OFFSET, rec->color);
}

int record_message_decode(const uint8_t *buf, size_t len, tracking_message *out)
{
    if (len < MESSAGE_HEADER_SIZE)
        return 0;
    if (!memchr(buf, 0, MESSAGE_CLASS_SIZE))
        return 0;
    uint32_t size = get_u32(buf + MESSAGE_SIZE_OFFSET);
    // The header check keeps this subtraction from wrapping. A 300-byte datagram allows a size up
    // to 36; surplus bytes are ignored.
    if (size > len - MESSAGE_HEADER_SIZE)
        return 0;
    out->sender_class = (const char *)buf;
    out->kind = get_u32(buf + MESSAGE_KIND_OFFSET);
    out->size = size;
    out->data = buf + MESSAGE_HEADER_SIZE;
    return 1;
}

size_t record_message_encode(const char *sender_class, uint32_t kind, const void *data,
                             uint32_t size, uint8_t *out, size_t out_size)
{
    size_t class_len = strlen(sender_class);
    // The order matters: out_size must cover the header before the header is subtracted from it.
    if (class_len >= MESSAGE_CLASS_SIZE || out_size < MESSAGE_HEADER_SIZE ||
        size > out_size - MESSAGE_HEADER_SIZE)
        return 0;
    // Also terminates the class name, which is copied without its zero.
    memset(out, 0, MESSAGE_HEADER_SIZE);
    memcpy(out, sender_class, class_len);
    put_u32(out + MESSAGE_KIND_OFFSET, kind);
    put_u32(out + MESSAGE_SIZE_OFFSET, size);
    // An empty message may pass null data, which memcpy must not receive even for zero bytes.
    if (size)
        memcpy(out + MESSAGE_HEADER_SIZE, data, size);
    return MESSAGE_HEADER_SIZE + (size_t)size;
}
