// The short (8.3) names the system gives long ones, for the tests of names that lead to a file by
// its short name: Wine's form ("_UNZ~B12.TMP" for ".unzip1.tmp", made from the name alone) or
// Windows' ("UNZIP1~1.TMP", made by what the folder holds), whichever system answers.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

// The short name the system gives `name` (UTF-8) in `folder`: a folder, or with `isFolder` false a
// file, made there for the question and removed. Empty when it gives none.
inline std::string ShortNameOf(const std::filesystem::path &folder, const std::string &name, bool isFolder) {
    const std::filesystem::path path = folder / std::filesystem::u8path(name);
    if (isFolder) std::filesystem::create_directories(path);
    else std::ofstream(path, std::ios::binary) << "asked";
    wchar_t buffer[MAX_PATH] = {};
    const DWORD got = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    std::filesystem::remove(path);
    const std::string shortName =
        got > 0 && got < MAX_PATH ? std::filesystem::path(buffer).filename().u8string() : std::string();
    return shortName == name ? std::string() : shortName;
}
