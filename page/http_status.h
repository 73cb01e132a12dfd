// The station's values as the JSON document of /api/status and of the page's
// event stream: the same texts the control dialog shows, UTF-8. The fields
// are described in docs/station-page.md.
#pragma once

#include <stdint.h>

#include "page/json.h"

// The rotator's axes by number (0 azimuth, 1 elevation) as the document and
// the metrics' axis labels name them.
extern const char *const HTTP_AXIS_NAMES[2];

// Writes the document for snapshot number `seq`. UI thread: it reads the live
// station state.
void http_status_json(json_buf *b, uint64_t seq);
