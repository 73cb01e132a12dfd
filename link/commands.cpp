// The controller command set: composes the control cycle's requests in the
// KOM8B frame buffer and decodes the RCU2's answers into the station state,
// the status block through the shared field table.
#include "link/commands.h"

#include <string.h>

#include "base/station.h"
#include "link/kom8b.h"

// Raw value of each counter in the previous status block, by block offset.
static struct {
    int32_t previous[RCU2_STATUS_SIZE];
} cmd;

// Answers that belong to the I/O dialog (I/O status, display, 110 and force).
static const uint8_t io_answers[] = {RCU2_CMD_IO_STATUS + RCU2_ANSWER,
                                     RCU2_CMD_DISPLAY + RCU2_ANSWER, 110 + RCU2_ANSWER,
                                     RCU2_CMD_FORCE + RCU2_ANSWER};

void commands_reset(void) { memset(&cmd, 0, sizeof cmd); }

void commands_init(void)
{
    station.antenna.starts_unset = 1;
    station.transceiver.counts_unset = 1;
    station.sensors.analog_counts_unset = 1;
    int32_t *arrays[] = {station.history.temperature_min_tenths_c, station.history.temperature_max_tenths_c, station.history.wind_min_tenths_mps,
                         station.history.wind_max_tenths_mps};
    for (int32_t *values : arrays)
        for (int k = 0; k < HISTORY_HOURS; k++)
            values[k] = HIST_NOT_RECEIVED;
}

static void request(uint8_t command)
{
    kom8b_frame.address = KOM8B_RCU2_ADDRESS;
    kom8b_frame.command = command;
}

void request_position(int16_t azimuth, int16_t elevation)
{
    request(RCU2_CMD_POSITION);
    rcu2_put_be16(&kom8b_frame.data[0], (uint16_t)azimuth);
    rcu2_put_be16(&kom8b_frame.data[2], (uint16_t)elevation);
}

void request_polarisation(uint8_t rhcp)
{
    request(RCU2_CMD_POLARISATION);
    kom8b_frame.data[0] = rhcp;
}

void request_reset(void)
{
    request(RCU2_CMD_RESET);
    memcpy(kom8b_frame.data, rcu2_reset_guard, sizeof rcu2_reset_guard);
}

void request_setup_reload(void) { request(RCU2_CMD_SETUP_RELOAD); }
void request_status(void) { request(RCU2_CMD_STATUS); }

void request_history(uint8_t entry)
{
    request(rcu2_history_command((uint8_t)(entry % RCU2_HISTORY_ENTRIES)));
}

// A counter's running total after this block: the raw value itself for the
// first block (a 16-bit count read as signed), else the previous total plus
// the count's advance modulo its width.
static int32_t counter_total(const rcu2_field *f, int32_t raw)
{
    uint32_t modulus = rcu2_counter_modulus(f->counter);
    if (*rcu2_counter_flag(f->counter, &station))
        return modulus == 65536 ? (int16_t)(uint16_t)raw : raw;
    uint32_t advance = ((uint32_t)raw - (uint32_t)cmd.previous[f->offset]) % modulus;
    return (int32_t)((uint32_t)field_read(f->field, 0) + advance);
}

// The table is in offset order, which is the order the block is decoded in.
static void decode_status(const uint8_t *block)
{
    for (size_t i = 0; i < rcu2_status_field_count; i++) {
        const rcu2_field *f = &rcu2_status_fields[i];
        int32_t raw = rcu2_field_get(f, block);
        if (f->counter == RCU2_PLAIN) {
            field_write_in(&station, f->field, 0, raw);
            continue;
        }
        field_write_in(&station, f->field, 0, counter_total(f, raw));
        cmd.previous[f->offset] = raw;
    }
    station.antenna.starts_unset = 0;
    station.transceiver.counts_unset = 0;
    station.sensors.analog_counts_unset = 0;
}

static int is_io_answer(uint8_t code)
{
    for (uint8_t a : io_answers)
        if (a == code)
            return 1;
    return 0;
}

int decode_response(void)
{
    uint8_t code = kom8b_frame.command;
    if (code == RCU2_CMD_STATUS + RCU2_ANSWER) {
        if (!kom8b_is_long())
            return DECODED_OTHER;  // a status answer must be the long block
        decode_status(kom8b_frame.data);
        return DECODED_STATUS;
    }
    if (is_io_answer(code))
        return DECODED_IO;
    int entry = rcu2_history_entry(code);
    if (entry >= 0)
        rcu2_history_decode(kom8b_frame.data, rcu2_history_values(&station, (uint8_t)entry));
    return DECODED_OTHER;
}
