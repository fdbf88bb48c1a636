// Stream sounds: the stop, the ring's ownership, the refill and the play position (MdSoundStream.h).
#include "MdSoundStream.h"

#include <cstring>

#include "MdClock.h"
#include "MdMemory.h"
#include "MdSoundBuffer.h"
#include "MdSoundOutput.h"

namespace {

// The lookup finishes no pending load and takes no lock. A negative handle, such as an unset
// sharedStreamHandle of -1, gives null before the handle table is asked, so callers can pass that
// field straight in.
SOUND_HANDLE_DATA *SoundRecordNow(int handle) {
    HANDLE_RECORD *r = handle >= 0 && GetHandleType(handle) == HANDLE_TYPE_SOUND ? GetHandleRecord(handle) : nullptr;
    return reinterpret_cast<SOUND_HANDLE_DATA *>(r);
}

SOUND_HANDLE_DATA *StreamRecordNow(int handle) {
    SOUND_HANDLE_DATA *s = SoundRecordNow(handle);
    return s && s->kind == SOUND_KIND_STREAM ? s : nullptr;
}

// A pending load is finished before any lock is taken: the load may need those locks.
SOUND_HANDLE_DATA *StreamRecordForUse(int handle, int asynchronous) {
    // An asynchronous caller skips the wait. The record from this first lookup is not kept,
    // because callers look it up again once they hold the type lock.
    if (!asynchronous && !GetHandleRecordForUse(handle, HANDLE_TYPE_SOUND)) return nullptr;
    return StreamRecordNow(handle);
}

// Bytes from ring offset `from` forward to `to`.
int64_t RingDistance(int64_t from, int64_t to, int64_t size) {
    // The remainder keeps the sign of the dividend, so a wrapped distance comes out negative and
    // needs one size added: from 900 to 100 in a ring of 1000 gives -800, then 200. Equal offsets
    // give 0, so a full lap looks like no movement. `size` must not be 0.
    const int64_t d = (to - from) % size;
    return d < 0 ? d + size : d;
}

// Rounding to blocks keeps samples whole: 10 bytes in blocks of 4 become 8 here and 12 in
// CeilBlocks. A block of 0, a format not yet set, gives 0 instead of a division by zero.
int64_t WholeBlocks(int64_t bytes, int64_t block) { return block > 0 ? bytes / block * block : 0; }
int64_t CeilBlocks(int64_t bytes, int64_t block) { return block > 0 ? (bytes + block - 1) / block * block : 0; }

int32_t PlayCursorOf(SOUND_OUTPUT_BUFFER *b) {
    uint32_t play = 0;
    if (GetOutputBufferPosition(b, &play, nullptr) != 0) return 0;
    return int32_t(play);
}

// For a lock at 900 with parts of 100 and 50 bytes, 30 bytes written give 930, and a full first
// part gives 0, the start of the second. This needs free space left in the range, which holds in
// FillRing because it steps to the next source only inside its loop.
int32_t NextWriteOffset(const STREAM_LOCK_CURSOR *c) {
    return c->left1 != 0 ? c->lockOffset + c->part1Bytes - c->left1 : c->part2Bytes - c->left2;
}

// Adds the distance the cursor moved since the last call, so calls must come more often than once
// a lap or whole laps are lost.
void UpdatePositionOf(SOUND_HANDLE_DATA *r, SOUND_OUTPUT_BUFFER *b, int32_t cursor) {
    SOUND_STREAM_STATE *s = &r->stream;
    if (!s->active || s->streamBufferSize <= 0) return;
    if (cursor < 0) cursor = PlayCursorOf(b);
    if (cursor == s->lastCursor) return;
    const int64_t size = s->streamBufferSize;
    const int64_t moved = RingDistance(s->lastCursor, cursor, size);
    // A loop jump is written ahead of the cursor, so playPos may follow it only once the cursor
    // gets there. With lastCursor 900, jumpBufferPos 950, cursor 1000 and jumpBase 200, the jump
    // lies 50 into a move of 100, and playPos becomes 200 + 50 = 250.
    if (s->jumpPending && RingDistance(s->lastCursor, s->jumpBufferPos, size) <= moved) {
        s->playPos = s->jumpBase + RingDistance(s->jumpBufferPos, cursor, size);
        s->jumpPending = 0;
    } else {
        s->playPos += moved;
    }
    s->lastCursor = cursor;
}

// The write position moves on by `written` bytes; the guard follows it.
void AdvanceWritePosition(SOUND_HANDLE_DATA *r, int64_t written) {
    // The guard lies z.guard bytes behind the new write position. As the ring is a quarter second
    // longer than that span, the gap from the write position forward to the guard is about a
    // quarter second long.
    SOUND_STREAM_STATE *s = &r->stream;
    const STREAM_REFILL_SIZES z = GetStreamRefillSizes(r->waveFormat, s->fileStreaming);
    const int64_t size = s->streamBufferSize;
    int64_t w = (s->streamWritePos + written) % size;
    s->streamWritePos = int32_t(w);
    int64_t g = w - z.guard;
    while (g < 0) g += size;
    s->guardPos = int32_t(g);
}

// The cursor lies strictly inside the gap from the write position forward to the guard.
bool CursorInGap(const SOUND_STREAM_STATE *s, int32_t cursor) {
    // A cursor in this gap means the data ahead of it exceeds the guard span, so the ring is full
    // enough and a refill can wait. A cursor exactly at the write position is outside the gap and
    // counts as an empty ring.
    const int64_t size = s->streamBufferSize;
    const int64_t d = RingDistance(s->streamWritePos, cursor, size);
    return d > 0 && d < RingDistance(s->streamWritePos, s->guardPos, size);
}

// Writes `bytes` at ring offset `at`: decoded data, loops and source ends as they come.
// The bytes written (silence after the end of the data included).
int64_t FillRing(SOUND_HANDLE_DATA *r, SOUND_OUTPUT_BUFFER *b, int64_t at, int64_t bytes, int32_t playCursor) {
    // Data goes in piece by piece until the range is full, the data ends or a step refuses. The
    // result can be less than `bytes`, and callers move the write position by the result alone.
    SOUND_STREAM_STATE *s = &r->stream;
    const int64_t block = r->waveFormat.blockAlign;
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (bytes <= 0 || LockOutputBuffer(b, uint32_t(at), uint32_t(bytes), &p1, &n1, &p2, &n2) != 0) return 0;
    STREAM_LOCK_CURSOR c{int32_t(at), p1, p2, int32_t(n1), int32_t(n2), 0, 0, int32_t(n1), int32_t(n2)};
    while (int64_t(c.left1) + c.left2 > 0 && !s->dataEnded) {
        STREAM_SOUND_SOURCE *src = &s->sources[s->currentSource];
        int64_t want = int64_t(c.left1) + c.left2;
        bool loopEndHit = false;
        // A read is cut at the loop end so nothing behind it is heard. With blocks of 4,
        // loopEndSample 1000 and decodePos 3900, a want of 500 becomes 100. A later refill
        // starting at 4000 gets a want of 0, which leads to the jump below.
        if (src->loopEndSample >= 0 && s->decodePos + want > block * src->loopEndSample) {
            want = block * src->loopEndSample - s->decodePos;
            if (want < 0) want = 0;
            loopEndHit = true;
        }
        const int64_t got = want > 0 ? FillLockedFromConverter(&c, &src->convert, want) : 0;
        if (got == 0) {
            if (!IsConverterAtEnd(&src->convert) && !loopEndHit) break; // the decoder gives nothing
            // On a refusal the rest of the range stays unwritten and uncounted, and a later refill
            // tries the same step again. On success the loop fetches `src` anew, because the
            // current source may have changed.
            if (AdvanceStreamSource(r, &c, playCursor) < 0) break;
            continue;
        }
        s->decodePos += got;
        if (src == &s->sources[s->currentSource] && src->loopEndSample >= 0 &&
            s->decodePos >= block * src->loopEndSample)
            break; // the next refill makes the jump
    }
    UnlockOutputBuffer(b, p1, n1, p2, n2);
    return int64_t(c.written1) + c.written2;
}

} // namespace

// Ring fields such as streamWritePos, lastCursor and dataEnded are not touched; StartStreamSound
// sets them. Clearing `active` is what lets that start go ahead. endReached is cleared too, so a
// caller that needs it must save it first.
void ResetStreamToTop(SOUND_STREAM_STATE *s) {
    s->jumpPending = 0;
    s->endReached = 0;
    s->decodePos = 0;
    s->playPos = 0;
    s->repeatCounter = 0;
    s->currentSource = 0;
    s->active = 0;
}

int64_t SoundSamplesToTime(int64_t samples, uint32_t rate) {
    if (rate == 0) return 0;
    // The division works on the unsigned magnitude and the sign is put back afterwards, so
    // negative values truncate toward zero: -66150 samples at 44100 Hz give -1500 ms.
    if (samples < 0) return -int64_t(MulDivUint64(uint64_t(-samples), 1000, rate));
    return int64_t(MulDivUint64(uint64_t(samples), 1000, rate));
}

int64_t SoundTimeToSamples(int64_t milliseconds, uint32_t rate) {
    if (milliseconds < 0) return -int64_t(MulDivUint64(uint64_t(-milliseconds), rate, 1000));
    return int64_t(MulDivUint64(uint64_t(milliseconds), rate, 1000));
}

STREAM_REFILL_SIZES GetStreamRefillSizes(const SOUND_WAVE_FORMAT &f, int fileStreaming) {
    const int64_t a = f.avgBytesPerSec, b = f.blockAlign;
    STREAM_REFILL_SIZES z;
    // Ring and guard round up, fill and step round down. For 16-bit stereo at 44100 Hz (176400
    // bytes a second, blocks of 4) without file streaming: ring 176400, first fill and guard
    // 132300, step 22050 cut to 22048.
    z.bufferSize = CeilBlocks(a * (fileStreaming ? 3328 : 256) / 256, b);
    z.firstFill = WholeBlocks(a * (fileStreaming ? 3264 : 192) / 256, b);
    z.target = fileStreaming ? 6144 : 192;
    z.step = WholeBlocks(a / 8, b);
    z.guard = CeilBlocks(a * (fileStreaming ? 3264 : 192) / 256, b);
    return z;
}

int StopStreamSoundHandle(int handle, int mode) {
    if (!g_SoundSystem.initialised || !IsSoundOutputActive()) return -1;
    // Any pending load is finished before the type lock is taken; the record is then looked up
    // again under the lock.
    if (!GetHandleRecordForUse(handle, HANDLE_TYPE_SOUND)) return -1;
    LIB_CS_GUARD(SoundTypeLock());
    SOUND_HANDLE_DATA *r = StreamRecordNow(handle);
    if (!r) return -1;
    SOUND_OUTPUT_BUFFER *b = nullptr;
    if (AcquireStreamBuffer(handle, r, &b, 0) != 0) return 0; // another handle sounds through it
    // The position is brought up to the cursor while the ring still runs, so the stopped stream
    // reports where it was heard last.
    UpdatePositionOf(r, b, -1);
    if (mode == 1) {
        r->stream.finishPass = 1;
        // Without this change AdvanceStreamSource would start the source list over after its last
        // source, and the pass would never end.
        if (r->stream.lastPlayType == 3) r->stream.lastPlayType = 1;
        return 0;
    }
    // A borrowed ring is freed for the other handles that share it. For a handle with its own ring
    // the lookup of -1 gives null and nothing changes here.
    if (SOUND_HANDLE_DATA *shared = SoundRecordNow(r->stream.sharedStreamHandle)) shared->stream.bufferOwner = -1;
    const int playing = IsOutputBufferPlaying(b);
    if (playing < 0) return -1;
    if (playing) {
        StopOutputBuffer(b, 1);
        r->pausedByDeactivation[0] = r->wasPlayingWhenPaused[0] = 0;
    }
    return 0;
}

int IsStreamSoundPlaying(int handle) {
    // No lock: the playing-list walk asks under its own lock, which comes after the type lock.
    if (!GetHandleRecordForUse(handle, HANDLE_TYPE_SOUND)) return -1;
    SOUND_HANDLE_DATA *r = StreamRecordNow(handle);
    if (!r) return -1;
    SOUND_HANDLE_DATA *ringOwner = r;
    if (r->stream.sharedStreamHandle != -1) ringOwner = StreamRecordNow(r->stream.sharedStreamHandle);
    if (!ringOwner) return 0;
    const int owner = ringOwner->stream.bufferOwner;
    // An owner of -1 means nobody has claimed the ring, so the query goes on to the buffer. The
    // pause flags below come from this handle's own record, but the buffer is the ring owner's.
    if (owner != -1 && owner != handle) return 0;
    if (r->pausedByDeactivation[0]) return r->wasPlayingWhenPaused[0] ? 1 : 0;
    return IsOutputBufferPlaying(&ringOwner->buffers[0]) > 0 ? 1 : 0;
}

// Success also claims the ring, so callers that should leave a free ring alone must test their own
// conditions first.
int AcquireStreamBuffer(int handle, SOUND_HANDLE_DATA *r, SOUND_OUTPUT_BUFFER **buffer, int takeOver) {
    if (r->kind != SOUND_KIND_STREAM) {
        *buffer = &r->buffers[0];
        return 0;
    }
    SOUND_HANDLE_DATA *ringOwner = r;
    if (r->stream.sharedStreamHandle != -1) {
        ringOwner = StreamRecordNow(r->stream.sharedStreamHandle);
        if (!ringOwner) return -1;
    }
    const int owner = ringOwner->stream.bufferOwner;
    if (owner != -1 && owner != handle) {
        if (!takeOver) return -1;
        // The stop comes before the claim: it reaches the ring as the old owner, with takeOver 0,
        // and may set bufferOwner to -1, which would wipe out a claim made earlier.
        StopStreamSoundHandle(owner, 0);
    }
    ringOwner->stream.bufferOwner = handle;
    *buffer = &ringOwner->buffers[0];
    return 0;
}

int StartStreamSound(int handle, int asynchronous) {
    SOUND_HANDLE_DATA *r = StreamRecordForUse(handle, asynchronous);
    if (!r) return 0;
    if (!asynchronous && IsStreamSoundPlaying(handle) == 1) return 0;
    {
        LIB_CS_GUARD(SoundTypeLock());
        // The record is looked up again because the handle may have been deleted between the first
        // lookup and the lock.
        if (!(r = StreamRecordNow(handle))) return 0;
        SOUND_OUTPUT_BUFFER *b = nullptr;
        if (AcquireStreamBuffer(handle, r, &b, 0) != 0 || r->stream.active || !b->valid) return 0;
        SOUND_STREAM_STATE *s = &r->stream;
        SetOutputBufferPosition(b, 0);
        // -800 marks a ring with no first fill yet. Real write positions are remainders and not
        // negative, so RefillStreamBuffer can tell the two apart.
        s->streamWritePos = -800;
        s->guardPos = -1;
        s->lastCursor = 0;
        s->dataEnded = 0;
        if (s->sourceCount > 0 && r->waveFormat.blockAlign)
            SeekSoundConverter(&s->sources[s->currentSource].convert, s->decodePos / r->waveFormat.blockAlign);
        // Must be set before the refill, which returns at once for a stream that is not active.
        // The ring itself is not set playing here, so a stopped ring gets its first fill.
        s->active = 1;
    }
    RefillStreamBuffer(handle, asynchronous);
    return 0;
}

int RefillStreamBuffer(int handle, int asynchronous) {
    if (!StreamRecordForUse(handle, asynchronous)) return -1;
    LIB_CS_GUARD(SoundTypeLock());
    SOUND_HANDLE_DATA *r = StreamRecordNow(handle);
    if (!r) return -1;
    SOUND_STREAM_STATE *s = &r->stream;
    SOUND_OUTPUT_BUFFER *b = nullptr;
    // The order of the tests matters: an inactive stream or one without sources leaves before
    // AcquireStreamBuffer can claim the ring for it.
    if (!s->active || s->sourceCount == 0 || AcquireStreamBuffer(handle, r, &b, 0) != 0 || !b->valid ||
        s->streamBufferSize <= 0)
        return 0;
    // Comes before any writing, so that a jump the cursor has already passed is cleared.
    // AdvanceStreamSource refuses a new jump while one is pending, as there is room to record just
    // one.
    UpdatePositionOf(r, b, -1);
    const STREAM_REFILL_SIZES z = GetStreamRefillSizes(r->waveFormat, s->fileStreaming);
    const int64_t size = s->streamBufferSize;
    const int64_t avg = r->waveFormat.avgBytesPerSec;
    const int32_t cursor = PlayCursorOf(b);

    if (s->dataEnded) {
        // Both distances start at the cursor's place when the data ended. In a ring of 1000 with
        // endCursor 800 and endBufferPos 300 the way is 500: a cursor at 250 has gone 450 and
        // waits, one at 310 has gone 510 and ends the sound.
        if (RingDistance(s->endCursor, cursor, size) >= RingDistance(s->endCursor, s->endBufferPos, size)) {
            // The last data has been heard.
            StopOutputBuffer(b, 1);
            const int8_t ended = s->endReached; // stays set until a play from the top
            ResetStreamToTop(s);
            s->endReached = ended;
            s->dataEnded = 0;
            return 0;
        }
        // While the last data plays out, silence goes in behind it a step at a time, so the cursor
        // does not run into old sound left in the ring.
        if (!CursorInGap(s, cursor)) {
            void *p1 = nullptr, *p2 = nullptr;
            uint32_t n1 = 0, n2 = 0;
            if (LockOutputBuffer(b, uint32_t(s->streamWritePos), uint32_t(z.step), &p1, &n1, &p2, &n2) == 0) {
                STREAM_LOCK_CURSOR c{s->streamWritePos, p1, p2, int32_t(n1), int32_t(n2), 0, 0, int32_t(n1), int32_t(n2)};
                FillStreamSilence(r, &c, z.step);
                UnlockOutputBuffer(b, p1, n1, p2, n2);
                AdvanceWritePosition(r, int64_t(c.written1) + c.written2);
            }
        }
        return 0;
    }

    const int playing = IsOutputBufferPlaying(b);
    if (playing <= 0) {
        // A stopped ring that already has data is left as it is, so a paused stream keeps what it
        // was going to play.
        if (s->streamWritePos != -800) return 0;
        const int64_t first = z.firstFill < size ? z.firstFill : WholeBlocks(size, r->waveFormat.blockAlign);
        const int64_t written = FillRing(r, b, 0, first, cursor);
        s->streamWritePos = int32_t(written % size);
        // Matches AdvanceWritePosition's rule when the first fill is complete: a write position of
        // 132300 less a guard span of 132300 is 0.
        s->guardPos = 0;
        return 0;
    }
    if (s->streamWritePos == -800 || CursorInGap(s, cursor)) return 0;
    // The lead is measured in 1/512 s. At 176400 bytes a second a lead of 44100 bytes is 128
    // units; a target of 192 is 64 short, which is 22050 bytes or 22048 in whole blocks. A lead at
    // or above the target gets one step.
    const int64_t aheadUnits = avg > 0 ? RingDistance(cursor, s->streamWritePos, size) * 512 / avg : 0;
    int64_t bytes = z.step;
    if (aheadUnits < z.target) bytes = WholeBlocks((z.target - aheadUnits) * avg / 512, r->waveFormat.blockAlign);
    // A fill of the whole ring would bring the write position back to where it began, and
    // RingDistance could not tell that from no fill at all.
    if (bytes >= size) bytes = WholeBlocks(size - 1, r->waveFormat.blockAlign);
    if (bytes <= 0) return 0;
    const int64_t written = FillRing(r, b, s->streamWritePos, bytes, cursor);
    if (written > 0) AdvanceWritePosition(r, written);
    return 0;
}

int UpdateStreamPosition(int handle, int cursor, int asynchronous) {
    if (!StreamRecordForUse(handle, asynchronous)) return 0;
    LIB_CS_GUARD(SoundTypeLock());
    SOUND_HANDLE_DATA *r = StreamRecordNow(handle);
    SOUND_OUTPUT_BUFFER *b = nullptr;
    if (r && AcquireStreamBuffer(handle, r, &b, 0) == 0 && b->valid) UpdatePositionOf(r, b, cursor);
    return 0;
}

int64_t GetStreamSoundCurrentPosition(int handle) {
    if (!StreamRecordForUse(handle, 0)) return -1;
    // The update takes and releases the type lock itself, so the record is looked up afresh
    // afterwards and may be gone by then.
    UpdateStreamPosition(handle, -1, 0);
    LIB_CS_GUARD(SoundTypeLock());
    SOUND_HANDLE_DATA *r = StreamRecordNow(handle);
    return r ? r->stream.playPos : -1;
}

int64_t GetStreamSoundCurrentTime(int handle) {
    if (!StreamRecordForUse(handle, 0)) return -1;
    UpdateStreamPosition(handle, -1, 0);
    LIB_CS_GUARD(SoundTypeLock());
    SOUND_HANDLE_DATA *r = StreamRecordNow(handle);
    if (!r || !r->waveFormat.blockAlign) return -1;
    const uint32_t rate = r->waveFormat.samplesPerSec;
    const int64_t now = SoundSamplesToTime(r->stream.playPos / r->waveFormat.blockAlign, rate);
    const int64_t total = SoundSamplesToTime(r->stream.totalSamples, rate);
    // playPos goes on counting through the silence after the data, so it can pass the total for a
    // moment.
    return now < total ? now : total;
}

// The second part is reached only when the first is full, since `bytes` is used up otherwise. The
// result is 0 even if less fits; callers read the amount from written1 and written2.
int FillStreamSilence(SOUND_HANDLE_DATA *r, STREAM_LOCK_CURSOR *c, int64_t bytes) {
    const int value = r->waveFormat.bitsPerSample == 8 ? 127 : 0;
    if (c->left1 != 0 && bytes > 0) {
        const int32_t n = bytes < c->left1 ? int32_t(bytes) : c->left1;
        std::memset(static_cast<uint8_t *>(c->part1) + c->written1, value, size_t(n));
        c->written1 += n;
        c->left1 -= n;
        bytes -= n;
    }
    if (c->left2 != 0 && bytes > 0 && c->part2) {
        const int32_t n = bytes < c->left2 ? int32_t(bytes) : c->left2;
        std::memset(static_cast<uint8_t *>(c->part2) + c->written2, value, size_t(n));
        c->written2 += n;
        c->left2 -= n;
    }
    return 0;
}

int64_t FillLockedFromConverter(STREAM_LOCK_CURSOR *c, SOUND_CONVERT *convert, int64_t bytes) {
    int64_t total = 0;
    int emptyReads = 0;
    while (bytes > 0) {
        int32_t got;
        if (c->left1 != 0) {
            // Each read is held to one part of the range, so a request across the wrap takes at
            // least two turns, the second starting at ring offset 0.
            const uint32_t n = uint32_t(bytes < c->left1 ? bytes : c->left1);
            got = ReadSoundConverter(convert, static_cast<uint8_t *>(c->part1) + c->written1, n);
            c->written1 += got;
            c->left1 -= got;
        } else if (c->left2 != 0 && c->part2) {
            const uint32_t n = uint32_t(bytes < c->left2 ? bytes : c->left2);
            got = ReadSoundConverter(convert, static_cast<uint8_t *>(c->part2) + c->written2, n);
            c->written2 += got;
            c->left2 -= got;
        } else {
            break; // the locked range is full
        }
        if (got <= 0) {
            if (IsConverterAtEnd(convert) || ++emptyReads > STREAM_ZERO_READ_RETRIES) break;
            continue;
        }
        // Any data resets the count, so the retry limit applies to empty reads in a row and not to
        // their total.
        emptyReads = 0;
        total += got;
        bytes -= got;
    }
    return total;
}

int AdvanceStreamSource(SOUND_HANDLE_DATA *r, STREAM_LOCK_CURSOR *c, int32_t playCursor) {
    SOUND_STREAM_STATE *s = &r->stream;
    const int64_t block = r->waveFormat.blockAlign;
    STREAM_SOUND_SOURCE *src = &s->sources[s->currentSource];
    // loopCount is the number of repeats after the first pass. With 2, the counter reaches 1 and 2
    // and the source starts over, then 3 moves on: three passes. The count stays raised after a
    // refusal below, which does no harm since the same comparison holds on the retry.
    s->repeatCounter += 1;
    if (!s->finishPass && src->loopCount == -1) {
        if (s->jumpPending) return -1;
        s->decodePos = s->jumpBase = block * src->loopStartSample;
        s->jumpPending = 1;
        // The place in the ring where the loop start will be written; UpdatePositionOf switches
        // playPos to jumpBase when the cursor reaches it.
        s->jumpBufferPos = NextWriteOffset(c);
    } else {
        if (s->finishPass || s->repeatCounter > src->loopCount) {
            // Tested before any state changes, so that a refused step can be repeated whole by a
            // later refill.
            if (s->currentSource == s->sourceCount - 1 && s->lastPlayType == 3 && s->jumpPending) return -1;
            s->repeatCounter = 0;
            s->currentSource += 1;
            if (s->currentSource >= s->sourceCount) {
                s->endReached = 1;
                if (s->lastPlayType != 3) {
                    s->currentSource = s->sourceCount - 1; // stays a valid index until the reset
                    s->dataEnded = 1;
                    // Must be taken before the silence is written, because FillStreamSilence moves
                    // the cursor that NextWriteOffset reads.
                    s->endBufferPos = NextWriteOffset(c);
                    s->endCursor = playCursor;
                    const int64_t avg = r->waveFormat.avgBytesPerSec;
                    FillStreamSilence(r, c, block > 0 ? avg / 8 / block * block : 0);
                    return 0;
                }
                s->currentSource = 0;
                // The list starts over at byte 0, so playPos returns to the top when the wrap is
                // heard. A finite repeat or a move to the next source records no jump, and playPos
                // simply runs on.
                s->jumpBase = 0;
                s->jumpPending = 1;
                s->jumpBufferPos = NextWriteOffset(c);
            }
        }
        s->decodePos = 0;
    }
    if (block > 0) SeekSoundConverter(&s->sources[s->currentSource].convert, s->decodePos / block);
    return 0;
}

int ReleaseStreamSoundRecord(SOUND_HANDLE_DATA *r) {
    SOUND_STREAM_STATE *s = &r->stream;
    if (s->sharedStreamHandle != -1) {
        SOUND_HANDLE_DATA *shared = SoundRecordNow(s->sharedStreamHandle);
        if (shared) {
            // The share is given back before the deletion is tried again, because the ring's owner
            // refuses to go while its shareCount is not 0. The field is then set to -1, so a
            // second release of this record does not count the share twice.
            shared->stream.shareCount -= 1;
            if (shared != r && shared->stream.deletePending) DeleteTypedHandle(s->sharedStreamHandle);
        }
        s->sharedStreamHandle = -1;
    }
    // Other handles still sound through this ring, so its sources and buffer stay. The last of
    // them to give back its share sets off the deletion again.
    if (s->shareCount != 0) {
        s->deletePending = 1;
        return 1;
    }
    HANDLE_LIST_NODE *node = &s->streamListNode;
    if (node->prev || node->next) {
        LIB_CS_GUARD(&g_SoundSystem.streamListLock);
        UnlinkHandleListNode(node);
    }
    for (int i = 0; i < s->sourceCount && i < STREAM_SOUND_SOURCE_MAX; ++i) {
        STREAM_SOUND_SOURCE *src = &s->sources[i];
        // The stream's access functions are copied first, because the converter that holds them is
        // closed before the stream it reads from.
        const STREAM_ACCESS_HANDLE held = src->convert.stream;
        CloseSoundConverter(&src->convert);
        if (s->sourceOwnsStream[i] && src->sourceKind == 3 && held.funcs.Close && held.handle)
            held.funcs.Close(held.handle);
        if (src->imageStream.handle && src->imageStream.funcs.Close) src->imageStream.funcs.Close(src->imageStream.handle);
        src->imageStream.handle = nullptr;
        LIB_FREE(src->image);
        // The pointers are nulled once released, so nothing left in the record refers to freed
        // memory.
        src->image = nullptr;
    }
    s->sourceCount = 0;
    if (r->buffers[0].valid) ReleaseOutputBuffer(&r->buffers[0]);
    r->bufferCount = 0;
    return 0;
}
