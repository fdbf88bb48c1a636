// What the interpreter's fuzz targets share: the input read as bytes, words and texts, a game
// folder of their own as the current folder, and one command run by its handler on a fresh
// interpreter.
#pragma once

#include "interpreter/CommandDispatch.h"
#include "interpreter/EventInterpreter.h"

#include "data/EventCommand.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// The fuzz input read from its start; past its end every byte reads 0.
class FuzzBytes {
public:
    FuzzBytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Four bytes, the first the highest.
    int32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return static_cast<int32_t>(v);
    }
    // A length byte and that many bytes (fewer at the input's end).
    std::string Text() {
        const size_t n = Byte();
        std::string text;
        for (size_t i = 0; i < n && at_ < size_; ++i) text.push_back(static_cast<char>(data_[at_++]));
        return text;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// Makes a fresh folder named after the target the current folder, in memory where the system
// offers it (a file rewritten at every run would wait on the disk), and removes it at exit.
inline void EnterFuzzGameFolder(const std::string &target) {
    static std::string made;
    for (const char *base : {"/dev/shm/", "/tmp/"}) {
        std::string pattern = base + target + "-XXXXXX";
        if (mkdtemp(pattern.data())) {
            made = pattern;
            break;
        }
    }
    if (made.empty() || chdir(made.c_str()) != 0) {
        std::fprintf(stderr, "%s: no game folder\n", target.c_str());
        std::abort();
    }
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    });
}

// Runs the command by `handler` on an interpreter of its own; the handler's result.
inline bool RunOneCommand(const EventCommand &command, CommandHandler handler) {
    CommandList list = {command, EventCommand()};
    list.back().intArgs = {-1};
    EventInterpreter interpreter;
    ResetInterpreter(interpreter, false);
    StartInterpreter(interpreter, list, -1, 0);
    interpreter.current = &list[0];
    return handler(interpreter);
}
