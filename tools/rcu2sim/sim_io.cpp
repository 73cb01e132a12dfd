// Forcing of the simulated RCU2's inputs and outputs and the I/O status block.
#include "tools/rcu2sim/sim_io.h"

#include <string.h>

// Holds a table of rows for each kind of input and output and decides which value counts: the
// forced one while a row's flag is set, else the physical one. The simulation writes physical
// values through the setters and reads back the values in use, so forcing takes effect without the
// setters knowing of it. A force request changes one row and reports it; the status block packs
// all three tables. Row numbers from callers pass through one range check, group_row.
struct io_row {
    uint16_t physical;  // reading, input state, or the algorithm's output
    uint8_t flag;
    uint16_t value;     // forced value
};

static struct {
    io_row ai[RCU2_IO_AI_ROWS];
    io_row bi[RCU2_IO_BI_ROWS];
    io_row bo[RCU2_IO_BO_ROWS];
} io;

void simio_reset(void)
{
    memset(&io, 0, sizeof io);
}

// Null stands for an unknown group or a row out of range, so callers must test the result before
// using it.
static io_row *group_row(int group, int row)
{
    switch (group) {
    case RCU2_IO_GROUP_AI:
        return row >= 0 && row < RCU2_IO_AI_ROWS ? &io.ai[row] : nullptr;
    case RCU2_IO_GROUP_BI:
        return row >= 0 && row < RCU2_IO_BI_ROWS ? &io.bi[row] : nullptr;
    case RCU2_IO_GROUP_BO:
        return row >= 0 && row < RCU2_IO_BO_ROWS ? &io.bo[row] : nullptr;
    default:
        return nullptr;
    }
}

// A binary row is in use as 0 or 1, whatever 16-bit value was forced.
static uint16_t in_use(int group, const io_row *r)
{
    // A binary row forced to 300 reads 1, while an analog row forced to 300 reads 300.
    uint16_t v = r->flag ? r->value : r->physical;
    return group == RCU2_IO_GROUP_AI ? v : (uint16_t)(v != 0);
}

static void set_mask(io_row *rows, int count, uint16_t mask)
{
    // Bit n goes to row n: mask 5 sets rows 0 and 2 to 1 and the others to 0. Flags and forced
    // values are left alone, so a forced row stays forced.
    for (int n = 0; n < count; n++)
        rows[n].physical = (uint16_t)((mask >> n) & 1);
}

void simio_set_analog(int row, uint16_t physical)
{
    if (io_row *r = group_row(RCU2_IO_GROUP_AI, row))
        r->physical = physical;
}

void simio_set_inputs(uint16_t mask)
{
    set_mask(io.bi, RCU2_IO_BI_ROWS, mask);
}

void simio_set_algorithm(uint16_t mask)
{
    set_mask(io.bo, RCU2_IO_BO_ROWS, mask);
}

static uint16_t value_of(int group, int row)
{
    const io_row *r = group_row(group, row);
    return r ? in_use(group, r) : 0;
}

uint16_t simio_analog(int row)
{
    return value_of(RCU2_IO_GROUP_AI, row);
}

int simio_input(int row)
{
    return value_of(RCU2_IO_GROUP_BI, row);
}

int simio_output(int row)
{
    return value_of(RCU2_IO_GROUP_BO, row);
}

int simio_analog_forced(int row)
{
    const io_row *r = group_row(RCU2_IO_GROUP_AI, row);
    return r && r->flag;
}

int simio_any_forced(void)
{
    // The two arrays run in parallel; a new table needs its entry in both and a higher loop limit.
    const io_row *tables[] = {io.ai, io.bi, io.bo};
    const int counts[] = {RCU2_IO_AI_ROWS, RCU2_IO_BI_ROWS, RCU2_IO_BO_ROWS};
    for (int t = 0; t < 3; t++)
        for (int n = 0; n < counts[t]; n++)
            if (tables[t][n].flag)
                return 1;
    return 0;
}

void simio_force(const uint8_t request[8], uint8_t answer[8])
{
    int group = request[RCU2_FORCE_GROUP], row = request[RCU2_FORCE_ROW], mode = request[RCU2_FORCE_MODE];
    // Clearing first means the early return below leaves only group and row filled in. The forced
    // value is read from the request after this, so the two buffers must not overlap.
    memset(answer, 0, 8);
    answer[RCU2_FORCE_GROUP] = (uint8_t)group;
    answer[RCU2_FORCE_ROW] = (uint8_t)row;
    io_row *r = group_row(group, row);
    if (!r)
        return;
    // Both modes store the value, but after OFF the physical one is in use again. Another mode
    // stores nothing, and the answer then reports the row as it stands.
    if (mode == RCU2_FORCE_ON || mode == RCU2_FORCE_OFF) {
        r->value = rcu2_be16(request + RCU2_FORCE_VALUE);
        r->flag = mode == RCU2_FORCE_ON;
    }
    rcu2_put_be16(answer + RCU2_FORCE_PHYSICAL, r->physical);
    answer[RCU2_FORCE_FLAG] = r->flag;
    // Worked out after the change, so the answer shows the effect of this very request.
    rcu2_put_be16(answer + RCU2_FORCE_IN_USE, in_use(group, r));
}

enum { MASK_PHYSICAL = 0, MASK_IN_USE = 1, MASK_FLAGS = 2 };

// Packs one property of each row into bit n of a mask: rows 0 and 3 set give 9. The group matters
// only for the value in use, where in_use treats analog and binary rows differently.
static void put_mask(uint8_t *block, int offset, const io_row *rows, int count, int group, int which)
{
    uint16_t mask = 0;
    for (int n = 0; n < count; n++) {
        const io_row *r = &rows[n];
        int bit = which == 0 ? r->physical != 0 : which == 1 ? in_use(group, r) != 0 : r->flag;
        mask = (uint16_t)(mask | (bit << n));
    }
    rcu2_io_put_mask(block, offset, mask);
}

void simio_block(uint8_t block[RCU2_STATUS_SIZE])
{
    // Bytes that no row or mask covers stay 0.
    memset(block, 0, RCU2_STATUS_SIZE);
    for (int n = 0; n < RCU2_IO_AI_ROWS; n++) {
        rcu2_io_put_analog(block, RCU2_IO_AI_PHYSICAL, n, io.ai[n].physical);
        rcu2_io_put_analog(block, RCU2_IO_AI_IN_USE, n, in_use(RCU2_IO_GROUP_AI, &io.ai[n]));
    }
    put_mask(block, RCU2_IO_AI_FLAGS, io.ai, RCU2_IO_AI_ROWS, RCU2_IO_GROUP_AI, MASK_FLAGS);
    put_mask(block, RCU2_IO_BI_PHYSICAL, io.bi, RCU2_IO_BI_ROWS, RCU2_IO_GROUP_BI, MASK_PHYSICAL);
    put_mask(block, RCU2_IO_BI_IN_USE, io.bi, RCU2_IO_BI_ROWS, RCU2_IO_GROUP_BI, MASK_IN_USE);
    put_mask(block, RCU2_IO_BI_FLAGS, io.bi, RCU2_IO_BI_ROWS, RCU2_IO_GROUP_BI, MASK_FLAGS);
    put_mask(block, RCU2_IO_BO_IN_USE, io.bo, RCU2_IO_BO_ROWS, RCU2_IO_GROUP_BO, MASK_IN_USE);
    // For outputs the physical value is what the algorithm asked for, so this mask and the in-use
    // mask differ just where forcing overrides it.
    put_mask(block, RCU2_IO_BO_ALGORITHM, io.bo, RCU2_IO_BO_ROWS, RCU2_IO_GROUP_BO, MASK_PHYSICAL);
    put_mask(block, RCU2_IO_BO_FLAGS, io.bo, RCU2_IO_BO_ROWS, RCU2_IO_GROUP_BO, MASK_FLAGS);
}
