// Zevud.exe playing sounds that only the system's decoders read (windows/SystemSoundFiles.h), each
// named by its file, as sound effects in one run and as music in another, while the sink the game
// plays into is recorded (windows/SinkRecorder.h): a whole file plays, a file whose damage leaves
// audio (cut in half) plays that part, each heard in the recording by its tone and never reported;
// a file that gives no audio is reported as a missing file is ("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が音声ファイルとして認識
// できませんでした"), and Confirm lets the game go on. No file holds the game for good: the game
// reaches its end, frames are still presented after the last file, and closing the window ends
// the program.
//
// In these runs the test gives the program a bound on each system decoding call that only a hang
// reaches (windows/ProgramEnvironment.h): a good file is judged by what it does, however slowly a
// busy machine decodes it. A file that blocks a decoder is judged in a run of its own, in which
// the program keeps the bound it ships with: it ends reported (the bound gave the call up) or
// played, and the game goes on.
//
// What Wine does with these files decides some cases: it reads WMA in ASF, whole or cut, as Windows
// does, through the ASF demuxer of GStreamer's "ugly" plugin set (scripts/setup.sh installs it),
// and it cannot read an MP4 whose index came after the audio that was cut off, on which it has at
// times blocked; its decoder has blocked for good on a WMA in WAVE of an odd data size. Those two
// are the blocking files.
// Its WMA decoder hides damage as noise: a WAVE holding WMA data of random bytes plays that noise
// (no decoder says that it has no audio), so that case is left out.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "text/EngineText.h"
#include "text/MessageCatalogue.h"
#include "windows/ProgramEnvironment.h"
#include "windows/SentKeys.h"
#include "windows/SinkRecorder.h"
#include "windows/SystemSoundFiles.h"
#include "windows/ZevudProcess.h"

namespace file_ZevudSystemSoundsTest {

using namespace zevudtest;
using namespace systemsound;

namespace {

// What becomes of a file: it plays (heard, never reported), it is reported, or either (a file that
// blocks a decoder: reported when the bound gives the call up, played where the decoder does not
// block).
enum class Outcome { kPlays, kReported, kPlaysOrReported };

struct SoundCase {
    std::string file; // below "Data/Sound"
    std::string source; // the file of kSystemSoundFormats it is made of
    Bytes bytes;
    Outcome outcome;
    int kind; // 0 music, 2 sound effect
};

template <class... More>
Bytes Joined(Bytes a, const More &...more) {
    (a.insert(a.end(), more.begin(), more.end()), ...);
    return a;
}

// The file with the id of its "data" chunk changed: a WAVE without data.
Bytes WithoutDataChunk(Bytes b) {
    const size_t data = HeaderLength(b) - 8;
    if (data >= 12 && data + 4 <= b.size()) std::memcpy(&b[data], "junk", 4);
    return b;
}

// Every file but the blocking ones, played as `kind`.
std::vector<SoundCase> Cases(const SystemSoundFiles &made, int kind) {
    std::vector<SoundCase> cases;
    auto outcome = [](bool reported) { return reported ? Outcome::kReported : Outcome::kPlays; };
    auto whole = [&](const char *file, bool reported) {
        cases.push_back({file, file, made.Whole(file), outcome(reported), kind});
    };
    auto damaged = [&](const char *file, Damage damage, bool reported) {
        cases.push_back({std::string(DamageName(damage)) + "-" + file, file, Damaged(made.Whole(file), damage),
                         outcome(reported), kind});
    };
    for (const char *file : {"tone.aac", "tone.flac", "tone.m4a", "tone-faststart.m4a", "mp3.wav", "ima-adpcm.wav",
                             "ms-adpcm.wav", "gsm.wav", "wma.wav", "pcm24.wav", "float.wav"})
        whole(file, false);
    whole("tone.wma", false);
    for (const char *file : {"to-cut.aac", "to-cut.flac", "to-cut-faststart.m4a", "to-cut.wma"})
        damaged(file, Damage::kCutInHalf, false);
    for (const char *file : {"tone.wma", "tone.aac", "tone.flac"}) {
        damaged(file, Damage::kInverted, true);
        damaged(file, Damage::kRandom, true);
    }
    for (const char *file : {"tone.m4a", "mp3.wav", "ima-adpcm.wav", "ms-adpcm.wav", "gsm.wav"})
        damaged(file, Damage::kRandom, true);
    cases.push_back({"no-data.wav", "ima-adpcm.wav", WithoutDataChunk(made.Whole("ima-adpcm.wav")), Outcome::kReported, kind});
    // FLAC and ADTS AAC behind an ID3v2 tag play as they do without it, and so does a compressed
    // WAVE with a chunk before its format.
    whole("id3.aac", false);
    const Bytes ffmpegTag = Id3v2Tag(made.Whole("id3.aac"));
    cases.push_back({"id3.flac", "id3.flac", Joined(ffmpegTag, made.Whole("id3.flac")), Outcome::kPlays, kind});
    // So do they behind two tags, the tagger's before ffmpeg's: ADTS AAC with zero bytes between
    // and after the tags, FLAC right behind them (Wine's decoder reads no FLAC after zero bytes:
    // they end GStreamer's reading of the tags).
    const Bytes taggerTag = Id3v2Tag(made.Whole(kTaggerTagFile));
    const Bytes stackedAac = made.Whole("id3-stacked.aac");
    const Bytes aacTag = Id3v2Tag(stackedAac);
    cases.push_back({"id3-stacked.aac", "id3-stacked.aac",
                     Joined(taggerTag, Bytes(256, 0), aacTag, Bytes(64, 0),
                            Bytes(stackedAac.begin() + long(aacTag.size()), stackedAac.end())),
                     Outcome::kPlays, kind});
    cases.push_back({"id3-stacked.flac", "id3-stacked.flac", Joined(taggerTag, ffmpegTag, made.Whole("id3-stacked.flac")),
                     Outcome::kPlays, kind});
    whole("ima-adpcm-junk.wav", false);
    return cases;
}

// The files that have blocked a decoder, each as a sound effect and then as music: the WMA in WAVE
// of an odd data size, and the MP4 cut in half (its index after the audio that was cut off), which
// Wine cannot read and, at times, blocks on.
std::vector<SoundCase> BlockingCases(const SystemSoundFiles &made) {
    std::vector<SoundCase> cases;
    for (const int kind : {2, 0}) {
        const std::string as = kind == 2 ? "effect-" : "music-";
        cases.push_back({as + "wma-odd.wav", "wma-odd.wav", made.Whole("wma-odd.wav"), Outcome::kPlaysOrReported, kind});
        cases.push_back({as + "cut-tone.m4a", "tone.m4a", Damaged(made.Whole("tone.m4a"), Damage::kCutInHalf),
                         Outcome::kReported, kind});
    }
    return cases;
}

// The game: each case's file played by its name in turn as its kind, a marker "played<i>.txt"
// written a third of a second after each, then "done.txt"; the game then waits.
void WriteGame(GameFolder &game, const std::vector<SoundCase> &cases) {
    CommonEvent event;
    event.name = "Sounds";
    event.trigger = 0x61; // auto start; always
    for (size_t i = 0; i < cases.size(); ++i) {
        event.commands.push_back(EventCmd({140, cases[i].kind << 4 | 2 << 24, 0, 0, 0, 100, 100, 0}, 0, {"Sound/" + cases[i].file}));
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

// Plays the cases in one run of the program, with the test's bound on the system's decoding
// (kProgramSoundBoundMs) or, without it, the program's own.
void PlayCases(const std::vector<SoundCase> &cases, bool testBound) {
    GameFolder game;
    WriteGame(game, cases);
    sinkrecording::SinkRecorder recorder;
    ASSERT_EQ(recorder.Error(), "");
    std::unique_ptr<programenv::ProgramSoundBound> bound;
    if (testBound) bound = std::make_unique<programenv::ProgramSoundBound>(programenv::kProgramSoundBoundMs);
    Program program(game.Root(), L"-f Data", StandInLibrary());
    bound.reset();
    ASSERT_TRUE(program.Started()) << "the stand-in library did not load into the program";
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);

    const fs::path log = game.Root() / "Game_ErrorLog.txt";
    std::vector<bool> reported(cases.size(), false);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        const fs::path played = game.Root() / "Data" / ("played" + std::to_string(i) + ".txt");
        const auto started = std::chrono::steady_clock::now();
        AwaitOutcome([&] {
            // A report holds the game on its panel until Confirm. (Not every entry of the log shows
            // one: the entries tell nothing of what the screen waits for.)
            if (ShowsPanel(screen)) ConfirmPanel(main.window, screen);
            return fs::exists(played) || program.Exited();
        });
        ASSERT_TRUE(fs::exists(played)) << "the game did not go on past the file";
        const size_t reports = ReportsOf(ReadFile(log), game, cases[i].file);
        std::printf("[ outcome  ] %s: %s after %.1f s\n", cases[i].file.c_str(), reports ? "reported" : "went on",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        reported[i] = reports != 0;
        switch (cases[i].outcome) {
        case Outcome::kPlays: EXPECT_EQ(reports, 0u) << ReadFile(log); break;
        case Outcome::kReported: EXPECT_EQ(reports, 1u) << ReadFile(log); break;
        case Outcome::kPlaysOrReported: EXPECT_LE(reports, 1u) << ReadFile(log); break;
        }
    }
    const fs::path done = game.Root() / "Data" / "done.txt";
    EXPECT_TRUE(AwaitOutcome([&] { return fs::exists(done) || program.Exited(); }) && fs::exists(done));
    EXPECT_TRUE(screen.AwaitFrames(30)) << "no frames after the last file";
    ASSERT_FALSE(program.Exited());
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0) << "closing the window did not end the program";

    // The sounds as the program mixed them: where the device ran dry, the recording's silence
    // would cut a tone into pieces.
    const std::vector<int16_t> recording = sinkrecording::WithoutSilence(recorder.Stop());
    ASSERT_EQ(recorder.Error(), "");
    for (size_t i = 0; i < cases.size(); ++i) {
        const SoundCase &c = cases[i];
        // A file that may be reported plays when it was not.
        if (c.outcome == Outcome::kReported || reported[i]) continue;
        const double heard = sinkrecording::LongestToneSeconds(recording, ToneOf(c.source), kHeardLevel);
        std::printf("[ heard    ] %s: %d Hz for %.2f s\n", c.file.c_str(), ToneOf(c.source), heard);
        EXPECT_GE(heard, kHeardSeconds) << c.file << " was not heard";
    }
}

// Each test's files made by ffmpeg.
class ZevudSystemSounds : public testing::Test {
protected:
    void SetUp() override {
        if (!FfmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh): no sounds to play";
        made_ = std::make_unique<SystemSoundFiles>();
        ASSERT_TRUE(made_->Made()) << "ffmpeg and id3v2 did not make the sounds (scripts/setup.sh installs them)";
        ASSERT_FALSE(Id3v2Tag(made_->Whole(kTaggerTagFile)).empty()) << "id3v2 wrote no ID3v2 tag";
        ASSERT_FALSE(Id3v2Tag(made_->Whole("id3.aac")).empty()) << "ffmpeg wrote no ID3v2 tag";
    }
    std::unique_ptr<SystemSoundFiles> made_;
};

} // namespace

TEST_F(ZevudSystemSounds, EffectsPlayOrAreReportedAndTheGameGoesOn) { PlayCases(Cases(*made_, 2), true); }

TEST_F(ZevudSystemSounds, MusicPlaysOrIsReportedAndTheGameGoesOn) { PlayCases(Cases(*made_, 0), true); }

TEST_F(ZevudSystemSounds, FilesThatBlockADecoderEndReportedOrPlayedAndTheGameGoesOn) {
    PlayCases(BlockingCases(*made_), false);
}

} // namespace file_ZevudSystemSoundsTest
