// Whole files as byte strings, for tests that compare what a program wrote.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <string>

// The bytes of `path`, or "<missing>" when it cannot be opened.
inline std::string file_text(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

// Writes `text` to `path`; false when the file cannot be written.
inline bool write_text(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

// The bytes of `path`, which is then removed, so that the next call sees only
// what was written since; an empty text when there is no file.
inline std::string take_text(const std::string &path)
{
    std::string s = file_text(path);
    unlink(path.c_str());
    return s == "<missing>" ? "" : s;
}
