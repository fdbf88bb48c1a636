// The Windows output back ends on a real device: Wine's sound plays into the null sinks of the
// private PulseAudio daemon that scripts/wine-env.sh starts, and each test records a sink's monitor
// with parec (Wine runs Unix programs) and measures the tone it holds. When the device runs dry
// (a busy machine runs the back end's thread late), Wine plays silence and the tone comes later,
// none of it lost: the tests judge the tone that arrived, its pitch and level over the frames that
// are not such silence, and record until enough of it has arrived. Without the daemon these tests
// fail and say so.
#include "windows/SinkRecorder.h"
#include "windows/SoundOutputFakes.h"
#include "windows/UnixShell.h"

#include "unit/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MdMediaServices.h"
#include "MdSoundHandle.h"
#include "MdSoundLoad.h"
#include "MdSoundPlay.h"
#include "MdSoundServices.h"
#include "MdSoundSystem.h"
#include "WaveWriter.h"

namespace file_SoundDeviceWinTest {

namespace {

const int kRate = sinkrecording::kRecordingRate;
const double kAmplitude = 0.5;

std::string Env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

// One second of a 440 Hz sine, mono 16-bit: it loops without a seam.
std::vector<uint8_t> ToneWave() {
    const std::vector<float> samples = zvtools::MakeToneSignal(1, kRate, kRate, 440.0, kAmplitude);
    zvtools::WaveFileSpec spec;
    spec.channels = 1;
    spec.sampleRate = kRate;
    return zvtools::BuildWaveFile(spec, zvtools::EncodeWaveSamples(samples, 1, 16));
}

// The tone that recordings hold, over their frames that are not the device's silence.
struct Measured {
    std::string error;
    size_t toneFrames = 0;         // frames that are not silence
    double sumSquares = 0;         // of both channels over those frames, full scale 1
    std::vector<double> periods;   // frames between rising zero crossings of the left channel, within the tone
    size_t recordedFrames = 0;     // every frame measured, silence included
    size_t longestSilenceFrames = 0;

    double ToneSeconds() const { return double(toneFrames) / kRate; }
    double Rms() const { return toneFrames ? std::sqrt(sumSquares / double(2 * toneFrames)) : 0; }
    // The median period: a moment of silence between two crossings does not move it.
    double Frequency() const {
        if (periods.empty()) return 0;
        std::vector<double> p = periods;
        std::nth_element(p.begin(), p.begin() + long(p.size() / 2), p.end());
        return kRate / p[p.size() / 2];
    }
    void Add(const Measured &more) {
        if (error.empty()) error = more.error;
        toneFrames += more.toneFrames;
        sumSquares += more.sumSquares;
        periods.insert(periods.end(), more.periods.begin(), more.periods.end());
        recordedFrames += more.recordedFrames;
        longestSilenceFrames = std::max(longestSilenceFrames, more.longestSilenceFrames);
    }
};

// Records `sink`'s monitor for `milliseconds` while the caller's sound plays, then measures from
// 1 s on (the recorder's and the device stream's own start).
Measured Record(const std::string &sink, int milliseconds) {
    Measured m;
    static int counter = 0;
    const std::string base = UnixTempBase("zevud-sound") + "-" + std::to_string(++counter);
    const std::string raw = base + ".raw", done = base + ".done";
    // A byte count, not a time: the recorder may take a while to connect on a busy machine.
    const std::string bytes = std::to_string(int64_t(milliseconds) * kRate / 1000 * 4);
    const std::string command = "timeout 60 sh -c 'parec -d " + sink + ".monitor --format=s16le --rate=44100 "
                                "--channels=2 --latency-msec=20 2>/dev/null | head -c " + bytes + " > " + raw + "'";
    if (!RunShell(command, done) || !WaitForFile(done)) {
        m.error = "the recorder did not finish";
        return m;
    }
    std::ifstream rawFile("Z:" + raw, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(rawFile)), std::istreambuf_iterator<char>());
    rawFile.close();
    if (Env("ZEVUD_KEEP_CAPTURE").empty()) std::remove(("Z:" + raw).c_str());
    std::remove(("Z:" + done).c_str());

    const size_t frames = data.size() / 4, skip = kRate;
    if (frames < skip + kRate / 2) {
        m.error = "too short a recording: " + std::to_string(frames) + " frames";
        return m;
    }
    std::vector<int16_t> left(frames - skip), right(frames - skip);
    for (size_t i = 0; i < left.size(); ++i) {
        std::memcpy(&left[i], &data[(skip + i) * 4], 2);
        std::memcpy(&right[i], &data[(skip + i) * 4 + 2], 2);
    }
    m.recordedFrames = left.size();
    // The device's silence: runs of frames quiet on both channels, as the louder one tells.
    std::vector<int16_t> louder(left.size());
    for (size_t i = 0; i < left.size(); ++i)
        louder[i] = int16_t(std::min(32767, std::max(std::abs(int(left[i])), std::abs(int(right[i])))));
    const std::vector<bool> silence = sinkrecording::SilentSamples(louder);
    for (size_t i = 0, run = 0; i < silence.size(); ++i) {
        run = silence[i] ? run + 1 : 0;
        m.longestSilenceFrames = std::max(m.longestSilenceFrames, run);
    }
    double previous = -1;
    for (size_t i = 0; i < left.size(); ++i) {
        if (silence[i]) {
            previous = -1; // a period across silence is no period of the tone
            continue;
        }
        ++m.toneFrames;
        m.sumSquares += (double(left[i]) * left[i] + double(right[i]) * right[i]) / (32768.0 * 32768.0);
        if (i > 0 && !silence[i - 1] && left[i - 1] < 0 && left[i] >= 0) {
            const double t = double(i - 1) + double(-left[i - 1]) / double(left[i] - left[i - 1]);
            if (previous >= 0) m.periods.push_back(t - previous);
            previous = t;
        }
    }
    return m;
}

// Records `sink` for `firstMs`, and then for 2.5 s at a time, until `seconds` of the tone have
// arrived: on a busy machine the device plays more silence and the tone takes longer to come. A
// sound that has stopped never brings them (the tests' cap ends the wait).
Measured RecordTone(const std::string &sink, int firstMs, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    Measured m = Record(sink, firstMs);
    while (m.error.empty() && m.ToneSeconds() < seconds) {
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(zvwait::kOutcomeCapMs)) {
            m.error = "only " + std::to_string(m.ToneSeconds()) + " s of the tone arrived in " +
                      std::to_string(double(m.recordedFrames) / kRate) + " s recorded";
            break;
        }
        m.Add(Record(sink, 2500));
    }
    return m;
}

// A failing stand-in for the WASAPI enumerator; every other class from the real function.
decltype(g_WinApi.CoCreateInstance) g_realCoCreate = nullptr;
HRESULT WINAPI NoWasapi(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID *out) {
    if (IsEqualCLSID(clsid, __uuidof(MMDeviceEnumerator))) {
        *out = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    return g_realCoCreate(clsid, outer, context, iid, out);
}

class SoundDevice : public testing::Test {
protected:
    void SetUp() override {
        sink_ = Env("ZEVUD_SOUND_SINK");
        if (Env("PULSE_SERVER").empty() || sink_.empty())
            GTEST_FAIL() << "no private PulseAudio daemon: scripts/wine-env.sh starts one when pulseaudio is installed";
        // The default sink back where the daemon started, whatever an earlier test changed.
        ASSERT_TRUE(RunShell("pactl set-default-sink " + sink_, "/tmp/zevud-sound-default.done"));
        ASSERT_TRUE(WaitForFile("/tmp/zevud-sound-default.done"));
        EnsureWinApiTable_Win();
        // COM as the layer's window start opens it for the main thread.
        comOpened_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        g_realCoCreate = g_WinApi.CoCreateInstance;
        g_SoundOutputWin.wasapiUnavailable = 0;
        InstallSoundServices();
    }
    void TearDown() override {
        if (started_) EndSoundSystem();
        g_WinApi.CoCreateInstance = g_realCoCreate;
        g_SoundOutputWin.wasapiUnavailable = 0;
        InstallSoundOutput(nullptr);
        if (comOpened_) CoUninitialize();
    }
    // Starts the sound system and plays the tone looping, as a memory or a stream sound.
    void PlayTone(bool stream) {
        ASSERT_EQ(InitSoundSystem(), 0) << log_.Bytes();
        started_ = true;
        wave_ = ToneWave();
        g_SoundSystem.defaultLoadParams.dataKind = stream ? 2 : 0;
        handle_ = LoadSoundHandleFromMemImage(wave_.data(), int64_t(wave_.size()), 1, -1);
        g_SoundSystem.defaultLoadParams.dataKind = 0;
        ASSERT_GE(handle_, 0);
        ASSERT_EQ(PlaySoundHandle(handle_, SOUND_PLAY_LOOP, 1), 0);
    }
    // The tone's pitch, and its level over the frames that are not the device's silence: a gain
    // fault moves it, the device running dry does not.
    void ExpectTone(const Measured &m, const char *what) {
        ASSERT_TRUE(m.error.empty()) << what << ": " << m.error;
        ASSERT_GE(m.periods.size(), 10u) << what << ": no tone recorded";
        const double levelDb = 20.0 * std::log10(m.Rms() / (kAmplitude / std::sqrt(2.0)));
        std::printf("[ measured ] %s: %.2f Hz, %+.2f dB over %.2f s of the tone in %.2f s, longest silence %.1f ms\n",
                    what, m.Frequency(), levelDb, m.ToneSeconds(), double(m.recordedFrames) / kRate,
                    double(m.longestSilenceFrames) * 1000.0 / kRate);
        EXPECT_NEAR(m.Frequency(), 440.0, 4.4) << what;
        EXPECT_NEAR(levelDb, 0.0, 1.0) << what << ": RMS " << m.Rms();
    }

    std::string sink_;
    std::vector<uint8_t> wave_;
    LogCapture log_;
    int handle_ = -1;
    bool started_ = false;
    bool comOpened_ = false;
};

} // namespace

TEST_F(SoundDevice, ATonePlaysThroughWasapi) {
    PlayTone(false);
    EXPECT_EQ(g_SoundSystem.outputKind, SOUND_OUTPUT_WASAPI);
    ExpectTone(RecordTone(sink_, 2500, 1.0), "WASAPI");
    EXPECT_TRUE(log_.Contains("WASAPI の初期化は正常に終了しました"));
}

TEST_F(SoundDevice, ATonePlaysThroughDirectSoundWhenWasapiFails) {
    g_WinApi.CoCreateInstance = NoWasapi;
    PlayTone(false);
    EXPECT_EQ(g_SoundSystem.outputKind, SOUND_OUTPUT_DIRECTSOUND);
    ExpectTone(RecordTone(sink_, 2500, 1.0), "DirectSound");
    EXPECT_TRUE(log_.Contains("IMMDeviceEnumerator の取得に失敗しました"));
    EXPECT_TRUE(log_.Contains("DirectSound の初期化は正常に終了しました"));
}

// The stream goes round its one-second ring and its loop ten times and more: ten seconds of the
// tone arrive. A stream that stops or falls silent brings no more of it. (What the stream writes
// at its loop, sample for sample, is SoundLoadPlay.StreamsAreSampleExactToTheDecodedData's.)
TEST_F(SoundDevice, ALoopingStreamPlaysTenSecondsOfItsTone) {
    PlayTone(true);
    ExpectTone(RecordTone(sink_, 11000, 10.0), "stream");
    EXPECT_EQ(IsSoundHandlePlaying(handle_), 1);
}

TEST_F(SoundDevice, TheSoundMovesToANewDefaultDevice) {
    const std::string other = Env("ZEVUD_SOUND_SINK2");
    ASSERT_FALSE(other.empty());
    PlayTone(true);
    ASSERT_EQ(g_SoundSystem.outputKind, SOUND_OUTPUT_WASAPI);
    ASSERT_TRUE(RunShell("pactl set-default-sink " + other, "/tmp/zevud-sound-default.done"));
    ASSERT_TRUE(WaitForFile("/tmp/zevud-sound-default.done"));
    // Wine may not report the change itself: the notification is called as the system would.
    ASSERT_NE(g_Wasapi.notificationClient, nullptr);
    g_Wasapi.notificationClient->OnDefaultDeviceChanged(eRender, eConsole, L"");
    EXPECT_EQ(CALL_MEDIA_SERVICE(ServiceAudioDeviceChange, -9), 0);
    EXPECT_EQ(IsSoundOutputActive(), 1);
    // The stream goes on on the new device: more of the tone arrives there than its one-second ring
    // held at the move.
    ExpectTone(RecordTone(other, 2500, 2.0), "the new default device");
}

} // namespace file_SoundDeviceWinTest
