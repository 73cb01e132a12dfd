// The day plan's optimiser. Time runs on a grid: each pass's points are its
// workable ends and the whole multiples of the step between them, and a
// chosen part runs from one point of its pass to a later one. The sweep visits
// every point of every pass in time order and keeps, for each, the best value
// of a plan whose last part ends there ("a label"): the best way to enter the
// pass at a point (from the best label that can reach it, or from nothing)
// plus the pass's weight times the time flown since. Labels older than the
// longest possible move can reach any point, so only their best is kept; the
// younger ones wait in a queue and are tried one by one. See the README's
// section on scheduling for why this finds the best plan of the model.
#include "tools/trackfeed/plan_choice.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static const long FROM_NOTHING = -1, FROM_START = -2;

// A plan's last part ends at `t`, with the antenna at (az, el).
struct label {
    double t, value;
    float az, el;
    long point;    // its point; FROM_START for the antenna's place at the start
    size_t pass;   // SIZE_MAX for the start
};

struct sweep {
    const plan_pass *passes;
    size_t n;
    double step_s, longest_move_s;
    const plan_rotator *rotator;
    size_t *offset, *points;  // each pass's first point and how many
    long *first_step;         // the multiple of the step of its second point
    float *az, *el;           // at each point
    double *value;            // the best label at each point; -INFINITY: unreachable
    uint32_t *best_start;     // the point (of its pass) its part starts at
    long *entry;              // from which label a part starting here comes
    double *run_best;         // per pass: the best entry value - weight x start so far
    uint32_t *run_start;
    label *queue;             // young labels, oldest first
    size_t queue_head, queue_end, queue_cap;
    label old_best;           // the best label old enough to reach anything
};

double plan_move_s(const plan_rotator *r, double az1, double el1, double az2, double el2)
{
    double az_s = fabs(az2 - az1) / r->az_speed, el_s = fabs(el2 - el1) / r->el_speed;
    return (az_s > el_s ? az_s : el_s) + r->settle_s;
}

static double point_time(const sweep *s, size_t pass, size_t k)
{
    if (k == 0)
        return s->passes[pass].from_s;
    if (k + 1 == s->points[pass])
        return s->passes[pass].to_s;
    return (double)(s->first_step[pass] + (long)k - 1) * s->step_s;
}

// Lays out the points of every pass; answers the number of all of them.
static size_t lay_out(sweep *s)
{
    size_t total = 0;
    for (size_t i = 0; i < s->n; i++) {
        const plan_pass *p = &s->passes[i];
        long first = (long)floor(p->from_s / s->step_s) + 1, last = (long)ceil(p->to_s / s->step_s) - 1;
        s->first_step[i] = first;
        s->offset[i] = total;
        s->points[i] = 2 + (size_t)(last >= first ? last - first + 1 : 0);
        total += s->points[i];
    }
    return total;
}

static int queue_push(sweep *s, const label *l)
{
    if (s->queue_end == s->queue_cap) {
        size_t live = s->queue_end - s->queue_head;
        memmove(s->queue, s->queue + s->queue_head, live * sizeof *s->queue);
        s->queue_head = 0;
        s->queue_end = live;
        if (live * 2 >= s->queue_cap) {
            size_t cap = s->queue_cap * 2 + 64;
            label *grown = (label *)realloc(s->queue, cap * sizeof *grown);
            if (!grown)
                return 0;
            s->queue = grown;
            s->queue_cap = cap;
        }
    }
    s->queue[s->queue_end++] = *l;
    return 1;
}

// Labels that have grown old enough to reach anything by `t` leave the queue.
static void age_queue(sweep *s, double t)
{
    while (s->queue_head < s->queue_end && s->queue[s->queue_head].t <= t - s->longest_move_s) {
        const label *l = &s->queue[s->queue_head++];
        if (l->value > s->old_best.value)
            s->old_best = *l;
    }
}

// The best plan that can go on with pass `pass` at point time `t`, (az, el);
// its label's point in `*from`.
static double best_entry(const sweep *s, size_t pass, double t, double az, double el, long *from)
{
    double best = s->old_best.value;
    *from = s->old_best.point;
    for (size_t q = s->queue_head; q < s->queue_end; q++) {
        const label *l = &s->queue[q];
        if (l->value > best && l->pass != pass &&
            l->t + plan_move_s(s->rotator, l->az, l->el, az, el) <= t) {
            best = l->value;
            *from = l->point;
        }
    }
    return best;
}

// Point `k` of pass `i`: its entry, its best part ending there, its label.
static int visit(sweep *s, const plan_look_fn look, const void *context, size_t i, size_t k)
{
    size_t p = s->offset[i] + k;
    double t = point_time(s, i, k), az, el, w = s->passes[i].weight;
    look(context, i, t, &az, &el);
    s->az[p] = (float)az;
    s->el[p] = (float)el;
    age_queue(s, t);
    double entry = best_entry(s, i, t, az, el, &s->entry[p]);
    if (k == 0 || entry - w * t > s->run_best[i]) {
        s->run_best[i] = entry - w * t;
        s->run_start[i] = (uint32_t)k;
    }
    s->value[p] = w * t + s->run_best[i];
    s->best_start[p] = s->run_start[i];
    if (!(s->value[p] > -INFINITY))
        return 1;
    label l = {t, s->value[p], (float)az, (float)el, (long)p, i};
    return queue_push(s, &l);
}

// A binary heap of passes keyed by the time of each one's next point.
struct pass_heap {
    size_t *item, size, *next;
    const sweep *s;
};

static double heap_key(const pass_heap *h, size_t at) { return point_time(h->s, h->item[at], h->next[h->item[at]]); }

static void heap_down(pass_heap *h, size_t at)
{
    for (;;) {
        size_t c = 2 * at + 1;
        if (c >= h->size)
            return;
        if (c + 1 < h->size && heap_key(h, c + 1) < heap_key(h, c))
            c++;
        if (!(heap_key(h, c) < heap_key(h, at)))
            return;
        size_t t = h->item[c];
        h->item[c] = h->item[at];
        h->item[at] = t;
        at = c;
    }
}

static int run_sweep(sweep *s, plan_look_fn look, const void *context)
{
    pass_heap h = {(size_t *)malloc((s->n + 1) * sizeof(size_t)), s->n, (size_t *)calloc(s->n + 1, sizeof(size_t)), s};
    int ok = h.item && h.next;
    for (size_t i = 0; ok && i < s->n; i++)
        h.item[i] = i;
    for (size_t i = s->n / 2 + 1; ok && i-- > 0;)
        heap_down(&h, i);
    while (ok && h.size) {
        size_t i = h.item[0];
        ok = visit(s, look, context, i, h.next[i]);
        if (++h.next[i] == s->points[i])
            h.item[0] = h.item[--h.size];
        heap_down(&h, 0);
    }
    free(h.item);
    free(h.next);
    return ok;
}

// Follows the labels back from the best one into the parts, in time order.
static int collect(const sweep *s, long last, plan_part **parts, size_t *count)
{
    size_t n = 0, cap = 16;
    plan_part *out = (plan_part *)malloc(cap * sizeof *out);
    for (long p = last; out && p >= 0;) {
        size_t i = 0;
        while (i + 1 < s->n && s->offset[i + 1] <= (size_t)p)
            i++;
        size_t start = s->offset[i] + s->best_start[p];
        plan_part part = {i, point_time(s, i, start - s->offset[i]), point_time(s, i, (size_t)p - s->offset[i])};
        if (part.end > part.start) {
            if (n == cap) {
                cap *= 2;
                plan_part *grown = (plan_part *)realloc(out, cap * sizeof *grown);
                if (!grown)
                    break;
                out = grown;
            }
            out[n++] = part;
        }
        p = s->entry[start];
    }
    for (size_t a = 0; out && a < n / 2; a++) {
        plan_part t = out[a];
        out[a] = out[n - 1 - a];
        out[n - 1 - a] = t;
    }
    *parts = out;
    *count = out ? n : 0;
    return out != nullptr;
}

static void free_sweep(sweep *s)
{
    free(s->offset);
    free(s->points);
    free(s->first_step);
    free(s->az);
    free(s->el);
    free(s->value);
    free(s->best_start);
    free(s->entry);
    free(s->run_best);
    free(s->run_start);
    free(s->queue);
}

static int allocate(sweep *s)
{
    size_t n = s->n + 1;
    s->offset = (size_t *)malloc(n * sizeof *s->offset);
    s->points = (size_t *)malloc(n * sizeof *s->points);
    s->first_step = (long *)malloc(n * sizeof *s->first_step);
    s->run_best = (double *)malloc(n * sizeof *s->run_best);
    s->run_start = (uint32_t *)malloc(n * sizeof *s->run_start);
    if (!s->offset || !s->points || !s->first_step || !s->run_best || !s->run_start)
        return 0;
    size_t total = lay_out(s) + 1;
    s->az = (float *)malloc(total * sizeof *s->az);
    s->el = (float *)malloc(total * sizeof *s->el);
    s->value = (double *)malloc(total * sizeof *s->value);
    s->best_start = (uint32_t *)malloc(total * sizeof *s->best_start);
    s->entry = (long *)malloc(total * sizeof *s->entry);
    return s->az && s->el && s->value && s->best_start && s->entry;
}

// The best label of all, or FROM_NOTHING for the empty plan.
static long best_label(const sweep *s, size_t total, double *value)
{
    long best = FROM_NOTHING;
    *value = 0;
    for (size_t p = 0; p < total; p++)
        if (s->value[p] > *value) {
            *value = s->value[p];
            best = (long)p;
        }
    return best;
}

int plan_choose(const plan_pass *passes, size_t n, plan_look_fn look, const void *context,
                const plan_rotator *rotator, double step_s, const plan_start *start, plan_part **parts,
                size_t *count, double *value)
{
    sweep s;
    memset(&s, 0, sizeof s);
    s.passes = passes;
    s.n = n;
    s.step_s = step_s;
    s.rotator = rotator;
    s.longest_move_s = plan_move_s(rotator, 0, -90, 360, 90);
    s.old_best = {-INFINITY, start->known ? -INFINITY : 0.0, 0, 0, FROM_NOTHING, SIZE_MAX};
    *parts = nullptr;
    *count = 0;
    *value = 0;
    int ok = allocate(&s);
    if (ok && start->known) {
        label from = {start->t, 0.0, (float)start->az_deg, (float)start->el_deg, FROM_START, SIZE_MAX};
        ok = queue_push(&s, &from);
    }
    ok = ok && run_sweep(&s, look, context);
    if (ok) {
        size_t total = n ? s.offset[n - 1] + s.points[n - 1] : 0;
        ok = collect(&s, best_label(&s, total, value), parts, count);
    }
    free_sweep(&s);
    return ok;
}
