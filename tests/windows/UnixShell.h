// Unix programs run from a Windows test under Wine (which starts them without a process handle):
// a shell command line in the background that touches a marker file when it ends, and the wait
// for such a file. Paths are Unix paths, reached from Windows through drive Z:.
#pragma once

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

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

inline bool WaitForFile(const std::string &unixPath, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (UnixFileExists(unixPath)) return true;
        Sleep(20);
    }
    return UnixFileExists(unixPath);
}
