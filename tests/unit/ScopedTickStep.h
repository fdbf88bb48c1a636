// The interpreter's tick step fixed for a scope (the pictures count their frames by it), the
// link that was set restored after it.
#pragma once

#include "interpreter/InterpreterLinks.h"

class ScopedTickStep {
public:
    explicit ScopedTickStep(int step) : saved_(GetInterpreterLinks().tickStep) {
        s_step = step;
        GetInterpreterLinks().tickStep = [] { return s_step; };
    }
    ~ScopedTickStep() { GetInterpreterLinks().tickStep = saved_; }
    ScopedTickStep(const ScopedTickStep &) = delete;
    ScopedTickStep &operator=(const ScopedTickStep &) = delete;

private:
    static inline int s_step = 1;
    int (*saved_)();
};
