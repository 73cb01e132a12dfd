// Runs tests/orbit_reference.py (python3-sgp4 and python3-skyfield) and reads
// its rows of numbers, for the tests that check the orbit code against them.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

typedef std::vector<std::vector<double>> reference_rows;

// The rows the script prints for `args` (stdin from `input` when given);
// empty when it cannot run.
inline reference_rows orbit_reference(const std::string &args, const std::string &input = "")
{
    std::string cmd = "/usr/bin/python3 " ZENDRO_SOURCE_DIR "/tests/orbit_reference.py " + args;
    std::string in_path;
    if (!input.empty()) {
        char tmpl[] = "/tmp/orbit-ref-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0)
            return {};
        FILE *f = fdopen(fd, "w");
        fwrite(input.data(), 1, input.size(), f);
        fclose(f);
        in_path = tmpl;
        cmd += " < " + in_path;
    }
    reference_rows rows;
    FILE *p = popen(cmd.c_str(), "r");
    if (p) {
        char line[4096];
        while (fgets(line, sizeof line, p)) {
            std::istringstream s(line);
            std::vector<double> row;
            std::string word;
            while (s >> word)
                row.push_back(word == "ok" ? 1.0 : word == "bad" ? 0.0 : strtod(word.c_str(), nullptr));
            rows.push_back(row);
        }
        pclose(p);
    }
    if (!in_path.empty())
        remove(in_path.c_str());
    return rows;
}

inline std::string orbit_data(const char *name) { return std::string(ZENDRO_SOURCE_DIR "/tests/data/") + name; }
