// The journal's day files for the station page: the listing of /journal/ and
// the opening of one file by its exact name. Only names of the form
// YYYY_MM_DD.dbf are ever looked up, in the year folder YYYY of the journal
// folder, so no request can reach a path outside it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The day files under `folder` (the journal folder; empty: the working
// directory), oldest first: regular files only, no symbolic links, at most
// `max` of them (the newest kept).
std::vector<std::string> http_journal_list(const char *folder, size_t max);

// Opens the day file `name` under `folder` for reading without following a
// symbolic link; answers the descriptor (and its size in *size), or -1 when
// the name is not a day file's or no such regular file is there.
int http_journal_open(const char *folder, const char *name, uint64_t *size);
