// KOM8B frames built byte by byte as the RCU2 (or a broken one) would send
// them, for the link's tests. A nonzero sum_delta or another end byte makes
// the frame faulty on purpose.
#pragma once

#include <stdint.h>

#include <vector>

#include "link/kom8b.h"

typedef std::vector<uint8_t> bytes;

// One frame: start byte, address, command, `count` data bytes, checksum, end
// byte. The short checksum covers address and command, the long one does not.
static inline bytes kom8b_test_frame(int is_long, uint8_t address, uint8_t command, const uint8_t *data,
                                     int sum_delta, uint8_t end)
{
    int count = is_long ? KOM8B_DATA_SIZE : KOM8B_SHORT_DATA;
    bytes f = {(uint8_t)(is_long ? KOM8B_LSTART : KOM8B_SYNC1), address, command};
    uint8_t sum = is_long ? 0 : (uint8_t)(address + command);
    for (int i = 0; i < count; i++) {
        f.push_back(data[i]);
        sum = (uint8_t)(sum + data[i]);
    }
    f.push_back((uint8_t)(sum + sum_delta));
    f.push_back(end);
    return f;
}

static inline bytes short_frame(uint8_t address, uint8_t command, const uint8_t data[8], int sum_delta = 0,
                                uint8_t end = KOM8B_SYNC2)
{
    return kom8b_test_frame(0, address, command, data, sum_delta, end);
}

static inline bytes long_frame(uint8_t address, uint8_t command, const uint8_t data[128], int sum_delta = 0,
                               uint8_t end = KOM8B_LEND)
{
    return kom8b_test_frame(1, address, command, data, sum_delta, end);
}
