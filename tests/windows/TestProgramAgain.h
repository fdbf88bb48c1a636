// This test program started again as a child process to run one of its tests there, told so by an
// environment variable that the child alone sees: for work that must happen in another process
// (a process that Wine's libraries leave blocked, a lock that another process holds).
#pragma once

#include <windows.h>

#include <string>

// Starts this program again with `--gtest_filter=<test>` and `variable` set to `value` in its
// environment; false when it cannot be started. The caller closes the handles of `process`.
inline bool StartTestProgramAgain(const std::wstring &test, const wchar_t *variable, const std::wstring &value,
                                  PROCESS_INFORMATION &process) {
    wchar_t self[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return false;
    std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + test;
    SetEnvironmentVariableW(variable, value.c_str());
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    process = {};
    const bool started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process);
    SetEnvironmentVariableW(variable, nullptr);
    return started;
}
