// The data services of the data-file fuzz targets: every path reads the fuzz input, and message
// boxes, reports, renames and exits do nothing, so a run goes through every failure path.
#pragma once

#include "data/DataServices.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class FuzzDataHost {
public:
    FuzzDataHost(const uint8_t *data, size_t size) : input_(data, data + size), scope_(Make()) {}
    // Paths ending in one of these names read the bytes given for it; every other path reads the
    // fuzz input.
    std::map<std::string, std::vector<uint8_t>> files;

private:
    DataServices Make() {
        DataServices s;
        s.readFile = [this](const std::string &path, std::vector<uint8_t> &out) {
            for (const auto &f : files)
                if (path.size() >= f.first.size() && path.compare(path.size() - f.first.size(), f.first.size(), f.first) == 0) {
                    out = f.second;
                    return true;
                }
            out = input_;
            return true;
        };
        s.renameFile = [](const std::string &, const std::string &) { return false; };
        s.messageBox = [](const std::string &, const std::string &, int) { return 1; };
        s.reportError = [](bool, const std::string &, const std::string &, const std::string &) {};
        s.exitProcess = [](int) {};
        return s;
    }
    std::vector<uint8_t> input_;
    ScopedDataServices scope_;
};
