// Runs tests/orbit_reference.py (python3-sgp4 and python3-skyfield) and reads
// its rows of numbers, for the tests that check the orbit code against them.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include "file_text.h"
#include "orbit/tle.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

typedef std::vector<std::vector<double>> reference_rows;

// The space station's set of 2008-09-20, the usual worked example of the format.
static const char *const ISS_2008_LINE1 =
    "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927";
static const char *const ISS_2008_LINE2 =
    "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537";

// What the script prints for `args` (shell words: a redirection may follow),
// with its exit status in *status when given; empty when it cannot run.
inline std::string orbit_reference_text(const std::string &args, int *status = nullptr)
{
    std::string text;
    FILE *p = popen(("/usr/bin/python3 " ZENDRO_SOURCE_DIR "/tests/orbit_reference.py " + args).c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    int ended = p ? pclose(p) : -1;
    if (status)
        *status = ended;
    return text;
}

// The rows the script prints for `args` (stdin from `input` when given);
// empty when it cannot run.
inline reference_rows orbit_reference(const std::string &args, const std::string &input = "")
{
    std::string redirect, in_path;
    if (!input.empty()) {
        char tmpl[] = "/tmp/orbit-ref-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0)
            return {};
        close(fd);
        in_path = tmpl;
        if (!write_text(in_path, input)) {
            remove(tmpl);
            return {};
        }
        redirect = " < " + in_path;
    }
    reference_rows rows;
    std::istringstream lines(orbit_reference_text(args + redirect));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream s(line);
        std::vector<double> row;
        std::string word;
        while (s >> word)
            row.push_back(word == "ok" ? 1.0 : word == "bad" ? 0.0 : strtod(word.c_str(), nullptr));
        rows.push_back(row);
    }
    if (!in_path.empty())
        remove(in_path.c_str());
    return rows;
}

inline std::string orbit_data(const char *name) { return std::string(ZENDRO_SOURCE_DIR "/tests/data/") + name; }

// The example sets of examples/ and a Molniya orbit of the same epoch, as the
// script's FILE argument.
inline std::string orbit_test_sets()
{
    return ZENDRO_SOURCE_DIR "/examples/satellites.tle," ZENDRO_SOURCE_DIR "/tests/data/molniya.tle";
}

// The propagators of every set in orbit_test_sets(), by catalogue number.
inline bool load_test_sets(std::map<long, sgp4_state> *sats)
{
    std::string all = orbit_test_sets();
    size_t comma = all.find(',');
    for (const std::string &path : {all.substr(0, comma), all.substr(comma + 1)}) {
        tle_file file;
        if (!tle_load_file(path.c_str(), &file))
            return false;
        for (size_t i = 0; i < file.count; i++)
            sgp4_init(&file.entries[i].elements, &(*sats)[file.entries[i].catalog]);
        tle_file_free(&file);
    }
    return true;
}
