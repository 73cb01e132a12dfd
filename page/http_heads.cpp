// The deadline of each request head and the place kept for a newcomer on the
// station page's server; see http_heads.h.
#include "page/http_heads.h"

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "page/http_server.h"

namespace {

// The monotonic clock, not the console's tick, which tests set by hand.
typedef std::chrono::steady_clock steady;

enum { PLACES_MAX = HTTP_MAX_CONNECTIONS + 1, WATCH_MS = 250 };

struct head_record {
    int fd;                  // -1: a free record
    int waiting;             // for a head (else its request is under way)
    steady::time_point since;  // when the head it waits for could begin
};

struct heads_state {
    std::mutex lock;
    std::condition_variable stop_asked;
    // Made and deleted by start and stop, so that a program that ends
    // without a stop has no thread object to destroy (which would abort it).
    std::thread *watch;
    int running;
    int places;
    head_record heads[PLACES_MAX];
};

}  // namespace

// Never destroyed: in a program that ends without a stop the watch goes on
// waiting on `stop_asked`, and destroying a condition that is waited on waits
// for ever.
static heads_state &hd = *new heads_state();

static void heads_clear(void)
{
    for (head_record &h : hd.heads)
        h.fd = -1;
}

static void heads_end(head_record *h)
{
    shutdown(h->fd, SHUT_RDWR);
    h->waiting = 0;  // ended once; its thread frees the record
}

static long waited_ms(const head_record &h, steady::time_point now)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(now - h.since).count();
}

static void heads_watch(void)
{
    std::unique_lock<std::mutex> hold(hd.lock);
    while (hd.running) {
        steady::time_point now = steady::now();
        for (head_record &h : hd.heads)
            if (h.fd >= 0 && h.waiting && waited_ms(h, now) >= HTTP_HEAD_S * 1000L)
                heads_end(&h);
        hd.stop_asked.wait_for(hold, std::chrono::milliseconds(WATCH_MS));
    }
}

int http_heads_start(int places)
{
    std::lock_guard<std::mutex> hold(hd.lock);
    if (hd.running)
        return 1;
    heads_clear();
    hd.places = places < PLACES_MAX ? places : PLACES_MAX;
    hd.running = 1;
    try {
        hd.watch = new std::thread(heads_watch);
    } catch (...) {
        hd.running = 0;
        return 0;
    }
    return 1;
}

void http_heads_stop(void)
{
    {
        std::lock_guard<std::mutex> hold(hd.lock);
        if (!hd.running)
            return;
        hd.running = 0;
    }
    hd.stop_asked.notify_all();
    hd.watch->join();
    delete hd.watch;
    hd.watch = nullptr;
    std::lock_guard<std::mutex> hold(hd.lock);
    heads_clear();
}

// The connection that has waited longest for a head, if it has waited long
// enough to give way; else null.
static head_record *heads_longest_waiting(steady::time_point now)
{
    head_record *longest = nullptr;
    for (head_record &h : hd.heads)
        if (h.fd >= 0 && h.waiting && waited_ms(h, now) >= HTTP_HEAD_YIELD_MS && (!longest || h.since < longest->since))
            longest = &h;
    return longest;
}

int http_heads_opened(int fd)
{
    std::lock_guard<std::mutex> hold(hd.lock);
    steady::time_point now = steady::now();
    int taken = 0;
    head_record *mine = nullptr;
    for (head_record &h : hd.heads) {
        if (h.fd >= 0)
            taken++;
        else if (!mine && &h - hd.heads < hd.places)
            mine = &h;
    }
    if (!mine)
        return -1;
    // The last place is the newcomer's only while another gives way.
    if (taken >= hd.places - 1) {
        head_record *yielding = heads_longest_waiting(now);
        if (!yielding) {
            shutdown(fd, SHUT_RDWR);
            return -1;
        }
        heads_end(yielding);
    }
    mine->fd = fd;
    mine->waiting = 1;
    mine->since = now;
    return (int)(mine - hd.heads);
}

static head_record *heads_at(int id)
{
    return id >= 0 && id < PLACES_MAX && hd.heads[id].fd >= 0 ? &hd.heads[id] : nullptr;
}

void http_heads_done(int id)
{
    std::lock_guard<std::mutex> hold(hd.lock);
    head_record *h = heads_at(id);
    if (h)
        h->waiting = 0;
}

void http_heads_waiting(int id)
{
    std::lock_guard<std::mutex> hold(hd.lock);
    head_record *h = heads_at(id);
    if (h) {
        h->waiting = 1;
        h->since = steady::now();
    }
}

void http_heads_closed(int id)
{
    std::lock_guard<std::mutex> hold(hd.lock);
    head_record *h = heads_at(id);
    if (h)
        h->fd = -1;
}
