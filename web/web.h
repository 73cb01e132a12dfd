// The web worker: a queue of URLs fetched one by one on a thread of its own.
#pragma once

#include <stdint.h>

typedef struct web_request *web_handle;
#define WEB_INVALID_HANDLE ((web_handle) nullptr)

int web_start(void);
void web_set_agent(const char *agent);
void web_connect(void);
// Queues a request for `url`; WEB_INVALID_HANDLE on failure (see web_last_result).
web_handle web_submit(const char *url);
// The result code of the latest operation called (0 to 12).
int web_last_result(void);
int web_is_done(web_handle request);
int web_result(web_handle request);
void web_remove(web_handle request);
// The name of a result code.
const char *web_result_name(int code);
