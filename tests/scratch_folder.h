// A scratch folder of one test with the log written into it: every test that
// needs a folder of its own makes it here (SetUp, or the test's first lines)
// and removes it with everything in it (TearDown, or its last lines).
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "base/log.h"
#include "tests/file_text.h"

// Makes the folder `dir` from its template ("/tmp/zendro-x-XXXXXX", filled in
// place), points the log at Zendro.log in it and drops what was queued before.
// Answers the log's path; empty when the folder cannot be made.
inline std::string scratch_open(char *dir)
{
    if (!mkdtemp(dir))
        return "";
    std::string log_path = std::string(dir) + "/Zendro.log";
    log_set_path(log_path.c_str());
    log_init();
    return log_path;
}

inline int scratch_remove_one(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

// Writes what the log still queues, points it back at Zendro.log and removes
// `dir` with all it holds.
inline void scratch_close(const char *dir)
{
    log_flush();
    log_set_path("Zendro.log");
    nftw(dir, scratch_remove_one, 8, FTW_DEPTH | FTW_PHYS);
}

// What was logged into `log_path` since the last call (the file is taken away).
inline std::string scratch_log_taken(const std::string &log_path)
{
    log_flush();
    return take_text(log_path);
}

// All that was logged into `log_path`; empty when nothing was.
inline std::string scratch_log_text(const std::string &log_path)
{
    log_flush();
    std::string s = file_text(log_path);
    return s == "<missing>" ? "" : s;
}
