// A stand-in for the outside MIDI player library, built as "GuruGuruSMF4.dll" for the Windows
// tests only (never shipped). It exports the library's nineteen entry points with its calling
// convention and undecorated names (MidiPlayerStandIn.def), keeps the numbered list of MIDI
// images, logs each call and its arguments to "GuruGuruSMF4.log" beside itself, answers the status
// word (the playing position in milliseconds) from its clock and the information word (the piece's
// length in milliseconds) from the image's tempo map. It makes no sound.
#include "sound/MidiPlayerDll.h"
#include "windows/midistandin/SmfLength.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <type_traits>
#include <vector>

namespace {

std::map<int32_t, std::vector<uint8_t>> g_list;
int32_t g_playing = 0;      // the list number playing, 0 none
bool g_paused = false;
double g_positionMs = 0;    // where the clock last stopped
DWORD g_startTick = 0;      // the clock's start while playing
float g_tempo = 1.0f;
HMODULE g_self = nullptr;

void Log(const char *format, ...) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(g_self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    wchar_t *slash = std::wcsrchr(path, L'\\');
    if (!slash || size_t(slash - path) + 18 >= MAX_PATH) return;
    std::wcscpy(slash + 1, L"GuruGuruSMF4.log");
    FILE *f = _wfopen(path, L"ab");
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

double PositionNow() {
    if (!g_playing || g_paused) return g_positionMs;
    return g_positionMs + double(GetTickCount() - g_startTick) * g_tempo;
}

void HoldClock() {
    g_positionMs = PositionNow();
    g_startTick = GetTickCount();
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_self = instance;
    return TRUE;
}

int32_t MIDI_PLAYER_CALL GGS4OpenDevice(int32_t device, int32_t flags) {
    Log("GGS4OpenDevice %d %d", device, flags);
    return 0;
}
void MIDI_PLAYER_CALL GGS4CloseDevice() { Log("GGS4CloseDevice"); }
int32_t MIDI_PLAYER_CALL GGS4AddDlsW(const wchar_t *) { return 0; }
int32_t MIDI_PLAYER_CALL GGS4AddDlsA(const char *) { return 0; }

int32_t MIDI_PLAYER_CALL GGS4Play(int32_t option, int32_t list, int32_t position, int32_t fadeIn, int32_t key) {
    Log("GGS4Play %d %d %d %d %d", option, list, position, fadeIn, key);
    if (!g_list.count(list)) return 1;
    g_playing = list;
    g_paused = false;
    g_positionMs = position;
    g_startTick = GetTickCount();
    return 0;
}
void MIDI_PLAYER_CALL GGS4Stop(int32_t fadeOut) {
    Log("GGS4Stop %d", fadeOut);
    g_playing = 0;
    g_positionMs = 0;
}
void MIDI_PLAYER_CALL GGS4Pause() {
    Log("GGS4Pause");
    HoldClock();
    g_paused = true;
}
void MIDI_PLAYER_CALL GGS4Restart() {
    Log("GGS4Restart");
    HoldClock();
    g_paused = false;
}
void MIDI_PLAYER_CALL GGS4SetMasterTempo(float tempo) {
    Log("GGS4SetMasterTempo %.2f", double(tempo));
    HoldClock();
    g_tempo = tempo;
}
void MIDI_PLAYER_CALL GGS4SetMasterVolume(int32_t volume) { Log("GGS4SetMasterVolume %d", volume); }
void MIDI_PLAYER_CALL GGS4SetMasterPitch(int32_t) {}
void MIDI_PLAYER_CALL GGS4GetPlayerStatus(void *status, int32_t size) {
    Log("GGS4GetPlayerStatus %d", size);
    if (!status || size < kMidiStatusBytes) return;
    std::memset(status, 0, size_t(size));
    const int32_t position = int32_t(PositionNow());
    std::memcpy(static_cast<uint8_t *>(status) + kMidiStatusPositionOffset, &position, sizeof position);
}
int32_t MIDI_PLAYER_CALL GGS4AddListFromFileW(const wchar_t *, int32_t, int32_t) { return 1; }
int32_t MIDI_PLAYER_CALL GGS4AddListFromFileA(const char *, int32_t, int32_t) { return 1; }
int32_t MIDI_PLAYER_CALL GGS4AddListFromMemory(const void *data, int32_t size, int32_t option, int32_t list) {
    Log("GGS4AddListFromMemory %d %d %d", size, option, list);
    if (!data || size < 0) return 1;
    const auto *bytes = static_cast<const uint8_t *>(data);
    g_list[list].assign(bytes, bytes + size);
    return 0;
}
void MIDI_PLAYER_CALL GGS4DeleteListItem(int32_t list) {
    Log("GGS4DeleteListItem %d", list);
    g_list.erase(list);
}
void MIDI_PLAYER_CALL GGS4ClearList() {
    Log("GGS4ClearList");
    g_list.clear();
}
int32_t MIDI_PLAYER_CALL GGS4EnumList(void *, int32_t) { return 0; }
int32_t MIDI_PLAYER_CALL GGS4GetSmfInformation(void *information, int32_t size, int32_t list) {
    Log("GGS4GetSmfInformation %d %d", size, list);
    if (!information || size < kMidiInformationBytes) return 1;
    std::memset(information, 0, size_t(size));
    const auto it = g_list.find(list);
    if (it == g_list.end()) return 1;
    const int32_t length = int32_t(std::max<int64_t>(0, smf::LengthMilliseconds(it->second.data(), it->second.size())));
    std::memcpy(static_cast<uint8_t *>(information) + kMidiInformationLengthOffset, &length, sizeof length);
    return 0;
}

}  // extern "C"

// The exports have the binding's types, so the calling convention the binding uses is the one
// the library is built with.
static_assert(std::is_same_v<decltype(&GGS4OpenDevice), MidiPlayerDll::OpenDeviceFn>);
static_assert(std::is_same_v<decltype(&GGS4Play), MidiPlayerDll::PlayFn>);
static_assert(std::is_same_v<decltype(&GGS4Stop), MidiPlayerDll::StopFn>);
static_assert(std::is_same_v<decltype(&GGS4Pause), MidiPlayerDll::VoidFn>);
static_assert(std::is_same_v<decltype(&GGS4Restart), MidiPlayerDll::VoidFn>);
static_assert(std::is_same_v<decltype(&GGS4SetMasterTempo), MidiPlayerDll::TempoFn>);
static_assert(std::is_same_v<decltype(&GGS4SetMasterVolume), MidiPlayerDll::VolumeFn>);
static_assert(std::is_same_v<decltype(&GGS4GetPlayerStatus), MidiPlayerDll::StatusFn>);
static_assert(std::is_same_v<decltype(&GGS4AddListFromMemory), MidiPlayerDll::AddFn>);
static_assert(std::is_same_v<decltype(&GGS4DeleteListItem), MidiPlayerDll::DeleteFn>);
static_assert(std::is_same_v<decltype(&GGS4ClearList), MidiPlayerDll::VoidFn>);
static_assert(std::is_same_v<decltype(&GGS4GetSmfInformation), MidiPlayerDll::InfoFn>);
