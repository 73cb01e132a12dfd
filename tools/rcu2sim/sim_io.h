// The RCU2's inputs and outputs as the I/O commands see them: ten analog
// inputs, nine binary inputs and nine binary outputs, each with its physical
// value, a forcing flag and a forced value; the value in use is the forced one
// while the flag is set.
#pragma once

#include <stdint.h>

#include "link/rcu2_blocks.h"

// Analog input rows.
enum simio_ai {
    AI_USER1, AI_USER2, AI_TEMP, AI_PSV, AI_WIND, AI_WINDDIR, AI_AZIM, AI_ELEV, AI_TINT, AI_VOLT,
};

// Binary output rows.
enum simio_bo {
    BO_AZP, BO_AZM, BO_ELP, BO_ELM, BO_RTX_HI, BO_RTX_LO, BO_PA_PTT, BO_POLAR, BO_RTS,
};

// Nothing forced, every value 0.
void simio_reset(void);
// The physical reading of an analog input (row out of range: ignored).
void simio_set_analog(int row, uint16_t physical);
// The physical binary inputs and the algorithm's outputs, bit n for row n.
void simio_set_inputs(uint16_t mask);
void simio_set_algorithm(uint16_t mask);
// Values in use; a row out of range reads 0.
uint16_t simio_analog(int row);
int simio_input(int row);
int simio_output(int row);
int simio_analog_forced(int row);
// 1 while any row is forced.
int simio_any_forced(void);
// Command 111: applies the request's data bytes and fills the answer's. A
// group, row or mode it does not know changes nothing; the answer then carries
// the group and row with everything else 0.
void simio_force(const uint8_t request[8], uint8_t answer[8]);
// Command 106: the I/O status block.
void simio_block(uint8_t block[RCU2_STATUS_SIZE]);
