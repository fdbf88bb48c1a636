// The download service's transport over WinINet (app/Download.h).
#pragma once

// Makes WinINet the download service's transport. Its functions are loaded by name from
// "wininet.dll" at the first download; without them every download fails at its connection.
void InstallWinInetTransport();
