// The media layer's outer shell: start-up and end in their fixed order, the per-frame message
// pump with the layer's per-frame services, the timed waits that keep pumping, the fatal-error
// exit and the clipboard text. Windows/MdSystemWin.cpp is the program's; the native build's
// Posix/MdSystemPosix.cpp runs without a window (the pump returns -1 once a quit was requested)
// so that portable code and its tests link and run.
#pragma once

#include <cstddef>
#include <cstdint>

// The clocks and the layer's state flags lie below the outer shell; its users see them through
// this header.
#include "MdClock.h"
#include "MdLibraryState.h"

// 0 on success or when already started, -1 on failure. Under the library lock.
int StartMediaLibrary();
// 0. Under the library lock; releases the lock's events afterwards.
int EndMediaLibrary();
// 0 while the program is to go on, -1 once it is to end. Under the library lock.
int PumpWindowMessages();
// The same without the lock.
int PumpWindowMessagesBody();
// Waits until the microsecond clock (GetSystemMicroseconds) reaches `until`, keeping the window's
// messages flowing: it pumps, sleeps until a message arrives or at most 16 ms have passed, pumps
// again, and so on; pumps a last time within 2 ms of the end, sleeps to within a fraction of a
// millisecond of it and spins the rest on the clock. 0, or -1 at once when a pump reported the end.
int WaitUntilSystemMicroseconds(uint64_t until);
// Waits n milliseconds as WaitUntilSystemMicroseconds does; a wait of 4 ms or less does not pump.
// Returns 0 (at once when a pump reported the end).
int WaitMilliseconds(int milliseconds);

// ---- Fatal errors and the clipboard ----------------------------------------------------------

// Logs the text, ends the layer and the process (exit code -1). The text is in the wide format.
[[noreturn]] void RaiseFatalError(const char16_t *text);
// The same for a UTF-16LE text; returns -1 (without exiting) only when a conversion buffer cannot
// be had.
int RaiseFatalErrorUtf16(const char16_t *text);

// Clipboard text in the wide format. With a null buffer: the clipboard text's size in bytes plus
// one; with a buffer: copies the text (cut to bufferBytes, always terminated), 0; -1 when there is
// no text.
int GetClipboardTextWide(char16_t *buffer, size_t bufferBytes = static_cast<size_t>(-1));
int SetClipboardTextWide(const char16_t *text);
