// The program's orderly ends: the steps of the end of the game, of the restart command (1001) and
// of the special command's restart (10001, operation 14) in their order, "Game.ini" written back
// with Start=0 and the frame-skip level in use (and left alone when the start never read it), the
// process fonts removed from the game folder, and the new process started with the program's
// command line (exit code 1 when the system refuses).
#include "app/FileCommands.h"
#include "app/GameIni.h"
#include "app/ProgramEnd.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "interpreter/CommandDispatch.h"
#include "interpreter/EventInterpreter.h"
#include "text/EngineText.h"
#include "unit/InterpreterTestSupport.h"
#include "unit/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_ProgramEndTest {
// The temporary folder of TempFolder.h, not filetest's that other files of the group may use.
using ::TempFolder;

namespace fs = std::filesystem;

namespace {

struct Exited {
    int code;
};

// What the ends did, in order. "Game.ini" is noted at the first step after the file appeared.
struct EndRecord {
    std::vector<std::string> steps;
    fs::path folder;
    bool iniSeen = false;
    bool startSucceeds = true;
    void Note(const std::string &step) {
        if (!iniSeen && fs::exists(folder / "Game.ini")) {
            iniSeen = true;
            steps.push_back("Game.ini");
        }
        steps.push_back(step);
    }
};
EndRecord *g_record = nullptr;

class ProgramEnds : public ::testing::Test {
protected:
    ProgramEnds()
        : savedSteps_(g_SubsystemSteps), savedSystem_(GetProgramEndSystem()), savedStart_(GetStartupState()),
          savedExe_(ExeFolderText()), savedCommandLine_(CommandLineText()), savedFonts_(RegisteredFontFiles()),
          savedIni_(GetGameIniSettings()), savedFolder_(fs::current_path()) {
        record.folder = folder.Path();
        g_record = &record;
        ExeFolderText() = folder.Utf8();
        CommandLineText() = "Test_Of_Main -f Data";
        RegisteredFontFiles() = {u"a.ttf", u"Data/b.ttc"};
        GetGameIniSettings().frameSkip = 2;
        GetStartupState().gameIniRead = 1;
        GetStartupState().midiUsable = 1;
        InstallRecorders();
    }
    // Every step of the ends notes itself.
    static void InstallRecorders() {
        SubsystemSteps &s = g_SubsystemSteps;
        s.flushPendingSaveWrites = [] { g_record->Note("saves"); };
        s.destroyDebugWindow = [] { g_record->Note("debug window"); };
        s.abortDownload = [] { g_record->Note("download"); };
        s.releaseMediaResources = [] { g_record->Note("sounds"); };
        s.releaseGraphsAtEnd = [] { g_record->Note("graphs"); };
        s.clearMidiList = [] { g_record->Note("midi"); };
        ProgramEndSystem &e = GetProgramEndSystem();
        e.resetAllFonts = [] {
            g_record->Note("fonts");
            return 0;
        };
        e.endMediaLibrary = [] {
            g_record->Note("media end");
            return 0;
        };
        e.waitMilliseconds = [](unsigned ms) { g_record->Note("wait " + std::to_string(ms)); };
        e.removeProcessFont = [](const std::u16string &font) {
            const bool inGameFolder = fs::equivalent(fs::current_path(), g_record->folder);
            g_record->Note("remove " + WideToUtf8String(font) + (inGameFolder ? "" : " elsewhere"));
        };
        e.startProgramAgain = [](const std::string &arguments) {
            g_record->Note("start " + arguments);
            return g_record->startSucceeds;
        };
        e.exitProcess = [](int code) {
            g_record->Note("exit");
            throw Exited{code};
        };
    }
    ~ProgramEnds() override {
        fs::current_path(savedFolder_);
        g_SubsystemSteps = savedSteps_;
        GetProgramEndSystem() = savedSystem_;
        GetStartupState() = savedStart_;
        ExeFolderText() = savedExe_;
        CommandLineText() = savedCommandLine_;
        RegisteredFontFiles() = savedFonts_;
        GetGameIniSettings() = savedIni_;
        g_record = nullptr;
    }
    // The exit code of the end.
    static int End(ProgramEndKind kind, int exitCode) {
        try {
            EndProgram(kind, exitCode);
        } catch (const Exited &exited) {
            return exited.code;
        }
        ADD_FAILURE() << "the end returned";
        return -1000;
    }

    TempFolder folder;
    EndRecord record;

private:
    SubsystemSteps savedSteps_;
    ProgramEndSystem savedSystem_;
    StartupState savedStart_;
    std::string savedExe_, savedCommandLine_;
    std::vector<std::u16string> savedFonts_;
    GameIniSettings savedIni_;
    fs::path savedFolder_;
};

using Steps = std::vector<std::string>;

TEST_F(ProgramEnds, EachEndRunsItsStepsInOrder) {
    const Steps released = {"debug window", "download", "sounds", "fonts", "graphs", "midi"};
    const Steps fontsAway = {"wait 100", "remove a.ttf", "remove Data/b.ttc"};
    auto join = [](std::initializer_list<Steps> parts) {
        Steps all;
        for (const Steps &part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const struct {
        const char *what;
        ProgramEndKind kind;
        Steps steps;
        int exitCode;
    } rows[] = {
        {"quit", ProgramEndKind::kQuit, join({released, {"Game.ini"}, fontsAway, {"media end", "exit"}}), 7},
        // The pending saves are written first; the media layer ends last, before the new process starts.
        {"restart", ProgramEndKind::kRestart,
         join({{"saves"}, released, {"Game.ini"}, fontsAway, {"media end", "start Test_Of_Main -f Data", "exit"}}), 0},
        // The special restart ends the media layer right after the graphs, before "Game.ini".
        {"special restart", ProgramEndKind::kSpecialRestart,
         join({{"saves"}, released, {"media end", "Game.ini"}, fontsAway, {"start Test_Of_Main -f Data", "exit"}}), 0},
    };
    for (const auto &row : rows) {
        record.steps.clear();
        record.iniSeen = false;
        fs::remove(folder / "Game.ini");
        EXPECT_EQ(End(row.kind, 7), row.exitCode) << row.what;
        EXPECT_EQ(record.steps, row.steps) << row.what;
        const std::string ini = folder.Read("Game.ini");
        EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << row.what << ini;
        EXPECT_NE(ini.find("FrameSkip=2\r\n"), std::string::npos) << row.what << ini;
    }
}

TEST_F(ProgramEnds, ARefusedStartAndAStartThatNeverReadGameIni) {
    // The system refuses the new process: the old one still ends, with exit code 1.
    record.startSucceeds = false;
    EXPECT_EQ(End(ProgramEndKind::kRestart, 0), 1);
    EXPECT_EQ(record.steps.back(), "exit");

    // A start that stopped before "Game.ini" was read leaves the player's file as it was, and
    // without the MIDI player there is no list to clear.
    folder.Write("Game.ini", "Start=1\r\nFrameSkip=0\r\n");
    GetStartupState().gameIniRead = 0;
    GetStartupState().midiUsable = 0;
    record.steps.clear();
    EXPECT_EQ(End(ProgramEndKind::kQuit, 1), 1);
    EXPECT_EQ(folder.Read("Game.ini"), "Start=1\r\nFrameSkip=0\r\n");
    EXPECT_EQ(std::count(record.steps.begin(), record.steps.end(), "midi"), 0);
}

// The restart command and the special command's operation 14 are the two restarts.
TEST_F(ProgramEnds, TheRestartCommandsRestart) {
    InstallFileCommands();
    interp::InterpreterScope scope;
    InstallRecorders();  // the scope starts from steps of its own
    const struct {
        int code;
        std::vector<int32_t> args;
        const char *firstDifference;  // the step after the graphs and the MIDI list
    } rows[] = {{1001, {}, "Game.ini"}, {10001, {14}, "media end"}};
    for (const auto &row : rows) {
        record.steps.clear();
        record.iniSeen = false;
        fs::remove(folder / "Game.ini");
        CommandList list = {interp::Cmd(row.code, row.args), interp::Cmd(-1)};
        EventInterpreter in;
        in.current = &list[0];
        const CommandEntry *entry = FindCommandEntry(row.code);
        ASSERT_TRUE(entry && entry->handler) << row.code;
        try {
            entry->handler(in);
            ADD_FAILURE() << row.code << " returned";
        } catch (const Exited &exited) {
            EXPECT_EQ(exited.code, 0) << row.code;
        }
        ASSERT_GE(record.steps.size(), 8u) << row.code;
        EXPECT_EQ(record.steps[0], "saves") << row.code;
        EXPECT_EQ(record.steps[7], row.firstDifference) << row.code;
        EXPECT_EQ(record.steps[record.steps.size() - 2], "start Test_Of_Main -f Data") << row.code;
    }
}

}  // namespace

} // namespace file_ProgramEndTest
