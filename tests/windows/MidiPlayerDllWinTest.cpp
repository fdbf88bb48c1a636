// The MIDI player binding against the stand-in library (tests/windows/midistandin/): it is
// looked for only beside the program, loaded once, and called with the arguments the library
// expects, which the stand-in logs.
#include "TestFolders.h"
#include "sound/MidiPlayerDll.h"
#include "sound/SoundMedia.h"
#include "sound/Windows/MidiPlayerDllWin.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kStandInDir = ZV_MIDI_STAND_IN_DIR;

// A format-0 file of 480 ticks per quarter note: a note of one quarter at 250000 microseconds per
// quarter, then a tempo change to 1000000 and another quarter: 250 + 1000 milliseconds.
const std::vector<uint8_t> kTwoTempoSong = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
    'M', 'T', 'r', 'k', 0, 0, 0, 28,
    0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // tempo 250000
    0x00, 0x90, 0x3C, 0x40,                    // note on
    0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // at 480: tempo 1000000
    0x83, 0x60, 0x80, 0x3C, 0x40,              // at 960: note off
    0x00, 0xFF, 0x2F, 0x00,                    // end of track
};

std::string ReadLog() {
    std::ifstream in(kStandInDir / "GuruGuruSMF4.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs first: the binding is process-wide and, once loaded, stays loaded.
TEST(MidiPlayerDllWin, TheLibraryIsLookedForOnlyBesideTheProgram) {
    ASSERT_TRUE(std::filesystem::exists(kStandInDir / "GuruGuruSMF4.dll"));
    ASSERT_EQ(GetMidiPlayerDll().module, nullptr);
    wchar_t savedFolder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, savedFolder);
    // The current folder holds the library, the program's folder does not.
    ASSERT_TRUE(SetCurrentDirectoryW(kStandInDir.wstring().c_str()));
    EXPECT_EQ(LoadMidiPlayerDll(), 1) << "win_tests.exe's own folder has no library";
    EXPECT_EQ(LoadMidiPlayerDllBeside(L"Zevud.exe"), 1) << "a program path without a folder";
    EXPECT_EQ(LoadMidiPlayerDllBeside((kStandInDir.parent_path() / L"Zevud.exe").wstring().c_str()), 1);
    SetCurrentDirectoryW(savedFolder);
    EXPECT_EQ(GetMidiPlayerDll().module, nullptr);
    EXPECT_EQ(MidiPlayerOpenDevice(-1), kMidiPlayerUnbound);
    EXPECT_EQ(MidiPlayerPlay(1, 0, 0), kMidiPlayerUnbound);
}

TEST(MidiPlayerDllWin, TheStandInIsLoadedOnceAndCalledWithTheLibrarysArguments) {
    std::filesystem::remove(kStandInDir / "GuruGuruSMF4.log");
    const std::wstring program = (kStandInDir / L"Zevud.exe").wstring();
    ASSERT_EQ(LoadMidiPlayerDllBeside(program.c_str()), 0);
    void *const module = GetMidiPlayerDll().module;
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(LoadMidiPlayerDllBeside(program.c_str()), 0) << "a second load";
    EXPECT_EQ(GetMidiPlayerDll().module, module);
    for (const char *name : kMidiPlayerEntryNames)
        EXPECT_NE(GetProcAddress(static_cast<HMODULE>(module), name), nullptr) << name << " exported undecorated";

    EXPECT_EQ(MidiPlayerOpenDevice(-1100), 0);
    MidiPlayer &player = GetLibraryMidiPlayer();
    player.AddFromMemory(kTwoTempoSong.data(), kTwoTempoSong.size(), 11);
    EXPECT_EQ(player.LengthMilliseconds(11), 1250) << "from the tempo map";
    player.SetMasterVolume(-127);
    player.SetMasterTempo(1.2);
    player.Play(11, 300, -3);
    player.Pause();
    const int paused = player.PositionTicks();
    EXPECT_GE(paused, 300);
    Sleep(30);
    EXPECT_EQ(player.PositionTicks(), paused) << "the clock holds while paused";
    player.Restart();
    player.SetMasterVolume(-60);
    player.Stop();
    player.DeleteItem(11);
    MidiPlayerClearList();
    EXPECT_EQ(ReadLog(), "GGS4OpenDevice -1100 0\n"
                         "GGS4AddListFromMemory 50 1 11\n"
                         "GGS4GetSmfInformation 36 11\n"
                         "GGS4SetMasterVolume -127\n"
                         "GGS4SetMasterTempo 1.20\n"
                         "GGS4Play 1 11 300 0 -3\n"
                         "GGS4Pause\n"
                         "GGS4GetPlayerStatus 20\n"
                         "GGS4GetPlayerStatus 20\n"
                         "GGS4Restart\n"
                         "GGS4SetMasterVolume -60\n"
                         "GGS4Stop 0\n"
                         "GGS4DeleteListItem 11\n"
                         "GGS4ClearList\n");
}

}  // namespace
