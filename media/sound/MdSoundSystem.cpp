// The start and end of the sound system, its tables, tone buffers and capture (MdSoundSystem.h).
#include "MdSoundSystem.h"

#include <cstring>

#include "MdBaseFunc.h"
#include "MdClock.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdPlatformFile.h"
#include "MdSoundBuffer.h"
#include "MdSoundHandle.h"
#include "MdSoundMixer.h"
#include "MdSoundOutput.h"

// Holds the shared state of the sound system and brings the system up and down around it. The
// start registers the handle types, prepares locks, lists and tables, then starts the output, its
// thread and the tone rings. The end stops the thread first, then removes buffers and handles, and
// the output last; a failed start runs the same end to undo itself. While the system runs, a
// periodic service keeps playing tone rings filled from their tables. The capture code completes a
// recording by writing its header once the length is known.
SOUND_SYSTEM_DATA g_SoundSystem;

namespace {

// The tone buffers: mono 16-bit at 44100 Hz, 22050 samples.
const SOUND_WAVE_FORMAT kToneFormat = {1, 1, 44100, 88200, 2, 16, 0};
// Two bytes per mono sample: 22050 samples make 44100 bytes, half a second of sound.
const uint32_t kToneBytes = SOUND_TONE_BUFFER_SAMPLES * 2;
// This is 5512 samples, about an eighth of a second and a quarter of the ring.
const uint32_t kToneRefillBytes = 11024;
// One sample more than a refill holds. A refill starts with at most 5512 samples ahead and ends
// with at most 11024, half the ring, so the write position does not lap the play cursor.
const int32_t kToneRefillAhead = 5513; // samples
// A restore or stop recorded at 1000 is carried out by the first service that reads 1016 or later.
const int32_t kToneDelayMs = 16;

const char16_t *const kToneCreateFailed = u"BEEP音用のサウンドバッファの作成に失敗しました\n";

// The fields follow the argument order of RegisterHandleType; a null callback means the type
// supplies none for that event.
struct SOUND_HANDLE_TYPE_ENTRY {
    int type, recordSize, maxCount;
    HANDLE_CREATE_CALLBACK create;
    HANDLE_DELETE_CALLBACK remove;
    HANDLE_DUMP_CALLBACK dump;
    const char16_t *name;
};

const SOUND_HANDLE_TYPE_ENTRY kHandleTypes[] = {
    {HANDLE_TYPE_SOUND, int(sizeof(SOUND_HANDLE_DATA)), MAX_SOUND_HANDLE_NUM, InitSoundHandle, SoundDeleteCallback,
     DumpSoundHandle, u"Sound"},
    {HANDLE_TYPE_SOFTSOUND, int(sizeof(SOFT_SOUND_DATA)), MAX_SOFTSOUND_HANDLE_NUM, nullptr, SoftSoundDeleteCallback,
     nullptr, u"SoftSound"},
    {HANDLE_TYPE_MUSIC, int(sizeof(MUSIC_HANDLE_DATA)), MAX_MUSIC_HANDLE_NUM, InitMusicHandle, MusicDeleteCallback,
     nullptr, u"Music"},
};

int RegisterSoundHandleTypes() {
    // Registration stops at the first type refused, and InitSoundSystem then treats the whole
    // start as failed.
    for (const SOUND_HANDLE_TYPE_ENTRY &t : kHandleTypes)
        if (RegisterHandleType(t.type, t.recordSize, t.maxCount, t.create, t.remove, t.dump, t.name) != 0) return -1;
    return 0;
}

void InitLocksAndLists(SOUND_SYSTEM_DATA &s) {
    InitLibCriticalSection(&s.handle3DLock);
    InitLibCriticalSection(&s.play3DListLock);
    InitLibCriticalSection(&s.ownMixLock);
    InitLibCriticalSection(&s.playingListLock);
    InitLibCriticalSection(&s.streamListLock);
    // Two flags are needed because the locks end at different times: the list locks before the
    // output is ended, the mixing lock only after it.
    s.listLocksReady = s.ownMixLockReady = 1;
    InitHandleList(&s.handle3DListHead, &s.handle3DListTail);
    InitHandleList(&s.play3DListHead, &s.play3DListTail);
    InitHandleList(&s.playingListHead, &s.playingListTail);
    InitHandleList(&s.streamListHead, &s.streamListTail);
    InitHandleList(&s.softPlayerListHead, &s.softPlayerListTail);
    InitHandleList(&s.autoDeleteListHead, &s.autoDeleteListTail);
    InitPointerList(&s.ownMixPlayListHead, &s.ownMixPlayListTail);
}

void BuildTables(SOUND_SYSTEM_DATA &s) {
    // One full turn is split into 65536 steps, and 16384 stands for 1.0. Index 16384 is a quarter
    // turn and gives about 16384; index 49152 gives about -16384.
    for (int i = 0; i < 65536; ++i) {
        float sine, cosine;
        SinCosFloat(float(i) * 2.0f * 3.1415927f / 65536.0f, &sine, &cosine);
        s.sineTable[i] = int16_t(16384.0f * sine);
    }
    // The factor 257 is 65535 / 255, so the 8-bit range fills the 16-bit one exactly: 0 gives
    // -32768 and 255 gives 32767.
    for (int i = 0; i < 256; ++i) s.pcm8To16Table[i] = int16_t(i * 257 - 32768);
}

void ResetListener(SOUND_LISTENER_3D &l) {
    l = SOUND_LISTENER_3D{};
    l.front[2] = 1.0f;
    l.right[0] = 1.0f;
    l.innerAngle = 2.6179941f; // 150 degrees
    l.outerAngle = 5.7595868f; // 330 degrees
    l.innerVolume = 1.0f;
    l.outerVolume = 0.75f;
    l.distanceFactor = 1.0f;
}

void ResetDefaultLoadParams(SOUND_LOAD_PARAMS &p) {
    // Everything not set below stays zero. The two rates are factors, so their neutral value is
    // 1.0 and zeroing alone would not do.
    p = SOUND_LOAD_PARAMS{};
    p.pitchShiftRate = 1.0f;
    p.lengthStretchRate = 1.0f;
    p.decoderSettingA = 2;
}

void ResetMixer(SOUND_SYSTEM_DATA &s) {
    s.mixedFrames = 0;
    s.limiterActive = 0;
    s.limiterGain = 1.0f;
    s.limiterCount = 0;
}

// The stop of a failed start: the end, and the failure.
int FailStart() {
    // The result of the end is ignored, so the caller sees -1 for the failed start either way.
    EndSoundSystem();
    return -1;
}

// Due at least 16 ms after `since`, or at once when the clock went backwards.
bool Due(int32_t now, int32_t since) { return now < since || now - since >= kToneDelayMs; }

// The low byte goes first whatever the machine's own byte order: 44100 is 0xAC44 and is stored as
// 44 AC 00 00.
void PutLe32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutLe16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

int InitSoundSystem() {
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    // This returns directly and not through FailStart, which would shut down the system that is
    // already running.
    if (s.initialised) return -1;
    // A frequency set before the start is kept; 44100 is only the fallback for zero.
    if (s.outputFrequency == 0) s.outputFrequency = 44100;
    if (RegisterSoundHandleTypes() != 0) return FailStart();
    InitLocksAndLists(s);
    BuildTables(s);

    // The mixer's state is in place before the output starts.
    ResetMixer(s);
    if (g_SoundOutput.StartSoundOutput() != 0) return FailStart();

    ResetListener(s.listener);
    ResetDefaultLoadParams(s.defaultLoadParams);

    // Set before the thread and tone buffers are made, so that if either fails, EndSoundSystem
    // also runs its filtered deletions.
    s.initialised = 1;
    DeleteHandlesOfType(HANDLE_TYPE_SOUND, SoundKeepFilter);
    DeleteHandlesOfType(HANDLE_TYPE_SOFTSOUND, SoftSoundDataFilter);
    DeleteHandlesOfType(HANDLE_TYPE_SOFTSOUND, SoftSoundPlayerFilter);

    if (g_SoundOutput.StartSoundThread() != 0) return FailStart();
    if (CreateToneBuffers() != 0) return FailStart();
    return 0;
}

int EndSoundSystem() {
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    WriteLogUtf16(u"サウンド関連の終了処理... ");
    // The thread is stopped before the buffers and handles below are taken away.
    g_SoundOutput.StopSoundThread();
    ReleaseToneBuffers();
    // The -1 for no active capture is the ordinary case here and is ignored.
    FinishSoundCapture();

    if (s.initialised) {
        DeleteHandlesOfType(HANDLE_TYPE_SOUND, SoundKeepFilter);
        DeleteHandlesOfType(HANDLE_TYPE_SOFTSOUND, SoftSoundDataFilter);
        DeleteHandlesOfType(HANDLE_TYPE_SOFTSOUND, SoftSoundPlayerFilter);
    }
    DeleteHandlesOfType(HANDLE_TYPE_MUSIC, nullptr);
    DeleteAllHandlesOfType(HANDLE_TYPE_SOUND);
    DeleteAllHandlesOfType(HANDLE_TYPE_SOFTSOUND);
    DeleteAllHandlesOfType(HANDLE_TYPE_MUSIC);

    // The list locks outlive every handle deletion above, since handles are linked into the lists
    // they guard. Clearing the flag keeps a repeated end from deleting them twice.
    if (s.listLocksReady) {
        DeleteLibCriticalSection(&s.handle3DLock);
        DeleteLibCriticalSection(&s.play3DListLock);
        DeleteLibCriticalSection(&s.playingListLock);
        DeleteLibCriticalSection(&s.streamListLock);
        s.listLocksReady = 0;
    }

    // When this fails, the mixing lock, the mixing buffer and the initialised flag are left as
    // they are, so the end can be called again.
    if (g_SoundOutput.EndSoundOutput() != 0) return -1;
    // The output has ended: nothing mixes any more, so the mixer's state and lock can go.
    s.ownMixing = 0;
    FreeOwnMixingBuffer();
    if (s.ownMixLockReady) {
        DeleteLibCriticalSection(&s.ownMixLock);
        s.ownMixLockReady = 0;
    }
    s.initialised = 0;
    WriteLogUtf16(u"完了\n");
    return 0;
}

int SetVolumeCurveMode(int mode) {
    g_SoundSystem.volumeCurveMode = mode;
    return 0;
}

// ---- Tone buffers --------------------------------------------------------------------------------

int CreateToneBuffers() {
    for (TONE_BUFFER &t : g_SoundSystem.tones) {
        // A buffer that is already valid counts as a failure, so a second call needs
        // ReleaseToneBuffers in between. Buffers made before a failure stay until that function
        // releases them, which a failed start reaches through EndSoundSystem.
        if (t.buffer.valid || CreateOutputBuffer(&t.buffer, kToneBytes, &kToneFormat, nullptr, 0) != 0) {
            WriteLogUtf16(kToneCreateFailed);
            return -1;
        }
    }
    return 0;
}

int RefillToneBuffer(int index) {
    if (index < 0 || index >= SOUND_TONE_BUFFER_NUM) return -1;
    TONE_BUFFER &t = g_SoundSystem.tones[index];
    if (!t.buffer.valid || !t.table || t.tableLength <= 0) return -1;
    // A range that runs past the end of the ring comes back in two parts. From sample 20000, byte
    // 40000, the first part has 4100 bytes and the second the remaining 6924.
    void *part[2] = {};
    uint32_t bytes[2] = {};
    if (LockOutputBuffer(&t.buffer, uint32_t(t.writePos) * 2, kToneRefillBytes, &part[0], &bytes[0], &part[1],
                         &bytes[1]) != 0) {
        WriteLogUtf16(u"BEEP音用のサウンドバッファのロックに失敗しました\n");
        return -1;
    }
    // The index may not fit the present table, so it is brought back to the start before it is
    // used.
    if (t.tableIndex < 0 || t.tableIndex >= t.tableLength) t.tableIndex = 0;
    for (int p = 0; p < 2; ++p) {
        uint8_t *out = static_cast<uint8_t *>(part[p]);
        // A null part is skipped. Both positions advance by one sample per step and wrap
        // separately, so the next refill continues the waveform where this one stopped.
        for (uint32_t i = 0; out && i + 2 <= bytes[p]; i += 2) {
            std::memcpy(out + i, &t.table[t.tableIndex], 2);
            if (++t.writePos >= SOUND_TONE_BUFFER_SAMPLES) t.writePos = 0;
            if (++t.tableIndex >= t.tableLength) t.tableIndex = 0;
        }
    }
    if (!g_SoundSystem.ownMixing) UnlockOutputBuffer(&t.buffer, part[0], bytes[0], part[1], bytes[1]);
    return 0;
}

int ReleaseToneBuffers() {
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    for (TONE_BUFFER &t : s.tones) {
        // Only valid buffers are released and the table pointer is cleared after freeing, so a
        // repeated call finds nothing left to release. RefillToneBuffer also refuses a tone
        // without a table.
        if (t.buffer.valid) ReleaseOutputBuffer(&t.buffer);
        LIB_FREE(t.table);
        t.table = nullptr;
        t.tableLength = t.tableIndex = t.writePos = 0;
        t.volumeRestorePending = t.stopPending = 0;
    }
    s.tonePlaying = 0;
    s.toneIndex = 0;
    return 0;
}

int ServiceToneBuffers() {
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    for (int i = 0; i < SOUND_TONE_BUFFER_NUM; ++i) {
        TONE_BUFFER &t = s.tones[i];
        // A tone that is not playing is skipped entirely, so its pending restore or stop stays
        // pending.
        if (!t.buffer.valid || IsOutputBufferPlaying(&t.buffer) != 1) continue;
        uint32_t play = 0;
        if (GetOutputBufferPosition(&t.buffer, &play, nullptr) == 0) {
            const int32_t cursor = int32_t(play / 2);
            int32_t ahead = t.writePos - cursor;
            // A negative distance means the write position has wrapped and the cursor has not:
            // 1000 - 21000 + 22050 gives 2050 samples ahead, which calls for a refill.
            if (ahead < 0) ahead += SOUND_TONE_BUFFER_SAMPLES;
            if (ahead < kToneRefillAhead) RefillToneBuffer(i);
        }
        const int32_t now = GetMillisecondCount();
        if (t.volumeRestorePending && Due(now, t.volumeRestoreTime)) {
            SetOutputBufferVolume(&t.buffer, 0, 0);
            t.volumeRestorePending = 0;
        }
        if (t.stopPending && Due(now, t.stopTime)) {
            StopOutputBuffer(&t.buffer, 0);
            t.stopPending = 0;
        }
    }
    return 0;
}

// ---- Capture of the mixed output -----------------------------------------------------------------

void BuildSoundCaptureHeader(uint8_t header[46], int64_t sampleCount) {
    const uint32_t dataBytes = uint32_t(uint64_t(sampleCount) * 4);
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so 38 of the 46 header bytes count. For
    // 44100 frames the data is 176400 bytes and this field is 176438.
    PutLe32(header + 4, dataBytes + 38);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    // The format chunk is 18 bytes: the 16 of plain PCM and the 2-byte extra size.
    PutLe32(header + 16, 18);
    PutLe16(header + 20, 1);      // integer PCM
    PutLe16(header + 22, 2);      // channels
    PutLe32(header + 24, 44100);  // samples per second
    PutLe32(header + 28, 176400); // bytes per second
    PutLe16(header + 32, 4);      // block alignment
    PutLe16(header + 34, 16);     // bits per sample
    PutLe16(header + 36, 0);      // extra size
    std::memcpy(header + 38, "data", 4);
    PutLe32(header + 42, dataBytes);
}

int FinishSoundCapture() {
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    if (!s.captureActive || !s.captureFile) return -1;
    uint8_t header[46];
    BuildSoundCaptureHeader(header, s.captureSamples);
    size_t written = 0;
    // The sample count is final only now, so the header is written over the first 46 bytes of the
    // file.
    PlatFileSeekWrite(s.captureFile, 0, 0);
    PlatFileWrite(s.captureFile, header, sizeof header, &written);
    PlatFileClose(s.captureFile);
    s.captureFile = nullptr;
    s.captureActive = 0;
    return 0;
}
