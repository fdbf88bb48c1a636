// The binding of the outside MIDI player library "GuruGuruSMF4.dll": its entry points, resolved by
// name when the library is loaded (Windows/MidiPlayerDllWin.cpp), and the thin wrappers through which
// the program calls them. An entry point that is not bound (the library missing, or the name not
// exported) makes its wrapper return kMidiPlayerUnbound where a result is listed and do nothing
// otherwise. The library is never unloaded and its device never closed. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class MidiPlayer;

// The library's calling convention: the callee removes its arguments (only the 32-bit build has a
// choice; the 64-bit one has a single convention).
#if defined(_WIN32) && !defined(_WIN64)
#define MIDI_PLAYER_CALL __stdcall
#else
#define MIDI_PLAYER_CALL
#endif

// The result of a wrapper whose entry point is not bound.
constexpr int kMidiPlayerUnbound = 15;
// The library's file, looked for only beside the executable.
constexpr char kMidiPlayerLibraryName[] = "GuruGuruSMF4.dll";
// The entry points in the order they are resolved; the binding keeps twelve of them.
constexpr size_t kMidiPlayerEntryCount = 19;
extern const char *const kMidiPlayerEntryNames[kMidiPlayerEntryCount];

// The process-wide binding: the library's module and the kept entry points, all null until a load
// binds them.
struct MidiPlayerDll {
    using OpenDeviceFn = int32_t(MIDI_PLAYER_CALL *)(int32_t device, int32_t flags);
    using PlayFn = int32_t(MIDI_PLAYER_CALL *)(int32_t option, int32_t list, int32_t position, int32_t fadeIn,
                                               int32_t key);
    using StopFn = void(MIDI_PLAYER_CALL *)(int32_t fadeOut);
    using VoidFn = void(MIDI_PLAYER_CALL *)();
    using TempoFn = void(MIDI_PLAYER_CALL *)(float tempo);
    using VolumeFn = void(MIDI_PLAYER_CALL *)(int32_t volume);
    using StatusFn = void(MIDI_PLAYER_CALL *)(void *status, int32_t size);
    using AddFn = int32_t(MIDI_PLAYER_CALL *)(const void *data, int32_t size, int32_t option, int32_t list);
    using DeleteFn = void(MIDI_PLAYER_CALL *)(int32_t list);
    using InfoFn = int32_t(MIDI_PLAYER_CALL *)(void *information, int32_t size, int32_t list);

    void *module = nullptr;
    OpenDeviceFn openDevice = nullptr;
    PlayFn play = nullptr;
    StopFn stop = nullptr;
    VoidFn pause = nullptr;
    VoidFn restart = nullptr;
    TempoFn setTempo = nullptr;
    VolumeFn setVolume = nullptr;
    StatusFn getStatus = nullptr;
    AddFn addFromMemory = nullptr;
    DeleteFn deleteItem = nullptr;
    VoidFn clearList = nullptr;
    InfoFn getSmfInfo = nullptr;
};

// The binding object, created on the first call.
MidiPlayerDll &GetMidiPlayerDll();
// Records a loaded module and resolves every entry point through resolve(module, name) in the
// order of kMidiPlayerEntryNames, keeping the twelve the program calls (a name not found leaves its
// entry unbound, without a report).
void BindMidiPlayerEntries(void *module, void *(*resolve)(void *module, const char *name));
// 0 when the library is loaded (now or before), 1 when it could not be loaded. Loads only the
// absolute path beside the executable, never from the current folder or the search path.
// Windows only (Windows/MidiPlayerDllWin.cpp).
int LoadMidiPlayerDll();
// The start-up step: loads the library and opens the device (-1, or -1100 by the game's
// settings), and hands the library's player to the sound manager. 0, or -1 when the library is
// missing (the sound manager then has no MIDI player: MIDI rows stay silent). Windows only.
int StartMidiPlayer(int device);

// The wrappers: each calls its entry point with the arguments the library expects.
int MidiPlayerOpenDevice(int32_t device);                           // (device, 0)
int MidiPlayerPlay(int32_t list, int32_t position, int32_t key);    // (1, list, position, 0, key)
void MidiPlayerStop();                                              // (0)
void MidiPlayerPause();
void MidiPlayerRestart();
void MidiPlayerSetTempo(float tempo);                               // 1.0 the file's own tempo
void MidiPlayerSetVolume(int32_t volume);                           // -127 (silent) .. 0
void MidiPlayerGetStatus(void *status);                             // a 20-byte record
int MidiPlayerAddFromMemory(const void *data, int32_t size, int32_t list);  // (data, size, 1, list)
void MidiPlayerDeleteItem(int32_t list);
void MidiPlayerClearList();
int MidiPlayerGetSmfInfo(void *information, int32_t list);         // a 36-byte record

// Byte sizes of the two records the library fills, and the words the program reads of them: the
// playing position in the status and the piece's length in the information.
constexpr int32_t kMidiStatusBytes = 20;
constexpr size_t kMidiStatusPositionOffset = 8;
constexpr int32_t kMidiInformationBytes = 36;
constexpr size_t kMidiInformationLengthOffset = 4;

// The sound manager's MIDI player over the wrappers.
MidiPlayer &GetLibraryMidiPlayer();
