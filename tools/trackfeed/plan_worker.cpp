// The day plan made on a thread of its own, one request at a time.
//
// Threads: plan_worker_start, _take and _stop run on the main thread; the
// worker runs day_plan_make on the request's inputs, which the main thread
// leaves alone until it has taken the answer, and writes `made` and `done`
// under the lock.
#include "tools/trackfeed/plan_worker.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>

#include <mutex>
#include <thread>

static struct {
    std::mutex lock;
    std::thread thread;
    plan_request request;
    day_plan made;   // under the lock
    int made_ok;     // under the lock
    int done;        // under the lock
    int busy;        // main thread only
} worker;

static void plan_thread(void)
{
    day_plan p;
    const plan_request *r = &worker.request;
    int ok = day_plan_make(r->file, r->sats, &r->options, r->from, r->to, &r->start, &p);
    std::lock_guard<std::mutex> hold(worker.lock);
    worker.made = p;
    worker.made_ok = ok;
    worker.done = 1;
}

int plan_worker_start(const plan_request *r)
{
    if (worker.busy)
        return 0;
    worker.request = *r;
    worker.done = 0;
    // The worker takes no signal: SIGINT, SIGTERM and SIGHUP are the main loop's.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    try {
        worker.thread = std::thread(plan_thread);
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return 0;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    worker.busy = 1;
    return 1;
}

int plan_worker_busy(void) { return worker.busy; }

int plan_worker_take(day_plan *out, int *ok, plan_request *made)
{
    if (!worker.busy)
        return 0;
    {
        std::lock_guard<std::mutex> hold(worker.lock);
        if (!worker.done)
            return 0;
        *out = worker.made;
        *ok = worker.made_ok;
        memset(&worker.made, 0, sizeof worker.made);
    }
    worker.thread.join();
    *made = worker.request;
    worker.busy = 0;
    return 1;
}

int plan_worker_stop(void)
{
    day_plan p;
    int ok;
    plan_request r;
    if (plan_worker_take(&p, &ok, &r))
        day_plan_free(&p);
    if (!worker.busy)
        return 1;
    worker.thread.detach();
    worker.busy = 0;
    return 0;
}
