// Zevud.exe playing a game's music and effects through its sound commands, recorded from the null
// sink of the private PulseAudio daemon (scripts/wine-env.sh) with parec and measured here: a
// Vorbis BGM whose tags loop its tone (400 Hz, after half a second of silence) plays on past its
// one second of tone, then cross-fades over 60 frames to another row of the same file at tempo 150
// (600 Hz) and half its volume, started at 500 ms past its silence, while an SE (a 1000 Hz WAVE)
// starts 30 frames into the fade. The levels are those of the rows on the game data's volume curve
// (percent x 2.5 on the 0..255 scale, gain = (v / 255)^2.5); both volumes of the fade move with the
// same updates, and the SE starts with the fade's update 30.
//
// A busy machine runs the game's frames slower, and runs the program's sound thread late, so that
// the device runs dry and plays silence (windows/SinkRecorder.h): the tests judge the sound, not
// when it came. Levels and pitches are taken over the recording without that silence, the fade
// and the SE's start by the volumes of one instant, and a game's sounds are told apart by its
// waits and its files' own silences, whatever its frames took. How many frames a fade or a delay
// takes is the sound manager's unit test. With "SEandBGM=1" only the SE sounds. Without the daemon
// these tests fail and say so.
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

// Records the sink's monitor while the game in `root` runs to its end: it writes each of `marks`
// into its data folder in turn, and ends. A busy machine runs the game's frames slower: the tests'
// cap is a hang's, for each mark and then for the end.
Recording RecordGame(const fs::path &root, const std::vector<std::string> &marks = {}) {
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
        for (const std::string &mark : marks) {
            zvwait::AwaitOutcome([&] {
                return fs::exists(root / "Data" / mark) || WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
            });
            if (!fs::exists(root / "Data" / mark)) {
                r.error = "the game did not write " + mark;
                break;
            }
        }
        if (!r.error.empty() || WaitForSingleObject(pi.hProcess, zvwait::kOutcomeCapMs) != WAIT_OBJECT_0) {
            if (r.error.empty()) r.error = "the game did not end by itself";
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

// The entry whose window is centred at `seconds` or just after it.
size_t EntryAt(const Envelope &e, double seconds) {
    return seconds <= 0.010 ? 0 : size_t(std::ceil((seconds - 0.010) / e.hopSeconds));
}

// The last entry whose amplitude is at least `level`; -1 when none.
long LastAbove(const Envelope &e, double level) {
    for (size_t i = e.amplitude.size(); i-- > 0;)
        if (e.amplitude[i] >= level) return long(i);
    return -1;
}

// The update of the cross-fade (of its 61) that a measured volume implies: the outgoing BGM falls
// from 100 % to 0 and the incoming one rises from 0 to 50 % over the same updates. Each update's
// volume truncates twice (the percent, then the 0..255 value): the measured volumes lie 0.7 %
// below the fade's.
constexpr double kFadeUpdates = kFadeFrames + 1, kTruncation = 0.7;
double OutgoingUpdate(double amplitude) { return kFadeUpdates * (100 - PercentOf(amplitude) - kTruncation) / 100; }
double IncomingUpdate(double amplitude) { return kFadeUpdates * (PercentOf(amplitude) + kTruncation) / 50; }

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
    // Once the first BGM's tone has begun, something sounds until the game ends: any silence after
    // it is the device's, and the measures are taken on the sound without it.
    const std::vector<int16_t> sound = sinkrecording::WithoutSilence(r.left);
    const Envelope low = Track(sound, 400, 5), high = Track(sound, 600, 5), se = Track(sound, 1000, 2.5);

    // The first BGM: its tone at the row's volume and pitch until the cross-fade.
    const double first = Gain(100), second = Gain(50), effect = Gain(80);
    const long onset = FirstAbove(low, first / 2);
    if (onset < 0) return Fail(failures, "no 400 Hz tone was recorded");
    const long fadeIn = FirstHeld(high, Gain(30), size_t(onset), 20);
    if (fadeIn <= onset) return Fail(failures, "no 600 Hz tone was recorded");
    const double steadyFrom = low.TimeOf(size_t(onset)) + 0.05, steadyTo = high.TimeOf(size_t(fadeIn)) - 0.2;
    if (steadyTo - steadyFrom < 0.5) return Fail(failures, "the first BGM sounded for less than half a second");
    Near(failures, "the first BGM's level (dB)", Db(Level(low, steadyFrom, steadyTo) / first), 0.0, 1.0);
    Near(failures, "the first BGM's pitch", Pitch(sound, steadyFrom, steadyTo), 400.0, 2.0);

    // The cross-fade moves both volumes with the same updates: wherever both stand well above the
    // other tone's noise, the update the outgoing volume implies is the one the incoming volume
    // implies. The outgoing BGM is still there to fade only because its loop carried its tone past
    // the one second it has (a loop that failed leaves half a second of silence and ends it).
    std::vector<double> apart;
    for (size_t i = size_t(onset); i < low.amplitude.size() && i < high.amplitude.size(); ++i) {
        const double out = PercentOf(low.amplitude[i]), in = PercentOf(high.amplitude[i]);
        if (out >= 25 && out <= 85 && in >= 18 && in <= 48)
            apart.push_back(OutgoingUpdate(low.amplitude[i]) - IncomingUpdate(high.amplitude[i]));
    }
    if (apart.size() < 20) return Fail(failures, "too few points of the fade: " + std::to_string(apart.size()));
    Near(failures, "updates between the fades' volumes (median)", Median(apart), 0.0, 1.0);

    // The effect starts with update 30 of the fade (its delay and the fade count the same frames,
    // the fade's first): the mix that starts it has that update's volumes or a later one's, never
    // an earlier one's. (How many frames the fade and the delay take is the sound manager's test.)
    const long seOnset = FirstAbove(se, effect / 2);
    if (seOnset < 0) return Fail(failures, "no 1000 Hz effect was recorded");
    const double seAt = se.TimeOf(size_t(seOnset));
    Near(failures, "the effect's level (dB)", Db(Level(se, seAt + 0.05, seAt + 0.45) / effect), 0.0, 1.0);
    // The windows centred 10 to 20 ms after the onset's: from the effect's first sample on.
    const double outAtStart = OutgoingUpdate(Level(low, seAt + 0.010, seAt + 0.020)),
                 inAtStart = IncomingUpdate(Level(high, seAt + 0.010, seAt + 0.020));
    if (outAtStart < 29 || inAtStart < 29)
        failures.push_back("the effect started before update 30 of the fade: the volumes of updates " +
                           std::to_string(outAtStart) + " and " + std::to_string(inAtStart));

    // Once the fade has ended (the incoming BGM within a decibel of its volume) and the effect with
    // it, the second BGM plays on alone at half volume and 600 Hz, until the game ends.
    const long faded = FirstHeld(high, second * 0.89, EntryAt(high, seAt), 10), last = LastAbove(high, second / 2);
    if (faded < 0 || last < 0) return Fail(failures, "the incoming BGM did not reach its volume");
    const double afterFade = std::max(high.TimeOf(size_t(faded)) + 0.1, seAt + 0.6);
    const double until = std::min(afterFade + 1.0, high.TimeOf(size_t(last)) - 0.05);
    if (until - afterFade < 0.2) return Fail(failures, "the second BGM sounded for less than 0.2 s after the fade");
    Near(failures, "the second BGM's level (dB)", Db(Level(high, afterFade, until) / second), 0.0, 1.0);
    Near(failures, "the second BGM's pitch", Pitch(sound, afterFade, until), 600.0, 3.0);
    if (Level(low, afterFade, until) >= 0.01) failures.push_back("the first BGM plays on after its fade");
    std::printf("[ measured ] first BGM %+.2f dB %.2f Hz, fades %+.2f updates apart (%zu points), effect %+.2f dB "
                "at updates %.1f and %.1f, second BGM %+.2f dB %.2f Hz, %.1f%% of the recording silence\n",
                Db(Level(low, steadyFrom, steadyTo) / first), Pitch(sound, steadyFrom, steadyTo), Median(apart),
                apart.size(), Db(Level(se, seAt + 0.05, seAt + 0.45) / effect), outAtStart, inAtStart,
                Db(Level(high, afterFade, until) / second), Pitch(sound, afterFade, until),
                100.0 * double(r.left.size() - sound.size()) / double(std::max<size_t>(r.left.size(), 1)));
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
    for (const std::string &f : CheckMusic(RecordGame(WriteSoundGame(root_, kSoftwareIni)))) ADD_FAILURE() << f;
}

TEST_F(GameSound, OnlyTheEffectsSoundWithSEandBGM1) {
    const std::string ini = "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=1\r\nFrameSkip=0\r\n";
    const Recording r = RecordGame(WriteSoundGame(root_, ini));
    ASSERT_TRUE(r.error.empty()) << r.error;
    // The effect's level over the sound without the device's silence.
    const std::vector<int16_t> sound = sinkrecording::WithoutSilence(r.left);
    const Envelope low = Track(sound, 400, 10), high = Track(sound, 600, 10), se = Track(sound, 1000, 10);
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
    const bool ended = WaitForSingleObject(pi.hProcess, zvwait::kOutcomeCapMs) == WAIT_OBJECT_0;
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

// The game's waits, in seconds of its frames (a busy machine makes them longer): after an SE, a
// second more than its file's length before the BGM; the BGM stopped twice its file's length and
// 0.6 s after it began, in its third pass (each file begins with a quarter second of silence) or,
// where the device ran dry meanwhile (the sound comes that much later than the frames), in its
// second pass unless the device ran dry for longer than the file; a second of silence before the
// next file.
constexpr double kAfterSeSeconds = 1.0, kSecondPassSeconds = 0.6, kBetweenFilesSeconds = 1.0;
// A silence in a recording of these games tells two sounds apart where the game's waits or a
// file's own silence make it, never where the device ran dry: its run dry lasts less than this.
// (Half a second of it would mean the program's sound thread was kept from the processor that
// long, and the device's silences of the loaded runs of these tests lasted less than a tenth.)
constexpr double kSoundsApartSeconds = 0.5;

// The file the game writes into its data folder once it has played audio file i.
std::string ShippedMark(size_t i) { return "played" + std::to_string(i) + ".txt"; }

// The game: SE row i and BGM row i are audio file i, BGM rows from kMidiRowBase the MIDI files (the
// MIDI player stand-in beside the program gets them all with the first sound played). An
// auto-start event plays each audio file as an SE and then as a BGM, each alone and to its end,
// the BGM stopped in its second pass or a later one, with the waits above; then the first MIDI row
// for half a second; and ends the game. After each audio file it writes ShippedMark.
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
        event.commands.push_back(Command({180, int(std::ceil((seconds + kAfterSeSeconds) * 60))}));
        event.commands.push_back(Command({140, 0x000 | row, 0}));
        event.commands.push_back(Command({180, int(std::ceil((2 * seconds + kSecondPassSeconds) * 60))}));
        event.commands.push_back(Command({140, 0x000 | (0xFFFF << 8), 0}));  // row -1: the BGM stops
        event.commands.push_back(Command({180, int(std::ceil(kBetweenFilesSeconds * 60))}));
        EventCommand mark = Command({122, 3000009, 0x600, 0});  // the string command writes a file
        mark.stringArgs = {ShippedMark(i)};
        event.commands.push_back(mark);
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

// A stretch of a recording in which something sounds, in seconds, and for how long it sounds
// (the silence where the device ran dry left out).
struct Sound {
    double from = 0, to = 0, sounding = 0;
};

// The pieces of a recording between its silences: a millisecond or more below a fiftieth of full
// scale (the silence of an 8-bit file plays as a small offset).
std::vector<Sound> Pieces(const std::vector<int16_t> &s) {
    const std::vector<bool> silent = sinkrecording::SilentSamples(s, 32768 / 50);
    std::vector<Sound> pieces;
    for (size_t i = 0; i < s.size();) {
        if (silent[i]) {
            ++i;
            continue;
        }
        const size_t from = i;
        while (i < s.size() && !silent[i]) ++i;
        pieces.push_back({double(from) / kRate, double(i) / kRate, double(i - from) / kRate});
    }
    return pieces;
}

// The sound that begins with piece `at`: the pieces after it joined across a silence shorter than a
// device runs dry for, while together they sound for no more than `longest` seconds (the device
// that ran dry split one sound; the sound that follows its silence makes them longer). Moves `at`
// past them.
Sound NextSound(const std::vector<Sound> &pieces, size_t &at, double longest) {
    Sound sound = pieces[at++];
    while (at < pieces.size() && pieces[at].from - sound.to < kSoundsApartSeconds &&
           sound.sounding + pieces[at].sounding <= longest) {
        sound.to = pieces[at].to;
        sound.sounding += pieces[at++].sounding;
    }
    return sound;
}

std::string Describe(const std::vector<Sound> &sounds) {
    std::string text;
    char line[80];
    for (const Sound &s : sounds) {
        std::snprintf(line, sizeof line, " %.3f s at %.3f to %.3f;", s.sounding, s.from, s.to);
        text += line;
    }
    return text;
}

// Whether the pieces of a BGM read as its passes: a whole pass (between `shortest` and `longest`
// seconds of sound) and at least one more, the last of them cut by the stop, each after a silence
// of at least `silence` (the file's, less the tolerance of a measure), none with a silence of
// kSoundsApartSeconds inside. A piece after a silence may be the rest of a pass the device split
// or the start of the next pass: every reading is tried.
bool ReadsAsPasses(const std::vector<Sound> &pieces, double silence, double shortest, double longest) {
    const size_t n = pieces.size();
    // passes[i]: the most whole passes that pieces 0..i-1 read as, ending before a silence of the
    // file's; -1 when they read as none.
    std::vector<int> passes(n + 1, -1);
    passes[0] = 0;
    auto startsPass = [&](size_t i) { return i == 0 || i == n || pieces[i].from - pieces[i - 1].to >= silence; };
    for (size_t i = 0; i < n; ++i) {
        if (passes[i] < 0) continue;
        double sounding = 0;
        for (size_t j = i; j < n; ++j) {
            if (j > i && pieces[j].from - pieces[j - 1].to >= kSoundsApartSeconds) break;
            sounding += pieces[j].sounding;
            if (sounding > longest) break;
            if (sounding >= shortest && startsPass(j + 1)) passes[j + 1] = std::max(passes[j + 1], passes[i] + 1);
            // The stop cut the last pass.
            if (j + 1 == n && passes[i] >= 1) return true;
        }
    }
    return passes[n] >= 2;
}

std::vector<std::string> CheckShipped(const Recording &r, const ShippedGame &game, const fs::path &root) {
    std::vector<std::string> failures;
    if (!r.error.empty()) return Fail(failures, r.error);
    if (fs::exists(root / "Game_ErrorLog.txt"))
        failures.push_back("a sound was reported: " + ReadBytes(root / "Game_ErrorLog.txt"));
    // Each file sounds as the SE, then as the BGM from after its silence to its end, and again
    // after its silence in each further pass of the BGM until the stop cuts one. However long the
    // game's frames take, the pieces of the BGM follow each other after the file's silence and what
    // the device ran dry for (less than kSoundsApartSeconds), the next file after the game's second.
    const std::vector<Sound> pieces = Pieces(r.left);
    // Within 60 ms: a few of the device's periods, a frame of the decoder's delay.
    const double tolerance = 0.06;
    size_t at = 0;
    for (size_t i = 0; i < game.audio.size(); ++i) {
        const soundcases::SoundFileCase &c = game.audio[i];
        if (at == pieces.size()) {
            failures.push_back(c.name + ": not heard");
            break;
        }
        const double silence = double(c.silenceFrames) / c.rate;
        const double shortest = double(c.minLength) / c.rate - silence - tolerance,
                     longest = double(c.maxLength) / c.rate - silence + tolerance;
        const Sound se = NextSound(pieces, at, longest);
        if (se.sounding < shortest || se.sounding > longest)
            failures.push_back(c.name + " as the SE: " + std::to_string(se.sounding) + " s, expected " +
                               std::to_string(shortest) + " to " + std::to_string(longest) + " s;" + Describe({se}));
        std::vector<Sound> bgm;
        while (at < pieces.size() && (bgm.empty() || pieces[at].from - bgm.back().to <
                                                         silence + tolerance + kSoundsApartSeconds))
            bgm.push_back(pieces[at++]);
        if (!ReadsAsPasses(bgm, silence - tolerance, shortest, longest))
            failures.push_back(c.name + " as the BGM: not a pass of " + std::to_string(shortest) + " to " +
                               std::to_string(longest) + " s and another after the file's silence;" + Describe(bgm));
    }
    if (at < pieces.size())
        failures.push_back("sounds after the last file:" + Describe(std::vector<Sound>(pieces.begin() + long(at), pieces.end())));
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
    const ShippedGame game = WriteShippedGame(root_, &error);
    ASSERT_TRUE(error.empty()) << error;
    std::vector<std::string> marks;
    for (size_t i = 0; i < game.audio.size(); ++i) marks.push_back(ShippedMark(i));
    for (const std::string &f : CheckShipped(RecordGame(root_, marks), game, root_)) ADD_FAILURE() << f;
}

} // namespace file_GameSoundWinTest
