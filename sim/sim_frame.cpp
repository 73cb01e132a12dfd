// The RCU2's receiver of request frames and the encoders of its answers.
//
// Requests have a fixed length, so a frame that turns out bad (wrong address,
// checksum or end byte) is taken in to its end byte and counted once there,
// rather than leaving its remaining bytes to be counted again as stray start
// bytes.
#include "sim/sim_frame.h"

#include <string.h>

enum {
    SYNC1 = '<',
    SYNC2 = '>',
    LONG_START = '[',
    LONG_END = ']',
};

// Named for what the receiver expects next.
enum simframe_state {
    RX_START = 0,
    RX_ADDRESS,
    RX_COMMAND,
    RX_DATA,
    RX_CHSUM,
    RX_END,
};

static struct {
    simframe_state state;
    uint64_t started_ms;
    uint8_t address;
    uint8_t data_index;
    uint8_t chsum;
    simframe_request frame;
    simframe_stats stats;
} rx;

void simframe_reset(void)
{
    memset(&rx, 0, sizeof rx);
    rx.state = RX_START;
}

static uint8_t request_sum(void)
{
    unsigned sum = rx.address + rx.frame.command;
    for (int i = 0; i < SIMFRAME_SHORT_DATA; i++)
        sum += rx.frame.data[i];
    return (uint8_t)sum;
}

static void count_error(simframe_error kind)
{
    rx.stats.errors[kind]++;
    rx.state = RX_START;
}

// The end byte decides the frame: one count for the first fault found.
static int finish_frame(uint8_t byte, uint64_t now_ms, simframe_request *out)
{
    if (byte != SYNC2) {
        count_error(SIMFRAME_ERR_SYNC2);
        // A frame cut short by the start of the next one: let that one in.
        if (byte == SYNC1) {
            rx.state = RX_ADDRESS;
            rx.started_ms = now_ms;
        }
        return 0;
    }
    if (rx.address != SIMFRAME_UNIT_ADDRESS) {
        count_error(SIMFRAME_ERR_ADDRESS);
        return 0;
    }
    if (rx.chsum != request_sum()) {
        count_error(SIMFRAME_ERR_CHSUM);
        return 0;
    }
    rx.state = RX_START;
    rx.stats.received++;
    *out = rx.frame;
    return 1;
}

int simframe_feed(uint8_t byte, uint64_t now_ms, simframe_request *out)
{
    simframe_check_timeout(now_ms);
    switch (rx.state) {
    case RX_START:
        if (byte != SYNC1) {
            count_error(SIMFRAME_ERR_SYNC1);
            return 0;
        }
        rx.started_ms = now_ms;
        rx.state = RX_ADDRESS;
        return 0;
    case RX_ADDRESS:
        rx.address = byte;
        rx.state = RX_COMMAND;
        return 0;
    case RX_COMMAND:
        rx.frame.command = byte;
        rx.data_index = 0;
        rx.state = RX_DATA;
        return 0;
    case RX_DATA:
        rx.frame.data[rx.data_index++] = byte;
        if (rx.data_index == SIMFRAME_SHORT_DATA)
            rx.state = RX_CHSUM;
        return 0;
    case RX_CHSUM:
        rx.chsum = byte;
        rx.state = RX_END;
        return 0;
    case RX_END:
        return finish_frame(byte, now_ms, out);
    }
    rx.state = RX_START;
    return 0;
}

uint64_t simframe_check_timeout(uint64_t now_ms)
{
    if (rx.state == RX_START)
        return 0;
    uint64_t due = rx.started_ms + SIMFRAME_TIMEOUT_MS;
    if (now_ms < due)
        return due;
    count_error(SIMFRAME_ERR_TIMEOUT);
    return 0;
}

void simframe_count_sent(void)
{
    rx.stats.sent++;
}

const simframe_stats *simframe_get_stats(void)
{
    return &rx.stats;
}

static uint8_t sum_bytes(const uint8_t *p, int n)
{
    unsigned sum = 0;
    for (int i = 0; i < n; i++)
        sum += p[i];
    return (uint8_t)sum;
}

int simframe_encode_short(uint8_t command, const uint8_t data[SIMFRAME_SHORT_DATA], uint8_t *out)
{
    out[0] = SYNC1;
    out[1] = SIMFRAME_CONSOLE_ADDRESS;
    out[2] = command;
    memcpy(out + 3, data, SIMFRAME_SHORT_DATA);
    out[11] = sum_bytes(out + 1, 2 + SIMFRAME_SHORT_DATA);
    out[12] = SYNC2;
    return SIMFRAME_SHORT_SIZE;
}

// The long frame's checksum covers its data bytes only.
int simframe_encode_long(uint8_t command, const uint8_t data[SIMFRAME_LONG_DATA], uint8_t *out)
{
    out[0] = LONG_START;
    out[1] = SIMFRAME_CONSOLE_ADDRESS;
    out[2] = command;
    memcpy(out + 3, data, SIMFRAME_LONG_DATA);
    out[131] = sum_bytes(data, SIMFRAME_LONG_DATA);
    out[132] = LONG_END;
    return SIMFRAME_LONG_SIZE;
}
