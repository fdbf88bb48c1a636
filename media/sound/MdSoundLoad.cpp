// Sound loading (MdSoundLoad.h).
#include "MdSoundLoad.h"

#include <cstring>

#include "MdASyncLoad.h"
#include "MdBaseFunc.h"
#include "MdChar.h"
#include "MdFile.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSoundFileCheck.h"
#include "MdSoundHandle.h"
#include "MdSoundPlay.h"
#include "MdSoundStream.h"
#include "MdSoundStreamSource.h"

// Loads sounds from files or memory images into handles, at once or as queued tasks. The outer
// functions create the handle and either queue a task or go on directly; both ways meet in
// LoadSoundFileIntoHandle or LoadSoundMemByMemImageBase. These choose between speed change, full
// decoding to PCM and streaming, and settle which loop positions apply. They work on their own
// copy of the load block, so the caller's stays unchanged. Speed-change loads go through
// g_LoadSoundWithSpeedChange and fail while it is null.
SOUND_SPEED_CHANGE_LOAD g_LoadSoundWithSpeedChange = nullptr;

namespace {

// Eighteen digits always fit an int64_t: the largest such number is 10^18 - 1, and the type
// reaches about 9.22 * 10^18.
enum { LOOP_PATH_UNITS = 1024, MAX_DIGITS = 18 };

bool SpeedChange(const SOUND_LOAD_PARAMS *b) { return b->pitchShiftOn || b->lengthStretchOn; }

// The loop positions of a finished load; a failure does not fail the load.
void ApplyLoadedLoops(const SOUND_LOAD_PARAMS *b, int handle, int asynchronous) {
    // The caller's wish to ignore loops comes before any position. When both times and samples are
    // given, only the times are used.
    if (b->ignoreLoopPositions) return;
    if (LoadLoopTimesGiven(b)) SetSoundLoopTimesIn(b->loopStartTime, b->loopEndTime, handle, asynchronous);
    else if (LoadLoopSamplesGiven(b)) SetSoundLoopSamplesIn(b->loopStartSample, b->loopEndSample, handle, asynchronous);
}

int SpeedChangeLoad(int handle, const SOUND_LOAD_PARAMS *block, const void *image, int64_t size, int bufferCount,
                    int asynchronous) {
    if (!g_LoadSoundWithSpeedChange) return -1;
    return g_LoadSoundWithSpeedChange(handle, block, image, size, bufferCount, asynchronous);
}

// The number after "=" (other characters skipped before both), from `at`; the index after its
// digits, or -1.
int ReadNumberAfterEquals(const char16_t *t, int at, int64_t *value) {
    while (t[at] && t[at] != u'=') ++at;
    if (!t[at]) return -1;
    while (t[at] && !(t[at] >= u'0' && t[at] <= u'9')) ++at;
    if (!t[at]) return -1;
    // For "LOOPSTART = 44100" the loops above have passed the "=" and the blank. The value then
    // grows 4, 44, 441, 4410, 44100, and the index behind the last digit is returned.
    int64_t v = 0;
    int digits = 0;
    // Digits beyond the limit are still stepped over, so that the returned index lies behind the
    // whole number. Such a number becomes INT64_MAX / 2, half the range, so that a start and a
    // length added together cannot overflow.
    for (; t[at] >= u'0' && t[at] <= u'9'; ++at)
        if (++digits <= MAX_DIGITS) v = v * 10 + (t[at] - u'0'); // more digits cannot be a sample of a sound
    *value = digits <= MAX_DIGITS ? v : INT64_MAX / 2;
    return at;
}

bool WordAt(const char16_t *t, int at, const char16_t *word) {
    // The terminator of the text differs from any character of the word, so the comparison ends
    // there and does not read past a short text.
    for (int i = 0; word[i]; ++i)
        if (t[at + i] != word[i]) return false;
    return true;
}

int IndexOf(const char16_t *t, int at, char16_t c) {
    for (; t[at]; ++at)
        if (t[at] == c) return at;
    return -1;
}

void LogPath(const char16_t *format, const char16_t *path) { WriteLogFormatUtf16(format, path); }

// The struct travels through the task record by memcpy, so it has to stay trivially copyable. The
// path is packed behind it as a string, because the caller's buffer may be gone when the task
// runs.
struct FileLoadParams {
    SOUND_LOAD_PARAMS block;
    int handle, bufferCount, shared;
};

void LoadSoundFileTask(ASYNC_LOAD_RECORD *record) {
    int at = 0;
    FileLoadParams p;
    // Unpacking follows the order in which QueueSoundLoad packed, the struct and then the path,
    // with `at` carrying the position from one to the next.
    std::memcpy(&p, UnpackLoadParamStruct(record->data, &at), sizeof p);
    const char16_t *path = UnpackLoadParamString(record->data, &at);
    // The closing 1 marks the call as running inside the load, so that lookups of the handle do
    // not wait for this very task.
    const int result = LoadSoundFileIntoHandle(&p.block, p.handle, path, p.bufferCount, p.shared, 1);
    EndHandleASyncLoad(p.handle, result, result < 0);
}

// Only the pointer to the image is packed, not its bytes, so the memory must stay valid until the
// task has run.
struct ImageLoadParams {
    SOUND_LOAD_PARAMS block;
    int create, handle, bufferCount, shared;
    const void *image;
    int64_t size;
};

void LoadSoundMemImageTask(ASYNC_LOAD_RECORD *record) {
    int at = 0;
    ImageLoadParams p;
    std::memcpy(&p, UnpackLoadParamStruct(record->data, &at), sizeof p);
    const int result = LoadSoundMemByMemImageBase(&p.block, p.handle, p.image, p.size, p.bufferCount, p.shared, 1);
    // The last argument sets a failed load of a handle made for it apart from one into a handle
    // the caller already had, as the direct path of LoadSoundMemImageIntoHandle does.
    EndHandleASyncLoad(p.handle, result, result < 0 && p.create);
}

} // namespace

bool QueueSoundLoad(int handle, ASYNC_LOAD_PROCESS process, const void *params, int paramsSize, const char16_t *path) {
    int size = 0;
    // With a null buffer the pack calls only add up the size. The second pass writes, and it must
    // make the same calls in the same order or the record would be too small.
    PackLoadParamStruct(nullptr, &size, params, paramsSize);
    if (path) PackLoadParamString(nullptr, &size, path);
    ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(size);
    if (!r) return false;
    int at = 0;
    PackLoadParamStruct(r->data, &at, params, paramsSize);
    if (path) PackLoadParamString(r->data, &at, path);
    r->processFunction = process;
    // When queueing fails, the record still belongs to this function and is freed here; after
    // success it is the queue's.
    if (QueueHandleASyncLoad(handle, r) < 0) {
        FreeLibMemory(r);
        return false;
    }
    return true;
}

// ---- Loop file -----------------------------------------------------------------------------------

int MakeLoopFilePath(const char16_t *path, char16_t *out, int outUnits) {
    int length = 0, dot = -1;
    for (; path[length]; ++length)
        if (path[length] == u'.') dot = length;
    // The suffix replaces all from the last dot on, or is appended when there is no dot. For
    // "bgm.ogg" 3 units are kept, and "bgm_loop.txt" needs 3 + 10 = 13 units with the terminator.
    const int keep = dot >= 0 ? dot : length;
    static const char16_t kSuffix[] = u"_loop.txt";
    const int suffix = int(sizeof kSuffix / sizeof kSuffix[0]); // with the terminator
    if (keep + suffix > outUnits) return -1;
    std::memcpy(out, path, size_t(keep) * sizeof(char16_t));
    std::memcpy(out + keep, kSuffix, sizeof kSuffix);
    return 0;
}

int ParseLoopFileText(const void *bytes, int64_t size, int64_t *loopStart, int64_t *loopEnd) {
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    // The test for the UTF-8 mark reads the third byte, so at least three bytes must be there.
    if (size <= 2) return -1;
    // Only the beginning of a longer text is searched; keywords behind this limit are not found.
    if (size > LOOP_FILE_READ_BYTES) size = LOOP_FILE_READ_BYTES;
    // Text without a byte order mark is taken as Shift-JIS.
    int format = CHAR_CODE_FORMAT_SHIFTJIS, skip = 0;
    if (p[0] == 0xFF && p[1] == 0xFE) format = CHAR_CODE_FORMAT_UTF16LE, skip = 2;
    else if (p[0] == 0xFE && p[1] == 0xFF) format = CHAR_CODE_FORMAT_UTF16BE, skip = 2;
    else if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) format = CHAR_CODE_FORMAT_UTF8, skip = 3;
    int64_t units = size - skip;
    // The converter is given a count of code units, not bytes: a UTF-16 text of 100 bytes with its
    // mark has (100 - 2) / 2 = 49.
    if (format == CHAR_CODE_FORMAT_UTF16LE || format == CHAR_CODE_FORMAT_UTF16BE) units /= 2;
    char16_t text[LOOP_FILE_TEXT_BYTES / 2];
    if (ConvertStringCharCode(p + skip, ptrdiff_t(units), format, text, sizeof text, CHAR_CODE_FORMAT_UTF16LE) <= 0)
        return -1;

    // The first capital L of the text has to begin LOOPSTART. An earlier one, in a remark for
    // example, makes the text count as having no loop.
    const int l = IndexOf(text, 0, u'L');
    if (l < 0 || !WordAt(text, l, u"LOOPSTART")) return -1;
    int64_t start = 0, second = 0;
    const int afterStart = ReadNumberAfterEquals(text, l + 9, &start);
    if (afterStart < 0 || !text[afterStart]) return -1;
    // The same rule holds for the second keyword: the next capital L after the start number must
    // begin LOOPEND or LOOPLENGTH.
    const int l2 = IndexOf(text, afterStart, u'L');
    if (l2 < 0) return -1;
    int64_t end;
    if (WordAt(text, l2, u"LOOPEND")) {
        if (ReadNumberAfterEquals(text, l2 + 7, &second) < 0) return -1;
        end = second;
    } else if (WordAt(text, l2, u"LOOPLENGTH")) {
        if (ReadNumberAfterEquals(text, l2 + 10, &second) < 0) return -1;
        // The length counts from the start: LOOPSTART=1000 with LOOPLENGTH=5000 ends at 6000.
        end = start + second;
    } else {
        return -1;
    }
    // An empty or reversed range is refused, and the outputs are written only after this test, so
    // a failure leaves them untouched.
    if (start >= end) return -1;
    *loopStart = start;
    *loopEnd = end;
    return 0;
}

int ReadLoopFile(const char16_t *soundPath, int64_t *loopStart, int64_t *loopEnd) {
    char16_t path[LOOP_PATH_UNITS];
    if (MakeLoopFilePath(soundPath, path, LOOP_PATH_UNITS) != 0) return -1;
    const FILE_STREAM f = OpenFileStream(path, 0, 0, 0);
    // Nothing is logged, since the loop file is optional: the loader goes on without it.
    if (!f) return -1;
    uint8_t bytes[LOOP_FILE_READ_BYTES];
    const size_t got = ReadFileStream(bytes, 1, sizeof bytes, f);
    CloseFileStream(f);
    return ParseLoopFileText(bytes, int64_t(got), loopStart, loopEnd);
}

// ---- Loads ---------------------------------------------------------------------------------------

int ReadSoundFileImage(const char16_t *path, void **image, int64_t *size, int logOpenError) {
    const FILE_STREAM f = OpenFileStream(path, 0, 0, 0);
    if (!f) {
        if (logOpenError) LogPath(u"File Open Error : %s", path);
        return -1;
    }
    // The file stream is wrapped in the function set that the shared reader takes. After success
    // the image belongs to the caller, who frees it with LIB_FREE.
    STREAM_ACCESS_HANDLE set{*GetFileHandleStreamFuncs(), reinterpret_cast<void *>(f)};
    const int result = ReadStreamIntoMemory(&set, image, size);
    CloseFileStream(f);
    if (result != 0) {
        LogPath(u"File Load : Memory Alloc Error : %s", path);
        return -1;
    }
    return 0;
}

int OpenStreamSoundFile(SOUND_LOAD_PARAMS *block, const char16_t *path, int loopCount, int handle, int kind,
                        int sharedStreamHandle, int asynchronous) {
    const FILE_STREAM f = OpenFileStream(path, 0, 0, 0);
    if (!f) {
        LogPath(u"Sound File Open Error : %s", path);
        return -1;
    }
    STREAM_ACCESS_HANDLE set{*GetFileHandleStreamFuncs(), reinterpret_cast<void *>(f)};
    int closeNow = 1;
    // When this fails, the file is still this function's to close. After success closeNow tells
    // whether the source needs it to stay open.
    if (AddSreamSound(block, &set, loopCount, handle, kind, &closeNow, sharedStreamHandle, asynchronous) != 0) {
        CloseFileStream(f);
        LogPath(u"Sound File Setup Error : %s", path);
        return -1;
    }
    if (closeNow) CloseFileStream(f);
    SOUND_HANDLE_DATA *r = GetSoundHandleData(handle, asynchronous);
    // The source just added is the last one, so its index is sourceCount - 1. The mark tells that
    // its stream was opened here and not by a caller.
    if (r) r->stream.sourceOwnsStream[r->stream.sourceCount - 1] = 1;
    return 0;
}

int OpenStreamSoundMemImage(SOUND_LOAD_PARAMS *block, const void *image, int64_t size, int loopCount, int handle,
                            int kind, int sharedStreamHandle, int asynchronous) {
    STREAM_ACCESS_HANDLE set{*GetMemoryStreamFuncs(), OpenMemoryStream(image, size_t(size))};
    if (!set.handle) {
        WriteLogUtf16(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        return -1;
    }
    int closeNow = 1;
    // A memory image has no file to keep open, so that kind is replaced by the memory-image kind;
    // other kinds pass unchanged.
    if (AddSreamSound(block, &set, loopCount, handle, kind == STREAM_SOURCE_OPEN_FILE ? STREAM_SOURCE_MEMORY_IMAGE : kind,
                      &closeNow, sharedStreamHandle, asynchronous) != 0) {
        set.funcs.Close(set.handle);
        WriteLogUtf16(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        return -1;
    }
    if (closeNow) set.funcs.Close(set.handle);
    SOUND_HANDLE_DATA *r = GetSoundHandleData(handle, asynchronous);
    if (r) r->stream.sourceOwnsStream[r->stream.sourceCount - 1] = 1;
    return 0;
}

int LoadSoundMemByMemImageBase(const SOUND_LOAD_PARAMS *given, int handle, const void *image, int64_t size,
                               int bufferCount, int sharedStreamHandle, int asynchronous) {
    // Too many buffers are refused here, whereas LoadSoundFileIntoHandle lowers the count before
    // it calls.
    if (bufferCount > MAX_SOUND_BUFFER_NUM || size < 0) return -1;
    // A file whose framing is irregular plays what its decoder gets from it (a file from which no
    // audio decodes is refused by the converter's open); the log says what was irregular.
    const char *irregular = nullptr;
    if (CheckSoundFileImage(image, size_t(size), &irregular) != SOUND_FILE_WHOLE)
        WriteLogFormatUtf8("音声ファイルの構造に不規則な所があります（再生できる所を再生します）: %s\n", irregular ? irregular : "");
    SOUND_LOAD_PARAMS block = *given;
    if (SpeedChange(&block)) {
        const int r = SpeedChangeLoad(handle, &block, image, size, bufferCount, asynchronous);
        if (r == SPEED_CHANGE_DECODE_FAILED) WriteLogUtf16(u"LoadSoundMemByMemImageBase Error 1");
        else if (r < 0) WriteLogFormatUtf16(u"LoadSoundMemByMemImageBase Error %d", -r);
        return r < 0 ? -1 : 0;
    }
    if (block.dataKind == 0) {
        STREAM_ACCESS_HANDLE set{*GetMemoryStreamFuncs(), OpenMemoryStream(image, size_t(size))};
        SOUND_CONVERT *convert = static_cast<SOUND_CONVERT *>(LIB_ALLOC_ZEROED(sizeof(SOUND_CONVERT)));
        // The three failures share one exit, so the stream is closed only if it was opened.
        if (!set.handle || !convert ||
            OpenSoundConverter(convert, &set, block.decoderDisableBits, block.decoderSettingA, block.decoderSettingB) != 0) {
            if (set.handle) set.funcs.Close(set.handle);
            LIB_FREE(convert);
            WriteLogUtf16(u"音声ファイルのＰＣＭへの変換に失敗しました");
            return -1;
        }
        SOUND_WAVE_FORMAT format{};
        void *pcm = nullptr;
        int64_t bytes = 0;
        if (ConvertWholeSound(convert, &format, &pcm, &bytes) != 0) {
            CloseSoundConverter(convert);
            LIB_FREE(convert);
            set.funcs.Close(set.handle);
            WriteLogUtf16(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
            return -1;
        }
        int64_t loopStart = -1, loopEnd = -1;
        // The sound's own loop area is asked for only when the caller gave no positions and did
        // not switch them off. The -1 in both variables stands for no loop.
        if (!LoadLoopTimesGiven(&block) && !LoadLoopSamplesGiven(&block) && !block.ignoreLoopPositions)
            GetConverterLoopArea(convert, &loopStart, &loopEnd);
        CloseSoundConverter(convert);
        LIB_FREE(convert);
        set.funcs.Close(set.handle);
        bool stream = false;
        // A loop found in the file makes the sound a stream. Otherwise more than 180 whole seconds
        // of PCM does, or a size that dataSize cannot hold, or a failure to make the buffers. At
        // 176400 bytes per second, 31752000 bytes (180 s) stay in memory and 31928400 (181 s)
        // stream. The zero test comes first because the rate is a divisor.
        if (loopStart >= 0 && loopEnd >= 0) {
            block.loopStartSample = loopStart;
            block.loopEndSample = loopEnd;
            stream = true;
        } else if (format.avgBytesPerSec == 0 || bytes / format.avgBytesPerSec > 180 || bytes > INT32_MAX ||
                   CreateSoundHandleBuffers(&format, uint32_t(bytes), SOUND_KIND_MEMORY, bufferCount, handle, -1,
                                            asynchronous) != 0) {
            stream = true;
        }
        if (stream) {
            // The decoded PCM is of no use to a stream, which decodes from the image again, so it
            // is freed before the stream is opened.
            LIB_FREE(pcm);
            block.dataKind = 2;
        } else {
            SOUND_HANDLE_DATA *r = GetSoundHandleData(handle, asynchronous);
            int32_t *count = r ? static_cast<int32_t *>(LIB_ALLOC(sizeof(int32_t))) : nullptr;
            // The record does not own the PCM yet, so it has to be freed here.
            if (!count) {
                LIB_FREE(pcm);
                WriteLogUtf16(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
                return -1;
            }
            *count = 1;
            r->frequency = int32_t(format.samplesPerSec);
            r->dataRefCount = count;
            r->waveFormat = format;
            // From here the record owns the PCM. If the copy below fails, the data is not freed
            // here but goes when the handle is deleted.
            r->data = pcm;
            r->dataSize = int32_t(bytes);
            if (CopyWaveDataToBuffers(r) != 0) return -1;
        }
    }
    // This is a test of its own and not an else, because the branch above may have changed the
    // kind from 0 to 2.
    if (block.dataKind != 0) {
        if (OpenStreamSoundMemImage(&block, image, size, 0, handle, block.dataKind, sharedStreamHandle, asynchronous) != 0)
            return -1;
        StartStreamSound(handle, asynchronous);
    }
    ApplyLoadedLoops(&block, handle, asynchronous);
    return 0;
}

int LoadSoundFileIntoHandle(const SOUND_LOAD_PARAMS *given, int handle, const char16_t *path, int bufferCount,
                            int sharedStreamHandle, int asynchronous) {
    if (bufferCount > MAX_SOUND_BUFFER_NUM) bufferCount = MAX_SOUND_BUFFER_NUM;
    SOUND_LOAD_PARAMS block = *given;
    if (!LoadLoopTimesGiven(&block) && !LoadLoopSamplesGiven(&block) && !block.ignoreLoopPositions) {
        int64_t start = 0, end = 0;
        // The loop file is read only when the caller gave no positions. What it says sends a sound
        // of kind 0 to the stream path, so it takes precedence over a loop area that the full
        // decoding would have found.
        if (ReadLoopFile(path, &start, &end) == 0) {
            block.loopStartSample = start;
            block.loopEndSample = end;
            if (block.dataKind == 0) block.dataKind = 2;
        }
    }
    if (SpeedChange(&block)) {
        void *image = nullptr;
        int64_t size = 0;
        // The loader is tested first, so that no file is read into memory for a load that cannot
        // take place.
        if (!g_LoadSoundWithSpeedChange || ReadSoundFileImage(path, &image, &size, 1) != 0) {
            LogPath(u"Sound File Load Error 2 : %s", path);
            return -1;
        }
        const int r = SpeedChangeLoad(handle, &block, image, size, bufferCount, asynchronous);
        LIB_FREE(image);
        if (r == SPEED_CHANGE_DECODE_FAILED) {
            LogPath(u"Sound File Load Error 2 : %s", path);
            return -1;
        }
        if (r < 0) {
            WriteLogFormatUtf16(u"Sound File Setup Error %d : %s", -r, path);
            return -1;
        }
    } else if (block.dataKind == 0) {
        void *image = nullptr;
        int64_t size = 0;
        if (ReadSoundFileImage(path, &image, &size, 1) != 0) {
            LogPath(u"Sound File Load Error : %s", path);
            return -1;
        }
        const int r = LoadSoundMemByMemImageBase(&block, handle, image, size, bufferCount, sharedStreamHandle,
                                                 asynchronous);
        LIB_FREE(image);
        if (r != 0) {
            LogPath(u"Sound File Setup Error : %s", path);
            return -1;
        }
        return 0; // the loop positions were applied inside
    } else {
        if (OpenStreamSoundFile(&block, path, 0, handle, block.dataKind, sharedStreamHandle, asynchronous) != 0)
            return -1;
        StartStreamSound(handle, asynchronous);
    }
    ApplyLoadedLoops(&block, handle, asynchronous);
    return 0;
}

int LoadSoundHandleFromFile(const SOUND_LOAD_PARAMS *block, const char16_t *path, int bufferCount,
                            int sharedStreamHandle, int asynchronousEnabled, int insideLoad) {
    const int handle = CreateSoundHandle(block->is3D, block->keepOnDeleteAll, insideLoad);
    if (handle < 0) return -1;
    char16_t full[LOOP_PATH_UNITS];
    // The path is resolved before the load is queued, so that the task does not depend on the
    // current directory at the time it runs.
    if (ResolveFullPath(path, full, sizeof full, nullptr) != 0) {
        DeleteTypedHandle(handle);
        return -1;
    }
    // A load that already runs inside another one is done at once and not queued again.
    if (asynchronousEnabled && !insideLoad) {
        FileLoadParams p{*block, handle, bufferCount, sharedStreamHandle};
        if (!QueueSoundLoad(handle, LoadSoundFileTask, &p, int(sizeof p), full)) {
            DeleteTypedHandle(handle);
            return -1;
        }
        // The handle is returned before its sound is loaded. A later failure reaches it through
        // EndHandleASyncLoad, not through this result.
        return handle;
    }
    if (LoadSoundFileIntoHandle(block, handle, full, bufferCount, sharedStreamHandle, insideLoad) != 0) {
        DeleteTypedHandle(handle);
        return -1;
    }
    return handle;
}

int LoadSoundMemImageIntoHandle(const SOUND_LOAD_PARAMS *block, int create, int handle, const void *image,
                                int64_t size, int bufferCount, int sharedStreamHandle, int asynchronousEnabled,
                                int insideLoad) {
    // With `create` 0 the sound goes into the caller's handle: success then returns 0 and not the
    // handle, and a failure here does not delete it.
    if (create) {
        handle = CreateSoundHandle(block->is3D, block->keepOnDeleteAll, insideLoad);
        if (handle < 0) return -1;
    }
    if (asynchronousEnabled && !insideLoad) {
        ImageLoadParams p{*block, create, handle, bufferCount, sharedStreamHandle, image, size};
        if (!QueueSoundLoad(handle, LoadSoundMemImageTask, &p, int(sizeof p), nullptr)) {
            if (create) DeleteTypedHandle(handle);
            return -1;
        }
        return create ? handle : 0;
    }
    if (LoadSoundMemByMemImageBase(block, handle, image, size, bufferCount, sharedStreamHandle, insideLoad) != 0) {
        if (create) DeleteTypedHandle(handle);
        return -1;
    }
    return create ? handle : 0;
}

int LoadSoundHandleFromMemImage(const void *image, int64_t size, int bufferCount, int sharedStreamHandle) {
    SOUND_LOAD_PARAMS block;
    InitSoundLoadParams(&block);
    // With `create` 1 the handle argument is replaced by the new handle, so the -1 is never used.
    return LoadSoundMemImageIntoHandle(&block, 1, -1, image, size, bufferCount, sharedStreamHandle,
                                       IsASyncLoadEnabled(), 0);
}

int LoadBgmFileW(const char16_t *path) {
    int length = 0;
    while (path[length]) ++length;
    // Only ASCII capitals are changed, so "WAV" and "Wav" match as well. The comparison covers the
    // last three characters and asks for no dot before them.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    const bool wave = length >= 3 && lower(path[length - 3]) == u'w' && lower(path[length - 2]) == u'a' &&
                      lower(path[length - 1]) == u'v';
    const int previous = GetDefaultSoundDataType();
    // The default data type is shared state, changed for this one load. No return stands between
    // here and the line that puts it back, so a failed load restores it too.
    SetDefaultSoundDataType(wave ? STREAM_SOURCE_OPEN_FILE : STREAM_SOURCE_MEMORY_IMAGE);
    SOUND_LOAD_PARAMS block;
    InitSoundLoadParams(&block);
    const int handle = LoadSoundHandleFromFile(&block, path, 1, -1, IsASyncLoadEnabled(), 0);
    SetDefaultSoundDataType(previous);
    return handle;
}

int LoadBgmFile(const char *path) {
    const int format = GetCurrentCharCodeFormat();
    char16_t wide[LOOP_PATH_UNITS];
    // The size of the output is given in bytes, 2048 for the 1024 units. A path that does not
    // convert is refused before any handle is made.
    if (ConvertStringCharCode(path, -1, format, wide, sizeof wide, CHAR_CODE_FORMAT_UTF16LE) <= 0) return -1;
    return LoadBgmFileW(wide);
}
