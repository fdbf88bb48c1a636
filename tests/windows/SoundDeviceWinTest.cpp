// The Windows output back ends on a real device: Wine's sound plays into the null sinks of the
// private PulseAudio daemon that scripts/wine-env.sh starts, and each test records a sink's monitor
// with parec (Wine runs Unix programs), measures the level with sox and the pitch and the gaps
// itself. Without the daemon these tests fail and say so.
#include "windows/SoundOutputFakes.h"
#include "windows/UnixShell.h"

#include "unit/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "MdMediaServices.h"
#include "MdSoundHandle.h"
#include "MdSoundLoad.h"
#include "MdSoundPlay.h"
#include "MdSoundServices.h"
#include "MdSoundSystem.h"
#include "WaveWriter.h"

namespace file_SoundDeviceWinTest {

namespace {

const int kRate = 44100;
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

struct Measured {
    bool ok = false;
    double frequency = 0;    // Hz, from the rising zero crossings of the left channel
    double rms = 0;         // sox's RMS amplitude of both channels
    double longestGapMs = 0; // the longest run of near-silent frames
    std::string error;
};

// Records `sink`'s monitor for `milliseconds` while the caller's sound plays, then measures from
// 1 s on (the recorder's and the device stream's own start).
Measured Record(const std::string &sink, int milliseconds) {
    Measured m;
    static int counter = 0;
    const std::string base = UnixTempBase("zevud-sound") + "-" + std::to_string(++counter);
    const std::string raw = base + ".raw", stat = base + ".stat", done = base + ".done";
    // A byte count, not a time: the recorder may take a while to connect on a busy machine.
    const std::string bytes = std::to_string(int64_t(milliseconds) * kRate / 1000 * 4);
    const std::string command = "timeout 60 sh -c 'parec -d " + sink + ".monitor --format=s16le --rate=44100 "
                                "--channels=2 --latency-msec=20 2>/dev/null | head -c " + bytes + " > " + raw +
                                "'; sox -t raw -r 44100 -e signed -b 16 -c 2 " + raw + " -n trim 1 stat 2> " + stat;
    if (!RunShell(command, done) || !WaitForFile(done, milliseconds + 65000)) {
        m.error = "the recorder did not finish";
        return m;
    }
    std::ifstream rawFile("Z:" + raw, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(rawFile)), std::istreambuf_iterator<char>());
    std::ifstream statFile("Z:" + stat);
    std::stringstream statText;
    statText << statFile.rdbuf();
    if (Env("ZEVUD_KEEP_CAPTURE").empty()) std::remove(("Z:" + raw).c_str());
    std::remove(("Z:" + stat).c_str());
    std::remove(("Z:" + done).c_str());

    const std::string s = statText.str();
    const size_t at = s.find("RMS     amplitude:");
    if (at == std::string::npos) {
        m.error = "sox gave no RMS amplitude: " + s;
        return m;
    }
    m.rms = std::atof(s.c_str() + at + 18);

    const size_t frames = data.size() / 4, skip = kRate;
    if (frames < skip + kRate / 2) {
        m.error = "too short a recording: " + std::to_string(frames) + " frames";
        return m;
    }
    std::vector<int16_t> left(frames - skip);
    for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], &data[(skip + i) * 4], 2);
    // The pitch is the median of the periods between rising zero crossings: a short underrun of the
    // device (silence) does not move it; the gaps are measured on their own.
    std::vector<double> periods;
    double previous = -1;
    size_t gap = 0, longest = 0;
    for (size_t i = 1; i < left.size(); ++i) {
        if (left[i - 1] < 0 && left[i] >= 0) {
            const double t = double(i - 1) + double(-left[i - 1]) / double(left[i] - left[i - 1]);
            if (previous >= 0) periods.push_back(t - previous);
            previous = t;
        }
        gap = std::abs(int(left[i])) < 100 ? gap + 1 : 0;
        if (gap > longest) longest = gap;
    }
    if (periods.size() < 10) {
        m.error = "no tone recorded";
        return m;
    }
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    m.frequency = kRate / periods[periods.size() / 2];
    m.longestGapMs = double(longest) * 1000.0 / kRate;
    m.ok = true;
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
        const int handle = LoadSoundHandleFromMemImage(wave_.data(), int64_t(wave_.size()), 1, -1);
        g_SoundSystem.defaultLoadParams.dataKind = 0;
        ASSERT_GE(handle, 0);
        ASSERT_EQ(PlaySoundHandle(handle, SOUND_PLAY_LOOP, 1), 0);
    }
    void ExpectTone(const Measured &m, const char *what) {
        ASSERT_TRUE(m.ok) << what << ": " << m.error;
        EXPECT_NEAR(m.frequency, 440.0, 4.4) << what;
        const double expected = kAmplitude / std::sqrt(2.0);
        EXPECT_NEAR(20.0 * std::log10(m.rms / expected), 0.0, 1.0) << what << ": RMS " << m.rms;
    }

    std::string sink_;
    std::vector<uint8_t> wave_;
    LogCapture log_;
    bool started_ = false;
    bool comOpened_ = false;
};

} // namespace

TEST_F(SoundDevice, ATonePlaysThroughWasapi) {
    PlayTone(false);
    EXPECT_EQ(g_SoundSystem.outputKind, SOUND_OUTPUT_WASAPI);
    ExpectTone(Record(sink_, 2500), "WASAPI");
    EXPECT_TRUE(log_.Contains("WASAPI の初期化は正常に終了しました"));
}

TEST_F(SoundDevice, ATonePlaysThroughDirectSoundWhenWasapiFails) {
    g_WinApi.CoCreateInstance = NoWasapi;
    PlayTone(false);
    EXPECT_EQ(g_SoundSystem.outputKind, SOUND_OUTPUT_DIRECTSOUND);
    ExpectTone(Record(sink_, 2500), "DirectSound");
    EXPECT_TRUE(log_.Contains("IMMDeviceEnumerator の取得に失敗しました"));
    EXPECT_TRUE(log_.Contains("DirectSound の初期化は正常に終了しました"));
}

TEST_F(SoundDevice, ALoopingStreamPlaysTenSecondsWithoutAGap) {
    PlayTone(true);
    Measured m = Record(sink_, 11000);
    ExpectTone(m, "stream");
    // A busy machine can starve the device stream for a moment; a stream that fails to refill
    // leaves its gaps in every recording. So a gap must come back in a second recording to count.
    if (m.longestGapMs >= 50.0) m = Record(sink_, 11000);
    EXPECT_LT(m.longestGapMs, 50.0);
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
    const Measured moved = Record(other, 2500);
    ExpectTone(moved, "the new default device");
    EXPECT_LT(moved.longestGapMs, 50.0) << "the stream goes on";
}

} // namespace file_SoundDeviceWinTest
