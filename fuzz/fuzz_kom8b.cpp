// Fuzzes the KOM8B codec: the input is a list of (operation, value) pairs that
// feed bytes, hand over requests, pump the send states, let time pass, apply
// the silence rule and collect responses, as the link thread and the control
// cycle would interleave them. The codec must stay in a state that has a
// number in its table, write only whole correct request frames, and never
// touch memory outside the frame buffer (the sanitizers watch that) nor the
// request's address while receiving; a request goes out as it was composed,
// whatever bytes arrive between the idle check and its hand-over.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "link/commands.h"
#include "link/kom8b.h"

static uint8_t out[64];
static size_t out_len;
// The command and data bytes of the request handed over last; unknown once a
// state was forced, which no link thread could reach from the composing.
static uint8_t composed[1 + KOM8B_SHORT_DATA];
static int composed_known;

static void capture(uint8_t b)
{
    if (out_len < sizeof out)
        out[out_len++] = b;
}

static int known_state(uint8_t s)
{
    return s <= KOM8B_RS_LED || (s >= KOM8B_SS_DELAY && s <= KOM8B_SS_FINISH) || s == KOM8B_HELD;
}

// Whatever feeds step the send states, each request goes out as exactly one
// frame with a correct checksum.
static void check_written(void)
{
    if (out_len < KOM8B_SHORT_FRAME)
        return;
    if (out_len != KOM8B_SHORT_FRAME || out[0] != KOM8B_SYNC1 || out[12] != KOM8B_SYNC2)
        abort();
    uint8_t sum = 0;
    for (int i = 1; i < 11; i++)
        sum = (uint8_t)(sum + out[i]);
    if (sum != out[11] || (composed_known && memcmp(out + 2, composed, sizeof composed) != 0))
        abort();
    out_len = 0;
}

static void step(uint8_t op, uint8_t value, uint32_t *now, uint8_t *address)
{
    switch (op % 8) {
    case 0: case 1: kom8b_feed(value); break;
    case 2:  // any receive state; a frame being written is abandoned with it
        kom8b_force_state((uint8_t)(value % (KOM8B_RS_LED + 1)));
        out_len = 0;
        composed_known = 0;
        break;
    case 3:
        if (kom8b_idle()) {
            request_position((int16_t)(value * 131), (int16_t)(value * 7));
            kom8b_frame.command = value;
            *address = kom8b_frame.address = (uint8_t)(value ^ 0x5A);
            composed[0] = kom8b_frame.command;
            memcpy(composed + 1, kom8b_frame.data, KOM8B_SHORT_DATA);
            composed_known = 1;
            // A late answer's first bytes between the composing and the hand-over.
            if (value & 1) {
                kom8b_feed(value & 2 ? KOM8B_LSTART : KOM8B_SYNC1);
                kom8b_feed(KOM8B_CONSOLE_ADDRESS);
                kom8b_feed((uint8_t)~value);  // another command than the request's
            }
            kom8b_send();
        }
        break;
    case 4:
        for (int i = 0; i < 40 && kom8b_get_state() >= KOM8B_SS_DELAY; i++)
            kom8b_feed(0);
        break;
    case 5: *now += value; kom8b_set_now(*now); break;
    case 6: kom8b_silence(); break;
    case 7:
        if (kom8b_response_ready()) {
            decode_response();
            kom8b_reset();
        }
        break;
    }
    check_written();
    if (!known_state(kom8b_get_state()) || kom8b_frame.address != *address)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kom8b_reset_all();
    kom8b_set_writer(capture);
    commands_init();
    out_len = 0;
    composed_known = 0;
    uint32_t now = 0xFFFFFF00u;  // the tick count wraps during longer inputs
    kom8b_set_now(now);
    uint8_t address = 0;
    if (size > 0)
        kom8b_set_address(data[0] & 3);
    for (size_t i = 1; i + 1 < size; i += 2)
        step(data[i], data[i + 1], &now, &address);
    return 0;
}
