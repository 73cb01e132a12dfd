// The day plan's optimiser. Time runs on a grid: each pass's points are its
// workable ends and the whole multiples of the step between them, and a
// chosen part runs from one point of its pass to a later one. The sweep goes
// from grid time to grid time, visiting the ends that fall between them in
// time order and then the grid point of every pass under way, and keeps for
// each point the best value of a plan whose last part ends there ("a label"):
// the best way to enter the pass at a point (from the best label that can
// reach it, or from nothing) plus the pass's weight times the time flown
// since. Labels older than the longest possible move can reach any point, so
// only their best is kept; the younger ones are kept in blocks, one for each
// grid time or so, each sorted by value, best first, so that the search for
// an entry leaves a block at its first label that can reach the point, or at
// the first that is worth no more than the best found or than flying on with
// the pass. Where the antenna stands at a point is asked only when a move
// from or to it must be checked. Only what following the plan back needs
// stays for each point: where its part starts and from which label that
// start was entered. See docs/scheduling.md for why this finds the best plan
// of the model.
#include "tools/trackfeed/plan_choice.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

static const int32_t FROM_NOTHING = -1, FROM_START = -2;
static const size_t CLOSE_AT = 32;  // waiting labels sorted into a block of their own at once
static const size_t INSERTION_MOVES_PER_ITEM = 16;  // beyond this an insertion gives way to a sort

// A plan's last part ends at `t`, with the antenna at (az, el) once asked
// (az is NaN before).
struct label {
    double t, value;
    float az, el;
    int32_t point;  // its point; FROM_START for the antenna's place at the start
    uint32_t pass;  // UINT32_MAX for the start
};

struct label_list {
    label *item;
    size_t count, cap;
    double newest_t;  // of a block: its newest label's time
};

// The young labels: blocks in time order, the oldest at `first`, in a ring.
struct block_ring {
    label_list *block;
    size_t first, count, cap;
};

// One pass in start order, as the sweep sees it.
struct sweep_pass {
    double from_s, to_s, weight;
    long first_step, last_step;  // the multiples of the step of its first and last grid points
    size_t offset, points;       // its first point and how many
    size_t original;             // its place in the caller's array
    double run_best;             // the best entry value - weight x start so far
    uint32_t run_start;          // the point (of the pass) that entry starts at
};

struct sweep {
    sweep_pass *pass;
    size_t n;
    double step_s, longest_move_s;
    const plan_rotator *rotator;
    plan_look_fn look;
    const void *context;
    uint32_t *best_start;  // per point: the point (of its pass) its part starts at
    int32_t *entry;        // per point: from which label a part starting here comes
    label_list waiting;    // the newest labels, unsorted, in time order
    block_ring young;
    double closed_at;      // when the waiting labels last went into a block
    label old_best;        // the best label old enough to reach anything
    double best_value;     // the best label of all, and its point
    int32_t best_point;
};

double plan_move_s(const plan_rotator *r, double az1, double el1, double az2, double el2)
{
    double az_s = fabs(az2 - az1) / r->az_speed, el_s = fabs(el2 - el1) / r->el_speed;
    return (az_s > el_s ? az_s : el_s) + r->settle_s;
}

static double point_time(const sweep_pass *p, double step_s, size_t k)
{
    if (k == 0)
        return p->from_s;
    if (k + 1 == p->points)
        return p->to_s;
    return (double)(p->first_step + (long)k - 1) * step_s;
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

static label_list *ring_at(const block_ring *r, size_t k) { return &r->block[(r->first + k) % r->cap]; }

// A new empty block at the ring's end; its buffer is reused from an old one.
static label_list *ring_push(block_ring *r)
{
    if (r->count == r->cap) {
        size_t cap = r->cap * 2 + 8;
        label_list *grown = (label_list *)calloc(cap, sizeof *grown);
        if (!grown)
            return nullptr;
        for (size_t k = 0; k < r->cap; k++)
            grown[k] = r->block[(r->first + k) % r->cap];
        free(r->block);
        r->block = grown;
        r->first = 0;
        r->cap = cap;
    }
    label_list *b = ring_at(r, r->count++);
    b->count = 0;
    return b;
}

// Best first: by value, then the older, then the lower point.
static inline bool better(const label &a, const label &b)
{
    if (a.value != b.value)
        return a.value > b.value;
    return a.t != b.t ? a.t < b.t : a.point < b.point;
}

// Puts items in order, `before(x, y)` when x goes first. The items often
// come nearly in order (from one grid time to the next, flying on keeps the
// passes' values in order), so they are put in place one by one, unless that
// moves them too far, when they are sorted anew.
template <typename T, typename Before> static void sort_nearly_sorted(T *item, size_t count, Before before)
{
    size_t moves = 0;
    for (size_t q = 1; q < count; q++) {
        T x = item[q];
        size_t k = q;
        for (; k > 0 && before(x, item[k - 1]); k--)
            item[k] = item[k - 1];
        item[k] = x;
        moves += q - k;
        if (moves > INSERTION_MOVES_PER_ITEM * count) {
            std::sort(item, item + count, before);
            return;
        }
    }
}

// Blocks all of whose labels can reach anything by `t` leave for
// `old_best`; the waiting labels older than `t` become a block of their own,
// sorted best first, once there are enough of them or a step has passed.
static int close_waiting(sweep *s, double t)
{
    block_ring *r = &s->young;
    while (r->count && ring_at(r, 0)->newest_t <= t - s->longest_move_s) {
        const label_list *b = ring_at(r, 0);
        if (b->count && b->item[0].value > s->old_best.value)
            s->old_best = b->item[0];
        r->first = (r->first + 1) % r->cap;
        r->count--;
    }
    size_t older = 0;
    while (older < s->waiting.count && s->waiting.item[older].t < t)
        older++;
    if (!older || (older < CLOSE_AT && t - s->closed_at < s->step_s))
        return 1;
    label_list *b = ring_push(r);
    if (!b || !list_reserve(b, older))
        return 0;
    memcpy(b->item, s->waiting.item, older * sizeof(label));
    b->count = older;
    b->newest_t = b->item[older - 1].t;
    sort_nearly_sorted(b->item, b->count, [](const label &x, const label &y) { return better(x, y); });
    memmove(s->waiting.item, s->waiting.item + older, (s->waiting.count - older) * sizeof(label));
    s->waiting.count -= older;
    s->closed_at = t;
    return 1;
}

// Where the antenna stands for a label, asked once.
static void look_label(const sweep *s, label *l)
{
    if (!isnan(l->az) || l->pass == UINT32_MAX)
        return;
    double az, el;
    s->look(s->context, s->pass[l->pass].original, l->t, &az, &el);
    l->az = (float)az;
    l->el = (float)el;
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
        s->look(s->context, s->pass[to->pass].original, to->t, &to->az, &to->el);
        to->looked = 1;
    }
    look_label(s, l);
    return l->t + plan_move_s(s->rotator, l->az, l->el, to->az, to->el) <= to->t;
}

// The best plan that can go on with `to`, where only one worth more than
// `floor` matters; its label's point in `*from`. Among labels of equal value
// the oldest block's wins.
static double best_entry(sweep *s, target *to, double floor, int32_t *from)
{
    double best = s->old_best.value;
    *from = s->old_best.point;
    for (size_t k = 0; k < s->young.count; k++) {
        label_list *b = ring_at(&s->young, k);
        for (size_t q = 0; q < b->count; q++) {
            label *l = &b->item[q];
            if (l->value <= best || l->value <= floor)
                break;
            if (reaches(s, l, to)) {
                best = l->value;
                *from = l->point;
                break;
            }
        }
    }
    for (size_t q = 0; q < s->waiting.count && s->waiting.item[q].t < to->t; q++) {
        label *l = &s->waiting.item[q];
        if (l->value > best && l->value > floor && reaches(s, l, to)) {
            best = l->value;
            *from = l->point;
        }
    }
    return best;
}

// Point `k` of pass `i`: its entry, its best part ending there, its label.
static int visit(sweep *s, size_t i, size_t k)
{
    sweep_pass *ps = &s->pass[i];
    size_t p = ps->offset + k;
    double t = point_time(ps, s->step_s, k), w = ps->weight;
    if (!close_waiting(s, t))
        return 0;
    target to = {i, t, 0, 0, 0};
    double flying_on = k == 0 ? -INFINITY : w * t + ps->run_best;
    int32_t from;
    double entry = best_entry(s, &to, flying_on, &from);
    if (k == 0 || entry - w * t > ps->run_best) {
        ps->run_best = entry - w * t;
        ps->run_start = (uint32_t)k;
        s->entry[p] = from;
    }
    double value = w * t + ps->run_best;
    s->best_start[p] = ps->run_start;
    if (!(value > -INFINITY))
        return 1;
    if (value > s->best_value) {
        s->best_value = value;
        s->best_point = (int32_t)p;
    }
    label l = {t, value, to.looked ? (float)to.az : NAN, (float)to.el, (int32_t)p, (uint32_t)i};
    if (!list_reserve(&s->waiting, 1))
        return 0;
    s->waiting.item[s->waiting.count++] = l;
    return 1;
}

// The ends of the passes (each one's first and last point) in time order.
struct pass_end {
    double t;
    uint32_t pass, k;
};

static pass_end *sorted_ends(const sweep *s, size_t *count)
{
    pass_end *e = (pass_end *)malloc((2 * s->n + 1) * sizeof *e);
    size_t n = 0;
    for (size_t i = 0; e && i < s->n; i++) {
        e[n++] = {s->pass[i].from_s, (uint32_t)i, 0};
        e[n++] = {s->pass[i].to_s, (uint32_t)i, (uint32_t)(s->pass[i].points - 1)};
    }
    if (e)
        std::stable_sort(e, e + n, [](const pass_end &a, const pass_end &b) { return a.t < b.t; });
    *count = n;
    return e;
}

// The ends before `before` (or at it when `at` is 1) from `*next` on; a
// pass whose first point it was and which has grid points joins `active`.
static int visit_ends(sweep *s, const pass_end *e, size_t count, size_t *next, double before, int at,
                      uint32_t *active, size_t *active_count)
{
    for (; *next < count && (e[*next].t < before || (at && e[*next].t == before)); ++*next) {
        const pass_end *x = &e[*next];
        if (!visit(s, x->pass, x->k))
            return 0;
        if (x->k == 0 && s->pass[x->pass].points > 2)
            active[(*active_count)++] = x->pass;
    }
    return 1;
}

// The passes under way, best first by the value of flying on to `t`, so
// that their labels come nearly in order.
static void order_by_value(const sweep *s, double t, uint32_t *active, size_t count)
{
    const sweep_pass *p = s->pass;
    sort_nearly_sorted(active, count, [p, t](uint32_t a, uint32_t b) {
        return p[a].weight * t + p[a].run_best > p[b].weight * t + p[b].run_best;
    });
}

// The grid points at step `g` of the passes under way; a pass past its last
// grid point leaves `active`.
static int visit_grid(sweep *s, long g, uint32_t *active, size_t *active_count)
{
    order_by_value(s, (double)g * s->step_s, active, *active_count);
    size_t kept = 0;
    for (size_t a = 0; a < *active_count; a++) {
        sweep_pass *p = &s->pass[active[a]];
        if (!visit(s, active[a], (size_t)(g - p->first_step) + 1))
            return 0;
        if (g < p->last_step)
            active[kept++] = active[a];
    }
    *active_count = kept;
    return 1;
}

static int run_sweep(sweep *s)
{
    size_t count = 0, next = 0, active_count = 0;
    pass_end *e = sorted_ends(s, &count);
    uint32_t *active = (uint32_t *)malloc((s->n + 1) * sizeof *active);
    int ok = e && active;
    while (ok && next < count) {
        long g = (long)ceil(e[next].t / s->step_s);  // nothing under way: on to the next pass's grid time
        do {
            double grid_t = (double)g * s->step_s;
            ok = visit_ends(s, e, count, &next, grid_t, 0, active, &active_count) &&
                 visit_grid(s, g, active, &active_count) &&
                 visit_ends(s, e, count, &next, grid_t, 1, active, &active_count);
            g++;
        } while (ok && active_count);
    }
    free(e);
    free(active);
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
            (s->pass[mid].offset <= (size_t)p ? i : hi) = mid;
        }
        const sweep_pass *ps = &s->pass[i];
        size_t start = ps->offset + s->best_start[p];
        plan_part part = {ps->original, point_time(ps, s->step_s, start - ps->offset),
                          point_time(ps, s->step_s, (size_t)p - ps->offset)};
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
    std::reverse(out, out + (out ? n : 0));
    *parts = out;
    *count = out ? n : 0;
    return out != nullptr;
}

static void free_sweep(sweep *s)
{
    free(s->pass);
    free(s->best_start);
    free(s->entry);
    free(s->waiting.item);
    for (size_t k = 0; k < s->young.cap; k++)
        free(s->young.block[k].item);
    free(s->young.block);
}

// The passes in start order, with their points laid out in that order.
static int lay_out(sweep *s, const plan_pass *passes)
{
    s->pass = (sweep_pass *)calloc(s->n + 1, sizeof *s->pass);
    if (!s->pass)
        return 0;
    for (size_t i = 0; i < s->n; i++) {
        const plan_pass *p = &passes[i];
        s->pass[i] = {p->from_s, p->to_s, p->weight, (long)floor(p->from_s / s->step_s) + 1,
                      (long)ceil(p->to_s / s->step_s) - 1, 0, 0, i, 0, 0};
    }
    std::stable_sort(s->pass, s->pass + s->n,
                     [](const sweep_pass &a, const sweep_pass &b) { return a.from_s < b.from_s; });
    size_t total = 0;
    for (size_t i = 0; i < s->n; i++) {
        sweep_pass *p = &s->pass[i];
        p->offset = total;
        p->points = 2 + (size_t)(p->last_step >= p->first_step ? p->last_step - p->first_step + 1 : 0);
        total += p->points;
    }
    if (total + 1 > INT32_MAX)
        return 0;
    s->best_start = (uint32_t *)malloc((total + 1) * sizeof *s->best_start);
    s->entry = (int32_t *)malloc((total + 1) * sizeof *s->entry);
    return s->best_start && s->entry;
}

int plan_choose(const plan_pass *passes, size_t n, plan_look_fn look, const void *context,
                const plan_rotator *rotator, double step_s, const plan_start *start, plan_part **parts,
                size_t *count, double *value)
{
    sweep s;
    memset(&s, 0, sizeof s);
    s.n = n;
    s.step_s = step_s;
    s.rotator = rotator;
    s.look = look;
    s.context = context;
    s.longest_move_s = plan_move_s(rotator, 0, -90, 360, 90);
    s.closed_at = -INFINITY;
    s.old_best = {-INFINITY, start->known ? -INFINITY : 0.0, 0, 0, FROM_NOTHING, UINT32_MAX};
    s.best_value = 0;
    s.best_point = FROM_NOTHING;
    *parts = nullptr;
    *count = 0;
    *value = 0;
    int ok = lay_out(&s, passes);
    if (ok && start->known) {
        label from = {start->t, 0.0, (float)start->az_deg, (float)start->el_deg, FROM_START, UINT32_MAX};
        ok = list_reserve(&s.waiting, 1);
        if (ok)
            s.waiting.item[s.waiting.count++] = from;
    }
    ok = ok && run_sweep(&s);
    if (ok) {
        *value = s.best_value;
        ok = collect(&s, s.best_point, parts, count);
    }
    free_sweep(&s);
    return ok;
}
