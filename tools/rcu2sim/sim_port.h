// The simulator's end of the serial line: a pseudo-terminal it creates, or a
// serial device it opens, and the optional symlink to the pseudo-terminal.
#pragma once

#include <stddef.h>

struct sim_port {
    int fd;          // read and write here (the master, or the device); non-blocking
    int slave_keep;  // the slave held open so the master never sees a hang-up; -1 for a device
    char path[256];  // the slave's path, or the device's
    char link[1024]; // the symlink made, empty when none
};

// Creates a raw pseudo-terminal; answers 0 with errno set and nothing left
// open when that fails.
int simport_open_pty(sim_port *port);
// Opens a serial device raw at 57600 8N1; answers 0 with nothing left open.
int simport_open_device(sim_port *port, const char *path);
// Makes `link` a symlink to the pseudo-terminal, replacing an old symlink;
// answers 0 (and makes nothing) when `link` is something other than a symlink
// or cannot be made.
int simport_make_link(sim_port *port, const char *link);
// Lifts the exclusive mode that a console which ended without lifting it left
// on the pseudo-terminal (the slave held open keeps it alive); nothing for a
// device.
void simport_release_exclusive(sim_port *port);
// Removes the symlink (if it still points to this port) and closes everything.
void simport_close(sim_port *port);
