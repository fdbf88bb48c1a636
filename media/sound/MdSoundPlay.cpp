// Playback control of "Sound" handles and the per-frame processes (MdSoundPlay.h).
#include "MdSoundPlay.h"

#include <cmath>
#include <cstring>

#include "MdLibraryState.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdPlatform.h"
#include "MdSoundBuffer.h"
#include "MdSoundHandle.h"
#include "MdSoundLoadParams.h"
#include "MdSoundOutput.h"
#include "MdSoundStream.h"
#include "MdSoundStreamSource.h"
#include "MdSoundSystem.h"
#include "MdSoundWaveImage.h"
#include "MdWindow.h"

namespace {

// Plays, seeks, converts, pauses and services sound handles, which are either memory sounds with
// buffers of their own or stream sounds fed through a ring. Public calls fetch the record and
// store volume, pan and frequency in it, so that ApplyHandleSettings can put them on whichever
// buffer plays next. Starting a sound links it into the play lists; the Process functions, called
// regularly, refill streams and take stopped sounds off again. Loop points live in stream sources,
// so setting one converts a memory sound first. Functions holding SoundTypeLock call others that
// take it too, so that lock must be re-entrant.
SOUND_HANDLE_DATA *SoundNow(int handle) {
    HANDLE_RECORD *r = handle >= 0 && GetHandleType(handle) == HANDLE_TYPE_SOUND ? GetHandleRecord(handle) : nullptr;
    return reinterpret_cast<SOUND_HANDLE_DATA *>(r);
}

// The record of a valid handle while the output runs, its pending load finished.
SOUND_HANDLE_DATA *Usable(int handle) {
    if (!IsSoundFrontAvailable()) return nullptr;
    return GetSoundHandleData(handle, 0);
}

// Keeps pan within -10000 to 10000; 12000 becomes 10000.
int32_t ClampPan(int32_t pan) { return pan < -10000 ? -10000 : (pan > 10000 ? 10000 : pan); }

// The pitch rate is applied only on the way to a buffer, while the record keeps the plain
// frequency. With a rate of 1.5, 44100 reaches the buffer as 66150; scaling the stored value too
// would apply the rate twice at the next start.
int32_t FrequencyForBuffer(const SOUND_HANDLE_DATA *r, int32_t f) {
    return r->pitchRateOn ? int32_t(float(f) * r->pitchRate) : f;
}

// The buffer a value is read from: the current buffer of a memory sound, the ring of a stream
// (without taking it over). NULL when another handle sounds through the ring.
SOUND_OUTPUT_BUFFER *ReadBuffer(int handle, SOUND_HANDLE_DATA *r) {
    if (r->kind != SOUND_KIND_STREAM) return r->bufferCount > 0 ? &r->buffers[r->currentBuffer] : nullptr;
    SOUND_OUTPUT_BUFFER *b = nullptr;
    LIB_CS_GUARD(SoundTypeLock());
    // The last argument 0 asks for the ring without claiming it, where PrepareStreamSoundBuffer
    // passes 1. A getter must not take the ring away from the handle that sounds through it.
    return AcquireStreamBuffer(handle, r, &b, 0) == 0 ? b : nullptr;
}

// The handle's channel volumes, pan, frequency and 3-D settings into `b`.
void ApplyHandleSettings(SOUND_HANDLE_DATA *r, SOUND_OUTPUT_BUFFER *b) {
    for (int c = 0; c < SOUND_CHANNEL_VOLUME_NUM; ++c) SetOutputBufferVolume(b, c, r->channelVolumeDb[c]);
    SetOutputBufferPan(b, ClampPan(r->pan));
    SetOutputBufferFrequency(b, FrequencyForBuffer(r, r->frequency));
    // Both the record and the buffer must be 3-D before any 3-D setting is written.
    if (r->is3D && b->is3D) {
        SetOutputBuffer3DPosition(b, r->position3D);
        SetOutputBuffer3DRadius(b, r->radius3D);
        SetOutputBuffer3DVelocity(b, r->velocity3D);
        if (b->dirty3D) RefreshOutputBuffer3D(b, 0);
    }
}

// The handle joins the 3-D play list (a 3-D sound) and the playing list, once each.
void JoinPlayLists(SOUND_HANDLE_DATA *r) {
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    if (r->is3D) {
        LIB_CS_GUARD(&s.play3DListLock);
        // The flag guards the node embedded in the record: linking it a second time would break
        // the list. It changes only under the list's lock, together with the link itself.
        if (!r->in3DPlayList) {
            LinkHandleListNode(&s.play3DListHead, &r->play3DNode, r->head.handle, r);
            r->in3DPlayList = 1;
        }
    }
    LIB_CS_GUARD(&s.playingListLock);
    if (!r->inPlayingList) {
        LinkHandleListNode(&s.playingListHead, &r->playingNode, r->head.handle, r);
        r->inPlayingList = 1;
    }
}

// Play type 0: pumps until the sound has ended or the program is to end.
void WaitForEnd(int handle) {
    while (RunMessagePump() == 0 && IsSoundHandlePlaying(handle) == 1) PlatSleep(1);
}

// The next buffer of a memory sound made ready: 1 when it still plays and fromTop is 0.
int PrepareNextSoundBuffer(SOUND_HANDLE_DATA *r, int fromTop) {
    // Stays 0 when the current buffer is not valid, so the next one then starts at its beginning.
    uint32_t previous = 0;
    if (r->bufferCount <= 0) return -1;
    if (r->buffers[r->currentBuffer].valid) GetOutputBufferPosition(&r->buffers[r->currentBuffer], &previous, nullptr);
    // Buffers are used in turn, so a repeated play can overlap the one before: with three buffers
    // the index runs 0, 1, 2, 0. With a single buffer it comes back to itself.
    r->currentBuffer = r->currentBuffer + 1 >= r->bufferCount ? 0 : r->currentBuffer + 1;
    SOUND_OUTPUT_BUFFER *b = &r->buffers[r->currentBuffer];
    if (!b->valid) return 0;
    const int playing = IsOutputBufferPlaying(b);
    if (playing < 0) return 0;
    if (playing) {
        // Without fromTop a buffer that is still sounding is left alone, and the 1 tells
        // PlaySoundHandle to start nothing.
        if (!fromTop) return 1;
        StopOutputBuffer(b, 1);
    }
    // Without fromTop the new buffer takes up the position read from the previous one, so playback
    // resumes there although the buffer has changed.
    SetOutputBufferPosition(b, fromTop ? 0 : previous);
    // The buffer may have missed changes or carry older ones, so the handle's settings are written
    // before it is played.
    ApplyHandleSettings(r, b);
    return 0;
}

// Volume: channel values into every buffer and the record.
void StoreVolume(SOUND_HANDLE_DATA *r, int32_t db, int32_t linear) {
    for (int i = 0; i < r->bufferCount; ++i)
        if (r->buffers[i].valid) SetOutputBufferVolumeAll(&r->buffers[i], db);
    // The record gets the values even when no buffer is valid, because ApplyHandleSettings reads
    // them at the next start.
    for (int c = 0; c < SOUND_CHANNEL_VOLUME_NUM; ++c) {
        r->channelVolumeDb[c] = db;
        r->channelVolume255[c] = linear;
    }
}

// Scales the logarithm of a volume into hundredths of a decibel. Half amplitude has a base-10
// logarithm of about -0.301, which times the factor and 100 gives about -301 in mode 1 and about
// -1505 otherwise.
int CurveFactor() { return g_SoundSystem.volumeCurveMode == 1 ? 10 : 50; }

// Every node of a record names the handle value the record now has.
void RetagSoundNodes(SOUND_HANDLE_DATA *r) {
    // The list walks find a record by the handle value in its node. After SwapHandleRecords the
    // nodes still hold the former value, so without this a walk would look up the wrong sound.
    const int h = r->head.handle;
    r->handle3DNode.handle = r->play3DNode.handle = r->playingNode.handle = h;
    r->autoDeleteNode.handle = r->stream.streamListNode.handle = h;
}

// Walks a handle list from its head; `visit` returns true to take the node out, after which the
// walk starts again from the head.
template <typename F> void WalkList(HANDLE_LIST_NODE *head, F visit) {
    // The last node of a list has a null next and is a mere end mark, so it is never visited. The
    // restart from the head is needed because the visitor may have deleted the record that
    // contains n. A visitor that returns true must really have taken the node out, or the walk
    // repeats forever.
    for (HANDLE_LIST_NODE *n = head->next; n && n->next;) {
        if (visit(n)) n = head->next;
        else n = n->next;
    }
}

// A memory sound is stopped when every buffer is (a paused one counts as it was when paused).
bool MemorySoundStopped(SOUND_HANDLE_DATA *r) {
    if (r->bufferCount <= 0) return true;
    for (int i = 0; i < r->bufferCount; ++i) {
        SOUND_OUTPUT_BUFFER *b = &r->buffers[i];
        if (!b->valid) return false;
        // While the program is inactive the buffers are halted, so the state saved by
        // PauseSoundHandles is used instead; otherwise a paused sound would be dropped from the
        // playing list or auto-deleted. An error from IsOutputBufferPlaying is not 0 either and
        // counts as not stopped.
        if (r->pausedByDeactivation[i] ? r->wasPlayingWhenPaused[i] != 0 : IsOutputBufferPlaying(b) != 0) return false;
    }
    return true;
}

bool HandleStopped(SOUND_HANDLE_DATA *r) {
    // Only an exact 0 means stopped; an error answer keeps the handle on its list.
    if (r->kind == SOUND_KIND_STREAM) return IsStreamSoundPlaying(r->head.handle) == 0;
    return MemorySoundStopped(r);
}

} // namespace

namespace {
int64_t TotalSamplesOf(const SOUND_HANDLE_DATA *r) {
    // Guards the division below and answers "unknown" for a record without a format. With 4-byte
    // blocks, 176400 bytes of data are 44100 samples.
    if (!r->waveFormat.blockAlign) return -1;
    if (r->kind == SOUND_KIND_STREAM) return r->stream.totalSamples;
    return r->dataSize / r->waveFormat.blockAlign;
}

// The loop start (isStart) or end of a handle's first source: -1 clears it. A memory sound becomes a
// stream sound first (not inside an asynchronous load).
int SetLoopPoint(int handle, int64_t sample, bool isStart, int asynchronous) {
    if (!IsSoundFrontAvailable() || !GetSoundHandleData(handle, asynchronous)) return -1;
    LIB_CS_GUARD(SoundTypeLock());
    // Fetched again under the lock, since the check above ran before the lock was held.
    SOUND_HANDLE_DATA *r = SoundNow(handle);
    if (!r || sample >= TotalSamplesOf(r)) return -1;
    // Clearing needs no conversion: a memory sound has no stream source to hold a loop point, so
    // it simply succeeds.
    if (sample == -1) {
        if (r->kind == SOUND_KIND_STREAM && r->stream.sourceCount > 0) {
            STREAM_SOUND_SOURCE *src = &r->stream.sources[0];
            if (isStart) src->loopStartSample = src->loopCount = 0;
            else src->loopEndSample = -1;
        }
        return 0;
    }
    if (r->kind != SOUND_KIND_STREAM) {
        // The conversion puts another record behind the same handle value, so the old pointer must
        // not be used afterwards and r is looked up anew.
        if (asynchronous || ConvertToStreamSound(handle) != 0 || !(r = SoundNow(handle))) return -1;
    }
    if (r->stream.sourceCount >= 2) {
        WriteLogUtf16(isStart ? u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n"
                              : u"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n");
        return -1;
    }
    STREAM_SOUND_SOURCE *src = &r->stream.sources[0];
    if (isStart) {
        src->loopStartSample = sample;
        // The converter keeps a loop start of its own, so it has to be told as well as the source.
        SetConverterLoopStart(&src->convert, sample);
        src->loopCount = -1;
        return 0;
    }
    src->loopEndSample = sample;
    // decodePos counts bytes and sample counts blocks, hence the product. With 4-byte blocks an
    // end at sample 1000 lies at byte 4000, so a stream decoded up to byte 6000 already holds data
    // from beyond the end and is refilled.
    if (r->stream.decodePos > sample * r->waveFormat.blockAlign && !asynchronous) {
        // Already decoded past the new end: refill from the play position with the new end.
        UpdateStreamPosition(handle, -1, 0);
        SeekStreamSound(r->stream.playPos, handle);
    }
    return 0;
}

} // namespace

// ---- Play ----------------------------------------------------------------------------------------

int PlaySoundHandle(int handle, int playType, int fromTop) {
    WaitWhileInactive();
    // Looked up only after the wait, so no record pointer is held while the program is inactive.
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    if (r->kind == SOUND_KIND_STREAM) return PlayStreamSoundHandle(handle, playType, fromTop);
    const int prepared = PrepareNextSoundBuffer(r, fromTop);
    if (prepared == 1) return 0;
    if (prepared < 0 || PlayOutputBuffer(&r->buffers[r->currentBuffer], playType == SOUND_PLAY_LOOP) != 0) return -1;
    JoinPlayLists(r);
    if (playType == SOUND_PLAY_WAIT) WaitForEnd(handle);
    return 0;
}

// Gets the ring ready for the handle and hands it out through out. Returns 0 when it is ready to
// play, 1 when the stream already plays and fromTop is 0, and -1 on failure; out is written only
// with 0.
int PrepareStreamSoundBuffer(int handle, SOUND_HANDLE_DATA *r, int playType, int fromTop, SOUND_OUTPUT_BUFFER **out) {
    LIB_CS_GUARD(SoundTypeLock());
    SOUND_OUTPUT_BUFFER *b = nullptr;
    if (AcquireStreamBuffer(handle, r, &b, 1) != 0 || !b->valid) return -1;
    if (!fromTop && IsStreamSoundPlaying(handle) == 1) return 1;
    StopStreamSoundHandle(handle, 0);
    SOUND_STREAM_STATE *s = &r->stream;
    // A stream that has ended goes back to the top when bit 2 of the play type differs from the
    // last start. Going from type 1 to type 3 gives 1 ^ 3 = 2, so the bit differs; repeating the
    // same type gives 0.
    bool toTop = ((playType ^ s->lastPlayType) & 2) != 0 && s->endReached;
    if (fromTop) {
        s->endReached = 0;
        if (s->playPos != 0) toTop = true;
    }
    // Must come before StartStreamSound, so that the stream starts from the reset position.
    if (toTop) ResetStreamToTop(s);
    s->lastPlayType = playType;
    s->finishPass = 0;
    StartStreamSound(handle, 0);
    // Acquired again after the stop and start, so the settings go to the buffer the handle holds
    // now and not to a pointer fetched earlier.
    AcquireStreamBuffer(handle, r, &b, 1);
    ApplyHandleSettings(r, b);
    *out = b;
    return 0;
}

int PlayStreamSoundHandle(int handle, int playType, int fromTop) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r || r->kind != SOUND_KIND_STREAM) return -1;
    {
        // The lock ends with this block, before WaitForEnd. Held through the wait, it would keep
        // another thread's ProcessStreamSounds from refilling the ring.
        LIB_CS_GUARD(SoundTypeLock());
        SOUND_OUTPUT_BUFFER *b = nullptr;
        if (PrepareStreamSoundBuffer(handle, r, playType, fromTop, &b) != 0) return -1;
        if (PlayOutputBuffer(b, 1) != 0) return -1; // the ring always loops; the data decides the end
        JoinPlayLists(r);
    }
    if (playType == SOUND_PLAY_WAIT) WaitForEnd(handle);
    return 0;
}

int SeekStreamSound(int64_t bytes, int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r || r->kind != SOUND_KIND_STREAM) return -1;
    // Remembered before the stop, because the answer is lost afterwards and decides whether
    // playback resumes.
    const int wasPlaying = IsStreamSoundPlaying(handle) == 1;
    StopStreamSoundHandle(handle, 0);
    bool done = false;
    {
        LIB_CS_GUARD(SoundTypeLock());
        SOUND_STREAM_STATE *s = &r->stream;
        const int64_t block = r->waveFormat.blockAlign;
        // The block test comes first because it protects the division. A position exactly at the
        // end is accepted, and a stream made of several sources is refused.
        if (block > 0 && bytes >= 0 && bytes / block <= s->totalSamples && s->sourceCount <= 1) {
            s->repeatCounter = 0;
            s->jumpPending = 0;
            s->currentSource = 0;
            // Rounded down to a whole block so that channels stay aligned: byte 1003 with 4-byte
            // blocks becomes 1000. Both positions move together, so decoding goes on from where
            // playing does.
            s->playPos = s->decodePos = bytes / block * block;
            s->active = 0;
            done = true;
        }
    }
    // Resumes even after a refused seek, so a bad position does not silence the sound. Passing the
    // last play type and fromTop 0 keeps PrepareStreamSoundBuffer from going back to the top and
    // losing the new position.
    if (wasPlaying) PlayStreamSoundHandle(handle, r->stream.lastPlayType, 0);
    return done ? 0 : -1;
}

int SetStreamSoundPositionTime(int64_t milliseconds, int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    // Time becomes samples and then bytes: 1000 ms at 44100 Hz with 4-byte blocks is byte 176400.
    return SeekStreamSound(SoundTimeToSamples(milliseconds, r->waveFormat.samplesPerSec) * r->waveFormat.blockAlign,
                           handle);
}

// ---- Volume, pan, frequency ---------------------------------------------------------------------

int SetSoundHandleVolume(int volume, int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    // The scale is hundredths of a decibel shifted by 10000, so 10000 is full volume and 9000 is
    // -1000.
    int32_t db = volume - 10000;
    if (db < -10000) db = -10000;
    const float exponent = float(db) / float(CurveFactor()) / 100.0f;
    // Inverts the curve of ChangeSoundHandleVolume to get the linear value. For -1000 the exponent
    // is -1 in mode 1, giving 25, and -0.2 otherwise, giving 161.
    const int32_t linear = int32_t(256.0 * double(std::pow(10.0f, exponent)) / 0.9999999999);
    StoreVolume(r, db, linear);
    return 0;
}

int ChangeSoundHandleVolume(int volume, int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    if (volume < 0) volume = 0;
    // Zero has no logarithm, so silence is set directly to the lowest value.
    int32_t db = -10000;
    if (volume > 0) {
        // Volume 128 gives -299 in mode 1 and -1496 otherwise. Volume 1 would give about -12032
        // with the factor 50 and is held at -10000.
        const double value = std::log10(double(volume) / 255.0) * CurveFactor() * 100.0;
        db = value < -10000.0 ? -10000 : int32_t(value);
    }
    StoreVolume(r, db, volume);
    return 0;
}

int GetSoundHandleChannelVolume(int channel, int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    SOUND_OUTPUT_BUFFER *b = ReadBuffer(handle, r);
    int32_t v = 0;
    if (!b || GetOutputBufferVolume(b, channel, &v) != 0) return -1;
    // Shifts back to the scale of SetSoundHandleVolume, so -3000 is returned as 7000 and -1 stays
    // free for errors.
    return v + 10000;
}

int SetSoundHandlePan(int pan, int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    pan = ClampPan(pan);
    for (int i = 0; i < r->bufferCount; ++i)
        if (r->buffers[i].valid) SetOutputBufferPan(&r->buffers[i], pan);
    r->pan = pan;
    return 0;
}

int GetSoundHandlePan(int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    SOUND_OUTPUT_BUFFER *b = ReadBuffer(handle, r);
    int32_t pan = 0;
    if (!b || GetOutputBufferPan(b, &pan) != 0) return -1;
    return pan;
}

int SetSoundHandleFrequency(int frequency, int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    // -1 is taken as 0 and stored that way.
    if (frequency == -1) frequency = 0;
    for (int i = 0; i < r->bufferCount; ++i)
        if (r->buffers[i].valid) SetOutputBufferFrequency(&r->buffers[i], FrequencyForBuffer(r, frequency));
    r->frequency = frequency;
    return 0;
}

int GetSoundHandleFrequency(int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    SOUND_OUTPUT_BUFFER *b = ReadBuffer(handle, r);
    uint32_t hz = 0;
    if (!b || GetOutputBufferFrequency(b, &hz) != 0) return -1;
    return int(hz);
}

// ---- Positions -----------------------------------------------------------------------------------

int64_t GetSoundCurrentPosition(int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    if (r->kind == SOUND_KIND_STREAM) return GetStreamSoundCurrentPosition(handle);
    uint32_t play = 0;
    if (r->bufferCount <= 0 || GetOutputBufferPosition(&r->buffers[r->currentBuffer], &play, nullptr) != 0) return -1;
    // In bytes, as for SetSoundCurrentPosition; GetSoundCurrentTime divides by the block size to
    // get samples.
    return play;
}

int64_t GetSoundCurrentTime(int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    if (r->kind == SOUND_KIND_STREAM) return GetStreamSoundCurrentTime(handle);
    const int64_t bytes = GetSoundCurrentPosition(handle);
    if (bytes < 0 || !r->waveFormat.blockAlign) return -1;
    return SoundSamplesToTime(bytes / r->waveFormat.blockAlign, r->waveFormat.samplesPerSec);
}

int64_t GetSoundTotalSamples(int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    return r ? TotalSamplesOf(r) : -1;
}

int64_t GetSoundTotalTime(int handle) {
    const int64_t samples = GetSoundTotalSamples(handle);
    if (samples < 0) return -1;
    return SoundSamplesToTime(samples, GetSoundHandleData(handle, 0)->waveFormat.samplesPerSec);
}

int SetSoundCurrentPosition(int64_t bytes, int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    if (r->kind == SOUND_KIND_STREAM) return SeekStreamSound(bytes, handle);
    if (r->bufferCount <= 0) return -1;
    return SetOutputBufferPosition(&r->buffers[r->currentBuffer], uint32_t(bytes));
}

int SetSoundPositionTime(int64_t milliseconds, int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    const int64_t samples = SoundTimeToSamples(milliseconds, r->waveFormat.samplesPerSec);
    if (r->kind == SOUND_KIND_STREAM) return SeekStreamSound(samples * r->waveFormat.blockAlign, handle);
    if (r->bufferCount <= 0) return -1;
    return SetOutputBufferPosition(&r->buffers[r->currentBuffer],
                                   uint32_t(int32_t(samples) * int32_t(r->waveFormat.blockAlign)));
}

// ---- Loop points ---------------------------------------------------------------------------------

int SetSoundLoopSamples(int64_t start, int64_t end, int handle) { return SetSoundLoopSamplesIn(start, end, handle, 0); }

int SetSoundLoopSamplesIn(int64_t start, int64_t end, int handle, int asynchronous) {
    // The start must lie before the end even when one of them is -1: start -1 with end 5000 passes
    // and clears the start, while start 1000 with end -1 is refused.
    if (!IsSoundFrontAvailable() || !GetSoundHandleData(handle, asynchronous) || start >= end) return -1;
    // The start goes first, so that a refill caused by the new end already knows it. When the end
    // is then refused, the new start stays set.
    if (SetLoopPoint(handle, start, true, asynchronous) != 0) return -1;
    return SetLoopPoint(handle, end, false, asynchronous);
}

int SetSoundLoopTimes(int64_t startMs, int64_t endMs, int handle) { return SetSoundLoopTimesIn(startMs, endMs, handle, 0); }

int SetSoundLoopTimesIn(int64_t startMs, int64_t endMs, int handle, int asynchronous) {
    SOUND_HANDLE_DATA *r = IsSoundFrontAvailable() ? GetSoundHandleData(handle, asynchronous) : nullptr;
    if (!r) return -1;
    const uint32_t rate = r->waveFormat.samplesPerSec;
    // -1 means "clear" and must reach SetLoopPoint unchanged, so it is not converted as a time.
    const int64_t start = startMs == -1 ? -1 : SoundTimeToSamples(startMs, rate);
    const int64_t end = endMs == -1 ? -1 : SoundTimeToSamples(endMs, rate);
    return SetSoundLoopSamplesIn(start, end, handle, asynchronous);
}

int SetSoundLoopStartSample(int64_t sample, int handle) { return SetLoopPoint(handle, sample, true, 0); }
int SetSoundLoopEndSample(int64_t sample, int handle) { return SetLoopPoint(handle, sample, false, 0); }

int SetSoundLoopStartTime(int64_t milliseconds, int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    return SetSoundLoopStartSample(
        milliseconds == -1 ? -1 : SoundTimeToSamples(milliseconds, r->waveFormat.samplesPerSec), handle);
}

int SetSoundLoopEndTime(int64_t milliseconds, int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    return SetSoundLoopEndSample(milliseconds == -1 ? -1 : SoundTimeToSamples(milliseconds, r->waveFormat.samplesPerSec),
                                 handle);
}

int ConvertToStreamSound(int handle) {
    SOUND_HANDLE_DATA *r = Usable(handle);
    if (!r) return -1;
    if (r->kind == SOUND_KIND_STREAM) return 0;
    LIB_CS_GUARD(SoundTypeLock());
    void *image = nullptr;
    int64_t imageSize = 0;
    if (BuildWaveFileImage(&image, &imageSize, &r->waveFormat, int(sizeof(SOUND_WAVE_FORMAT)), r->data, r->dataSize) != 0)
        return -1;
    // Read before the swap, while the handle still leads to the memory sound; they are put on the
    // stream at the end.
    const int volume = GetSoundHandleChannelVolume(0, handle);
    const int64_t position = GetSoundCurrentPosition(handle);
    const int frequency = GetSoundHandleFrequency(handle);
    const int pan = GetSoundHandlePan(handle);

    // The stream is built under a handle of its own first; only then does it take the old value.
    SOUND_LOAD_PARAMS block;
    InitSoundLoadParams(&block);
    block.is3D = r->is3D;
    block.keepOnDeleteAll = r->keepOnDeleteAll;
    const int stream = CreateSoundHandle(r->is3D, r->keepOnDeleteAll, 0);
    STREAM_ACCESS_HANDLE set{*GetMemoryStreamFuncs(), OpenMemoryStream(image, size_t(imageSize))};
    int closeNow = 0;
    const bool built = stream >= 0 && set.handle &&
                       AddSreamSound(&block, &set, 0, stream, STREAM_SOURCE_DECODED, &closeNow, -1, 0) == 0;
    if (set.handle) set.funcs.Close(set.handle);
    LIB_FREE(image);
    // Until the swap succeeds the caller's handle still holds its memory sound, so a failure only
    // has to delete the half-built stream handle.
    if (!built || SwapHandleRecords(handle, stream) != 0) {
        WriteLogUtf16(u"ストリームサウンドハンドルの作成に失敗しました\n");
        if (stream >= 0) DeleteTypedHandle(stream);
        return -1;
    }
    // Both records changed their handle value, so the nodes of both need the new one before any
    // list walk meets them.
    RetagSoundNodes(SoundNow(handle));
    RetagSoundNodes(SoundNow(stream));
    StopSoundHandle(stream, 0);
    DeleteTypedHandle(stream); // the memory sound, now under the other value

    SetSoundHandleVolume(volume, handle);
    SetSoundCurrentPosition(position, handle);
    SetSoundHandleFrequency(frequency, handle);
    SetSoundHandlePan(pan, handle);
    return 0;
}

// ---- Pause while inactive -----------------------------------------------------------------------

int PauseSoundHandles(int deactivated) {
    if (!IsSoundFrontAvailable()) return -1;
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    LIB_CS_GUARD(SoundTypeLock());
    // Taken after SoundTypeLock, the order PlayStreamSoundHandle also follows when it joins the
    // lists; the reverse order here could deadlock with it.
    LIB_CS_GUARD(&s.playingListLock);
    WalkList(&s.playingListHead, [&](HANDLE_LIST_NODE *n) {
        SOUND_HANDLE_DATA *r = static_cast<SOUND_HANDLE_DATA *>(n->record);
        for (int i = 0; i < MAX_SOUND_BUFFER_NUM; ++i) {
            SOUND_OUTPUT_BUFFER *b = &r->buffers[i];
            // Without own mixing a buffer can only be halted through its back-end object, so one
            // that has none is passed over.
            if (!b->valid || !(s.ownMixing || b->backEndObject)) continue;
            if (deactivated) {
                // A second deactivation must not save the state again: the buffer is halted by
                // now, and the saved "was playing" would turn into 0 and never resume.
                if (r->pausedByDeactivation[i]) continue;
                const int playing = IsOutputBufferPlaying(b);
                if (playing < 0) continue;
                r->pausedByDeactivation[i] = 1;
                r->wasPlayingWhenPaused[i] = playing ? 1 : 0;
                if (playing) StopOutputBuffer(b, 1);
            } else {
                // Only buffers that sounded at the pause start again, with the loop setting they
                // had.
                if (r->pausedByDeactivation[i] && r->wasPlayingWhenPaused[i]) PlayOutputBuffer(b, b->loop);
                r->pausedByDeactivation[i] = 0;
            }
        }
        // Paused sounds stay on the list, since the call on reactivation finds them there.
        return false;
    });
    if (s.tonePlaying) {
        SOUND_OUTPUT_BUFFER *tone = &s.tones[s.toneIndex].buffer;
        if (tone->valid) {
            if (deactivated) StopOutputBuffer(tone, 1);
            else PlayOutputBuffer(tone, 1);
        }
    }
    return 0;
}

// ---- Per-frame processes ------------------------------------------------------------------------

int ProcessStreamSounds() {
    if (!IsSoundFrontAvailable()) return -1;
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    LIB_CS_GUARD(SoundTypeLock());
    {
        LIB_CS_GUARD(&s.streamListLock);
        WalkList(&s.streamListHead, [](HANDLE_LIST_NODE *n) {
            // SeekStreamSound clears active, so a stream that is being moved is not refilled until
            // it is started again.
            if (static_cast<SOUND_HANDLE_DATA *>(n->record)->stream.active) RefillStreamBuffer(n->handle, 1);
            return false;
        });
    }
    ServiceToneBuffers();
    return 0;
}

int Process3DSoundHandles() {
    if (!IsSoundFrontAvailable()) return -1;
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    LIB_CS_GUARD(&s.play3DListLock);
    WalkList(&s.play3DListHead, [&](HANDLE_LIST_NODE *n) {
        SOUND_HANDLE_DATA *r = static_cast<SOUND_HANDLE_DATA *>(n->record);
        bool busy = false;
        // With own mixing there are no back-end buffers to service, so every handle leaves this
        // list at the first pass.
        if (r->bufferCount > 0 && !s.ownMixing) {
            for (int i = 0; i < r->bufferCount; ++i)
                if (r->buffers[i].valid && g_SoundOutput.ProcessBackEndBuffer(&r->buffers[i]) == 0) busy = true;
        }
        if (busy) return false;
        // The node and its flag change together under the lock, so JoinPlayLists can link the
        // handle again at its next start.
        UnlinkHandleListNode(n);
        r->in3DPlayList = 0;
        return true;
    });
    return 0;
}

int ProcessPlayingSoundList() {
    if (!IsSoundFrontAvailable()) return -1;
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    LIB_CS_GUARD(&s.playingListLock);
    WalkList(&s.playingListHead, [](HANDLE_LIST_NODE *n) {
        SOUND_HANDLE_DATA *r = SoundNow(n->handle);
        // A node whose handle no longer leads to a sound is left in place.
        if (!r || !HandleStopped(r)) return false;
        UnlinkHandleListNode(n);
        r->inPlayingList = 0;
        return true;
    });
    return 0;
}

int ProcessAutoDeleteSounds() {
    if (!IsSoundFrontAvailable()) return -1;
    WalkList(&g_SoundSystem.autoDeleteListHead, [](HANDLE_LIST_NODE *n) {
        SOUND_HANDLE_DATA *r = SoundNow(n->handle);
        if (!r || !HandleStopped(r)) return false;
        // The node is part of the record and goes with it, so n must not be touched after this
        // call.
        DeleteTypedHandle(n->handle); // its deletion takes it off the list
        return true;
    });
    return 0;
}

int ProcessMusicHandles() {
    if (!IsSoundFrontAvailable()) return -1;
    const HANDLE_TYPE_RECORD &t = g_HandleTypes[HANDLE_TYPE_MUSIC];
    // Returns before the index range is read, since it is only used for a registered type with
    // handles in it.
    if (!t.registered || t.count == 0) return 0;
    for (int i = t.lowestIndex; i <= t.highestIndex; ++i) {
        MUSIC_HANDLE_DATA *m = reinterpret_cast<MUSIC_HANDLE_DATA *>(t.slots[i]);
        // The range can have empty slots, hence the null test. The first failure ends the pass, so
        // later handles are not processed in that call.
        if (m && m->playing && g_SoundOutput.ProcessMidiObject(m) < 0) return -1;
    }
    return 0;
}
