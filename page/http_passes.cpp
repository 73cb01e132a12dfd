// The passes' documents: each pass's figures as numbers, with null for what a
// pass could not measure (JSON has no NaN), its times as the local time texts
// of /api/status, and its samples as arrays of six numbers.
#include "page/http_passes.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "control/pass_report.h"

// Turns figures copied out of the pass report into JSON for three readers: the list of finished
// passes, a single pass with its samples, and the event stream of one client. Each entry point
// first takes its copy into heap memory and then formats from that copy. The list and the single
// pass keep nothing between calls. The event path compares the copy with the client's
// http_pass_stream, writes just what that client lacks, and then updates the record, so one record
// must serve one client only.
static void passes_count(json_buf *b, const char *name, int64_t v)
{
    json_key(b, name);
    // A negative count stands for one that could not be measured; 0 is a real count and is written
    // as a number.
    if (v >= 0)
        json_int(b, v);
    else
        json_null(b);
}

static void passes_time(json_buf *b, const char *name, const char *t)
{
    json_key(b, name);
    // An empty text means the pass has no such time, as for the end of a pass still under way.
    if (t[0])
        json_text(b, t, PASS_TIME_SIZE);
    else
        json_null(b);
}

// The pass's members, in the open object.
static void passes_figures(json_buf *b, const pass_figures *f)
{
    json_member_uint(b, "id", f->id);
    json_member_text(b, "satellite", f->satellite, PASS_NAME_SIZE);
    passes_time(b, "aos", f->aos);
    passes_time(b, "los", f->los);
    json_member_fixed(b, "duration_s", f->duration_s, 1);
    json_member_fixed(b, "lead_in_s", f->lead_in_s, 1);
    json_member_fixed(b, "aos_offset_deg", f->aos_offset_deg, 2);
    json_key(b, "antenna_at_aos");
    // A comparison with NaN is false, so without this test an unmeasured offset would read as an
    // antenna that was not in place.
    if (isfinite(f->aos_offset_deg))
        json_bool(b, f->aos_offset_deg <= PASSREP_AT_AOS_DEG);
    else
        json_null(b);
    passes_count(b, "records", f->records);
    passes_count(b, "records_missed", f->records_missed);
    passes_count(b, "status_blocks", f->status_blocks);
    passes_count(b, "error_samples", f->error_samples);
    json_member_fixed(b, "within_3_deg", f->within_3, 4);
    json_member_fixed(b, "within_10_deg", f->within_10, 4);
    json_member_fixed(b, "mean_error_deg", f->mean_error, 2);
    json_member_fixed(b, "max_error_deg", f->max_error, 2);
    // The total needs both axes: with -1 for an unknown azimuth and 5 elevation starts, a plain
    // sum would give a believable 4. The cast widens the sum before the addition.
    int known = f->starts_azim >= 0 && f->starts_elev >= 0;
    passes_count(b, "motor_starts", known ? (int64_t)f->starts_azim + f->starts_elev : -1);
    passes_count(b, "motor_starts_azimuth", f->starts_azim);
    passes_count(b, "motor_starts_elevation", f->starts_elev);
    json_member_fixed(b, "degrees_travelled", f->travelled, 1);
    json_member_fixed(b, "held_s", f->held_s, 1);
}

void http_passes_list_json(json_buf *b)
{
    pass_figures *list = new (std::nothrow) pass_figures[PASS_KEPT];
    int n = list ? passrep_passes(list, PASS_KEPT) : 0;
    json_object(b);
    json_key(b, "passes");
    json_array(b);
    for (int i = 0; i < n; i++) {
        json_object(b);
        passes_figures(b, &list[i]);
        json_end(b);
    }
    json_end(b);
    json_end(b);
    delete[] list;
}

// The member "samples" with the samples from `from` on, each
// [t, satellite azimuth, elevation, antenna azimuth, elevation, error].
static void passes_samples(json_buf *b, const pass_track *t, uint32_t from)
{
    json_key(b, "samples");
    json_array(b);
    // When `from` equals the number of samples the array is empty, which happens in an event where
    // only the figures changed.
    for (uint32_t i = from; i < t->samples; i++) {
        const pass_sample *s = &t->sample[i];
        json_array(b);
        // The stored integers go back to seconds and degrees with as many decimals as they hold:
        // t_ms 61500 is 61.5 s, sat_azim 12345 is 123.45 and ant_azim 1234 is 123.4.
        json_fixed(b, s->t_ms / 1000.0, 3);
        json_fixed(b, s->sat_azim / 100.0, 2);
        json_fixed(b, s->sat_elev / 100.0, 2);
        json_fixed(b, s->ant_azim / 10.0, 1);
        json_fixed(b, s->ant_elev / 10.0, 1);
        // PASS_NO_ERROR is a marker, not an angle, so it is tested before the division.
        if (s->error == PASS_NO_ERROR)
            json_null(b);
        else
            json_fixed(b, s->error / 100.0, 2);
        json_end(b);
    }
    json_end(b);
}

// The pass under way or a finished one, with its samples from `from` on.
static void passes_track(json_buf *b, const pass_track *t, int under_way, uint32_t from)
{
    json_object(b);
    passes_figures(b, &t->f);
    json_member_bool(b, "under_way", under_way);
    passes_samples(b, t, from);
    json_end(b);
}

// The id of `which`: up to nine digits, nothing else; 0 when it is none.
static uint32_t passes_id(const char *which)
{
    size_t n = strlen(which);
    // Nine digits reach at most 999999999, which fits uint32_t, so the conversion cannot overflow.
    // "007" gives 7, while "0" gives 0 and so counts as no id.
    if (n == 0 || n > 9 || strspn(which, "0123456789") != n)
        return 0;
    return (uint32_t)strtoul(which, nullptr, 10);
}

int http_passes_one_json(json_buf *b, const char *which)
{
    int current = strcmp(which, "current") == 0;
    uint32_t id = current ? 0 : passes_id(which);
    if (!current && !id)
        return 0;
    pass_track *t = new (std::nothrow) pass_track;
    if (!t) {
        // Answering 1 with the buffer failed makes the server send 503; a 0 would turn the lack of
        // memory into a 404.
        b->failed = 1;
        return 1;
    }
    int found = current ? passrep_current(t) : passrep_pass(id, t);
    if (found)
        passes_track(b, t, current, 0);
    else if (current)
        json_null(b);
    delete t;
    // "current" is a valid document even with no pass under way, so only an unknown id answers 0.
    return found || current;
}

static void passes_event_text(json_buf *b, std::string *out)
{
    if (!b->failed)
        out->append("event: pass\ndata: ").append(b->data, b->length).append("\n\n");
}

void http_passes_event(http_pass_stream *s, std::string *out)
{
    pass_track *t = new (std::nothrow) pass_track;
    if (!t)
        return;  // told with a later event
    json_buf b;
    json_init(&b);
    if (!passrep_current(t)) {
        // A client that was told nothing yet, or that still holds a pass, gets the null once; the
        // serial 0 stored afterwards keeps it from being repeated.
        if (!s->known || s->serial) {
            json_object(&b);
            json_key(&b, "pass");
            json_null(&b);
            json_end(&b);
            passes_event_text(&b, out);
        }
        *s = http_pass_stream{1, 0, 0, 0, 0};
    } else if (!s->known || t->serial != s->serial || t->samples != s->samples ||
               t->f.status_blocks != s->blocks || t->f.records != s->records) {
        // The client's samples are continued only within the same pass: with 40 of serial 7 held
        // and 45 in the copy, `from` is 40 and five are sent. Another serial, or fewer samples
        // than the client has, starts again from 0.
        uint32_t from = s->known && t->serial == s->serial && t->samples >= s->samples ? s->samples : 0;
        json_object(&b);
        json_member_uint(&b, "serial", t->serial);
        json_member_uint(&b, "from", from);
        json_key(&b, "pass");
        passes_track(&b, t, 1, from);
        json_end(&b);
        passes_event_text(&b, out);
        *s = http_pass_stream{1, t->serial, t->samples, t->f.status_blocks, t->f.records};
    }
    json_free(&b);
    delete t;
}
