// The console's network rotator server: a TCP listener and up to eight clients
// that speak the NET rotctl protocol (rotctl/rotctl_proto.h), whose commands steer
// the station through the tracking receiver's rules.
#pragma once

#include <stddef.h>

#include "base/listen_address.h"

enum {
    ROTCTL_MAX_CLIENTS = 8,
    ROTCTL_OUT_CAP = 65536,  // replies queued for one client; beyond this it is dropped
    ROTCTL_READ_CHUNK = 4096,  // bytes read from one client per readiness call
    // With every slot taken, a newcomer takes the place of the client that has
    // sent no line for the longest time, once that is more than this.
    ROTCTL_SILENT_MS = 30000,
    ROTCTL_PER_HOST = ROTCTL_MAX_CLIENTS / 2,  // slots one host other than loopback may hold
    // TCP keepalive on every client, so that a peer gone without a word (a
    // cable pulled, a laptop asleep) frees its slot within about a minute.
    ROTCTL_KEEPALIVE_IDLE_S = 30,
    ROTCTL_KEEPALIVE_INTERVAL_S = 10,
    ROTCTL_KEEPALIVE_PROBES = 3,
};

// What the event loop is to watch on a descriptor: ROTCTL_WATCH_READ and/or
// ROTCTL_WATCH_WRITE, or 0 to stop watching it (it is about to be closed).
enum { ROTCTL_WATCH_READ = 1, ROTCTL_WATCH_WRITE = 2 };
typedef void (*rotctl_watch_fn)(int fd, int events);

// Listens on `a` (non-blocking, address reuse) and logs one ROTCTL: line: the
// address and port it listens on, or why it cannot (the console runs on
// without it). Answers the listening descriptor, or -1. A server already open
// is closed first. The caller then watches the descriptor for reading.
int rotctl_server_open(const listen_address *a);
// The port in force (the one the system picked for port 0), 0 when closed.
int rotctl_server_port(void);
// The listening descriptor, or -1.
int rotctl_server_fd(void);
// Clients connected now.
int rotctl_server_clients(void);

// Tells the server how to ask the event loop for readiness of the clients'
// descriptors (null: nobody watches; a test polls them itself).
void rotctl_server_set_watch(rotctl_watch_fn watch);

// The descriptor `fd` (the listener or a client) is readable and/or writable.
// Does a bounded amount of work: at most a few connections accepted, one read
// of ROTCTL_READ_CHUNK bytes, its replies written as far as the socket takes
// them. Never blocks; an unknown descriptor is ignored.
void rotctl_server_ready(int fd, int readable, int writable);

// The descriptor of client slot `i` (0 to ROTCTL_MAX_CLIENTS - 1), or -1.
int rotctl_server_client_fd(int i);

// Closes every client and the listener.
void rotctl_server_close(void);
// Closes everything, forgets the watch and counts loopback clients as local
// again; for tests.
void rotctl_server_reset(void);
// For tests, which have no other host to connect from: 1 makes loopback
// clients count against ROTCTL_PER_HOST as other hosts do.
void rotctl_server_limit_loopback(int on);
