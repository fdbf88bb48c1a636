// Read-only files: opened directly, or served by a reader thread of their own that can keep a
// 128 KB read-ahead cache and can carry out reads in the background.
//
// The caller and the reader thread share the request fields of FILE_READER_THREAD. A command is
// handed over by storing its fields, marking the thread busy and posting `command`; the thread
// carries it out, clears `busy` and posts `done`. The caller touches the fields only while the
// thread is not busy, so commands never overlap; the cache belongs to the thread alone.
#include "MdFile.h"

#include "MdFileInternal.h"
#include "MdPlatform.h"

#include <atomic>
#include <cstring>
#include <new>

enum { READER_OPEN = 0, READER_READ = 2, READER_SEEK = 3, READER_END = 4 };

struct FILE_READER_THREAD {
    PlatThread *thread = nullptr;
    void *file = nullptr; // the thread's own handle
    PlatSemaphore command;
    PlatSemaphore done;
    std::atomic<int> busy{0};
    int code = 0;
    std::atomic<int> ended{0};
    int error = 0;
    char16_t path[1536] = {};
    // read request; after a read `length` holds the bytes read
    uint8_t *dest = nullptr;
    int64_t readPosition = 0;
    int64_t length = 0;
    int64_t seekPosition = 0;
    // read-ahead cache: the bytes of the file from cacheStart on
    uint8_t *cache = nullptr;
    int64_t cacheStart = 0;
    int64_t cached = 0;
};

static void WaitReaderDone(FILE_READER_THREAD *r) {
    // `done` may carry posts of commands nobody waited for; `busy` is what counts.
    while (r->busy.load(std::memory_order_acquire)) r->done.Wait(-1);
}

// Hands a command over once the previous one has finished (its fields are set by the caller
// after this wait, so `prepare` runs between the two).
template <class Prepare> static void SendReaderCommand(FILE_READER_THREAD *r, int code, Prepare prepare) {
    WaitReaderDone(r);
    prepare();
    r->code = code;
    r->busy.store(1, std::memory_order_release);
    r->command.Post();
}

static void RestartCache(FILE_READER_THREAD *r, int64_t position) {
    r->cacheStart = position;
    r->cached = 0;
}

static void ReaderDoRead(FILE_READER_THREAD *r) {
    int64_t got = 0;
    if (r->cache && r->cached > 0 && r->cacheStart == r->readPosition) {
        const int64_t n = r->cached < r->length ? r->cached : r->length;
        std::memcpy(r->dest, r->cache, size_t(n));
        r->dest += n;
        r->readPosition += n;
        r->length -= n;
        r->cacheStart += n;
        r->cached -= n;
        std::memmove(r->cache, r->cache + n, size_t(r->cached));
        got = n;
    }
    if (r->length > 0) {
        int64_t n = -1;
        if (PlatFileSeek(r->file, r->readPosition) == 0) n = PlatFileRead(r->file, r->dest, size_t(r->length));
        if (n < 0) n = 0;
        got += n;
        if (r->cache) RestartCache(r, r->readPosition + n);
    }
    r->length = got;
}

static void FileReaderThread(void *arg) {
    FILE_READER_THREAD *r = static_cast<FILE_READER_THREAD *>(arg);
    for (;;) {
        if (!r->command.Wait(r->cache ? 100 : -1)) {
            // Idle: read ahead into the cache.
            if (r->file && r->cached < FILE_READ_CACHE_SIZE &&
                PlatFileSeek(r->file, r->cacheStart + r->cached) == 0) {
                const int64_t n = PlatFileRead(r->file, r->cache + r->cached,
                                               size_t(FILE_READ_CACHE_SIZE - r->cached));
                if (n > 0) r->cached += n;
            }
            continue;
        }
        bool end = false;
        switch (r->code) {
        case READER_OPEN:
            r->file = PlatFileOpenRead(r->path, nullptr);
            if (!r->file) {
                r->error = 1;
                end = true;
            }
            break;
        case READER_READ:
            ReaderDoRead(r);
            break;
        case READER_SEEK:
            PlatFileSeek(r->file, r->seekPosition);
            if (r->cache) RestartCache(r, r->seekPosition);
            break;
        case READER_END:
            if (r->file) PlatFileClose(r->file);
            r->file = nullptr;
            end = true;
            break;
        }
        if (end) r->ended.store(1, std::memory_order_release);
        r->busy.store(0, std::memory_order_release);
        r->done.Post();
        if (end) return;
    }
}

static void FreeReader(FILE_READER_THREAD *r) {
    if (r->thread) PlatThreadJoin(r->thread);
    if (r->cache) LIB_FREE(r->cache);
    r->~FILE_READER_THREAD();
    LIB_FREE(r);
}

int OpenReadOnlyFile(READ_ONLY_FILE *f, const char16_t *path, int useCache) {
    if (WidePathNamesFolder(path)) return -1;
    f->cacheFlag = useCache ? 1 : 0;
    f->threadMode = (useCache || f->asyncRead) ? 1 : 0;
    if (!f->threadMode) {
        f->file = PlatFileOpenRead(path, &f->size);
        return f->file ? 0 : -1;
    }

    // Thread mode: the size now, the file itself is opened by the thread.
    void *probe = PlatFileOpenRead(path, &f->size);
    if (!probe) {
        WriteLogUtf16(u"ファイルのオープンに失敗しました\n");
        return -1;
    }
    PlatFileClose(probe);
    if (WideLength(path) >= 1536) return -1;

    void *mem = LIB_ALLOC_ZEROED(sizeof(FILE_READER_THREAD));
    if (!mem) return -1;
    FILE_READER_THREAD *r = new (mem) FILE_READER_THREAD;
    if (useCache) {
        r->cache = static_cast<uint8_t *>(LIB_ALLOC(FILE_READ_CACHE_SIZE));
        if (!r->cache) {
            WriteLogUtf16(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
            FreeReader(r);
            return -1;
        }
    }
    r->thread = PlatThreadCreate(FileReaderThread, r);
    if (!r->thread) {
        WriteLogUtf16(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
        FreeReader(r);
        return -1;
    }
    PlatThreadSetPriority(r->thread, 0);
    SendReaderCommand(r, READER_OPEN, [&] { WideCopy(r->path, 1536, path); });
    WaitReaderDone(r);
    if (r->error) {
        FreeReader(r); // the thread has ended itself
        WriteLogUtf16(u"ファイルのオープンに失敗しました\n");
        return -1;
    }
    f->reader = r;
    return 0;
}

int64_t ReadReadOnlyFile(void *buffer, size_t size, size_t count, READ_ONLY_FILE *f) {
    const size_t length = size * count;
    if (!f->threadMode) return PlatFileRead(f->file, buffer, length);
    FILE_READER_THREAD *r = f->reader;
    SendReaderCommand(r, READER_READ, [&] {
        r->dest = static_cast<uint8_t *>(buffer);
        r->readPosition = f->position;
        r->length = int64_t(length);
    });
    if (f->asyncRead) return int64_t(length);
    WaitReaderDone(r);
    return r->length;
}

int SeekReadOnlyFile(READ_ONLY_FILE *f, int64_t position) {
    if (!f->threadMode) return PlatFileSeek(f->file, position);
    FILE_READER_THREAD *r = f->reader;
    SendReaderCommand(r, READER_SEEK, [&] { r->seekPosition = position; });
    return 0;
}

int IdleCheckReadOnlyFile(READ_ONLY_FILE *f) {
    if (!f->threadMode) return 1;
    return f->reader->busy.load(std::memory_order_acquire) ? 0 : 1;
}

int CloseReadOnlyFile(READ_ONLY_FILE *f) {
    if (!f->threadMode) {
        if (PlatFileClose(f->file) != 0) return -1;
        f->file = nullptr;
        return 0;
    }
    FILE_READER_THREAD *r = f->reader;
    SendReaderCommand(r, READER_END, [] {});
    WaitReaderDone(r);
    FreeReader(r);
    f->reader = nullptr;
    return 0;
}
