// Orbit mean-elements messages (OMM): the element sets of the two-line
// format as named fields, in JSON (an array of objects), CSV (a header line,
// then one row per set) and the XML document; read into the same records as
// the TLE reader fills, for the same propagator. A text's layout, these three
// or the TLE's, is told from its content.
#ifndef ORBIT_OMM_H
#define ORBIT_OMM_H

#include <stddef.h>

#include "orbit/tle.h"

enum omm_layout { OMM_LAYOUT_TLE, OMM_LAYOUT_JSON, OMM_LAYOUT_CSV, OMM_LAYOUT_XML };

// The problems of OMM records, beside TLE_ERR_FIELD (a value that is not of
// its kind or out of its range) and TLE_ERR_MEMORY (which stops the reading too).
enum omm_status {
    OMM_ERR_STOPPED = 64,   // reading stopped here: the document is broken; later sets are lost
    OMM_ERR_NO_FIELD = 65,  // a record without a field it needs
};

// Catalogue numbers of OMM records run to nine digits.
static const long OMM_CATALOG_MAX = 999999999;

// The layout of a text, from its first characters: '[' or '{' JSON, '<'
// XML, a first line that names NORAD_CAT_ID among commas CSV, else TLE.
enum omm_layout omm_layout_of(const char *text, size_t length);

// Each reader fills `file` as tle_parse_text does: the sets in text order,
// each bad record reported with the line it starts on (and its ordinal in
// the text) and left out. A problem that stops the reading (OMM_ERR_STOPPED,
// TLE_ERR_MEMORY) is kept in the last slot even when the others are full. Answers 1 when the
// text had no problem. Release with tle_file_free.
int omm_parse_json(const char *text, size_t length, tle_file *file);
int omm_parse_csv(const char *text, size_t length, tle_file *file);
int omm_parse_xml(const char *text, size_t length, tle_file *file);

// The reader of the text's layout (omm_layout_of), the TLE's included.
int omm_parse_text(const char *text, size_t length, tle_file *file);

// omm_parse_text on a file of at most TLE_FILE_MAX bytes; answers 0 with a
// problem at line 0 when the file cannot be read.
int omm_load_file(const char *path, tle_file *file);

// 1 when the reading stopped before the end of the text (OMM_ERR_STOPPED,
// TLE_ERR_MEMORY).
int omm_stopped(const tle_file *file);

#endif
