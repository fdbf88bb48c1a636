// The Windows output back ends on fake devices (SoundOutputFakes.h): the choice of WASAPI or
// DirectSound and the clean-up of every failed step, the DirectSound buffers with their volume and
// pan, the WASAPI play thread, the restart after a change of the default device, and the MIDI hooks.
#include "windows/SoundOutputFakes.h"

#include "unit/LogCapture.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "MdMediaServices.h"
#include "MdSoundBuffer.h"
#include "MdSoundHandle.h"
#include "MdSoundOutputPlatform.h"
#include "MdSoundPlay.h"
#include "MdSoundSystem.h"

namespace file_SoundOutputWinTest {

using namespace soundfakes;
// Not the Called of a file compiled before this one in its unity group.
using soundfakes::Called;

namespace {

// Each test runs the real output code against the fake devices. `J()` is their shared journal:
// tests put step names in `failing` to make those steps fail, then read `calls`, `live` and the
// rendered data. A test that starts the system twice must call End() in between, because only one
// started state is tracked.
class SoundOutputWin : public testing::Test {
protected:
    void SetUp() override { InstallPlatformSoundOutput(); }
    // The order matters: the sound system ends while its output table is still installed, and the
    // live count is read last, when nothing should hold a device object any more.
    void TearDown() override {
        if (started_) {
            EXPECT_EQ(EndSoundSystem(), 0);
        }
        InstallSoundOutput(nullptr);
        EXPECT_EQ(J().live, 0) << "every device object was released";
    }
    int Start() {
        const int result = InitSoundSystem();
        // Only a successful start is remembered, so neither End() nor TearDown() ends a system
        // that never came up.
        started_ = result == 0;
        return result;
    }
    // Does nothing after a failed start, so table loops can call it without a check. Clearing
    // `started_` keeps TearDown() from ending the system a second time.
    void End() {
        if (started_) {
            EXPECT_EQ(EndSoundSystem(), 0);
        }
        started_ = false;
    }
    std::string Log() const { return log_.Bytes(); }
    bool LogHas(const char *utf8) const { return log_.Contains(utf8); }
    // The journal's entries that begin with `prefix`, in order.
    static std::vector<std::string> CallsOf(const std::string &prefix) {
        std::vector<std::string> out;
        for (const std::string &c : J().calls)
            if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
        return out;
    }
    // For results produced by the play thread, which runs beside the test: the condition is
    // awaited up to the common cap instead of being checked once.
    static bool WaitFor(const std::function<bool()> &done) { return zvwait::AwaitOutcome(done, zvwait::kOutcomeCapMs, 1); }

    FakeDevices fakes_;
    LogCapture log_;
    bool started_ = false;
};

// The sizes must agree with each other: 2 channels of 16 bits make 4 bytes a frame, and 44100 * 4
// = 176400 bytes a second.
const SOUND_WAVE_FORMAT kStereo16 = {1, 2, 44100, 176400, 4, 16, 0};

} // namespace

TEST_F(SoundOutputWin, WasapiComesFirstAndEveryFailedStepFallsBackToDirectSound) {
    struct {
        const char *failing;
        const char *message; // UTF-8
    } cases[] = {
        {"", nullptr},
        {"CreateEnumerator", "IMMDeviceEnumerator の取得に失敗しました"},
        {"GetDefaultAudioEndpoint", "IMMDevice の取得に失敗しました"}, // no audio device
        {"Activate", "オーディオクライアントの取得に失敗しました"},
        {"GetMixFormat", "WASAPI の共有モードのサウンドフォーマットの取得に失敗しました"},
        {"Initialize shared 100000", "オーディオクライアントの初期化に失敗しました　エラーコード：80004005"},
        {"GetService clock", "オーディオクロックの取得に失敗しました"},
        {"GetService render", "オーディオレンダラーの取得に失敗しました"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failing);
        J().calls.clear();
        J().failing = {c.failing};
        // The mark of a failed WASAPI start outlives EndSoundSystem(). Left at 1 by the previous
        // case, it would send this start straight to DirectSound and the failing step would never
        // be reached.
        g_SoundOutputWin.wasapiUnavailable = 0;
        // The log grows over all cases, so only the text added after this offset is searched.
        // Otherwise the DirectSound lines of an earlier case would count for this one.
        const size_t logBefore = Log().size();
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(IsSoundOutputActive(), 1);
        const bool wasapi = c.message == nullptr;
        // With WASAPI the library mixes the voices itself; with DirectSound the device's buffers
        // do it, so the flag follows the chosen back end.
        EXPECT_EQ(g_SoundSystem.ownMixing, wasapi ? 1 : 0);
        EXPECT_EQ(g_SoundSystem.outputKind, wasapi ? SOUND_OUTPUT_WASAPI : SOUND_OUTPUT_DIRECTSOUND);
        EXPECT_EQ(g_SoundOutputWin.wasapiUnavailable, wasapi ? 0 : 1);
        const std::string log = Log().substr(logBefore);
        if (wasapi) {
            EXPECT_NE(log.find("WASAPI の初期化は正常に終了しました"), std::string::npos);
            EXPECT_NE(log.find("動作モード         : 共有モード"), std::string::npos);
            EXPECT_TRUE(Called("Start"));
            EXPECT_EQ(log.find("DirectSound"), std::string::npos);
        } else {
            const size_t failure = log.find(c.message), directSound = log.find("DirectSound の初期化を行います");
            // Both positions are checked against npos first, because a missing DirectSound line
            // would otherwise pass the order check: npos is larger than any real position.
            EXPECT_NE(failure, std::string::npos);
            EXPECT_NE(directSound, std::string::npos);
            EXPECT_LT(failure, directSound) << "the WASAPI failure, then the DirectSound start";
            EXPECT_NE(log.find("DirectSound の初期化は正常に終了しました"), std::string::npos);
            // Some steps fail before the watch for device changes is registered, and then there is
            // nothing to unregister.
            if (Called("Register")) {
                EXPECT_TRUE(Called("Unregister")) << "the watch goes with the failed start";
            }
        }
        End();
        EXPECT_EQ(J().live, 0) << "the failed start released what it made";
        EXPECT_EQ(IsSoundOutputActive(), 0);
    }
    // Once WASAPI has failed, the next start goes straight to DirectSound.
    J().calls.clear();
    // No step fails now, so WASAPI could start. Only `wasapiUnavailable`, left at 1 by the last
    // case and deliberately not reset here, keeps it from being tried.
    J().failing.clear();
    ASSERT_EQ(Start(), 0);
    EXPECT_FALSE(Called("CreateEnumerator"));
    EXPECT_EQ(g_SoundSystem.outputKind, SOUND_OUTPUT_DIRECTSOUND);
}

TEST_F(SoundOutputWin, DirectSoundFailuresEndTheStartOrAreOnlyLogged) {
    // The journal names a creation by its flags in decimal, so the test builds the same text. The
    // full set gives "CreateBuffer flags 98530" and the reduced one "CreateBuffer flags 194";
    // neither is a prefix of the other, so CallsOf() can tell them apart.
    const std::string full = "CreateBuffer flags " + std::to_string(DSBCAPS_STATIC | DSBCAPS_GLOBALFOCUS |
                                                                      DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME |
                                                                      DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY);
    const std::string fallback = "CreateBuffer flags " + std::to_string(DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN);
    struct {
        std::set<std::string> failing;
        int result;
        const char *message;
    } cases[] = {
        {{"CreateDirectSound"}, -1, "DirectSoundインターフェースの取得に失敗しました"},
        {{"InitializeDirectSound"}, -1, "初期化に失敗しました"},
        {{"SetCooperativeLevel priority"}, -1, "DirectSoundの協調レベルの設定に失敗しました"},
        {{"CreatePrimary"}, -1, "DirectSoundのプライマリサウンドバッファの作成に失敗しました"},
        {{"SetFormat 2ch 16bit 44100Hz"}, 0, "DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました"},
        {{full, fallback}, -1, "無音バッファの作成に失敗しました"}, // the tone buffers fail too: no buffers at all
        {{"Lock"}, 0, "無音バッファのロックに失敗しました"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        J().failing = c.failing;
        // WASAPI has to fail at its first step, or the start would succeed there and never reach
        // the DirectSound step under test.
        J().failing.insert("CreateEnumerator");
        g_SoundOutputWin.wasapiUnavailable = 0;
        EXPECT_EQ(Start(), c.result);
        EXPECT_TRUE(LogHas(c.message));
        // Needed for the cases with result 0, where the failure is only logged and the system is
        // running; after a result of -1 it does nothing.
        End();
        EXPECT_EQ(J().live, 0);
    }
    // A failing first creation of a buffer is tried again with volume and pan control only.
    J().calls.clear();
    J().failing = {"CreateEnumerator", full};
    ASSERT_EQ(Start(), 0);
    // Each of the four buffers is asked for twice, first with the full flags, which are refused,
    // then with the reduced ones: 8 calls, 4 of them the fallback.
    EXPECT_EQ(CallsOf("CreateBuffer flags ").size(), 2u * 4u) << "the silent and the three tone buffers";
    EXPECT_EQ(CallsOf(fallback).size(), 4u);
}

// The rate is the device's maximum but no more than 44100, so 192000 gives 44100 and 22050 stays.
// Without the stereo and 16-bit flags the format drops to mono and 8 bits.
TEST_F(SoundOutputWin, ThePrimaryBufferTakesWhatTheDeviceOffers) {
    struct {
        DWORD flags, maxRate;
        int channels, bits, rate;
    } cases[] = {
        {DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT, 22050, 2, 16, 22050},
        {DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT, 192000, 2, 16, 44100},
        {0, 8000, 1, 8, 8000},
    };
    for (const auto &c : cases) {
        DSCAPS caps{};
        caps.dwFlags = c.flags;
        caps.dwMaxSecondarySampleRate = c.maxRate;
        const WAVEFORMATEX f = DirectSoundPrimaryFormat(caps);
        EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.wBitsPerSample, c.bits);
        EXPECT_EQ(int(f.nSamplesPerSec), c.rate);
        // The derived fields have to follow the reduced format: 2 * 16 / 8 = 4 bytes a frame and
        // 22050 * 4 = 88200 bytes a second in the first case, 1 and 8000 in the last.
        EXPECT_EQ(f.nBlockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(f.nAvgBytesPerSec, f.nSamplesPerSec * f.nBlockAlign);
    }
    J().failing = {"CreateEnumerator"};
    J().device.maxSecondaryRate = 22050;
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(Called("SetFormat 2ch 16bit 22050Hz")) << "a device of 22,050 Hz at most";
    EXPECT_TRUE(Called("Play looping")) << "the silent buffer plays";
}

// Checks the exact device calls and their order. A stereo record at -10000 has its pan of 7000
// folded to 0, while the six-channel record keeps its pan of 3000 and has -12000 raised to the
// floor of -10000.
TEST_F(SoundOutputWin, DirectSoundBuffersTakeTheFoldedVolumeAndPan) {
    J().failing = {"CreateEnumerator"};
    ASSERT_EQ(Start(), 0);
    struct {
        int channels, is3D;
        int32_t volume, pan;
        std::vector<std::string> calls;
    } cases[] = {
        {2, 0, -10000, 7000, {"SetPan 0", "SetVolume -10000"}},
        {2, 0, -1000, 5000, {"SetPan 5000", "SetVolume -1000"}},
        {1, 0, 0, -2500, {"SetPan -2500", "SetVolume 0"}},
        {6, 0, -12000, 3000, {"SetVolume -10000", "SetPan 3000"}}, // more channels: volume first
        // At the listener the cone gives 0.958; a level above 0 is clamped to full, like the others.
        {2, 1, 0, 0, {"SetPan 0", "SetVolume -36"}},
        {2, 1, 2000, 0, {"SetPan 0", "SetVolume 0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " " + std::to_string(c.volume) + " " + std::to_string(c.pan));
        // The samples are 16 bits wide, so a frame takes two bytes a channel, for example 12 bytes
        // with six channels.
        const uint16_t align = uint16_t(c.channels * 2);
        const SOUND_WAVE_FORMAT f = {1, uint16_t(c.channels), 44100, 44100u * align, align, 16, 0};
        SOUND_OUTPUT_BUFFER b{};
        ASSERT_EQ(CreateOutputBuffer(&b, 4000, &f, nullptr, c.is3D), 0);
        EXPECT_EQ(b.radius3D, c.is3D ? 14.0f : 0.0f);
        b.pan = c.pan;
        // The volume is held per channel. The same level in each entry makes the expected result
        // depend on the table's one number alone.
        for (int32_t &v : b.volume) v = c.volume;
        // The 3-D refresh comes before the volume refresh, which uses the level worked out there.
        // Any calls it makes itself are dropped by the clear that follows.
        if (c.is3D) {
            EXPECT_EQ(RefreshOutputBuffer3D(&b, 1), 0);
        }
        J().calls.clear();
        EXPECT_EQ(RefreshOutputBufferVolume(&b), 0);
        EXPECT_EQ(J().calls, c.calls);
        EXPECT_EQ(ReleaseOutputBuffer(&b), 0);
    }
    // Every operation refuses a record without a DirectSound buffer.
    SOUND_OUTPUT_BUFFER none{};
    // The record is marked valid and given a format so that the missing DirectSound buffer is what
    // gets it refused, not an unused slot.
    none.valid = 1;
    none.format = kStereo16;
    uint32_t value = 0;
    void *p1, *p2;
    uint32_t n1, n2;
    EXPECT_EQ(g_SoundOutput.IsBackEndBufferPlaying(&none), -1);
    EXPECT_EQ(g_SoundOutput.PlayBackEndBuffer(&none, 1), -1);
    EXPECT_EQ(g_SoundOutput.StopBackEndBuffer(&none, 0), -1);
    EXPECT_EQ(g_SoundOutput.GetBackEndBufferPosition(&none, &value, &value), -1);
    EXPECT_EQ(g_SoundOutput.GetBackEndBufferFrequency(&none, &value), -1);
    EXPECT_EQ(g_SoundOutput.LockBackEndBuffer(&none, 0, 4, &p1, &n1, &p2, &n2), -1);
    EXPECT_EQ(g_SoundOutput.SetBackEndBufferPosition(&none, 0), -1);
    EXPECT_EQ(g_SoundOutput.SetBackEndBufferFrequency(&none, 0), -1);
    EXPECT_EQ(g_SoundOutput.RefreshBackEndBufferVolume(&none), -1);
    EXPECT_EQ(g_SoundOutput.ProcessBackEndBuffer(&none), -1) << "no per-frame 3-D step";
    EXPECT_EQ(g_SoundOutput.GetOutputClock(reinterpret_cast<uint64_t *>(&p1), reinterpret_cast<uint64_t *>(&p2)), -1)
        << "no clock with DirectSound";
}

TEST_F(SoundOutputWin, ThePlayThreadSleepsHalfAPeriodAndSilencesTheOtherChannels) {
    struct {
        int64_t period;
        int milliseconds;
    } intervals[] = {{100000, 5}, {30000, 1}, {19999, 1}, {15000, 1}, {0, 1}, {1000000, 50}};
    for (const auto &c : intervals) {
        EXPECT_EQ(WasapiPlayInterval(c.period), c.milliseconds) << c.period;
    }

    // A 5.1 float device: the mixer fills the first two channels, the other four get silence.
    J().device.channels = 6;
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(g_SoundSystem.ownMixing, 1);
    EXPECT_EQ(g_SoundSystem.floatOutput, 1);
    EXPECT_EQ(g_SoundSystem.outputFormat.format.channels, 6);
    SOUND_OUTPUT_BUFFER b{};
    ASSERT_EQ(CreateOutputBuffer(&b, 4 * 4800, &kStereo16, nullptr, 0), 0);
    int16_t *samples = reinterpret_cast<int16_t *>(b.memory->data);
    // A constant level of 16384 / 32768 = 0.5 makes the expected output the same in each frame,
    // wherever in the sound a rendered block begins.
    for (int i = 0; i < 2 * 4800; ++i) samples[i] = 16384;
    ASSERT_EQ(PlayOutputBuffer(&b, 1), 0);
    const uint32_t seen = J().rendered;
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(J().renderMutex);
        // The count has to move well past its earlier value, because a block rendered before the
        // sound was mixed in would hold silence and fail the comparison. The lock is needed as the
        // play thread changes the journal meanwhile.
        return J().rendered > seen + 960;
    }));
    {
        std::lock_guard<std::mutex> lock(J().renderMutex);
        const std::vector<uint8_t> &r = J().released;
        ASSERT_GE(r.size(), 24u);
        // `frame` is a byte offset: six floats make 24 bytes. Bytes 0 to 7 are left and right,
        // bytes 8 to 23 the four remaining channels, where a float of silence is all zero bytes.
        for (size_t frame = 0; frame + 24 <= r.size(); frame += 24) {
            float left, right;
            std::memcpy(&left, &r[frame], 4);
            std::memcpy(&right, &r[frame + 4], 4);
            ASSERT_EQ(left, 0.5f) << frame / 24;
            ASSERT_EQ(right, 0.5f) << frame / 24;
            for (size_t i = 8; i < 24; ++i) ASSERT_EQ(r[frame + i], 0) << frame / 24 << " " << i;
        }
    }
    ReleaseOutputBuffer(&b);
}

TEST_F(SoundOutputWin, AnUnalignedBufferSizeRetriesWithThePeriodOfTheBuffer) {
    // The retry takes its period from the buffer size the device reports: 441 * 10000000 / 48000 =
    // 91875 units of 100 ns.
    J().device.bufferFrames = 441; // 9.1875 ms at 48,000 Hz
    J().failing = {"Initialize shared 100000"};
    // Replaces the fakes' usual error 80004005 with the one code that leads to a retry; another
    // error at this step goes straight to DirectSound.
    J().failWith["Initialize shared 100000"] = HRESULT(0x88890019);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(g_SoundSystem.outputKind, SOUND_OUTPUT_WASAPI);
    EXPECT_EQ(J().activations, 2) << "a fresh audio client for the second Initialize";
    EXPECT_TRUE(Called("Initialize shared 91875"));
    EXPECT_EQ(g_Wasapi.period, 91875);
    EXPECT_TRUE(LogHas("AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED"));
    EXPECT_TRUE(LogHas("オーディオクライアントのバッファサンプル数 : 441 sample"));
    End();

    // The `failWith` entry is still set, so the first Initialize asks for the retry again. The
    // second has no entry and fails with the usual 80004005, which ends the WASAPI attempt.
    J().failing = {"Initialize shared 100000", "Initialize shared 91875"};
    ASSERT_EQ(Start(), 0) << "DirectSound after the second Initialize failed too";
    EXPECT_EQ(g_SoundSystem.outputKind, SOUND_OUTPUT_DIRECTSOUND);
    EXPECT_TRUE(LogHas("エラーコード：80004005"));
}

// The device's notification only leaves a mark; the restart happens when the
// ServiceAudioDeviceChange service is called, which the test does by hand through `restart`.
TEST_F(SoundOutputWin, ADefaultDeviceChangeRestartsWasapiAndANewDeviceThatFailsStopsTheOutput) {
    ASSERT_EQ(Start(), 0);
    ASSERT_NE(J().registered, nullptr);
    IMMNotificationClient *client = J().registered;
    void *same = nullptr;
    EXPECT_EQ(client->QueryInterface(__uuidof(IMMNotificationClient), &same), S_OK);
    EXPECT_EQ(same, client);
    // The successful QueryInterface added a reference. Without this release the client would
    // outlive the sound system and the live count in TearDown() would not reach 0.
    client->Release();
    EXPECT_EQ(client->QueryInterface(__uuidof(IAudioClient), &same), E_NOINTERFACE);
    EXPECT_EQ(same, nullptr);

    // Only the console role's render device counts.
    const auto restart = [] { return CALL_MEDIA_SERVICE(ServiceAudioDeviceChange, -9); };
    EXPECT_EQ(client->OnDefaultDeviceChanged(eCapture, eConsole, L"x"), S_OK);
    EXPECT_EQ(client->OnDefaultDeviceChanged(eRender, eMultimedia, L"x"), S_OK);
    J().calls.clear();
    EXPECT_EQ(restart(), 0);
    EXPECT_TRUE(J().calls.empty()) << "nothing changed";

    uint64_t before = 0, after = 0, frequency = 0;
    // Waiting for a position above 0 gives the later comparison its meaning: a clock that began
    // again from 0 could then be told from one that goes on.
    ASSERT_TRUE(WaitFor([&] { return GetWasapiOutputClock(&before, &frequency) == 0 && before > 0; }));
    EXPECT_EQ(frequency, 48000u);
    client->OnDefaultDeviceChanged(eRender, eConsole, L"new");
    EXPECT_EQ(restart(), 0);
    EXPECT_TRUE(Called("Stop"));
    // One lookup shows that the change was handled by a single restart.
    EXPECT_EQ(CallsOf("GetDefaultAudioEndpoint").size(), 1u);
    EXPECT_EQ(IsSoundOutputActive(), 1);
    EXPECT_EQ(g_SoundSystem.ownMixing, 1);
    ASSERT_EQ(GetWasapiOutputClock(&after, &frequency), 0);
    EXPECT_GE(after, before) << "the clock goes on across the restart";

    // The new default device cannot start: the output stops, the voices stay the mixer's.
    J().failing = {"GetDefaultAudioEndpoint"};
    // The client is read from the journal again, since the restart may have registered a different
    // one than `client`.
    J().registered->OnDefaultDeviceChanged(eRender, eConsole, L"broken");
    EXPECT_EQ(restart(), 0);
    EXPECT_EQ(IsSoundOutputActive(), 0);
    // Unlike a failed first start, a failed restart does not change over to DirectSound: voices
    // already made for the mixer stay with it, and only the output is missing.
    EXPECT_EQ(g_SoundSystem.ownMixing, 1);
    EXPECT_EQ(GetWasapiOutputClock(&after, &frequency), -1) << "no device, no clock";
    EXPECT_EQ(ProcessStreamSounds(), -1) << "the sound operations refuse";
    ASSERT_NE(J().registered, nullptr) << "still watching for the next change";

    J().failing.clear();
    J().registered->OnDefaultDeviceChanged(eRender, eConsole, L"back");
    EXPECT_EQ(restart(), 0);
    EXPECT_EQ(IsSoundOutputActive(), 1) << "a later change brings the output back";
}

TEST_F(SoundOutputWin, MidiHooksReplayALoopAndCloseAnEnd) {
    // Static because the replacement below must be a plain function pointer, so its lambda can
    // capture nothing. It is cleared for a repeated run of the test in the same process.
    static std::vector<std::string> mci;
    mci.clear();
    auto saved = g_WinApi.mciSendCommandW;
    g_WinApi.mciSendCommandW = [](MCIDEVICEID, UINT message, DWORD_PTR flags, DWORD_PTR params) -> MCIERROR {
        if (message == MCI_PLAY) {
            const auto *p = reinterpret_cast<const MCI_PLAY_PARMS *>(params);
            // The parameter block is read only for MCI_PLAY, as the other messages carry a
            // different structure or none.
            mci.push_back("play from " + std::to_string(p->dwFrom) + ((flags & MCI_NOTIFY) ? " notify" : ""));
        } else {
            mci.push_back(message == MCI_CLOSE ? "close" : "other");
        }
        return 0;
    };
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(g_SoundOutput.IsMidiPlaying(nullptr), 0);
    EXPECT_EQ(g_SoundOutput.StopMidi(nullptr), 0);
    EXPECT_TRUE(mci.empty()) << "nothing plays: nothing to close";
    g_SoundOutput.SetMidiLoop(1);
    // Stands in for the message the system sends at the end of a piece. With the loop on, the hook
    // plays again from 0 and asks for another notification, without which the loop would end after
    // one repeat.
    EXPECT_EQ(CALL_MEDIA_SERVICE(HandleMidiNotify, -9, nullptr, MM_MCINOTIFY, 0, 0), 0);
    EXPECT_EQ(g_SoundOutput.IsMidiPlaying(nullptr), 1);
    g_SoundOutput.SetMidiLoop(0);
    EXPECT_EQ(g_SoundOutput.StopMidi(nullptr), 0);
    EXPECT_EQ(g_SoundOutput.IsMidiPlaying(nullptr), 0);
    // The whole list is compared, so the replay must be the only play command and StopMidi() must
    // close the device exactly once.
    EXPECT_EQ(mci, (std::vector<std::string>{"play from 0 notify", "close"}));
    EXPECT_EQ(g_SoundOutput.ReleaseMidiObject(nullptr), 0);
    EXPECT_EQ(g_SoundOutput.ProcessMidiObject(nullptr), 0);
    g_WinApi.mciSendCommandW = saved;
}

} // namespace file_SoundOutputWinTest
