// The day plan's optimiser. Time runs on a grid: each pass's points are its
// workable ends and the whole multiples of the step between them, and a
// chosen part runs from one point of its pass to a later one. The sweep visits
// every point of every pass in time order and keeps, for each, the best value
// of a plan whose last part ends there ("a label"): the best way to enter the
// pass at a point (from the best label that can reach it, or from nothing)
// plus the pass's weight times the time flown since. Labels older than the
// longest possible move can reach any point, so only their best is kept; the
// younger ones are kept sorted by value, best first, so that the search for
// an entry stops at the first label that can reach the point, or at the first
// that is worth no more than flying on with the pass. Where the antenna
// stands at a point is asked only when a move from or to it must be checked.
// Only what following the plan back needs stays for each point: where its
// part starts and from which label that start was entered. See the README's
// section on scheduling for why this finds the best plan of the model.
#include "tools/trackfeed/plan_choice.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

static const int32_t FROM_NOTHING = -1, FROM_START = -2;
static const size_t MERGE_AT = 32;  // young labels waiting unsorted before they are sorted in anyway

// A plan's last part ends at `t`, with the antenna at (az, el) once `looked`.
struct label {
    double t, value;
    float az, el;
    int32_t point;  // its point; FROM_START for the antenna's place at the start
    uint32_t pass;  // UINT32_MAX for the start
    int looked;
};

// A run of labels: the young ones sorted by value, best first, and the
// newest waiting unsorted in time order.
struct label_list {
    label *item;
    size_t count, cap;
};

struct sweep {
    const plan_pass *passes;
    size_t n;
    double step_s, longest_move_s;
    const plan_rotator *rotator;
    plan_look_fn look;
    const void *context;
    size_t *offset, *points;   // each pass's first point and how many
    long *first_step;          // the multiple of the step of its second point
    uint32_t *best_start;      // per point: the point (of its pass) its part starts at
    int32_t *entry;            // per point: from which label a part starting here comes
    double *run_best;          // per pass: the best entry value - weight x start so far
    uint32_t *run_start;
    label_list sorted, waiting, spare;
    double merged_at;          // when the waiting labels were last sorted in
    label old_best;            // the best label old enough to reach anything
    double best_value;         // the best label of all, and its point
    int32_t best_point;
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

// Room for `more` labels in `l`.
static int list_reserve(label_list *l, size_t more)
{
    if (l->count + more <= l->cap)
        return 1;
    size_t cap = (l->count + more) * 2 + 64;
    label *grown = (label *)realloc(l->item, cap * sizeof *grown);
    if (!grown)
        return 0;
    l->item = grown;
    l->cap = cap;
    return 1;
}

static int list_push(label_list *l, const label *x)
{
    if (!list_reserve(l, 1))
        return 0;
    l->item[l->count++] = *x;
    return 1;
}

// The waiting labels older than `t` join the sorted ones; labels that have
// grown old enough to reach anything by `t` leave them for `old_best`.
static int merge_waiting(sweep *s, double t)
{
    size_t older = 0;
    while (older < s->waiting.count && s->waiting.item[older].t < t)
        older++;
    if (!older || (older < MERGE_AT && t - s->merged_at < s->step_s))
        return 1;
    std::stable_sort(s->waiting.item, s->waiting.item + older,
                     [](const label &a, const label &b) { return a.value > b.value; });
    label_list *out = &s->spare;
    out->count = 0;
    if (!list_reserve(out, s->sorted.count + older))
        return 0;
    const label *a = s->sorted.item, *a_end = a + s->sorted.count, *b = s->waiting.item, *b_end = b + older;
    label *o = out->item;
    while (a < a_end || b < b_end) {
        const label *next = b == b_end || (a < a_end && a->value >= b->value) ? a++ : b++;
        if (next->t > t - s->longest_move_s)
            *o++ = *next;
        else if (next->value > s->old_best.value)
            s->old_best = *next;
    }
    out->count = (size_t)(o - out->item);
    memmove(s->waiting.item, s->waiting.item + older, (s->waiting.count - older) * sizeof(label));
    s->waiting.count -= older;
    label_list t_list = s->sorted;
    s->sorted = *out;
    s->spare = t_list;
    s->merged_at = t;
    return 1;
}

// Where the antenna stands for a label, asked once.
static void look_label(const sweep *s, label *l)
{
    if (l->looked)
        return;
    double az, el;
    s->look(s->context, l->pass, l->t, &az, &el);
    l->az = (float)az;
    l->el = (float)el;
    l->looked = 1;
}

// A point being entered: pass, time and, once asked, where it stands.
struct target {
    size_t pass;
    double t, az, el;
    int looked;
};

static int reaches(const sweep *s, label *l, target *to)
{
    if (l->pass == to->pass)
        return 0;  // flying on is worth more than leaving the pass and coming back
    if (!to->looked) {
        s->look(s->context, to->pass, to->t, &to->az, &to->el);
        to->looked = 1;
    }
    look_label(s, l);
    return l->t + plan_move_s(s->rotator, l->az, l->el, to->az, to->el) <= to->t;
}

// The best plan that can go on with `to`, where only one worth more than
// `floor` matters; its label's point in `*from`.
static double best_entry(sweep *s, target *to, double floor, int32_t *from)
{
    double best = s->old_best.value;
    *from = s->old_best.point;
    for (size_t q = 0; q < s->waiting.count && s->waiting.item[q].t < to->t; q++) {
        label *l = &s->waiting.item[q];
        if (l->value > best && l->value > floor && reaches(s, l, to)) {
            best = l->value;
            *from = l->point;
        }
    }
    for (size_t q = 0; q < s->sorted.count; q++) {
        label *l = &s->sorted.item[q];
        if (l->value <= best || l->value <= floor)
            break;
        if (reaches(s, l, to)) {
            best = l->value;
            *from = l->point;
            break;
        }
    }
    return best;
}

// Point `k` of pass `i`: its entry, its best part ending there, its label.
static int visit(sweep *s, size_t i, size_t k)
{
    size_t p = s->offset[i] + k;
    double t = point_time(s, i, k), w = s->passes[i].weight;
    if (!merge_waiting(s, t))
        return 0;
    target to = {i, t, 0, 0, 0};
    double flying_on = k == 0 ? -INFINITY : w * t + s->run_best[i];
    int32_t from;
    double entry = best_entry(s, &to, flying_on, &from);
    if (k == 0 || entry - w * t > s->run_best[i]) {
        s->run_best[i] = entry - w * t;
        s->run_start[i] = (uint32_t)k;
        s->entry[p] = from;
    }
    double value = w * t + s->run_best[i];
    s->best_start[p] = s->run_start[i];
    if (!(value > -INFINITY))
        return 1;
    if (value > s->best_value) {
        s->best_value = value;
        s->best_point = (int32_t)p;
    }
    label l = {t, value, (float)to.az, (float)to.el, (int32_t)p, (uint32_t)i, to.looked};
    return list_push(&s->waiting, &l);
}

// A binary heap of passes keyed by the time of each one's next point.
struct heap_item {
    double t;
    size_t pass;
};

struct pass_heap {
    heap_item *item;
    size_t size, *next;
};

static void heap_down(pass_heap *h, size_t at)
{
    for (;;) {
        size_t c = 2 * at + 1;
        if (c >= h->size)
            return;
        if (c + 1 < h->size && h->item[c + 1].t < h->item[c].t)
            c++;
        if (!(h->item[c].t < h->item[at].t))
            return;
        heap_item t = h->item[c];
        h->item[c] = h->item[at];
        h->item[at] = t;
        at = c;
    }
}

static int run_sweep(sweep *s)
{
    pass_heap h = {(heap_item *)malloc((s->n + 1) * sizeof(heap_item)), s->n,
                   (size_t *)calloc(s->n + 1, sizeof(size_t))};
    int ok = h.item && h.next;
    for (size_t i = 0; ok && i < s->n; i++)
        h.item[i] = {point_time(s, i, 0), i};
    for (size_t i = s->n / 2 + 1; ok && i-- > 0;)
        heap_down(&h, i);
    while (ok && h.size) {
        size_t i = h.item[0].pass;
        ok = visit(s, i, h.next[i]);
        if (++h.next[i] == s->points[i])
            h.item[0] = h.item[--h.size];
        else
            h.item[0].t = point_time(s, i, h.next[i]);
        heap_down(&h, 0);
    }
    free(h.item);
    free(h.next);
    return ok;
}

// Follows the labels back from the best one into the parts, in time order.
static int collect(const sweep *s, int32_t last, plan_part **parts, size_t *count)
{
    size_t n = 0, cap = 16;
    plan_part *out = (plan_part *)malloc(cap * sizeof *out);
    for (int32_t p = last; out && p >= 0;) {
        size_t i = 0, hi = s->n;  // the pass whose points hold p
        while (hi - i > 1) {
            size_t mid = (i + hi) / 2;
            (s->offset[mid] <= (size_t)p ? i : hi) = mid;
        }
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
    free(s->best_start);
    free(s->entry);
    free(s->run_best);
    free(s->run_start);
    free(s->sorted.item);
    free(s->waiting.item);
    free(s->spare.item);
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
    if (total > INT32_MAX)
        return 0;
    s->best_start = (uint32_t *)malloc(total * sizeof *s->best_start);
    s->entry = (int32_t *)malloc(total * sizeof *s->entry);
    return s->best_start && s->entry;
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
    s.look = look;
    s.context = context;
    s.longest_move_s = plan_move_s(rotator, 0, -90, 360, 90);
    s.merged_at = -INFINITY;
    s.old_best = {-INFINITY, start->known ? -INFINITY : 0.0, 0, 0, FROM_NOTHING, UINT32_MAX, 1};
    s.best_value = 0;
    s.best_point = FROM_NOTHING;
    *parts = nullptr;
    *count = 0;
    *value = 0;
    int ok = allocate(&s);
    if (ok && start->known) {
        label from = {start->t, 0.0, (float)start->az_deg, (float)start->el_deg, FROM_START, UINT32_MAX, 1};
        ok = list_push(&s.waiting, &from);
    }
    ok = ok && run_sweep(&s);
    if (ok) {
        *value = s.best_value;
        ok = collect(&s, s.best_point, parts, count);
    }
    free_sweep(&s);
    return ok;
}
