// The station page: one HTML document with its script and style
// (page/http_page.html), built into the program so that it needs nothing from
// elsewhere.
#pragma once

#include <stddef.h>

// The document, NUL-terminated; its length without the terminator.
extern const char http_page_html[];
extern const size_t http_page_html_size;
