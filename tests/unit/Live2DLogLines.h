// The Live2D binding's log lines as "Log.txt" holds them (UTF-8, each line break as CR LF), and a
// count of their occurrences, for the binding's tests here and under Windows.
#pragma once

#include "MdChar.h"

#include <cstddef>
#include <string>

inline std::string Live2DLogLine(const char16_t *line) {
    char utf8[512];
    ConvertStringCharCode(line, -1, CHAR_CODE_FORMAT_UTF16LE, utf8, sizeof utf8, CHAR_CODE_FORMAT_UTF8);
    std::string s = utf8;
    if (!s.empty() && s.back() == '\n') s.insert(s.size() - 1, "\r");
    return s;
}

inline size_t CountOccurrences(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
