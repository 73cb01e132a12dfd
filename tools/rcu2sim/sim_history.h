// The RCU2's 48 hours of weather history: hourly minimum and maximum of the
// outside temperature and the wind speed, and the answers to the history
// commands (25-40, 45-60, 65-80, 85-100).
#pragma once

#include <stdint.h>

// Fills the 48 past hours with plausible values made from `seed`.
void simhist_reset(uint32_t seed);
// One measurement of the current hour (tenths of a degree, tenths of m/s).
void simhist_sample(int32_t temperature, int32_t wind);
// Closes the current hour: it becomes the hour that ended 1 hour ago.
void simhist_end_hour(void);
// Answers 1 and fills `data` (the history block) when `command` is a history
// command, else 0.
int simhist_answer(uint8_t command, uint8_t data[8]);
