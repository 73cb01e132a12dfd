// The request heads under way on the station page's connections: each head
// has a deadline of its own, counted from its first byte's chance (the
// connection's start, or the end of the request before it on a kept-alive
// connection), which bytes trickling in do not put off; and with every place
// taken, a newcomer takes the place of the connection that has waited longest
// for its head, as the rotator server's newcomer takes the silent client's.
// A connection is ended by shutting its socket down; its own thread then
// closes it as for any peer that went away.
//
// Threads: every call is made on the server's threads (the listening thread
// and the connections' threads) under one lock; a watch thread of its own
// ends the heads past their deadline.
#pragma once

enum {
    HTTP_HEAD_S = 10,            // a request head must be whole this long after it may begin
    HTTP_HEAD_YIELD_MS = 1000,   // a head waited for this long gives its place to a newcomer
};

// Starts the watch thread for at most `places` connections (the kept place
// for a newcomer included); 0 when it cannot be started.
int http_heads_start(int places);
// Stops the watch thread; the connections' records are forgotten.
void http_heads_stop(void);

// A connection on `fd` begins and waits for its first head. With every place
// taken but this one, the connection that has waited longest for a head
// (at least HTTP_HEAD_YIELD_MS) is ended to keep the last place free; with
// none such the newcomer itself is ended. Answers its record's number, -1
// when it was ended or there is no record for it.
int http_heads_opened(int fd);
// The head of connection `id` is whole: its request is under way.
void http_heads_done(int id);
// The request of connection `id` is answered: the next head may begin.
void http_heads_waiting(int id);
// Connection `id` ends: its record is free.
void http_heads_closed(int id);
