// The byte layout of the tracking record, of the day plan and of the datagram
// around them, read and written little-endian whatever the host's byte order.
#include "tracking/record.h"

#include <string.h>

// Fields move one at a time between fixed byte offsets and the structs, so struct padding never
// reaches the wire. Small get and put helpers carry integers, doubles, tracks and text, and the
// record, message and plan functions are built from them. record_message_decode splits a datagram,
// and its kind tells which decoder suits the data bytes; record_message_encode wraps data that is
// already encoded. No state is kept between calls, and the caller owns each buffer. The message
// and plan decoders check lengths, while record_decode relies on its caller for RECORD_SIZE bytes.
static uint32_t get_u32(const uint8_t *p)
{
    // Each byte is widened before its shift, since a top byte of 0x80 or more would reach the sign
    // bit of an int. Bytes CC BB AA DD give 0xDDAABBCC.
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
    // Starts from p[7], the most significant byte, so that p[0] ends up lowest.
    for (int i = 7; i >= 0; i--)
        bits = bits << 8 | p[i];
    double d;
    // Copies the bit pattern, so NaN and infinity come through unchanged and range checks are left
    // to the callers.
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
    // The layout leaves 800 bytes per track, 50 points of 16 bytes; a larger TRACK_POINTS would
    // run into the field that follows.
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
    // Zeroes the reserved bytes 80 to 95, which no field below covers.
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
    // Must come first: the header reads need these bytes, and the subtraction below would wrap on
    // a shorter datagram.
    if (len < MESSAGE_HEADER_SIZE)
        return 0;
    if (!memchr(buf, 0, MESSAGE_CLASS_SIZE))
        return 0;
    uint32_t size = get_u32(buf + MESSAGE_SIZE_OFFSET);
    // Subtracting avoids a sum that could overflow. A 300-byte datagram allows up to 36 data
    // bytes; surplus bytes are tolerated.
    if (size > len - MESSAGE_HEADER_SIZE)
        return 0;
    // The class name and data point into `buf`, so the message is valid only while that buffer is
    // unchanged.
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
    // A name of 255 characters still leaves one zero byte from the memset as its terminator.
    if (class_len >= MESSAGE_CLASS_SIZE || out_size < MESSAGE_HEADER_SIZE ||
        size > out_size - MESSAGE_HEADER_SIZE)
        return 0;
    memset(out, 0, MESSAGE_HEADER_SIZE);
    memcpy(out, sender_class, class_len);
    put_u32(out + MESSAGE_KIND_OFFSET, kind);
    put_u32(out + MESSAGE_SIZE_OFFSET, size);
    // With no data bytes, `data` may be null, which memcpy must not be given.
    if (size)
        memcpy(out + MESSAGE_HEADER_SIZE, data, size);
    return MESSAGE_HEADER_SIZE + (size_t)size;
}

static void put_text(uint8_t *p, const char *text, size_t size)
{
    // Text that fills the field goes out without a terminator; otherwise zeros replace whatever
    // followed the terminator in the struct.
    size_t n = strnlen(text, size);
    memcpy(p, text, n);
    memset(p + n, 0, size - n);
}

static void put_entry(uint8_t *p, const plan_entry *e)
{
    memset(p, 0, PLAN_ENTRY_SIZE);
    put_text(p + PLAN_ENTRY_NAME_OFFSET, e->name, PLAN_NAME_SIZE);
    put_u32(p + PLAN_ENTRY_NORAD_OFFSET, (uint32_t)e->norad);
    put_u32(p + PLAN_ENTRY_PRIORITY_OFFSET, (uint32_t)e->priority);
    put_f64(p + PLAN_ENTRY_AOS_OFFSET, e->aos);
    put_f64(p + PLAN_ENTRY_LOS_OFFSET, e->los);
    put_f64(p + PLAN_ENTRY_START_OFFSET, e->start);
    put_f64(p + PLAN_ENTRY_END_OFFSET, e->end);
    put_f64(p + PLAN_ENTRY_MAX_ELEVATION_OFFSET, e->max_elevation);
    p[PLAN_ENTRY_CHOSEN_OFFSET] = e->chosen ? 1 : 0;
    put_text(p + PLAN_ENTRY_REASON_OFFSET, e->reason, PLAN_REASON_SIZE);
}

size_t record_plan_encode(const plan_message *plan, uint8_t *out)
{
    // Checked before anything is written, as the count bounds both the reads from `entries` and
    // the room used in `out`.
    if (plan->count > PLAN_PASSES_MAX)
        return 0;
    memset(out, 0, PLAN_HEAD_SIZE);
    put_u32(out + PLAN_VERSION_OFFSET, PLAN_VERSION);
    put_u32(out + PLAN_COUNT_OFFSET, plan->count);
    put_u32(out + PLAN_TOTAL_OFFSET, plan->total);
    put_f64(out + PLAN_FROM_OFFSET, plan->from);
    put_f64(out + PLAN_TO_OFFSET, plan->to);
    for (uint32_t i = 0; i < plan->count; i++)
        put_entry(out + PLAN_HEAD_SIZE + (size_t)i * PLAN_ENTRY_SIZE, &plan->entries[i]);
    return PLAN_HEAD_SIZE + (size_t)plan->count * PLAN_ENTRY_SIZE;
}

static int plan_time_ok(double t)
{
    return t >= -PLAN_TIME_MAX_S && t <= PLAN_TIME_MAX_S;  // false for NaN
}

// One entry, answering 0 when a number breaks its limits.
static int get_entry(const uint8_t *p, plan_entry *e)
{
    memcpy(e->name, p + PLAN_ENTRY_NAME_OFFSET, PLAN_NAME_SIZE);
    memcpy(e->reason, p + PLAN_ENTRY_REASON_OFFSET, PLAN_REASON_SIZE);
    // A value above 0x7FFFFFFF turns negative here and is refused by the check below.
    e->norad = (int32_t)get_u32(p + PLAN_ENTRY_NORAD_OFFSET);
    e->priority = (int32_t)get_u32(p + PLAN_ENTRY_PRIORITY_OFFSET);
    e->aos = get_f64(p + PLAN_ENTRY_AOS_OFFSET);
    e->los = get_f64(p + PLAN_ENTRY_LOS_OFFSET);
    e->start = get_f64(p + PLAN_ENTRY_START_OFFSET);
    e->end = get_f64(p + PLAN_ENTRY_END_OFFSET);
    e->max_elevation = get_f64(p + PLAN_ENTRY_MAX_ELEVATION_OFFSET);
    uint8_t chosen = p[PLAN_ENTRY_CHOSEN_OFFSET];
    // The raw byte is kept for the check below, because a 2 would already look like 0 here.
    e->chosen = chosen == 1;
    // An unchosen pass may carry any start and end, even NaN, so read them only when `chosen` is
    // set.
    int times = plan_time_ok(e->aos) && plan_time_ok(e->los) && e->aos <= e->los &&
                (!e->chosen || (plan_time_ok(e->start) && plan_time_ok(e->end) && e->start <= e->end));
    return times && chosen <= 1 && e->norad >= 0 && e->priority >= PLAN_PRIORITY_MIN &&
           e->priority <= PLAN_PRIORITY_MAX && e->max_elevation >= -90 && e->max_elevation <= 90;
}

int record_plan_decode(const uint8_t *data, size_t size, plan_message *out)
{
    if (size < PLAN_HEAD_SIZE || get_u32(data + PLAN_VERSION_OFFSET) != PLAN_VERSION)
        return 0;
    // `out` is filled before the checks, so a refused plan leaves it partly overwritten; decode
    // into a spare one if the old plan must survive.
    out->count = get_u32(data + PLAN_COUNT_OFFSET);
    out->total = get_u32(data + PLAN_TOTAL_OFFSET);
    out->from = get_f64(data + PLAN_FROM_OFFSET);
    out->to = get_f64(data + PLAN_TO_OFFSET);
    // The count is bounded before it sizes anything or drives the loop. Two entries need exactly
    // 32 + 2 * 256 = 544 bytes, and one byte more is refused.
    if (out->count > PLAN_PASSES_MAX || size != PLAN_HEAD_SIZE + (size_t)out->count * PLAN_ENTRY_SIZE ||
        out->total < out->count || out->total > PLAN_TOTAL_MAX || !plan_time_ok(out->from) ||
        !plan_time_ok(out->to) || out->from > out->to)
        return 0;
    for (uint32_t i = 0; i < out->count; i++)
        if (!get_entry(data + PLAN_HEAD_SIZE + (size_t)i * PLAN_ENTRY_SIZE, &out->entries[i]))
            return 0;
    return 1;
}
