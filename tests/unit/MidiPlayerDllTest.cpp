// The MIDI player binding: which names it resolves and keeps, the arguments each wrapper passes,
// the results when unbound, and the two record words the sound manager reads.
#include "sound/MidiPlayerDll.h"
#include "sound/SoundMedia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Shared log of the fakes: each call appends one line with a short name and the arguments in the
// order received. The tests compare these lines as text, so a swapped or dropped argument shows up
// as a different string.
std::vector<std::string> g_calls;

void Log(std::string text) { g_calls.push_back(std::move(text)); }

// The result 0 is what the case table expects back from the wrapper, and it differs from the
// unbound answer.
int32_t MIDI_PLAYER_CALL FakeOpen(int32_t device, int32_t flags) {
    Log("open " + std::to_string(device) + " " + std::to_string(flags));
    return 0;
}
int32_t MIDI_PLAYER_CALL FakePlay(int32_t option, int32_t list, int32_t position, int32_t fadeIn, int32_t key) {
    Log("play " + std::to_string(option) + " " + std::to_string(list) + " " + std::to_string(position) + " " +
        std::to_string(fadeIn) + " " + std::to_string(key));
    return 0;
}
void MIDI_PLAYER_CALL FakeStop(int32_t fadeOut) { Log("stop " + std::to_string(fadeOut)); }
void MIDI_PLAYER_CALL FakePause() { Log("pause"); }
void MIDI_PLAYER_CALL FakeRestart() { Log("restart"); }
// std::to_string prints a float with six decimals, so 1.25 is logged as "tempo 1.250000" and the
// expected strings must be written that way.
void MIDI_PLAYER_CALL FakeTempo(float tempo) { Log("tempo " + std::to_string(tempo)); }
void MIDI_PLAYER_CALL FakeVolume(int32_t volume) { Log("volume " + std::to_string(volume)); }
// Fills all of the given size with 0x11 before it writes the position at byte 8. A reader that
// took another word would get 0x11111111 = 286331153 instead of 4321. The caller's buffer must
// hold the full size.
void MIDI_PLAYER_CALL FakeStatus(void *status, int32_t size) {
    Log("status " + std::to_string(size));
    std::memset(status, 0x11, size_t(size));
    const int32_t position = 4321;
    std::memcpy(static_cast<uint8_t *>(status) + 8, &position, 4);
}
// The data is logged through its explicit size, so it needs no terminating zero.
int32_t MIDI_PLAYER_CALL FakeAdd(const void *data, int32_t size, int32_t option, int32_t list) {
    Log("add " + std::string(static_cast<const char *>(data), size_t(size)) + " " + std::to_string(option) + " " +
        std::to_string(list));
    return 0;
}
void MIDI_PLAYER_CALL FakeDelete(int32_t list) { Log("delete " + std::to_string(list)); }
void MIDI_PLAYER_CALL FakeClear() { Log("clear"); }
// Same scheme as FakeStatus, with filler 0x22 and the length at byte 4. A different filler tells a
// mix-up of the two records apart from a wrong offset.
int32_t MIDI_PLAYER_CALL FakeInfo(void *information, int32_t size, int32_t list) {
    Log("info " + std::to_string(size) + " " + std::to_string(list));
    std::memset(information, 0x22, size_t(size));
    const int32_t length = 98765;
    std::memcpy(static_cast<uint8_t *>(information) + 4, &length, 4);
    return 0;
}
// An entry the program resolves but never calls.
void MIDI_PLAYER_CALL FakeDropped() { Log("dropped"); }

// Names in the order the binding asked for them, repeats included.
std::vector<std::string> g_resolved;

// Answers any name with a non-null entry. Twelve names get a fake of their own; the other seven of
// the nineteen fall through to FakeDropped, so a wrapper bound to the wrong name would log
// "dropped" and fail the comparison. The module argument is not looked at.
void *ResolveFake(void *, const char *name) {
    g_resolved.push_back(name);
    const std::string n = name;
    if (n == "GGS4OpenDevice") return reinterpret_cast<void *>(FakeOpen);
    if (n == "GGS4Play") return reinterpret_cast<void *>(FakePlay);
    if (n == "GGS4Stop") return reinterpret_cast<void *>(FakeStop);
    if (n == "GGS4Pause") return reinterpret_cast<void *>(FakePause);
    if (n == "GGS4Restart") return reinterpret_cast<void *>(FakeRestart);
    if (n == "GGS4SetMasterTempo") return reinterpret_cast<void *>(FakeTempo);
    if (n == "GGS4SetMasterVolume") return reinterpret_cast<void *>(FakeVolume);
    if (n == "GGS4GetPlayerStatus") return reinterpret_cast<void *>(FakeStatus);
    if (n == "GGS4AddListFromMemory") return reinterpret_cast<void *>(FakeAdd);
    if (n == "GGS4DeleteListItem") return reinterpret_cast<void *>(FakeDelete);
    if (n == "GGS4ClearList") return reinterpret_cast<void *>(FakeClear);
    if (n == "GGS4GetSmfInformation") return reinterpret_cast<void *>(FakeInfo);
    return reinterpret_cast<void *>(FakeDropped);
}

void *ResolveNothing(void *, const char *) { return nullptr; }

// The logs are globals that outlive a test, so they are emptied before each one; otherwise the
// comparisons of whole lists would see calls from an earlier test.
class MidiPlayerBinding : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_resolved.clear();
    }
    // The process-wide binding is left unbound for the other tests.
    void TearDown() override { BindMidiPlayerEntries(nullptr, ResolveNothing); }
};

// Only the address matters: it stands in as a non-null module handle that the binding must hand
// back unchanged.
int module = 0;

TEST_F(MidiPlayerBinding, ResolvesTheNineteenNamesInOrderAndCallsEachKeptOneWithItsFixedArguments) {
    BindMidiPlayerEntries(&module, ResolveFake);
    EXPECT_EQ(g_resolved, (std::vector<std::string>{
                              "GGS4OpenDevice", "GGS4CloseDevice", "GGS4AddDlsW", "GGS4AddDlsA", "GGS4Play",
                              "GGS4Stop", "GGS4Pause", "GGS4Restart", "GGS4SetMasterTempo", "GGS4SetMasterVolume",
                              "GGS4SetMasterPitch", "GGS4GetPlayerStatus", "GGS4AddListFromFileW",
                              "GGS4AddListFromFileA", "GGS4AddListFromMemory", "GGS4DeleteListItem",
                              "GGS4ClearList", "GGS4EnumList", "GGS4GetSmfInformation"}));
    EXPECT_EQ(GetMidiPlayerDll().module, &module);

    // Large enough for both records, since the fakes write 20 and 36 bytes into it.
    uint8_t record[40] = {};
    // Braced initialisers are evaluated left to right, so building the table already makes the
    // calls, in row order, and row i matches g_calls[i]. Wrappers without a result use the comma
    // operator to yield -1. A new row must keep to one logged call, or the rows after it shift.
    struct Case {
        const char *what;
        int result;  // -1: no result
        std::string call;
    } cases[] = {
        {"open passes 0 after the device", MidiPlayerOpenDevice(-1100), "open -1100 0"},
        {"play passes 1 first and 0 fourth", MidiPlayerPlay(12, 3000, -24), "play 1 12 3000 0 -24"},
        {"play whatever the caller", MidiPlayerPlay(-5, -1, 24), "play 1 -5 -1 0 24"},
        {"stop passes 0", (MidiPlayerStop(), -1), "stop 0"},
        {"pause", (MidiPlayerPause(), -1), "pause"},
        {"restart", (MidiPlayerRestart(), -1), "restart"},
        {"tempo", (MidiPlayerSetTempo(1.25f), -1), "tempo 1.250000"},
        {"volume", (MidiPlayerSetVolume(-127), -1), "volume -127"},
        {"status passes the record's size", (MidiPlayerGetStatus(record), -1), "status 20"},
        {"add passes 1 third", MidiPlayerAddFromMemory("MThd", 4, 11), "add MThd 1 11"},
        {"delete", (MidiPlayerDeleteItem(11), -1), "delete 11"},
        {"clear", (MidiPlayerClearList(), -1), "clear"},
        {"information passes the record's size", MidiPlayerGetSmfInfo(record, 7), "info 36 7"},
    };
    // Must stop the test on a mismatch, because the loop indexes g_calls by row.
    ASSERT_EQ(g_calls.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(g_calls[i], cases[i].call);
        if (cases[i].result != -1) { EXPECT_EQ(cases[i].result, 0) << "the entry's result"; }
    }
}

// The fakes are not bound here, so every wrapper has to cope with null entries by itself: those
// with a result answer kMidiPlayerUnbound, the others return quietly.
TEST_F(MidiPlayerBinding, UnboundWrappersAnswerFifteenOrDoNothing) {
    for (auto resolve : {ResolveNothing, static_cast<void *(*)(void *, const char *)>(nullptr)}) {
        // The second round has a null resolver and skips the binding, so the same checks run again
        // on the state the first round left behind.
        if (resolve) BindMidiPlayerEntries(nullptr, resolve);
        uint8_t record[40] = {};
        EXPECT_EQ(MidiPlayerOpenDevice(-1), kMidiPlayerUnbound);
        EXPECT_EQ(MidiPlayerPlay(1, 0, 0), kMidiPlayerUnbound);
        EXPECT_EQ(MidiPlayerAddFromMemory("MThd", 4, 1), kMidiPlayerUnbound);
        EXPECT_EQ(MidiPlayerGetSmfInfo(record, 1), kMidiPlayerUnbound);
        MidiPlayerStop();
        MidiPlayerPause();
        MidiPlayerRestart();
        MidiPlayerSetTempo(1.0f);
        MidiPlayerSetVolume(0);
        MidiPlayerGetStatus(record);
        MidiPlayerDeleteItem(1);
        MidiPlayerClearList();
        EXPECT_TRUE(g_calls.empty());
        // Byte 8 is where a status call would put the position. It is still 0 after both the
        // status and the information wrapper were given this buffer.
        EXPECT_EQ(record[8], 0) << "the record is left alone";
        // The library's player over unbound entries reads zeros, not garbage.
        EXPECT_EQ(GetLibraryMidiPlayer().PositionTicks(), 0);
        EXPECT_EQ(GetLibraryMidiPlayer().LengthMilliseconds(3), 0);
    }
}

// The player object goes through the same bound entries as the free wrappers, so its calls land in
// the same log with the same fixed arguments.
TEST_F(MidiPlayerBinding, TheSoundManagersPlayerReadsThePositionAndLengthWords) {
    BindMidiPlayerEntries(&module, ResolveFake);
    MidiPlayer &player = GetLibraryMidiPlayer();
    EXPECT_EQ(player.PositionTicks(), 4321);
    EXPECT_EQ(player.LengthMilliseconds(13), 98765);
    // The player takes a double and the entry a float; 1.2 still prints as 1.200000 after the
    // narrowing, because the rounding error lies beyond the sixth decimal.
    player.SetMasterTempo(1.2);
    player.Play(13, 500, 3);
    player.AddFromMemory("MThd", 4, 13);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"status 20", "info 36 13", "tempo 1.200000", "play 1 13 500 0 3",
                                                 "add MThd 1 13"}));
}

}  // namespace
