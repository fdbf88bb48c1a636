// What the program tests give Zevud.exe through its environment: a variable set in this process
// for a scope, which every program started in it inherits, and the bound on the system's sound
// decoding that the win64 build's program takes from there (ZV_PROGRAM_TEST_SETTINGS,
// engine/app/Windows/WinMain.cpp).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/ProgramTestSettings.h"
#include "unit/OutcomeWait.h"

namespace programenv {

// Sets `name` to `value` in this process until the scope ends, then puts back what was there.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const wchar_t *name, const std::wstring &value) : name_(name) {
        std::vector<wchar_t> old(32768);
        const DWORD units = GetEnvironmentVariableW(name, old.data(), DWORD(old.size()));
        had_ = units > 0 && units < old.size();
        if (had_) old_.assign(old.data(), units);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedEnvironmentVariable() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable &) = delete;
    ScopedEnvironmentVariable &operator=(const ScopedEnvironmentVariable &) = delete;

private:
    std::wstring name_, old_;
    bool had_ = false;
};

// The bound on the system's sound decoding of the programs started in its scope, in milliseconds.
// Without it the program keeps the bound it ships with.
class ProgramSoundBound {
public:
    explicit ProgramSoundBound(uint32_t ms)
        : variable_(reinterpret_cast<const wchar_t *>(kTestSoundSystemCallBoundVariable), std::to_wstring(ms)) {}

private:
    ScopedEnvironmentVariable variable_;
};

// A bound only a hang reaches, below the tests' own cap on a wait, so that a program that hangs
// in a decoder still reaches an outcome the test sees: good files are judged by what they do,
// however slowly a busy machine decodes them.
inline constexpr uint32_t kProgramSoundBoundMs = zvwait::kOutcomeCapMs / 2;
static_assert(kProgramSoundBoundMs <= uint32_t(kMaxTestSoundSystemCallBoundMs), "the program takes no longer bound");

} // namespace programenv
