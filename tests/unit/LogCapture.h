// Sends the media layer's log to a fresh "Log.txt" in a temporary folder for the life of the
// object, and reads it back. The previous folder and on/off switch come back afterwards.
#pragma once

#include "MdLog.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

class LogCapture {
public:
    LogCapture() {
        // Test processes run side by side: the name must differ between processes too.
        static const unsigned processTag = std::random_device{}();
        static int counter = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("zv_log_" + std::to_string(processTag) + "_" + std::to_string(++counter));
        std::filesystem::create_directories(dir_);
        wasOn_ = IsLogOutputEnabled();
        EndLogFile();
        SetLogOutput(1);
        SetLogFolder(dir_.u16string().c_str());
        StartLogFile();
        for (int i = 0; i < 100; ++i) UnindentLog();
    }
    ~LogCapture() {
        EndLogFile();
        SetLogFolder(nullptr);
        SetLogOutput(wasOn_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // The file's bytes, signature included.
    std::string Bytes() const {
        std::ifstream f(dir_ / "Log.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    bool Contains(const std::string &utf8) const { return Bytes().find(utf8) != std::string::npos; }
    // How often the text appears.
    int Count(const std::string &utf8) const {
        const std::string bytes = Bytes();
        int n = 0;
        for (size_t at = bytes.find(utf8); !utf8.empty() && at != std::string::npos; at = bytes.find(utf8, at + 1)) ++n;
        return n;
    }
    const std::filesystem::path &Folder() const { return dir_; }

private:
    std::filesystem::path dir_;
    int wasOn_ = 1;
};
