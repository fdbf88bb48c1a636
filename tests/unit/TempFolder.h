// A fresh folder below the system's temporary folder for one test, removed afterwards. The
// current folder is restored too, since some helpers under test change it.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

class TempFolder {
public:
    // Below `base` (the system's temporary folder when empty).
    explicit TempFolder(const std::filesystem::path &base = std::filesystem::path()) : previous_(std::filesystem::current_path()) {
        std::random_device rd;
        const std::filesystem::path below = base.empty() ? std::filesystem::temp_directory_path() : base;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = below / ("zvtest-" + std::to_string(rd()));
            if (std::filesystem::create_directory(path_)) return;
        }
        throw std::runtime_error("no temporary folder");
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &Path() const { return path_; }
    // The folder as UTF-8 text with "/" separators and a trailing "/".
    std::string Utf8() const {
        const auto u8 = path_.generic_u8string();
        return std::string(u8.begin(), u8.end()) + "/";
    }
    std::filesystem::path operator/(const std::string &relative) const {
        return path_ / std::filesystem::u8path(relative);
    }
    void Write(const std::string &relative, const std::string &bytes) const {
        const auto full = *this / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string Read(const std::string &relative) const {
        std::ifstream in(*this / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};
