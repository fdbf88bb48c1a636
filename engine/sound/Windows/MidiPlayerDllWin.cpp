// The Windows half of the MIDI player binding: the library is loaded by its absolute path beside
// the executable and its entry points resolved by name.
#include "sound/Windows/MidiPlayerDllWin.h"

#include "sound/MidiPlayerDll.h"
#include "sound/SoundMedia.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

namespace {

void *ResolveEntry(void *module, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace

int LoadMidiPlayerDllBeside(const wchar_t *programPath) {
    if (GetMidiPlayerDll().module) return 0;
    // The drive and folder of the program's path, the library's name after them: always an absolute
    // path, so neither the current folder nor the search path is looked in.
    wchar_t drive[_MAX_DRIVE] = {}, folder[_MAX_DIR] = {};
    if (_wsplitpath_s(programPath, drive, _MAX_DRIVE, folder, _MAX_DIR, nullptr, 0, nullptr, 0) != 0) return 1;
    if (drive[0] == L'\0' && folder[0] != L'\\' && folder[0] != L'/') return 1;
    wchar_t path[MAX_PATH] = {};
    const int length = _snwprintf(path, MAX_PATH, L"%s%s%hs", drive, folder, kMidiPlayerLibraryName);
    if (length < 0 || length >= MAX_PATH) return 1;
    const HMODULE module = LoadLibraryW(path);
    if (!module) return 1;
    BindMidiPlayerEntries(module, ResolveEntry);
    return 0;
}

int LoadMidiPlayerDll() {
    wchar_t program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    return LoadMidiPlayerDllBeside(program);
}

int StartMidiPlayer(int device) {
    if (LoadMidiPlayerDll() != 0) return -1;
    MidiPlayerOpenDevice(device);
    SetMidiPlayer(&GetLibraryMidiPlayer());
    return 0;
}
