// Stream sources (MdSoundStreamSource.h).
#include "MdSoundStreamSource.h"

#include <cstring>

#include "MdLog.h"
#include "MdMemory.h"
#include "MdSoundBuffer.h"
#include "MdSoundHandle.h"
#include "MdSoundLoadParams.h"
#include "MdSoundStream.h"
#include "MdSoundWaveImage.h"

namespace {

// A memory stream over `data` in `set`; false when it cannot be made.
bool OpenImageStream(STREAM_ACCESS_HANDLE *set, const void *data, int64_t size) {
    // The function table is copied by value, so CloseImageStream can later close the stream
    // through the set alone.
    set->funcs = *GetMemoryStreamFuncs();
    set->handle = OpenMemoryStream(data, size_t(size));
    return set->handle != nullptr;
}

void CloseImageStream(STREAM_ACCESS_HANDLE *set) {
    // A zeroed set has a null handle and is passed over, and clearing the handle afterwards makes
    // a second close do nothing.
    if (set->handle && set->funcs.Close) set->funcs.Close(set->handle);
    set->handle = nullptr;
}

void TakeApart(STREAM_SOUND_SOURCE *src) {
    // The order matters: the converter reads from the image stream, and the stream reads from the
    // image block, so each goes before what it depends on. For kind 3 the image stream was never
    // opened, so the caller's stream is not closed through it.
    CloseSoundConverter(&src->convert);
    CloseImageStream(&src->imageStream);
    LIB_FREE(src->image);
    src->image = nullptr;
    src->imageSize = 0;
}

// Decodes the whole stream into a WAVE image held by the source.
bool DecodeIntoImage(STREAM_SOUND_SOURCE *src, const SOUND_LOAD_PARAMS *block, const STREAM_ACCESS_HANDLE *stream) {
    // Two converters work in turn here. A temporary one turns the file's bytes into PCM, then the
    // source's own one is opened over a WAVE image built from that PCM. The source therefore ends
    // up with an open converter, as with the other kinds.
    void *file = nullptr;
    int64_t fileSize = 0;
    if (ReadStreamIntoMemory(stream, &file, &fileSize) != 0) {
        WriteLogUtf16(u"音声データの読み込みに失敗しました");
        return false;
    }
    STREAM_ACCESS_HANDLE fileStream{};
    SOUND_CONVERT *whole = static_cast<SOUND_CONVERT *>(LIB_ALLOC_ZEROED(sizeof(SOUND_CONVERT)));
    SOUND_WAVE_FORMAT format{};
    void *pcm = nullptr;
    int64_t pcmBytes = 0;
    // Each step runs only if the one before it succeeded. A failed allocation or stream leaves ok
    // false, and the shared cleanup below copes with whichever parts exist.
    bool ok = whole && OpenImageStream(&fileStream, file, fileSize) &&
              OpenSoundConverter(whole, &fileStream, block->decoderDisableBits, block->decoderSettingA,
                                 block->decoderSettingB) == 0;
    // Only a converter that opened is closed, and it is closed whether or not the conversion
    // worked.
    if (ok) {
        ok = ConvertWholeSound(whole, &format, &pcm, &pcmBytes) == 0;
        CloseSoundConverter(whole);
    }
    LIB_FREE(whole);
    CloseImageStream(&fileStream);
    LIB_FREE(file);
    if (!ok) {
        WriteLogUtf16(u"音声データの変換に失敗しました");
        return false;
    }
    // The image belongs to the source from here on. On a later failure it is not freed in this
    // function, because the caller answers false with TakeApart.
    ok = BuildWaveFileImage(&src->image, &src->imageSize, &format, int(sizeof format), pcm, pcmBytes) == 0;
    LIB_FREE(pcm);
    if (!ok) return false;
    return OpenImageStream(&src->imageStream, src->image, src->imageSize) &&
           OpenSoundConverter(&src->convert, &src->imageStream, block->decoderDisableBits, block->decoderSettingA,
                              block->decoderSettingB) == 0;
}

} // namespace

int ReadStreamIntoMemory(const STREAM_ACCESS_HANDLE *stream, void **data, int64_t *size) {
    const STREAM_ACCESS_FUNCS &f = stream->funcs;
    // Origin 2 is the end of the stream, as in fseek, so the following Tell gives the total size.
    f.Seek(stream->handle, 0, 2);
    const int64_t bytes = f.Tell(stream->handle);
    f.Seek(stream->handle, 0, 0);
    // At least one byte is requested, so an empty stream yields a real block with size 0 and does
    // not look like a failed allocation. A negative size from Tell takes the failure path.
    void *p = bytes >= 0 && uint64_t(bytes) < SIZE_MAX ? LIB_ALLOC(size_t(bytes > 0 ? bytes : 1)) : nullptr;
    if (!p) {
        WriteLogFormatUtf16(u"ストリームの読み込みに必要なメモリの確保に失敗しました\n");
        return -1;
    }
    if (bytes > 0) f.Read(p, size_t(bytes), 1, stream->handle);
    *data = p;
    *size = bytes;
    // The block now belongs to the caller, which releases it with LIB_FREE as DecodeIntoImage and
    // TakeApart do.
    return 0;
}

int AddSreamSound(SOUND_LOAD_PARAMS *block, const STREAM_ACCESS_HANDLE *stream, int loopCount, int handle,
                  int sourceKind, int *closeStreamNow, int sharedStreamHandle, int asynchronous) {
    SOUND_HANDLE_DATA *r = GetSoundHandleData(handle, asynchronous);
    if (!r) return -1;
    SOUND_STREAM_STATE *s = &r->stream;
    // A handle that already has sources must be a stream sound and must not be playing, since a
    // new source changes the handle's total length.
    if (s->sourceCount > 0) {
        if (r->kind != SOUND_KIND_STREAM) {
            WriteLogUtf16(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
            return -1;
        }
        SOUND_OUTPUT_BUFFER *b = nullptr;
        LIB_CS_GUARD(SoundTypeLock());
        if (AcquireStreamBuffer(handle, r, &b, 0) == 0 && b->valid && IsOutputBufferPlaying(b) > 0) {
            WriteLogUtf16(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
            return -1;
        }
    }
    if (s->sourceCount >= STREAM_SOUND_SOURCE_MAX) {
        WriteLogUtf16(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
        return -1;
    }

    // The slot just past the counted ones is filled in. The count is raised only near the end, so
    // a failure on the way leaves the earlier sources as they were.
    STREAM_SOUND_SOURCE *src = &s->sources[s->sourceCount];
    // TakeApart relies on this zeroing: parts not yet opened must read as null.
    std::memset(static_cast<void *>(src), 0, sizeof *src);
    src->sourceKind = sourceKind;
    src->loopEndSample = -1;
    stream->funcs.Seek(stream->handle, 0, 0);

    if (sourceKind == STREAM_SOURCE_DECODED) {
        if (!DecodeIntoImage(src, block, stream)) {
            TakeApart(src);
            return -1;
        }
        *closeStreamNow = 1;
    } else if (sourceKind == STREAM_SOURCE_MEMORY_IMAGE) {
        // Nothing has been opened or allocated when this fails, so there is nothing to take apart.
        if (ReadStreamIntoMemory(stream, &src->image, &src->imageSize) != 0) {
            WriteLogUtf16(u"音声データの読み込みに失敗しました");
            return -1;
        }
        // The image must stay in memory as long as the source does, because its converter reads
        // from it during playback.
        if (!OpenImageStream(&src->imageStream, src->image, src->imageSize) ||
            OpenSoundConverter(&src->convert, &src->imageStream, block->decoderDisableBits, block->decoderSettingA,
                               block->decoderSettingB) != 0) {
            TakeApart(src);
            WriteLogUtf16(u"音声データのオープンに失敗しました");
            return -1;
        }
        *closeStreamNow = 1;
    } else if (sourceKind == STREAM_SOURCE_OPEN_FILE) {
        // This converter works directly on the caller's stream, which must therefore stay open;
        // closeStreamNow is set to 0 to say so.
        if (OpenSoundConverter(&src->convert, stream, block->decoderDisableBits, block->decoderSettingA,
                               block->decoderSettingB) != 0) {
            TakeApart(src);
            WriteLogUtf16(u"音声データのオープンに失敗しました");
            return -1;
        }
        *closeStreamNow = 0;
    } else {
        return -1;
    }

    // Positions given by the caller win over those stored in the data. Kind 0 is left out because
    // its WAVE image is built from the format and PCM alone. The result goes into the caller's own
    // parameter block.
    if (sourceKind != STREAM_SOURCE_DECODED && !LoadLoopTimesGiven(block) && !LoadLoopSamplesGiven(block) && !block->ignoreLoopPositions) {
        int64_t start = -1, end = -1;
        if (GetConverterLoopArea(&src->convert, &start, &end) == 0) {
            block->loopStartSample = start;
            block->loopEndSample = end;
        }
    }

    // Zeroed first because the whole structure is compared byte for byte below.
    SOUND_WAVE_FORMAT format{};
    GetConverterFormat(&src->convert, &format);
    if (s->sourceCount > 0) {
        if (std::memcmp(&format, &r->waveFormat, sizeof format) != 0) {
            TakeApart(src);
            WriteLogUtf16(u"フォーマットの違う音声データは同時に使うことは出来ません");
            return -1;
        }
    } else {
        const STREAM_REFILL_SIZES z = GetStreamRefillSizes(format, sourceKind == STREAM_SOURCE_OPEN_FILE);
        // A zero blockAlign must be refused here, since it divides the byte counts when the total
        // is computed below.
        if (format.blockAlign == 0 || z.step <= 0 || z.bufferSize > STREAM_BUFFER_MAX_BYTES) {
            TakeApart(src);
            WriteLogUtf16(u"音声データのオープンに失敗しました");
            return -1;
        }
        r->waveFormat = format;
        if (sourceKind == STREAM_SOURCE_OPEN_FILE) s->fileStreaming = 1;
        SOUND_HANDLE_DATA *shared = sharedStreamHandle != -1 ? GetSoundHandleData(sharedStreamHandle, asynchronous)
                                                             : nullptr;
        // The ring is borrowed only from another stream handle that does not borrow one itself, so
        // sharing never goes deeper than one step. If any test fails, the handle quietly gets its
        // own ring.
        if (shared && shared != r && shared->kind == SOUND_KIND_STREAM && shared->stream.sharedStreamHandle == -1 &&
            std::memcmp(&shared->waveFormat, &format, sizeof format) == 0) {
            LIB_CS_GUARD(&g_SoundSystem.streamListLock);
            r->kind = SOUND_KIND_STREAM;
            r->bufferCount = 1;
            LinkHandleListNode(&g_SoundSystem.streamListHead, &s->streamListNode, handle, r);
            s->sharedStreamHandle = sharedStreamHandle;
            s->streamBufferSize = shared->stream.streamBufferSize;
            // The count is kept on the handle that owns the ring; the borrower's own count starts
            // at 0 below.
            shared->stream.shareCount += 1;
        } else {
            // The source stays added when the ring cannot be made; plays of the handle then fail.
            r->kind = SOUND_KIND_STREAM;
            s->streamBufferSize = int32_t(z.bufferSize);
            CreateSoundHandleBuffers(&format, uint32_t(z.bufferSize), SOUND_KIND_STREAM, 1, handle, -1, asynchronous);
            s->sharedStreamHandle = -1;
            r->frequency = int32_t(format.samplesPerSec);
        }
        s->shareCount = 0;
        s->bufferOwner = -1;
        s->deletePending = 0;
    }

    src->loopCount = int8_t(loopCount);
    s->sourceCount += 1;
    // The total is summed afresh over all sources, the new one included. A source of 176400
    // decoded bytes with blockAlign 4 adds 44100 samples, and one whose size is zero or negative
    // adds none.
    int64_t total = 0;
    for (int i = 0; i < s->sourceCount; ++i) {
        const int64_t bytes = GetConvertedSize(&s->sources[i].convert);
        if (bytes > 0) total += bytes / r->waveFormat.blockAlign;
    }
    s->totalSamples = total;
    return 0;
}
