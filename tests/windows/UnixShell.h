// Unix programs run from a Windows test under Wine (which starts them without a process handle):
// a shell command line in the background that touches a marker file when it ends, and the wait
// for such a file. Paths are Unix paths, reached from Windows through drive Z:.
#pragma once

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "unit/OutcomeWait.h"

// A base name for a test's files in the Unix /tmp: "/tmp/<name>-<process>-<random>". Wine numbers
// the processes of each wineserver alike, so the process id alone repeats across Wine prefixes that
// test at once (the CI's lanes, other checkouts).
inline std::string UnixTempBase(const std::string &name) {
    return "/tmp/" + name + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(std::random_device{}());
}

inline bool UnixFileExists(const std::string &unixPath) {
    std::ifstream f("Z:" + unixPath);
    return f.good();
}

// Runs a shell command line in the background; it ends by touching `doneMarker`.
inline bool RunShell(const std::string &command, const std::string &doneMarker) {
    std::remove(("Z:" + doneMarker).c_str());
    std::string line = "/bin/sh -c \"" + command + "; touch " + doneMarker + "\"";
    std::wstring wide(line.begin(), line.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, &wide[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    return true;
}

// Waits for the file, at most `milliseconds` on the clock (the tests' cap when not given).
inline bool WaitForFile(const std::string &unixPath, int milliseconds = int(zvwait::kOutcomeCapMs)) {
    return zvwait::AwaitOutcome([&] { return UnixFileExists(unixPath); }, uint32_t(milliseconds), 20);
}

// Runs a shell command line as a Unix program and waits (within the tests' cap) for the exit code
// it writes to `mark` (Wine gives no handle to wait on for a Unix process). -1 when it does not
// finish.
inline int RunUnixCommand(const std::string &command, const std::string &mark) {
    std::remove(("Z:" + mark).c_str());
    std::wstring line = L"\"Z:\\bin\\sh\" -c \"";
    const std::string full = command + "; echo $? > " + mark;
    line.append(full.begin(), full.end());
    line += L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    int code = -1;
    zvwait::AwaitOutcome(
        [&] {
            std::ifstream in("Z:" + mark);
            return bool(in >> code);
        },
        zvwait::kOutcomeCapMs, 100);
    return code;
}
