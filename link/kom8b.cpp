// KOM8B codec: the byte-driven state machine that receives the RCU2's short and
// long frames and sends the console's short request frames, with the one frame
// buffer through which the control cycle composes requests and reads answers.
//
// Threads: only the link thread calls kom8b_feed (every received byte, and the
// byte 0 to step the send states); the user-interface thread calls the rest.
// No lock is taken. `state` carries the hand-off: the UI thread takes the
// frame from state 0 by a compare-and-swap to 35, writes it only there and
// publishes it by storing 20 (release); the link thread
// reads it in the send states after loading the state (acquire), fills it in
// the receive states and publishes a complete answer by storing 13 (release),
// which the UI thread acquires in kom8b_response_ready. `long`, `now` and
// `last` are atomics of their own, so each is always read as one whole value;
// the bytes written are counted in the station's byte counter.
#include "link/kom8b.h"

#include <atomic>
#include <string.h>

#include "base/station.h"

kom8b_frame_buffer kom8b_frame;

static struct {
    std::atomic<uint8_t> state;
    std::atomic<int> is_long;
    std::atomic<uint32_t> now;
    std::atomic<uint32_t> last;
    std::atomic<uint8_t> own_address;
    std::atomic<void (*)(uint8_t)> write_byte;
    std::atomic<void (*)(void)> wake;
    std::atomic<uint32_t> sends;
    std::atomic<uint32_t (*)(void)> clock;  // the link's tick source for kom8b_send
    // Touched by the link thread only.
    uint8_t long_index;
    uint8_t long_sum;
} k;

void kom8b_reset_all(void)
{
    k.state.store(KOM8B_RS_RELAX);
    k.is_long.store(0);
    k.now.store(0);
    k.last.store(0);
    k.own_address.store(KOM8B_CONSOLE_ADDRESS);
    k.write_byte.store(nullptr);
    k.wake.store(nullptr);
    k.sends.store(0);
    k.clock.store(nullptr);
    k.long_index = 0;
    k.long_sum = 0;
    memset(&kom8b_frame, 0, sizeof kom8b_frame);
}

void kom8b_set_address(uint8_t address) { k.own_address.store(address, std::memory_order_relaxed); }
void kom8b_set_writer(void (*write_byte)(uint8_t)) { k.write_byte.store(write_byte); }
void kom8b_set_now(uint32_t now) { k.now.store(now, std::memory_order_relaxed); }
uint8_t kom8b_get_state(void) { return k.state.load(std::memory_order_acquire); }
uint32_t kom8b_get_last(void) { return k.last.load(std::memory_order_relaxed); }
int kom8b_is_long(void) { return k.is_long.load(std::memory_order_relaxed); }
int kom8b_response_ready(void) { return kom8b_get_state() == KOM8B_RS_OK; }
void kom8b_reset(void) { k.state.store(KOM8B_RS_RELAX, std::memory_order_release); }

void kom8b_force_state(uint8_t state) { k.state.store(state, std::memory_order_release); }


void kom8b_mark_activity(void)
{
    k.last.store(k.now.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void kom8b_line_heard(void)
{
    uint32_t now = k.now.load(std::memory_order_relaxed);
    uint32_t last = k.last.load(std::memory_order_relaxed);
    // A compare-and-swap, so that the later stamp of a hand-over stays.
    while ((int32_t)(now - last) > 0 && !k.last.compare_exchange_weak(last, now, std::memory_order_relaxed)) {
    }
}

int kom8b_idle(void)
{
    // Taken before it is touched: a byte that arrives at rest meanwhile (a
    // late answer) would start a frame in the buffer being composed.
    uint8_t s = KOM8B_RS_RELAX;
    if (!k.state.compare_exchange_strong(s, KOM8B_HELD, std::memory_order_acq_rel) && s != KOM8B_HELD)
        return 0;
    memset(kom8b_frame.data, 0, KOM8B_SHORT_DATA);
    return 1;
}

void kom8b_send(void)
{
    // The 20 ms count from the hand-over itself: the link thread's `now` is
    // that of its last pass, long ago when it slept. `last` is stored before
    // the state publishes the request, so the thread that sees 20 sees it too.
    uint32_t (*clock)(void) = k.clock.load(std::memory_order_relaxed);
    k.last.store(clock ? clock() : k.now.load(std::memory_order_relaxed), std::memory_order_relaxed);
    k.sends.fetch_add(1, std::memory_order_relaxed);
    k.state.store(KOM8B_SS_DELAY, std::memory_order_release);
    void (*wake)(void) = k.wake.load(std::memory_order_relaxed);
    if (wake)
        wake();
}

void kom8b_set_waker(void (*wake)(void)) { k.wake.store(wake); }
void kom8b_set_clock(uint32_t (*clock)(void)) { k.clock.store(clock); }
uint32_t kom8b_send_count(void) { return k.sends.load(std::memory_order_relaxed); }

void kom8b_begin(uint32_t tick)
{
    k.now.store(tick, std::memory_order_relaxed);
    k.last.store(tick, std::memory_order_relaxed);
    k.state.store(KOM8B_RS_RELAX, std::memory_order_release);
}

int kom8b_silence(void)
{
    uint8_t s = kom8b_get_state();
    if (s == KOM8B_RS_RELAX || s >= KOM8B_RS_OK)
        return 0;
    uint32_t quiet = k.now.load(std::memory_order_relaxed) - k.last.load(std::memory_order_relaxed);
    if (quiet < KOM8B_SILENCE_MS)
        return 0;
    // A compare-and-swap, so that a state the UI thread stored meanwhile stays.
    return k.state.compare_exchange_strong(s, KOM8B_RS_RELAX, std::memory_order_acq_rel) ? 1 : 0;
}

// Every transition marks activity.
static void go(uint8_t next)
{
    kom8b_mark_activity();
    k.state.store(next, std::memory_order_release);
}

// One byte to the port; it counts as sent whatever the write made of it.
static void put(uint8_t byte)
{
    void (*write_byte)(uint8_t) = k.write_byte.load(std::memory_order_relaxed);
    if (write_byte)
        write_byte(byte);
    station_count_tx_bytes(1);
}

// Address + command + the eight short data bytes, modulo 256.
static uint8_t short_sum(uint8_t address)
{
    uint8_t sum = (uint8_t)(address + kom8b_frame.command);
    for (int i = 0; i < KOM8B_SHORT_DATA; i++)
        sum = (uint8_t)(sum + kom8b_frame.data[i]);
    return sum;
}

static void on_relax(uint8_t byte)
{
    if (byte == KOM8B_SYNC1 || byte == KOM8B_LSTART) {
        k.is_long.store(byte == KOM8B_LSTART, std::memory_order_relaxed);
        go(KOM8B_RS_ADDR);
    }
}

static void on_command(uint8_t byte)
{
    kom8b_frame.command = byte;
    if (!k.is_long.load(std::memory_order_relaxed)) {
        go(KOM8B_RS_B1);
        return;
    }
    k.long_index = 0;
    k.long_sum = 0;
    go(KOM8B_RS_LDATA);
}

static void on_long_data(uint8_t byte)
{
    if (k.long_index >= KOM8B_DATA_SIZE) {  // only reachable by a forced state
        go(KOM8B_RS_RELAX);
        return;
    }
    kom8b_frame.data[k.long_index++] = byte;
    k.long_sum = (uint8_t)(k.long_sum + byte);
    if (k.long_index == KOM8B_DATA_SIZE)
        go(KOM8B_RS_LCHSUM);
}

void kom8b_feed(uint8_t byte)
{
    uint8_t s = kom8b_get_state();
    if (s <= KOM8B_RS_LED)  // every byte a receive state consumes is activity
        kom8b_mark_activity();
    uint8_t own = k.own_address.load(std::memory_order_relaxed);
    switch (s) {
    case KOM8B_RS_RELAX: on_relax(byte); break;
    case KOM8B_RS_ADDR: go(byte == own ? KOM8B_RS_CMD : KOM8B_RS_RELAX); break;
    case KOM8B_RS_CMD: on_command(byte); break;
    case KOM8B_RS_B1: case KOM8B_RS_B2: case KOM8B_RS_B3: case KOM8B_RS_B4:
    case KOM8B_RS_B5: case KOM8B_RS_B6: case KOM8B_RS_B7: case KOM8B_RS_B8:
        kom8b_frame.data[s - KOM8B_RS_B1] = byte;
        go((uint8_t)(s + 1));
        break;
    case KOM8B_RS_CHSUM: go(byte == short_sum(own) ? KOM8B_RS_ED : KOM8B_RS_RELAX); break;
    case KOM8B_RS_ED: go(byte == KOM8B_SYNC2 ? KOM8B_RS_OK : KOM8B_RS_RELAX); break;
    case KOM8B_RS_OK: case KOM8B_DISABLED: break;  // dropped; `last` already marked
    case KOM8B_HELD: kom8b_line_heard(); break;    // dropped: the frame buffer is the UI thread's
    case KOM8B_RS_LDATA: on_long_data(byte); break;
    case KOM8B_RS_LCHSUM: go(byte == k.long_sum ? KOM8B_RS_LED : KOM8B_RS_RELAX); break;
    case KOM8B_RS_LED: go(byte == KOM8B_LEND ? KOM8B_RS_OK : KOM8B_RS_RELAX); break;
    case KOM8B_SS_DELAY:
        // Signed: a pass that sampled `now` just before the hand-over finds
        // `last` ahead of it and waits.
        if ((int32_t)(k.now.load(std::memory_order_relaxed) - k.last.load(std::memory_order_relaxed)) >=
            KOM8B_SEND_DELAY_MS)
            go(KOM8B_SS_START);
        break;
    case KOM8B_SS_START: put(KOM8B_SYNC1); go(KOM8B_SS_ADDR); break;
    case KOM8B_SS_ADDR: put(kom8b_frame.address); go(KOM8B_SS_CMD); break;
    case KOM8B_SS_CMD: put(kom8b_frame.command); go(KOM8B_SS_DATA0); break;
    case KOM8B_SS_DATA0: case KOM8B_SS_DATA1: case KOM8B_SS_DATA2: case KOM8B_SS_DATA3:
    case KOM8B_SS_DATA4: case KOM8B_SS_DATA5: case KOM8B_SS_DATA6: case KOM8B_SS_DATA7:
        put(kom8b_frame.data[s - KOM8B_SS_DATA0]);
        go((uint8_t)(s + 1));
        break;
    case KOM8B_SS_CHSUM: put(short_sum(kom8b_frame.address)); go(KOM8B_SS_ED); break;
    case KOM8B_SS_ED: put(KOM8B_SYNC2); go(KOM8B_SS_FINISH); break;
    case KOM8B_SS_FINISH: go(KOM8B_RS_RELAX); break;
    default: break;  // 18, 19, 36-255: no state has these numbers
    }
}
