// Sound, soft-sound and music handles (MdSoundHandle.h).
#include "MdSoundHandle.h"

#include <cstring>

#include "MdLog.h"
#include "MdMemory.h"
#include "MdSoundBuffer.h"
#include "MdSoundOutput.h"
#include "MdSoundStream.h"

namespace {

// Creates, duplicates, queries, stops and deletes the records behind sound, soft-sound and music
// handles. A sound starts as a bare record, gets output buffers from CreateSoundHandleBuffers and
// then its wave data from CopyWaveDataToBuffers. Duplicates share that data through a counter, and
// the delete callback stops the sound, takes it off its lists and gives back buffers and data.
// Stream sounds branch off by the record's kind to the stream functions. The lists and most of the
// locks live in g_SoundSystem.
SOUND_HANDLE_DATA *SoundOf(HANDLE_RECORD *r) { return reinterpret_cast<SOUND_HANDLE_DATA *>(r); }
// These casts hold only while the common head comes first in each record type. A null record stays
// null, so callers can test the result.
SOFT_SOUND_DATA *SoftSoundOf(HANDLE_RECORD *r) { return reinterpret_cast<SOFT_SOUND_DATA *>(r); }
MUSIC_HANDLE_DATA *MusicOf(HANDLE_RECORD *r) { return reinterpret_cast<MUSIC_HANDLE_DATA *>(r); }

// The record of a valid handle of `type` as it is now, without finishing a pending load.
HANDLE_RECORD *CurrentRecord(int handle, int type) {
    // The type is compared before the record is fetched, so a handle of another type gives null
    // and not a record cast to the wrong struct.
    return handle >= 0 && GetHandleType(handle) == type ? GetHandleRecord(handle) : nullptr;
}

// A node counts as linked when either neighbour is set, so the nodes of a new record must be zero
// before their first link.
bool InList(const HANDLE_LIST_NODE &node) { return node.prev || node.next; }

void LeaveListUnder(LIB_CRITICAL_SECTION *lock, HANDLE_LIST_NODE *node, int32_t *member) {
    LIB_CS_GUARD(lock);
    // Membership is tested here again because the caller tested it without the lock: another
    // thread may have unlinked the node since, and unlinking it twice would damage the list. Where
    // the list has a member flag the flag decides, otherwise the node's neighbours do.
    if (member ? *member : InList(*node)) UnlinkHandleListNode(node);
    if (member) *member = 0;
}

void ReleaseBuffers(SOUND_HANDLE_DATA *r, int count) {
    for (int i = 0; i < count; ++i)
        if (r->buffers[i].valid) ReleaseOutputBuffer(&r->buffers[i]);
}

// Gives back this handle's share of the wave data; the last share frees it.
void GiveBackWaveData(SOUND_HANDLE_DATA *r) {
    if (r->dataRefCount) {
        // The sharing sounds can be deleted on different threads, so the count drops atomically
        // and only the thread that reaches 0 frees. A sound with two duplicates goes 3, 2, 1, 0,
        // and the third deletion frees the data and the counter.
        if (__atomic_sub_fetch(r->dataRefCount, 1, __ATOMIC_ACQ_REL) == 0) {
            LIB_FREE(r->data);
            LIB_FREE(r->dataRefCount);
        }
    } else {
        // Without a counter the data was not shared through one, and this record frees it alone.
        LIB_FREE(r->data);
    }
    r->data = nullptr;
    r->dataRefCount = nullptr;
}

// The stop on a record (the handle validated by the caller).
int StopSoundRecord(SOUND_HANDLE_DATA *r, int mode) {
    if (r->kind == SOUND_KIND_STREAM) return StopStreamSoundHandle(r->head.handle, mode);
    if (mode == 0) {
        for (int i = 0; i < r->bufferCount; ++i) {
            // The flags are cleared even for a buffer that is silent now. Otherwise
            // IsSoundHandlePlaying would go on answering 1 for a sound that was stopped while
            // paused by deactivation.
            r->pausedByDeactivation[i] = r->wasPlayingWhenPaused[i] = 0;
            const int playing = IsOutputBufferPlaying(&r->buffers[i]);
            // An unreadable play state ends the call at once, and the buffers after this one stay
            // as they are.
            if (playing < 0) return -1;
            if (playing) StopOutputBuffer(&r->buffers[i], 1);
        }
    } else if (mode == 1) {
        for (int i = 0; i < r->bufferCount; ++i) {
            SOUND_OUTPUT_BUFFER *b = &r->buffers[i];
            const int playing = IsOutputBufferPlaying(b);
            if (playing < 0) return -1;
            if (!playing) continue;
            // Both branches play again with loop flag 0, so the current pass is the last. Without
            // own mixing the buffer is stopped before it is started again.
            if (g_SoundSystem.ownMixing) {
                PlayOutputBuffer(b, 0); // plays on from where it is, to its end
            } else {
                StopOutputBuffer(b, 0);
                PlayOutputBuffer(b, 0);
            }
        }
    }
    return 0;
}

// Makes the buffers of a memory sound. `source` (locked by the caller) or NULL.
int MakeMemoryBuffers(SOUND_HANDLE_DATA *r, const SOUND_WAVE_FORMAT *format, uint32_t size, int count,
                      SOUND_HANDLE_DATA *source) {
    int made = 0;
    for (int i = 0; i < count; ++i) {
        SOUND_OUTPUT_BUFFER *b = &r->buffers[i];
        // Only slot 0 can be a new buffer. For a count of 3 without a source, buffer 0 is created
        // and 1 and 2 are duplicated from it; with a source, each slot is first tried as a
        // duplicate of the source's buffer 0.
        bool fresh = i == 0 && !source;
        if (!fresh) {
            const SOUND_OUTPUT_BUFFER *from = source ? &source->buffers[0] : &r->buffers[0];
            if (DuplicateOutputBuffer(b, from, r->is3D) != 0) {
                if (i == 0) fresh = true; // the source's buffer cannot be shared: a new one
                else break;
            }
        }
        if (fresh && CreateOutputBuffer(b, size, format, nullptr, r->is3D) != 0) {
            ReleaseBuffers(r, made);
            WriteLogUtf16(u"DirectSoundBuffer の作成に失敗しました\n");
            return -1;
        }
        ++made;
    }
    // A duplicate that fails after the first buffer is no error: the sound just gets fewer
    // buffers. If the third of 4 fails, `made` is 2 and the call still returns 0.
    r->bufferCount = made;
    return 0;
}

} // namespace

int CopyWaveDataToBuffers(SOUND_HANDLE_DATA *r) {
    // A record without wave data has nothing to copy, which counts as success.
    if (!r->data || r->dataSize <= 0) return 0;
    for (int i = 0; i < r->bufferCount; ++i) {
        SOUND_OUTPUT_BUFFER *b = &r->buffers[i];
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        const uint32_t size = uint32_t(r->dataSize);
        if (LockOutputBuffer(b, 0, size, &p1, &n1, &p2, &n2) != 0) {
            WriteLogFormatUtf16(u"サウンドデータの転送に失敗しました_1");
            return -1;
        }
        const uint8_t *data = static_cast<const uint8_t *>(r->data);
        // The lock can hand the range back in two parts. Both lengths are clamped so that the
        // copies together read no more than the data holds: for size 1000 with parts of 600 and
        // 500, 600 and then 400 bytes are copied.
        if (n1 > size) n1 = size;
        if (n2 > size - n1) n2 = size - n1;
        if (p1) std::memcpy(p1, data, n1);
        if (p2) std::memcpy(p2, data + n1, n2);
        if (UnlockOutputBuffer(b, p1, n1, p2, n2) != 0) {
            WriteLogFormatUtf16(u"サウンドデータの転送に失敗しました_2");
            return -1;
        }
    }
    return 0;
}

int IsSoundFrontAvailable() { return g_SoundSystem.initialised && IsSoundOutputActive() ? 1 : 0; }

SOUND_HANDLE_DATA *GetSoundHandleData(int handle, int asynchronous) {
    // Code that runs inside the load must take this way: finishing the pending load from there
    // would mean waiting for itself.
    if (asynchronous) return SoundOf(CurrentRecord(handle, HANDLE_TYPE_SOUND));
    return SoundOf(GetHandleRecordForUse(handle, HANDLE_TYPE_SOUND));
}

int CreateSoundHandle(int is3D, int keepOnDeleteAll, int asynchronous) {
    if (!IsSoundFrontAvailable()) return -1;
    const int handle = CreateTypedHandle(HANDLE_TYPE_SOUND, asynchronous, -1);
    if (handle < 0) return -1;
    SOUND_HANDLE_DATA *r = SoundOf(GetHandleRecord(handle));
    r->is3D = is3D;
    r->keepOnDeleteAll = keepOnDeleteAll;
    // Only 3-D handles are linked here, so the 3-D list never has to be filtered by is3D on
    // account of this function.
    if (is3D) {
        LIB_CS_GUARD(&g_SoundSystem.handle3DLock);
        LinkHandleListNode(&g_SoundSystem.handle3DListHead, &r->handle3DNode, handle, r);
    }
    return handle;
}

int CreateSoundHandleBuffers(const SOUND_WAVE_FORMAT *format, uint32_t size, int kind, int count, int handle,
                             int sourceHandle, int asynchronous) {
    if (!IsSoundFrontAvailable()) return -1;
    SOUND_HANDLE_DATA *r = GetSoundHandleData(handle, asynchronous);
    if (!r) return -1;
    // A count out of range is clamped, not refused, so 0 or a negative count still gives one
    // buffer.
    if (count > MAX_SOUND_BUFFER_NUM) count = MAX_SOUND_BUFFER_NUM;
    if (count < 1) count = 1;

    if (sourceHandle != -1) {
        // This first lookup finishes the source's pending load before the type lock is taken.
        // Under the lock the record is looked up again without waiting, since the source may have
        // been deleted in between.
        if (kind != SOUND_KIND_MEMORY || !GetSoundHandleData(sourceHandle, asynchronous)) return -1;
        // The source stays alive while its buffer is shared: its deletion waits for the type lock.
        LIB_CS_GUARD(SoundTypeLock());
        SOUND_HANDLE_DATA *source = SoundOf(CurrentRecord(sourceHandle, HANDLE_TYPE_SOUND));
        if (!source || source->kind != SOUND_KIND_MEMORY) return -1;
        const SOUND_WAVE_FORMAT sourceFormat = source->waveFormat;
        if (MakeMemoryBuffers(r, &sourceFormat, uint32_t(source->dataSize), count, source) != 0) return -1;
        r->kind = SOUND_KIND_MEMORY;
        return 0;
    }

    if (kind == SOUND_KIND_MEMORY) {
        if (!format || MakeMemoryBuffers(r, format, size, count, nullptr) != 0) return -1;
    } else if (kind == SOUND_KIND_STREAM) {
        // A stream uses buffer 0 alone, whatever `count` says.
        if (!format || CreateOutputBuffer(&r->buffers[0], size, format, nullptr, r->is3D) != 0) {
            WriteLogUtf16(u"ストリーム風サウンドバッファの作成に失敗しました\n");
            return -1;
        }
        r->bufferCount = 1;
    } else {
        return -1;
    }
    r->kind = kind;
    // A handle that is already on the stream list is not linked a second time, which would break
    // the list.
    if (kind == SOUND_KIND_STREAM && !InList(r->stream.streamListNode)) {
        LIB_CS_GUARD(&g_SoundSystem.streamListLock);
        LinkHandleListNode(&g_SoundSystem.streamListHead, &r->stream.streamListNode, handle, r);
    }
    return 0;
}

int DuplicateSoundHandle(int handle, int bufferCount) {
    // As in CreateSoundHandleBuffers, the pending load is finished here, before the lock, and the
    // record is looked up afresh under it.
    if (!IsSoundFrontAvailable() || !GetSoundHandleData(handle, 0)) return -1;
    int copy, is3D;
    SOUND_HANDLE_DATA *r;
    {
        // The source is read, and its share of the wave data taken, while it cannot be deleted.
        LIB_CS_GUARD(SoundTypeLock());
        SOUND_HANDLE_DATA *source = SoundOf(CurrentRecord(handle, HANDLE_TYPE_SOUND));
        if (!source || source->kind != SOUND_KIND_MEMORY) return -1;
        is3D = source->is3D;
        copy = CreateSoundHandle(is3D, source->keepOnDeleteAll, 0);
        if (copy < 0) return -1;
        r = SoundOf(GetHandleRecord(copy));
        r->waveFormat = source->waveFormat;
        r->dataSize = source->dataSize;
        r->data = source->data;
        r->dataRefCount = source->dataRefCount;
        // The share is counted before the lock is released, so the data outlives a deletion of the
        // source that follows directly.
        if (r->dataRefCount) __atomic_add_fetch(r->dataRefCount, 1, __ATOMIC_ACQ_REL);
        r->pitchRateOn = source->pitchRateOn;
        r->pitchRate = source->pitchRate;
    }
    // Only the upper limit is applied here: 12 becomes 10, while 0 passes through and is raised to
    // 1 by CreateSoundHandleBuffers.
    const int count = is3D ? 1 : (bufferCount < MAX_SOUND_BUFFER_NUM ? bufferCount : MAX_SOUND_BUFFER_NUM);
    if (CreateSoundHandleBuffers(&r->waveFormat, uint32_t(r->dataSize), SOUND_KIND_MEMORY, count, copy, handle, 0) != 0) {
        WriteLogUtf16(u"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
        DeleteTypedHandle(copy);
        return -1;
    }
    // The copy starts at the rate of its format. A frequency set on the source is not carried
    // over, while its pitch setting is.
    r->frequency = int32_t(r->waveFormat.samplesPerSec);
    if (CopyWaveDataToBuffers(r) != 0) {
        DeleteTypedHandle(copy);
        return -1;
    }
    return copy;
}

int DeleteAllSoundHandles() {
    if (!g_SoundSystem.initialised) return -1;
    DeleteHandlesOfType(HANDLE_TYPE_SOUND, SoundKeepFilter);
    return 0;
}

int IsSoundHandlePlaying(int handle) {
    if (!IsSoundFrontAvailable()) return -1;
    SOUND_HANDLE_DATA *r = GetSoundHandleData(handle, 0);
    if (!r) return -1;
    if (r->kind == SOUND_KIND_STREAM) return IsStreamSoundPlaying(handle);
    for (int i = 0; i < r->bufferCount; ++i) {
        // The saved state answers for a buffer paused by deactivation. For the others an
        // unreadable state also counts as playing, whereas StopSoundRecord fails on it.
        if (r->pausedByDeactivation[i]) {
            if (r->wasPlayingWhenPaused[i]) return 1;
        } else if (IsOutputBufferPlaying(&r->buffers[i]) != 0) {
            return 1;
        }
    }
    return 0;
}

int StopSoundHandle(int handle, int mode) {
    if (!IsSoundOutputActive()) return -1;
    SOUND_HANDLE_DATA *r = GetSoundHandleData(handle, 0);
    if (!r) return -1;
    return StopSoundRecord(r, mode);
}

int IsMusicHandlePlaying(int handle) {
    HANDLE_RECORD *r = GetHandleRecordForUse(handle, HANDLE_TYPE_MUSIC);
    if (!r) return -1;
    return g_SoundOutput.IsMidiPlaying(MusicOf(r));
}

int StopMusicHandle(int handle) {
    if (!IsSoundOutputActive()) return -1;
    HANDLE_RECORD *r = GetHandleRecordForUse(handle, HANDLE_TYPE_MUSIC);
    if (!r) return -1;
    MUSIC_HANDLE_DATA *m = MusicOf(r);
    g_SoundOutput.SetMidiLoop(0);
    if (g_SoundOutput.StopMidi(m) < 0) return -1;
    // The flags are cleared only after the back end has stopped, so after a failed stop they keep
    // their values.
    m->playing = 0;
    m->backEndPlaying = 0;
    return 0;
}

int StopMusic() { return 0; }

// ---- Callbacks -----------------------------------------------------------------------------------

int InitSoundHandle(HANDLE_RECORD *record) {
    SOUND_HANDLE_DATA *r = SoundOf(record);
    r->reverbOn = 0;
    // The preset comes from the output, so it is fetched only while that runs.
    if (IsSoundOutputActive()) g_SoundOutput.GetReverbPreset(0, &r->reverb);
    for (int i = 0; i < SOUND_CHANNEL_VOLUME_NUM; ++i) {
        r->channelVolumeDb[i] = 0;
        r->channelVolume255[i] = 255;
    }
    std::memset(r->position3D, 0, sizeof r->position3D);
    std::memset(r->velocity3D, 0, sizeof r->velocity3D);
    r->radius3D = 14.0f;
    r->pan = 0;
    r->frequency = 0;
    r->pitchRateOn = 0;
    r->pitchRate = 0.0f;
    r->inAutoDeleteList = 0;
    r->stream.fileStreaming = 0;
    r->stream.sourceCount = 0;
    // Here -1 means no handle; 0 would not do, because CurrentRecord accepts 0 as a handle number.
    r->stream.sharedStreamHandle = -1;
    r->stream.bufferOwner = -1;
    return 0;
}

int InitMusicHandle(HANDLE_RECORD *record) {
    MusicOf(record)->volume = 255;
    return 0;
}

int DumpSoundHandle(HANDLE_RECORD *record) {
    const SOUND_HANDLE_DATA *r = SoundOf(record);
    const SOUND_WAVE_FORMAT &f = r->waveFormat;
    if (r->kind == SOUND_KIND_STREAM) {
        WriteLogFormatUtf16(u"Handle:0x%08x Type:Stream SamplePerSec:%d BitsPerSample:%d Channels:%d", r->head.handle,
                            int(f.samplesPerSec), int(f.bitsPerSample), int(f.channels));
    } else {
        // A handle without a format yet has a block size of 0 and is logged with 0 samples.
        // Otherwise 176400 bytes in blocks of 4 give 44100 samples.
        const int samples = f.blockAlign ? r->dataSize / f.blockAlign : 0;
        WriteLogFormatUtf16(u"Handle:0x%08x Type:Normal SamplePerSec:%d BitsPerSample:%d Channels:%d Samples:%d",
                            r->head.handle, int(f.samplesPerSec), int(f.bitsPerSample), int(f.channels), samples);
    }
    return 0;
}

int SoundDeleteCallback(HANDLE_RECORD *record) {
    SOUND_HANDLE_DATA *r = SoundOf(record);
    SOUND_SYSTEM_DATA &s = g_SoundSystem;
    // The sound is stopped and leaves its lists before its buffers go, so that a walk over a list
    // does not meet a record without them. A memory sound whose load made no buffer has nothing to
    // stop.
    if (r->kind == SOUND_KIND_STREAM) StopStreamSoundHandle(r->head.handle, 0);
    else if (r->bufferCount > 0 && r->buffers[0].valid) StopSoundRecord(r, 0);

    // The tests before these calls only save taking a lock for nothing; LeaveListUnder decides
    // under the lock.
    if (InList(r->handle3DNode)) LeaveListUnder(&s.handle3DLock, &r->handle3DNode, nullptr);
    if (r->in3DPlayList) LeaveListUnder(&s.play3DListLock, &r->play3DNode, &r->in3DPlayList);
    if (r->inPlayingList) LeaveListUnder(&s.playingListLock, &r->playingNode, &r->inPlayingList);
    if (r->inAutoDeleteList) {
        UnlinkHandleListNode(&r->autoDeleteNode);
        r->inAutoDeleteList = 0;
    }

    if (r->kind == SOUND_KIND_STREAM) return ReleaseStreamSoundRecord(r);
    if (r->kind == SOUND_KIND_MEMORY) {
        ReleaseBuffers(r, r->bufferCount);
        r->bufferCount = 0;
        GiveBackWaveData(r);
    }
    return 0;
}

int SoftSoundDeleteCallback(HANDLE_RECORD *record) {
    SOFT_SOUND_DATA *r = SoftSoundOf(record);
    // One record type serves both uses, and isPlayer tells which fields are in use: ring, buffer
    // and list node for a player, the samples otherwise.
    if (r->isPlayer) {
        FreeRingBuffer(&r->ring);
        if (r->buffer.valid) ReleaseOutputBuffer(&r->buffer);
        if (InList(r->playerNode)) UnlinkHandleListNode(&r->playerNode); // under the "SoftSound" type lock
    } else {
        LIB_FREE(r->samples);
        r->samples = nullptr;
    }
    return 0;
}

int MusicDeleteCallback(HANDLE_RECORD *record) {
    MUSIC_HANDLE_DATA *m = MusicOf(record);
    if (IsMusicHandlePlaying(m->head.handle) == 1) StopMusicHandle(m->head.handle);
    // The result is kept and returned only at the end, so that a failure here does not skip the
    // wiping below.
    const int released = g_SoundOutput.ReleaseMidiObject(m);
    // A negative size is taken as 0, since its cast to size_t would give a huge length.
    if (m->midiData) {
        // No copy of the music is left in freed memory.
        std::memset(m->midiData, 0, size_t(m->midiDataSize > 0 ? m->midiDataSize : 0));
        LIB_FREE(m->midiData);
        m->midiData = nullptr;
    }
    return released < 0 ? -1 : 0;
}

int SoundKeepFilter(HANDLE_RECORD *record) { return SoundOf(record)->keepOnDeleteAll; }
// This filter and the next are opposites: a deletion with one spares exactly the records that the
// other selects.
int SoftSoundDataFilter(HANDLE_RECORD *record) { return SoftSoundOf(record)->isPlayer ? 1 : 0; }
int SoftSoundPlayerFilter(HANDLE_RECORD *record) { return SoftSoundOf(record)->isPlayer ? 0 : 1; }
