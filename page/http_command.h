// The station page's commands: POST /api/command judged on a connection
// thread, carried out on the user-interface thread through the same calls as
// the control dialog's controls and the network rotator's commands, and put
// on record (a log line, a line of the month's command file beside the
// journal, and the latest commands for the page's event stream).
//
// Threads: http_command_post runs on a connection thread and waits (at most
// HTTP_COMMAND_WAIT_MS) while the user-interface thread, woken through
// http_command_fd, runs http_command_drain. A command not taken by then is
// withdrawn and answered 503; nothing of it reaches the station.
#pragma once

#include <stdint.h>

#include <string>

#include "page/http_auth.h"

enum {
    HTTP_COMMAND_WAIT_MS = 2000,
    HTTP_COMMAND_RECENT = 20,  // commands the event stream shows
};

enum page_command_kind {
    PC_NONE = 0,
    PC_AUTOMATIC,
    PC_MANUAL,
    PC_TARGET,
    PC_POLARISATION,
    PC_RESET,
    PC_SETUP,
    PC_PARK,
    PC_STOP,
};

struct page_command {
    int kind;            // enum page_command_kind
    int azimuth_deg;     // PC_TARGET: 0-359
    int elevation_deg;   // PC_TARGET: 0-89
    int rhcp;            // PC_POLARISATION: 1 RHCP, 0 LHCP
    char name[16];       // the command's name as given (cut), for the record
};

// The body into `out`; 0 with the reason in *why when it is no command of the
// page's set (an unknown name, a value missing, of the wrong type or out of range).
int http_command_parse(const char *body, size_t length, page_command *out, const char **why);

// What the command does to the station, on the user-interface thread: the
// dialog's control or the network rotator's command. Answers 200, or 409 with
// the reason in *why when it does not apply now (nothing changed then): a
// target in automatic operation, park or stop in manual operation, and manual
// operation and its target in the headless console, which runs in automatic
// operation only. `who` names the operator where the network rotator names its client.
unsigned http_command_apply(const page_command *c, const char *who, const char **why);

// POST /api/command.
void http_command_post(const http_auth_request *r, http_auth_answer *a);

// The descriptor that is readable while commands wait; opened by
// http_command_open (UI thread, before the server starts), -1 before.
int http_command_open(void);
int http_command_fd(void);
void http_command_close(void);
// Carries out the commands that wait and wakes their connections. UI thread.
void http_command_drain(void);

// The latest commands as a JSON array, newest first; answers their serial,
// which changes with every command recorded.
uint64_t http_command_recent(std::string *json);
// The record emptied; for tests.
void http_command_reset(void);
