// Makes one allocation of the media layer's memory manager fail, as when memory runs out, for the
// life of the object: the nth (counted from 1) of those made from a source file whose name ends
// with the given name. Every other allocation goes through.
#pragma once

#include "MdMemory.h"

#include <cstring>

class FailingLibAllocation {
public:
    FailingLibAllocation(const char *fileSuffix, int nth) {
        State &s = state();
        s.suffix = fileSuffix;
        s.nth = nth;
        s.seen = 0;
        SetLibAllocFailHook(&Fails);
    }
    ~FailingLibAllocation() { SetLibAllocFailHook(nullptr); }
    FailingLibAllocation(const FailingLibAllocation &) = delete;
    FailingLibAllocation &operator=(const FailingLibAllocation &) = delete;

    // The allocations from that file so far, the failed one included.
    int Seen() const { return state().seen; }

private:
    struct State {
        const char *suffix = "";
        int nth = 0;
        int seen = 0;
    };
    static State &state() {
        static State s;
        return s;
    }
    static bool Fails(size_t, const char *fileName, int) {
        State &s = state();
        if (!fileName) return false;
        const size_t length = std::strlen(fileName), suffix = std::strlen(s.suffix);
        if (length < suffix || std::strcmp(fileName + length - suffix, s.suffix) != 0) return false;
        return ++s.seen == s.nth;
    }
};
