// Zevud.exe playing sounds that only the system's decoders read (windows/SystemSoundFiles.h), each
// named by its file, as sound effects in one run and as music in another, while the sink the game
// plays into is recorded (windows/SinkRecorder.h): a whole file plays, a file whose damage leaves
// audio (cut in half) plays that part, each heard in the recording by its tone and never reported;
// a file that gives no audio is reported as a missing file is ("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が音声ファイルとして認識
// できませんでした"), and Confirm lets the game go on. No file holds the game for good: the game
// reaches its end, frames are still presented after the last file, and closing the window ends
// the program.
//
// What Wine does with these files decides some cases: it reads WMA in ASF, whole or cut, as Windows
// does, through the ASF demuxer of GStreamer's "ugly" plugin set (scripts/setup.sh installs it),
// it decodes a WMA in WAVE of an odd data size only to block on it for good (reported once the
// bound gives it up), and it cannot read an MP4 whose index came after the audio that was cut off.
// Its WMA decoder hides damage as noise: a WAVE holding WMA data of random bytes plays that noise
// (no decoder says that it has no audio), so that case is left out.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "text/EngineText.h"
#include "text/MessageCatalogue.h"
#include "windows/SentKeys.h"
#include "windows/SinkRecorder.h"
#include "windows/SystemSoundFiles.h"
#include "windows/ZevudProcess.h"

namespace file_ZevudSystemSoundsTest {

using namespace zevudtest;
using namespace systemsound;

namespace {

struct SoundCase {
    std::string file; // below "Data/Sound"
    std::string source; // the file of kSystemSoundFormats it is made of
    Bytes bytes;
    bool reported;
};

Bytes Joined(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The file with the id of its "data" chunk changed: a WAVE without data.
Bytes WithoutDataChunk(Bytes b) {
    const size_t data = HeaderLength(b) - 8;
    if (data >= 12 && data + 4 <= b.size()) std::memcpy(&b[data], "junk", 4);
    return b;
}

std::vector<SoundCase> Cases(const SystemSoundFiles &made) {
    std::vector<SoundCase> cases;
    auto whole = [&](const char *file, bool reported) { cases.push_back({file, file, made.Whole(file), reported}); };
    auto damaged = [&](const char *file, Damage damage, bool reported) {
        cases.push_back({std::string(DamageName(damage)) + "-" + file, file, Damaged(made.Whole(file), damage), reported});
    };
    for (const char *file : {"tone.aac", "tone.flac", "tone.m4a", "tone-faststart.m4a", "mp3.wav", "ima-adpcm.wav",
                             "ms-adpcm.wav", "gsm.wav", "wma.wav", "pcm24.wav", "float.wav"})
        whole(file, false);
    whole("tone.wma", false);
    whole("wma-odd.wav", true);
    for (const char *file : {"to-cut.aac", "to-cut.flac", "to-cut-faststart.m4a", "to-cut.wma"})
        damaged(file, Damage::kCutInHalf, false);
    damaged("tone.m4a", Damage::kCutInHalf, true);
    for (const char *file : {"tone.wma", "tone.aac", "tone.flac"}) {
        damaged(file, Damage::kInverted, true);
        damaged(file, Damage::kRandom, true);
    }
    for (const char *file : {"tone.m4a", "mp3.wav", "ima-adpcm.wav", "ms-adpcm.wav", "gsm.wav"})
        damaged(file, Damage::kRandom, true);
    cases.push_back({"no-data.wav", "ima-adpcm.wav", WithoutDataChunk(made.Whole("ima-adpcm.wav")), true});
    // FLAC and ADTS AAC behind an ID3v2 tag play as they do without it, and so does a compressed
    // WAVE with a chunk before its format.
    whole("id3.aac", false);
    cases.push_back({"id3.flac", "id3.flac", Joined(Id3v2Tag(made.Whole("id3.aac")), made.Whole("id3.flac")), false});
    whole("ima-adpcm-junk.wav", false);
    return cases;
}

// The game: each case's file played by its name in turn (kind 0 music, 2 sound effect), a marker
// "played<i>.txt" written a third of a second after each, then "done.txt"; the game then waits.
void WriteGame(GameFolder &game, const std::vector<SoundCase> &cases, int kind) {
    CommonEvent event;
    event.name = "Sounds";
    event.trigger = 0x61; // auto start; always
    for (size_t i = 0; i < cases.size(); ++i) {
        event.commands.push_back(EventCmd({140, kind << 4 | 2 << 24, 0, 0, 0, 100, 100, 0}, 0, {"Sound/" + cases[i].file}));
        event.commands.push_back(EventCmd({180, 20}));
        event.commands.push_back(EventCmd({122, 3000009, 0x600, 0}, 0, {"played" + std::to_string(i) + ".txt"}));
    }
    event.commands.push_back(EventCmd({122, 3000009, 0x600, 0}, 0, {"done.txt"}));
    event.commands.push_back(EventCmd({180, 60000}));
    event.commands.push_back(EventCmd({-1}));
    const std::vector<CommonEvent> events = {event};
    game.WriteGame("Data", &events);
    for (const SoundCase &c : cases) WriteFile(game.Root() / "Data" / "Sound" / c.file, std::string(c.bytes.begin(), c.bytes.end()));
    game.UseSoftwareRenderer();
}

size_t CountOf(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The reports of an undecodable file in "Game_ErrorLog.txt" that name `file` by its full path,
// in either language.
size_t ReportsOf(const std::string &log, const GameFolder &game, const std::string &file) {
    std::string path = WideToUtf8String(game.Root().u16string()) + "/Data/Sound/" + file;
    for (char &c : path)
        if (c == '\\') c = '/';
    size_t count = 0;
    for (int language : {0, 1}) {
        const int saved = LanguageId;
        LanguageId = language;
        std::string line = TranslateText(std::string_view("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が音声ファイルとして認識できませんでした\n"));
        LanguageId = saved;
        line.replace(line.find("%s"), 2, path);
        count += CountOf(log, line.substr(0, line.find('\n')));
    }
    return count;
}

// A tone heard: at least 5 % of full scale (the files' tones are at 1/8) for a tenth of a second.
constexpr double kHeardLevel = 0.05, kHeardSeconds = 0.1;

void PlayEveryCase(int kind) {
    if (!FfmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh): no sounds to play";
    const SystemSoundFiles made;
    ASSERT_TRUE(made.Made()) << "ffmpeg did not make the sounds";
    const std::vector<SoundCase> cases = Cases(made);
    GameFolder game;
    WriteGame(game, cases, kind);
    sinkrecording::SinkRecorder recorder;
    ASSERT_EQ(recorder.Error(), "");
    Program program(game.Root(), L"-f Data", StandInLibrary());
    ASSERT_TRUE(program.Started()) << "the stand-in library did not load into the program";
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);

    const fs::path log = game.Root() / "Game_ErrorLog.txt";
    size_t confirmed = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        const fs::path played = game.Root() / "Data" / ("played" + std::to_string(i) + ".txt");
        AwaitOutcome([&] {
            // A report holds the game on its panel until Confirm.
            if (CountOf(ReadFile(log), "--------------------\r\r\n") > confirmed) {
                ConfirmPanel(main.window, screen);
                ++confirmed;
            }
            return fs::exists(played) || program.Exited();
        });
        ASSERT_TRUE(fs::exists(played)) << "the game did not go on past the file";
        EXPECT_EQ(ReportsOf(ReadFile(log), game, cases[i].file), cases[i].reported ? 1u : 0u) << ReadFile(log);
    }
    const fs::path done = game.Root() / "Data" / "done.txt";
    EXPECT_TRUE(AwaitOutcome([&] { return fs::exists(done) || program.Exited(); }) && fs::exists(done));
    EXPECT_TRUE(screen.AwaitFrames(30)) << "no frames after the last file";
    ASSERT_FALSE(program.Exited());
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0) << "closing the window did not end the program";

    const std::vector<int16_t> recording = recorder.Stop();
    ASSERT_EQ(recorder.Error(), "");
    for (const SoundCase &c : cases) {
        if (c.reported) continue;
        const double heard = sinkrecording::LongestToneSeconds(recording, ToneOf(c.source), kHeardLevel);
        std::printf("[ heard    ] %s: %d Hz for %.2f s\n", c.file.c_str(), ToneOf(c.source), heard);
        EXPECT_GE(heard, kHeardSeconds) << c.file << " was not heard";
    }
}

} // namespace

TEST(ZevudSystemSounds, EffectsPlayOrAreReportedAndTheGameGoesOn) { PlayEveryCase(2); }

TEST(ZevudSystemSounds, MusicPlaysOrIsReportedAndTheGameGoesOn) { PlayEveryCase(0); }

} // namespace file_ZevudSystemSoundsTest
