// The portable half of the MIDI player binding (see MidiPlayerDll.h): the entry table, the
// wrappers and the sound manager's player over them.
#include "sound/MidiPlayerDll.h"

#include "sound/SoundMedia.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// The order is fixed by BindMidiPlayerEntries, which picks entries by index: "GGS4Play" must stay
// at 4 and "GGS4GetSmfInformation" at 18. Inserting or moving a name would put the wrong function
// in a slot.
const char *const kMidiPlayerEntryNames[kMidiPlayerEntryCount] = {
    "GGS4OpenDevice",       "GGS4CloseDevice",      "GGS4AddDlsW",           "GGS4AddDlsA",
    "GGS4Play",             "GGS4Stop",             "GGS4Pause",             "GGS4Restart",
    "GGS4SetMasterTempo",   "GGS4SetMasterVolume",  "GGS4SetMasterPitch",    "GGS4GetPlayerStatus",
    "GGS4AddListFromFileW", "GGS4AddListFromFileA", "GGS4AddListFromMemory", "GGS4DeleteListItem",
    "GGS4ClearList",        "GGS4EnumList",         "GGS4GetSmfInformation",
};

MidiPlayerDll &GetMidiPlayerDll() {
    static MidiPlayerDll *dll = new MidiPlayerDll();  // never destroyed: the library stays loaded
    return *dll;
}

// Fills the shared table that every wrapper below reads. An entry that resolves to null leaves its
// slot null, and the wrapper for it then does nothing or returns kMidiPlayerUnbound.
void BindMidiPlayerEntries(void *module, void *(*resolve)(void *module, const char *name)) {
    MidiPlayerDll &d = GetMidiPlayerDll();
    // Clears every slot first, so no pointer from an earlier module survives a new binding.
    d = MidiPlayerDll();
    d.module = module;
    // Each kept entry's slot by its index in the table; the others are resolved and dropped.
    void *entries[kMidiPlayerEntryCount] = {};
    for (size_t i = 0; i < kMidiPlayerEntryCount; ++i) entries[i] = resolve(module, kMidiPlayerEntryNames[i]);
    const auto keep = [&](auto &slot, size_t index) {
        // The cast takes its type from the slot, so nothing checks that the function at that index
        // has this signature. Slot and index must be changed together.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(entries[index]);
    };
    keep(d.openDevice, 0);
    keep(d.play, 4);
    keep(d.stop, 5);
    keep(d.pause, 6);
    keep(d.restart, 7);
    keep(d.setTempo, 8);
    keep(d.setVolume, 9);
    keep(d.getStatus, 11);
    keep(d.addFromMemory, 14);
    keep(d.deleteItem, 15);
    keep(d.clearList, 16);
    keep(d.getSmfInfo, 18);
}

int MidiPlayerOpenDevice(int32_t device) {
    const auto f = GetMidiPlayerDll().openDevice;
    return f ? f(device, 0) : kMidiPlayerUnbound;
}

int MidiPlayerPlay(int32_t list, int32_t position, int32_t key) {
    const auto f = GetMidiPlayerDll().play;
    return f ? f(1, list, position, 0, key) : kMidiPlayerUnbound;
}

void MidiPlayerStop() {
    if (const auto f = GetMidiPlayerDll().stop) f(0);
}

void MidiPlayerPause() {
    if (const auto f = GetMidiPlayerDll().pause) f();
}

void MidiPlayerRestart() {
    if (const auto f = GetMidiPlayerDll().restart) f();
}

void MidiPlayerSetTempo(float tempo) {
    if (const auto f = GetMidiPlayerDll().setTempo) f(tempo);
}

void MidiPlayerSetVolume(int32_t volume) {
    if (const auto f = GetMidiPlayerDll().setVolume) f(volume);
}

// The buffer must hold kMidiStatusBytes bytes. Without a bound entry it is left untouched, so
// callers clear it beforehand.
void MidiPlayerGetStatus(void *status) {
    if (const auto f = GetMidiPlayerDll().getStatus) f(status, kMidiStatusBytes);
}

int MidiPlayerAddFromMemory(const void *data, int32_t size, int32_t list) {
    const auto f = GetMidiPlayerDll().addFromMemory;
    return f ? f(data, size, 1, list) : kMidiPlayerUnbound;
}

void MidiPlayerDeleteItem(int32_t list) {
    if (const auto f = GetMidiPlayerDll().deleteItem) f(list);
}

void MidiPlayerClearList() {
    if (const auto f = GetMidiPlayerDll().clearList) f();
}

// The buffer must hold kMidiInformationBytes bytes, and it too stays untouched when the entry is
// unbound.
int MidiPlayerGetSmfInfo(void *information, int32_t list) {
    const auto f = GetMidiPlayerDll().getSmfInfo;
    return f ? f(information, kMidiInformationBytes, list) : kMidiPlayerUnbound;
}

namespace {

// Copied byte by byte because a record is a plain byte array that need not be aligned for a 32-bit
// read. The word is taken in the machine's own byte order.
int32_t WordAt(const uint8_t *record, size_t offset) {
    int32_t word;
    std::memcpy(&word, record + offset, sizeof word);
    return word;
}

// Adapts the wrappers to the sound manager's interface. It holds no state of its own, and the
// result codes of adding and playing are dropped here.
class LibraryMidiPlayer final : public MidiPlayer {
public:
    bool Available() override { return true; }
    // A file image larger than the library's 32-bit size is not handed over.
    void AddFromMemory(const void *image, size_t size, int listId) override {
        // 2,147,483,647 bytes is the largest image passed on. A larger one is dropped without a
        // report, since the cast would turn its size into a different number.
        if (size <= size_t(INT32_MAX)) MidiPlayerAddFromMemory(image, int32_t(size), listId);
    }
    void DeleteItem(int listId) override { MidiPlayerDeleteItem(listId); }
    void Play(int listId, int startMilliseconds, int keyShift) override {
        MidiPlayerPlay(listId, startMilliseconds, keyShift);
    }
    void Stop() override { MidiPlayerStop(); }
    void Pause() override { MidiPlayerPause(); }
    void Restart() override { MidiPlayerRestart(); }
    void SetMasterVolume(int volume) override { MidiPlayerSetVolume(volume); }
    void SetMasterTempo(double factor) override { MidiPlayerSetTempo(float(factor)); }
    int PositionTicks() override {
        // Zeroed so that an unbound library gives position 0 rather than stray memory.
        uint8_t status[kMidiStatusBytes] = {};
        MidiPlayerGetStatus(status);
        return WordAt(status, kMidiStatusPositionOffset);
    }
    int LengthMilliseconds(int listId) override {
        // Zeroed for the same reason: the call's result is ignored, so a record that was not
        // filled in reads as length 0.
        uint8_t information[kMidiInformationBytes] = {};
        MidiPlayerGetSmfInfo(information, listId);
        return WordAt(information, kMidiInformationLengthOffset);
    }
};

}  // namespace

// One player is shared by all callers and created at the first call. It looks up the entry table
// at each use, so it may be fetched before the library is bound.
MidiPlayer &GetLibraryMidiPlayer() {
    static LibraryMidiPlayer player;
    return player;
}
