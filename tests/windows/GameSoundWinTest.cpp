// Zevud.exe playing a game's music and effects through its sound commands, recorded from the null
// sink of the private PulseAudio daemon (scripts/wine-env.sh) with parec and measured here: a
// Vorbis BGM whose tags loop its tone (400 Hz, after half a second of silence) plays without a gap,
// then cross-fades over 60 frames to another row of the same file at tempo 150 (600 Hz) and half
// its volume, started at 500 ms past its silence, while an SE (a 1000 Hz WAVE) starts 30 frames
// into the fade. The levels are those of the rows on the game data's volume curve (percent x 2.5
// on the 0..255 scale, gain = (v / 255)^2.5); the fade's middle and the SE's start agree with the
// game's frames (measured from its own timeline) within one frame's time, the fade's length within
// a tenth. A busy machine can starve the device for a moment:
// the measures are medians and robust fits, and a gap is silence of more than 150 ms (a loop that
// failed would leave a second). With "SEandBGM=1" only the SE sounds. Without the daemon these
// tests fail and say so.
#include "windows/ProgramEnvironment.h"
#include "windows/SinkRecorder.h"
#include "windows/UnixShell.h"

#include "GameWriter.h"
#include "WaveWriter.h"
#include "TestFolders.h"
#include "unit/SmallGame.h"
#include "unit/SoundFileCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace file_GameSoundWinTest {

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;
constexpr double kFull = 0.5 * 32768;  // the files' amplitude in the recording at gain 1
constexpr int kWaitFrames = 180, kFadeFrames = 60, kSeDelay = 30;
// The games draw on the software renderer: nothing here looks at the picture, and Direct3D 11 on
// Wine's software OpenGL takes seconds to start and the cores the game's frames need (its games
// have run at 35 frames a second on a loaded machine).
constexpr char kSoftwareIni[] = "SoftModeFlag=1\r\n";

std::string Env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

std::string ReadBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::wstring ExeFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path().wstring();
}

EventCommand Command(std::vector<int32_t> args) {
    EventCommand c;
    c.intArgs = std::move(args);
    return c;
}

// The game: BGM rows 0 (volume 100) and 1 (volume 50, tempo 150) of the looped tone, SE row 0 (a
// 1000 Hz WAVE at volume 80); an auto-start event that plays row 0, waits 3 s, plays row 1 over a
// 60-frame fade from 500 ms and the SE after 30 frames, waits 2.5 s and ends the game.
fs::path WriteSoundGame(const fs::path &root, const std::string &gameIni) {
    CommonEvent event;
    event.name = "Music";
    event.trigger = 0x61;  // automatic start; the condition always holds
    event.commands = {Command({140, 0x000, 0}),
                      Command({180, kWaitFrames}),
                      Command({140, 0x100, kFadeFrames, 0, 500}),
                      Command({140, 0x020, kSeDelay}),
                      Command({180, 150}),
                      Command({175}),
                      Command({-1})};
    const std::vector<CommonEvent> events = {event};
    const auto files = BuildSmallGameFiles("Sound Test Game", &events, [](Database &system) {
        SetSmallGameSoundTypes(system, 2);
        for (int row = 0; row < 2; ++row) system.SetDatabaseString(1, row, 0, "Sound/tone.ogg");
        system.SetDatabaseInt(1, 0, 1, 100);
        system.SetDatabaseInt(1, 1, 1, 50);
        system.SetDatabaseInt(1, 1, 2, 150);
        system.SetDatabaseString(3, 0, 0, "Sound/se.wav");
        system.SetDatabaseInt(3, 0, 1, 80);
    });
    for (const auto &file : files) WriteBytes(root / "Data" / file.first, std::string(file.second.begin(), file.second.end()));
    WriteBytes(root / "Data/Sound/tone.ogg", ReadBytes(std::string(ZV_SOUND_DATA_DIR) + "/vorbis-looped-tone.ogg"));
    const std::vector<uint8_t> se =
        zvtools::BuildWaveFile(zvtools::WaveFileSpec(), zvtools::EncodeWaveSamples(zvtools::MakeToneSignal(2, kRate / 2, kRate, 1000, 0.5), 1, 16));
    WriteBytes(root / "Data/Sound/se.wav", std::string(se.begin(), se.end()));
    if (!gameIni.empty()) WriteBytes(root / "Game.ini", gameIni);
    fs::copy_file(fs::path(ExeFolder()) / "Zevud.exe", root / "Zevud.exe");
    return root;
}

// The left channel of a recording, as samples.
struct Recording {
    std::vector<int16_t> left;
    std::string error;
};

// Records the sink's monitor while the game in `root` runs to its end (at most `limitMs`).
Recording RecordGame(const fs::path &root, int limitMs) {
    Recording r;
    sinkrecording::SinkRecorder recorder;
    if (!recorder.Error().empty()) {
        r.error = recorder.Error();
        return r;
    }
    std::wstring line = L"\"" + (root / "Zevud.exe").wstring() + L"\" -f Data";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // The system's MP3 decoding is judged by what it plays, however slowly a busy machine decodes.
    const bool started = [&] {
        const programenv::ProgramSoundBound bound(programenv::kProgramSoundBoundMs);
        return CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, root.wstring().c_str(), &si, &pi) != 0;
    }();
    if (!started) {
        r.error = "the program did not start";
    } else {
        if (WaitForSingleObject(pi.hProcess, DWORD(limitMs)) != WAIT_OBJECT_0) {
            r.error = "the game did not end by itself";
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 5000);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    Sleep(300);
    r.left = recorder.Stop();
    if (r.error.empty()) r.error = recorder.Error();
    return r;
}

// Amplitudes of one frequency over the recording: windows of 20 ms (whole periods of 400, 600 and
// 1000 Hz), one every `hopMs`; entry i covers the samples from i x hop.
struct Envelope {
    double hopSeconds;
    std::vector<double> amplitude;  // in units of the files' full amplitude
    double TimeOf(size_t i) const { return double(i) * hopSeconds + 0.010; }
};

Envelope Track(const std::vector<int16_t> &s, double hz, double hopMs) {
    Envelope e;
    const size_t window = kRate / 50, hop = size_t(kRate * hopMs / 1000);
    e.hopSeconds = double(hop) / kRate;
    const double w = 2 * 3.14159265358979323846 * hz / kRate;
    for (size_t at = 0; at + window <= s.size(); at += hop) {
        double re = 0, im = 0;
        for (size_t i = 0; i < window; ++i) {
            re += s[at + i] * std::cos(w * double(i));
            im -= s[at + i] * std::sin(w * double(i));
        }
        e.amplitude.push_back(2 * std::sqrt(re * re + im * im) / double(window) / kFull);
    }
    return e;
}

// The first entry from `from` on whose amplitude is at least `level`; -1 when none.
long FirstAbove(const Envelope &e, double level, size_t from = 0) {
    for (size_t i = from; i < e.amplitude.size(); ++i)
        if (e.amplitude[i] >= level) return long(i);
    return -1;
}

// The first entry from `from` on that starts `count` entries in a row at or above `level` (a
// moment the device starved, or the edge of another tone, does not count); -1 when none.
long FirstHeld(const Envelope &e, double level, size_t from, size_t count) {
    size_t run = 0;
    for (size_t i = from; i < e.amplitude.size(); ++i) {
        run = e.amplitude[i] >= level ? run + 1 : 0;
        if (run == count) return long(i + 1 - count);
    }
    return -1;
}

double Db(double ratio) { return 20 * std::log10(ratio); }

// The gain of a volume in percent: on the 0..255 scale, then the layer's curve.
double Gain(double percent) { return std::pow(std::trunc(percent * 2.5) / 255.0, 2.5); }

// The volume in percent that a measured amplitude implies (the inverse of Gain, untruncated).
double PercentOf(double amplitude) { return 255.0 * std::pow(std::max(0.0, amplitude), 0.4) / 2.5; }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// The median amplitude between two times.
double Level(const Envelope &e, double from, double to) {
    std::vector<double> v;
    for (size_t i = 0; i < e.amplitude.size(); ++i)
        if (e.TimeOf(i) >= from && e.TimeOf(i) < to) v.push_back(e.amplitude[i]);
    return Median(v);
}

// The longest run of entries between two times below `level`, in seconds.
double LongestGap(const Envelope &e, double from, double to, double level) {
    size_t run = 0, longest = 0;
    for (size_t i = 0; i < e.amplitude.size(); ++i) {
        if (e.TimeOf(i) < from || e.TimeOf(i) >= to) continue;
        run = e.amplitude[i] < level ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return double(longest) * e.hopSeconds;
}

// A line p = a + b t through the entries whose implied volume (percent) lies in [low, high]
// between two times, fitted robustly (the median of the pairwise slopes, then of the intercepts).
struct Line {
    double a = 0, b = 0;
    size_t points = 0;
};
Line FitVolume(const Envelope &e, double from, double to, double low, double high) {
    std::vector<double> t, p;
    for (size_t i = 0; i < e.amplitude.size(); ++i) {
        const double v = PercentOf(e.amplitude[i]);
        if (e.TimeOf(i) < from || e.TimeOf(i) >= to || v < low || v > high) continue;
        t.push_back(e.TimeOf(i));
        p.push_back(v);
    }
    Line l;
    l.points = t.size();
    std::vector<double> slopes, intercepts;
    for (size_t i = 0; i < t.size(); ++i)
        for (size_t j = i + 1; j < t.size(); ++j)
            if (t[j] - t[i] > 0.05) slopes.push_back((p[j] - p[i]) / (t[j] - t[i]));
    l.b = Median(slopes);
    for (size_t i = 0; i < t.size(); ++i) intercepts.push_back(p[i] - l.b * t[i]);
    l.a = Median(intercepts);
    return l;
}

// The pitch from the median period between rising zero crossings between two times (a moment
// the device starved does not move it).
double Pitch(const std::vector<int16_t> &s, double from, double to) {
    const size_t a = size_t(from * kRate), b = std::min(s.size(), size_t(to * kRate));
    std::vector<double> periods;
    double previous = -1;
    for (size_t i = a + 1; i < b; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (previous >= 0) periods.push_back(t - previous);
            previous = t;
        }
    }
    const double period = Median(periods);
    return period > 0 ? kRate / period : 0;
}

// The checks of one recording of the game collect their failures (empty when every measure holds).
std::vector<std::string> &Fail(std::vector<std::string> &failures, const std::string &what) {
    failures.push_back(what);
    return failures;
}
void Near(std::vector<std::string> &failures, const std::string &what, double value, double expected, double within) {
    if (!(std::fabs(value - expected) <= within))
        failures.push_back(what + ": " + std::to_string(value) + ", expected " + std::to_string(expected) + " +- " +
                           std::to_string(within));
}

std::vector<std::string> CheckMusic(const Recording &r) {
    std::vector<std::string> failures;
    if (!r.error.empty()) return Fail(failures, r.error);
    const Envelope low = Track(r.left, 400, 5), high = Track(r.left, 600, 5), se = Track(r.left, 1000, 2.5);

    // The first BGM: its tone begins half a second after its start and plays at the row's volume
    // without a gap across its loop points (1.5 s and 2.5 s) until the fade at 3 s.
    const double first = Gain(100), second = Gain(50), effect = Gain(80);
    const long onset = FirstAbove(low, first / 2);
    if (onset < 0) return Fail(failures, "no 400 Hz tone was recorded");
    const long fadeIn = FirstHeld(high, Gain(30), size_t(onset), 20);
    if (fadeIn <= onset) return Fail(failures, "no 600 Hz tone was recorded");
    const double steadyFrom = low.TimeOf(size_t(onset)) + 0.05, steadyTo = high.TimeOf(size_t(fadeIn)) - 0.2;
    if (steadyTo - steadyFrom <= 2.0) return Fail(failures, "the fade came before the loop points at 1.5 s and 2.5 s");
    Near(failures, "the first BGM's level (dB)", Db(Level(low, steadyFrom, steadyTo) / first), 0.0, 1.0);
    if (LongestGap(low, steadyFrom, steadyTo, first / 10) >= 0.15) failures.push_back("a gap in the looping BGM");
    Near(failures, "the first BGM's pitch", Pitch(r.left, steadyFrom, steadyTo), 400.0, 2.0);

    // The fade: both volumes move linearly over 61 ticks, the outgoing one from 100 % to 0 and the
    // incoming one from 0 to 50 %, from the same update on. (The incoming one is fitted from 25 %,
    // where its band stands well above the noise of the other tone.)
    const double around = high.TimeOf(size_t(fadeIn));
    const Line out = FitVolume(low, around - 0.6, around + 1.5, 25, 85);
    const Line in = FitVolume(high, around - 0.6, around + 1.5, 25, 48);
    if (out.points < 40 || in.points < 20) return Fail(failures, "too few points of the fade");
    // Both reach half way with the same update. Each tick's volume truncates twice (the percent,
    // then the 0..255 value): the measured lines lie 0.7 % below the fades on average.
    const double bias = 0.7;
    const double outMiddle = (50 - bias - out.a) / out.b, inMiddle = (25 - bias - in.a) / in.b;
    const double middle = (outMiddle + inMiddle) / 2;
    // The game's frame, from its own timeline: the first BGM started with the frame whose event
    // played it (its tone half a second later), and the fade's middle, update 30.5 of the fade, is
    // seen 180 + 30.5 frames after it and half a frame late (the steps it holds). A busy machine
    // runs the game a little slower than 60 frames a second.
    const double frame = (middle - (low.TimeOf(size_t(onset)) - 0.5)) / (kWaitFrames + 31.0);
    Near(failures, "the game's frame rate", 1 / frame, 60.0, 10.0);
    // The fade's length holds to a tenth: over its one second the frame times of a busy machine
    // vary by up to four frames. Its instants hold to one frame.
    const double length = (kFadeFrames + 1) * frame;
    Near(failures, "the outgoing fade's length", -100 / out.b, length, length / 10);
    Near(failures, "the incoming fade's length", 50 / in.b, length, length / 10);
    // The two middles again from the quarter second on either side, where both bands stand well
    // above their noise: the fades move with the same updates.
    const Line outNear = FitVolume(low, middle - 0.25, middle + 0.25, 25, 85);
    const Line inNear = FitVolume(high, middle - 0.25, middle + 0.25, 18, 48);
    Near(failures, "both fades run with the same updates", (50 - bias - outNear.a) / outNear.b,
         (25 - bias - inNear.a) / inNear.b, frame);

    // The effect starts with update 30 of the fade, a frame before the measured middle, at its
    // row's volume, and ends half a second later; the new BGM plays on at half volume and 600 Hz.
    const long seOnset = FirstAbove(se, effect / 2);
    if (seOnset < 0) return Fail(failures, "no 1000 Hz effect was recorded");
    const double seAt = se.TimeOf(size_t(seOnset));
    Near(failures, "the effect's start", seAt, middle - frame, frame);
    Near(failures, "the effect's level (dB)", Db(Level(se, seAt + 0.05, seAt + 0.45) / effect), 0.0, 1.0);
    const double afterFade = std::max(inMiddle + length / 2, seAt + 0.5) + 0.1;
    Near(failures, "the second BGM's level (dB)", Db(Level(high, afterFade, afterFade + 1.0) / second), 0.0, 1.0);
    Near(failures, "the second BGM's pitch", Pitch(r.left, afterFade, afterFade + 1.0), 600.0, 3.0);
    if (Level(low, afterFade, afterFade + 1.0) >= 0.01) failures.push_back("the first BGM plays on after its fade");
    return failures;
}

class GameSound : public testing::Test {
protected:
    void SetUp() override {
        if (Env("PULSE_SERVER").empty() || Env("ZEVUD_SOUND_SINK").empty())
            GTEST_FAIL() << "no private PulseAudio daemon: scripts/wine-env.sh starts one when pulseaudio is installed";
        root_ = fs::temp_directory_path() / ("zvsound-" + std::to_string(std::random_device{}()));
    }
    void TearDown() override {
        std::error_code ec;
        for (int i = 0; i < 50 && fs::exists(root_, ec); ++i) {
            fs::remove_all(root_, ec);
            if (ec) Sleep(100);
        }
    }
    fs::path root_;
};

}  // namespace

TEST_F(GameSound, TheMusicLoopsCrossFadesToItsNewPitchAndTheEffectStartsOnTime) {
    std::vector<std::string> failures = CheckMusic(RecordGame(WriteSoundGame(root_, kSoftwareIni), 90000));
    // A busy machine can starve the device or the game for a moment: what failed must fail again
    // in a second run to count.
    if (!failures.empty()) {
        for (const std::string &f : failures) std::fprintf(stderr, "the first run: %s\n", f.c_str());
        TearDown();
        SetUp();
        failures = CheckMusic(RecordGame(WriteSoundGame(root_, kSoftwareIni), 90000));
    }
    for (const std::string &f : failures) ADD_FAILURE() << f;
}

TEST_F(GameSound, OnlyTheEffectsSoundWithSEandBGM1) {
    const std::string ini = "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=1\r\nFrameSkip=0\r\n";
    const Recording r = RecordGame(WriteSoundGame(root_, ini), 90000);
    ASSERT_TRUE(r.error.empty()) << r.error;
    const Envelope low = Track(r.left, 400, 10), high = Track(r.left, 600, 10), se = Track(r.left, 1000, 10);
    const long seOnset = FirstAbove(se, Gain(80) / 2);
    ASSERT_GE(seOnset, 0) << "the effect was not heard";
    const double seAt = se.TimeOf(size_t(seOnset));
    EXPECT_NEAR(Db(Level(se, seAt + 0.05, seAt + 0.45) / Gain(80)), 0.0, 1.0);
    // (The effect's sudden start reaches the other tones' bands for a window, below 0.05.)
    EXPECT_EQ(FirstHeld(low, 0.05, 0, 3), -1) << "the BGM is silent";
    EXPECT_EQ(FirstHeld(high, 0.05, 0, 3), -1) << "the BGM is silent";
    EXPECT_NE(ReadBytes(root_ / "Game.ini").find("SEandBGM=1"), std::string::npos);
}

// A game with MIDI (basic byte setting 3 = 1) and the MIDI player stand-in beside Zevud.exe: BGM
// row 0 is a MIDI file, played for a second, then a Vorbis BGM named by a sound text takes over
// with a 30-frame fade; the game ends after it. The stand-in's log holds the calls in the order
// the binding makes them: the device, the MIDI list, the start at volume -127 and the file's
// tempo, the fade's volumes, the stop at its end, and the list's clearing at shutdown.
TEST_F(GameSound, AMidiBgmReachesTheMidiPlayerAndATextNamedBgmTakesOver) {
    CommonEvent event;
    event.name = "Midi";
    event.trigger = 0x61;
    EventCommand byText = Command({140, 2 << 24, 30, 0, 0, 100, 100, 0});
    byText.stringArgs = {"Sound/tone.ogg"};
    event.commands = {Command({140, 0x000, 0}), Command({180, 60}), byText, Command({180, 90}), Command({175}),
                      Command({-1})};
    const std::vector<CommonEvent> events = {event};
    auto files = BuildSmallGameFiles("MIDI Test Game", &events, [](Database &system) {
        SetSmallGameSoundTypes(system, 12);
        system.SetDatabaseString(1, 0, 0, "Sound/song.mid");
        system.SetDatabaseInt(1, 0, 1, 100);
        system.SetDatabaseInt(1, 0, 2, 100);
    });
    GameSettings settings;  // as the small game's, with MIDI
    settings.utf8 = 1;
    settings.strings[0] = "MIDI Test Game";
    settings.bytes[18] = 1;
    settings.bytes[19] = 1;
    settings.bytes[3] = 1;
    files["BasicData/Game.dat"] = zvtools::BuildGameDat(settings);
    for (const auto &file : files) WriteBytes(root_ / "Data" / file.first, std::string(file.second.begin(), file.second.end()));
    const std::string song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, char(0xE0), 'M', 'T', 'r', 'k', 0, 0, 0, 13,
                              0x00, char(0x90), 0x3C, 0x40, char(0x8F), 0x00, char(0x80), 0x3C, 0x40, 0x00, char(0xFF), 0x2F};
    WriteBytes(root_ / "Data/Sound/song.mid", song + std::string(1, '\0'));
    WriteBytes(root_ / "Data/Sound/tone.ogg", ReadBytes(std::string(ZV_SOUND_DATA_DIR) + "/vorbis-looped-tone.ogg"));
    fs::copy_file(fs::path(ExeFolder()) / "Zevud.exe", root_ / "Zevud.exe");
    fs::copy_file(fs::path(ZV_MIDI_STAND_IN_DIR) / "GuruGuruSMF4.dll", root_ / "GuruGuruSMF4.dll");
    WriteBytes(root_ / "Game.ini", kSoftwareIni);

    std::wstring line = L"\"" + (root_ / "Zevud.exe").wstring() + L"\" -f Data";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, root_.wstring().c_str(), &si, &pi));
    const bool ended = WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_TRUE(ended) << "the game did not end by itself";

    std::vector<std::string> calls;
    std::stringstream log(ReadBytes(root_ / "GuruGuruSMF4.log"));
    for (std::string call; std::getline(log, call);) calls.push_back(call);
    // The calls expected, in this order (others may come between them).
    const std::vector<std::string> expected = {
        "GGS4OpenDevice -1 0", "GGS4AddListFromMemory 35 1 1", "GGS4SetMasterVolume -127", "GGS4SetMasterTempo 1.00",
        "GGS4Play 1 1 0 0 0",  "GGS4Stop 0",                   "GGS4ClearList"};
    size_t at = 0;
    for (const std::string &call : calls)
        if (at < expected.size() && call == expected[at]) ++at;
    ASSERT_EQ(at, expected.size()) << "missing from the log: " << (at < expected.size() ? expected[at] : "")
                                   << "\nthe log:\n" << ReadBytes(root_ / "GuruGuruSMF4.log");
    // The fade out of the MIDI BGM: volumes falling between the start and the stop.
    const auto play = std::find(calls.begin(), calls.end(), "GGS4Play 1 1 0 0 0");
    const auto stop = std::find(play, calls.end(), "GGS4Stop 0");
    int fadeSteps = 0, last = 0;
    for (auto c = play; c != stop; ++c)
        if (c->rfind("GGS4SetMasterVolume ", 0) == 0) {
            const int volume = std::atoi(c->c_str() + 20);
            if (volume < last) ++fadeSteps;
            last = volume;
        }
    EXPECT_GE(fadeSteps, 10) << "the MIDI volume falls over the 30-frame fade";
}

namespace {

// The sound files as games ship them that the game plays: each irregular file of the kinds that
// ordinary tools make (tests/unit/SoundFileCases.h), the audio ones as an SE and as a BGM, the MIDI
// ones as BGM rows.
const char *const kShippedFiles[] = {
    "two lame MP3s with ID3v2 tags joined end to end",
    "MP3 whose last frame is cut",
    "Ogg with a 128-byte ID3v1 tag appended",
    "Ogg cut at a page boundary (no end-of-stream page)",
    "Ogg followed by zero bytes",
    "16-bit WAVE with a 128-byte tag appended",
    "WAVE cut in half",
    "WAVE with an odd chunk before its data without the pad byte",
    "8-bit WAVE of an odd size, a chunk after it without the pad byte",
    "MIDI track without its end-of-track event",
    "MIDI running status after a meta event",
    "MIDI header counting more tracks than there are",
    "MIDI with bytes after the last chunk",
    "MIDI in a RIFF RMID file",
};
constexpr int kShippedRows = 40;  // of each sound type; the last ten are reserved
constexpr int kMidiRowBase = 20;

struct ShippedGame {
    std::vector<soundcases::SoundFileCase> audio, midi;
};

// The game: SE row i and BGM row i are audio file i, BGM rows from kMidiRowBase the MIDI files (the
// MIDI player stand-in beside the program gets them all with the first sound played). An
// auto-start event plays each audio file as an SE and then as a BGM, each alone and to its end,
// the BGM stopped a third of a second into its second pass (each file begins with a quarter
// second of silence); then the first MIDI row for half a second; and ends the game.
ShippedGame WriteShippedGame(const fs::path &root, std::string *error) {
    ShippedGame game;
    for (soundcases::SoundFileCase &c : soundcases::BuildSoundFileCases(ZV_SOUND_DATA_DIR, error))
        for (const char *name : kShippedFiles)
            if (c.name == name) (c.kind == soundcases::Kind::kMidi ? game.midi : game.audio).push_back(c);
    if (game.audio.size() + game.midi.size() != std::size(kShippedFiles)) {
        if (error->empty()) *error = "a file of the list is not in the table";
        return game;
    }
    CommonEvent event;
    event.name = "Shipped";
    event.trigger = 0x61;
    event.commands.push_back(Command({180, 20}));
    for (size_t i = 0; i < game.audio.size(); ++i) {
        const soundcases::SoundFileCase &c = game.audio[i];
        const double seconds = double(c.maxLength) / c.rate;
        const int row = int(i) << 8;
        event.commands.push_back(Command({140, 0x020 | row, 0}));
        event.commands.push_back(Command({180, int(std::ceil((seconds + 0.35) * 60))}));
        event.commands.push_back(Command({140, 0x000 | row, 0}));
        event.commands.push_back(Command({180, int(std::ceil((seconds + 0.6) * 60))}));
        event.commands.push_back(Command({140, 0x000 | (0xFFFF << 8), 0}));  // row -1: the BGM stops
        event.commands.push_back(Command({180, 10}));
    }
    event.commands.push_back(Command({140, 0x000 | (kMidiRowBase << 8), 0}));
    event.commands.push_back(Command({180, 30}));
    event.commands.push_back(Command({140, 0x000 | (0xFFFF << 8), 0}));
    event.commands.push_back(Command({180, 10}));
    event.commands.push_back(Command({175}));
    event.commands.push_back(Command({-1}));
    const std::vector<CommonEvent> events = {event};
    const auto files = BuildSmallGameFiles(
        "Shipped Sound Game", &events,
        [&](Database &system) {
            SetSmallGameSoundTypes(system, kShippedRows);
            for (size_t i = 0; i < game.audio.size(); ++i) {
                const std::string name = "Sound/file" + std::to_string(i) + game.audio[i].Extension();
                system.SetDatabaseString(1, int(i), 0, name);
                system.SetDatabaseString(3, int(i), 0, name);
            }
            for (size_t i = 0; i < game.midi.size(); ++i)
                system.SetDatabaseString(1, kMidiRowBase + int(i), 0, "Sound/song" + std::to_string(i) + ".mid");
        },
        [](GameSettings &settings) { settings.bytes[3] = 1; });  // with MIDI
    for (const auto &file : files) WriteBytes(root / "Data" / file.first, std::string(file.second.begin(), file.second.end()));
    for (size_t i = 0; i < game.audio.size(); ++i)
        WriteBytes(root / "Data/Sound" / ("file" + std::to_string(i) + game.audio[i].Extension()),
                   std::string(game.audio[i].bytes.begin(), game.audio[i].bytes.end()));
    for (size_t i = 0; i < game.midi.size(); ++i)
        WriteBytes(root / "Data/Sound" / ("song" + std::to_string(i) + ".mid"),
                   std::string(game.midi[i].bytes.begin(), game.midi[i].bytes.end()));
    WriteBytes(root / "Game.ini", kSoftwareIni);
    fs::copy_file(fs::path(ExeFolder()) / "Zevud.exe", root / "Zevud.exe");
    fs::copy_file(fs::path(ZV_MIDI_STAND_IN_DIR) / "GuruGuruSMF4.dll", root / "GuruGuruSMF4.dll");
    return game;
}

// The stretches of a recording where something sounds: windows of 10 ms whose level stands above
// the silence of the sink, with gaps below 100 ms (a moment the device starved, the seam of two
// joined files) closed; in seconds.
struct Burst {
    double from, to;
};
std::vector<Burst> Bursts(const std::vector<int16_t> &s) {
    const size_t window = kRate / 100;
    const double level = 0.02 * 32768;
    std::vector<Burst> bursts;
    for (size_t at = 0; at + window <= s.size(); at += window) {
        double sum = 0;
        for (size_t i = 0; i < window; ++i) sum += double(s[at + i]) * s[at + i];
        if (std::sqrt(sum / double(window)) < level) continue;
        const double t = double(at) / kRate;
        if (!bursts.empty() && t - bursts.back().to < 0.1)
            bursts.back().to = t + 0.01;
        else
            bursts.push_back({t, t + 0.01});
    }
    bursts.erase(std::remove_if(bursts.begin(), bursts.end(), [](const Burst &b) { return b.to - b.from < 0.05; }),
                 bursts.end());
    return bursts;
}

std::vector<std::string> CheckShipped(const Recording &r, const ShippedGame &game, const fs::path &root) {
    std::vector<std::string> failures;
    if (!r.error.empty()) return Fail(failures, r.error);
    if (fs::exists(root / "Game_ErrorLog.txt"))
        failures.push_back("a sound was reported: " + ReadBytes(root / "Game_ErrorLog.txt"));
    // Each audio file sounds three times: as the SE and as the BGM from after its silence to its
    // end, and the BGM's second pass, which starts the file's length after its first.
    const std::vector<Burst> bursts = Bursts(r.left);
    std::string heard;
    for (const Burst &b : bursts) heard += " " + std::to_string(b.to - b.from).substr(0, 5) + " s at " + std::to_string(b.from).substr(0, 6);
    if (bursts.size() != 3 * game.audio.size())
        return Fail(failures, std::to_string(bursts.size()) + " sounds heard, " + std::to_string(3 * game.audio.size()) +
                                  " expected:" + heard);
    // Within 60 ms: six windows of the measure, a frame of the decoder's delay.
    auto within = [&](const soundcases::SoundFileCase &c, const std::string &what, double value, int64_t minFrames,
                      int64_t maxFrames) {
        const double low = double(minFrames) / c.rate - 0.06, high = double(maxFrames) / c.rate + 0.06;
        if (value < low || value > high)
            failures.push_back(c.name + what + ": " + std::to_string(value) + " s, expected " + std::to_string(low) + " to " +
                               std::to_string(high) + " s;" + heard);
    };
    for (size_t i = 0; i < game.audio.size(); ++i) {
        const soundcases::SoundFileCase &c = game.audio[i];
        const Burst &se = bursts[3 * i], &bgm = bursts[3 * i + 1], &again = bursts[3 * i + 2];
        within(c, " as the SE", se.to - se.from, c.minLength - c.silenceFrames, c.maxLength - c.silenceFrames);
        within(c, " as the BGM", bgm.to - bgm.from, c.minLength - c.silenceFrames, c.maxLength - c.silenceFrames);
        within(c, ", the BGM's loop", again.from - bgm.from, c.minLength, c.maxLength);
    }
    // Each MIDI file reached the player whole (what the player reads of it: SoundFilesTest).
    const std::string log = ReadBytes(root / "GuruGuruSMF4.log");
    for (size_t i = 0; i < game.midi.size(); ++i) {
        const std::string added = "GGS4AddListFromMemory " + std::to_string(game.midi[i].bytes.size()) + " 1 " +
                                  std::to_string(kMidiRowBase + int(i) + 1) + "\n";
        if (log.find(added) == std::string::npos) failures.push_back(game.midi[i].name + ": not handed to the MIDI player");
    }
    return failures;
}

}  // namespace

// Sound files as games ship them, whose framing is irregular, play what decodes to its length as
// an SE and as a BGM (the sounds recorded and timed, the BGM's loop too), MIDI ones reach the MIDI
// player whole, and nothing is reported.
TEST_F(GameSound, FilesAsGamesShipThemPlayToTheirLengthAsSeAndBgm) {
    std::string error;
    ShippedGame game = WriteShippedGame(root_, &error);
    ASSERT_TRUE(error.empty()) << error;
    std::vector<std::string> failures = CheckShipped(RecordGame(root_, 120000), game, root_);
    // A busy machine can starve the device for longer than a gap: what failed must fail again.
    if (!failures.empty()) {
        for (const std::string &f : failures) std::fprintf(stderr, "the first run: %s\n", f.c_str());
        TearDown();
        SetUp();
        game = WriteShippedGame(root_, &error);
        failures = CheckShipped(RecordGame(root_, 120000), game, root_);
    }
    for (const std::string &f : failures) ADD_FAILURE() << f;
}

} // namespace file_GameSoundWinTest
