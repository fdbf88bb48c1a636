// The POSIX half of the platform interface, for the native build.
#include "MdPlatform.h"
#include "MdFineWait.h"
#include "Posix/MdPlatformPosix.h"
#include "MdUtf8.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>

// Implements the portable layer's calls with mmap, pthreads, POSIX semaphores, nanosleep and
// clock_gettime. Locks and semaphores are built in place in the raw storage of their classes, so
// the size checks here must hold before the casts below make sense. A thread has two heap records:
// a handle that the creator keeps until join or detach, and a start record that the new thread
// frees. Folder names cross between UTF-16 and UTF-8 through the two converters, and the tick
// count is derived from the performance counter.
static_assert(sizeof(pthread_mutex_t) <= 64, "PlatMutex storage too small");
static_assert(sizeof(sem_t) <= 128, "PlatSemaphore storage too small");

void *PlatAllocPages(size_t bytes) {
    // mmap refuses a length of zero, so that case is answered before the call.
    if (bytes == 0) return nullptr;
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void PlatFreePages(void *address, size_t bytes) {
    // munmap works on whole pages, so the size first asked for covers the rounded-up mapping.
    if (address) munmap(address, bytes);
}

size_t PlatPageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// ---- Locks -----------------------------------------------------------------------------------

PlatMutex::PlatMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // With the default type, a second Lock by the owning thread could deadlock. A recursive mutex
    // counts its locks, and each needs its own Unlock before another thread gets in.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(reinterpret_cast<pthread_mutex_t *>(storage_), &attr);
    pthread_mutexattr_destroy(&attr);
}
PlatMutex::~PlatMutex() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t *>(storage_)); }
void PlatMutex::Lock() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t *>(storage_)); }
bool PlatMutex::TryLock() { return pthread_mutex_trylock(reinterpret_cast<pthread_mutex_t *>(storage_)) == 0; }
void PlatMutex::Unlock() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t *>(storage_)); }

PlatSemaphore::PlatSemaphore(unsigned initial) { sem_init(reinterpret_cast<sem_t *>(storage_), 0, initial); }
PlatSemaphore::~PlatSemaphore() { sem_destroy(reinterpret_cast<sem_t *>(storage_)); }
void PlatSemaphore::Post(unsigned count) {
    // sem_post adds a single count, so a larger post is a loop and waiters may wake before it
    // ends.
    for (unsigned i = 0; i < count; ++i) sem_post(reinterpret_cast<sem_t *>(storage_));
}
bool PlatSemaphore::Wait(int timeoutMs) {
    sem_t *s = reinterpret_cast<sem_t *>(storage_);
    if (timeoutMs < 0) {
        // A signal handler can interrupt the wait without a count being taken; only EINTR is
        // retried.
        while (sem_wait(s) != 0)
            if (errno != EINTR) return false;
        return true;
    }
    timespec ts;
    // sem_timedwait takes an absolute CLOCK_REALTIME deadline, not a duration. Since the deadline
    // is fixed once, retries after a signal do not lengthen the wait.
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += timeoutMs / 1000;
    ts.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // The nanoseconds must stay below one second or the call is rejected. For 1500 ms starting at
    // 0.7 s, the sum is 1 s and 1200000000 ns, which carries to 2 s and 200000000 ns.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    while (sem_timedwait(s, &ts) != 0)
        if (errno != EINTR) return false;
    return true;
}

// ---- Threads ---------------------------------------------------------------------------------

struct PlatThread {
    pthread_t thread;
};

// What a new thread runs: its own record, so that a detach right after the start cannot free it
// before the thread has read it.
struct ThreadStartRecord {
    PlatThreadProc proc;
    void *arg;
};

static void *ThreadStart(void *p) {
    // Copied and freed before proc runs, so the record does not leak however long the thread
    // lives.
    const ThreadStartRecord start = *static_cast<ThreadStartRecord *>(p);
    delete static_cast<ThreadStartRecord *>(p);
    start.proc(start.arg);
    return nullptr;
}

PlatThread *PlatThreadCreate(PlatThreadProc proc, void *arg, size_t stackBytes) {
    PlatThread *t = new (std::nothrow) PlatThread;
    ThreadStartRecord *start = new (std::nothrow) ThreadStartRecord{proc, arg};
    if (!t || !start) {
        delete t;
        delete start;
        return nullptr;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Zero keeps the system's default stack; smaller requests are raised, so 4096 becomes 65536.
    if (stackBytes) pthread_attr_setstacksize(&attr, stackBytes < 65536 ? 65536 : stackBytes);
    int rc = pthread_create(&t->thread, &attr, ThreadStart, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete t;
        // No thread started, so the start record still belongs to the creator.
        delete start;
        return nullptr;
    }
    return t;
}

void PlatThreadJoin(PlatThread *thread) {
    if (!thread) return;
    pthread_join(thread->thread, nullptr);
    // Join and detach both free the handle, so a thread gets one of them, once.
    delete thread;
}

void PlatThreadDetach(PlatThread *thread) {
    if (!thread) return;
    pthread_detach(thread->thread);
    delete thread;
}

void PlatThreadSetPriority(PlatThread *, int) {
    // Normal users may only lower the priority of their threads under Linux and could never raise it
    // back; the native build runs every thread at the default priority.
}

void PlatThreadSetTimeCritical(PlatThread *) {
    // Unprivileged processes cannot raise their priority here; the native build has no sound thread.
}

uint32_t PlatCurrentThreadId() {
    // Zero means not yet numbered. A thread takes the next number at its first call, starting from
    // 1; these are not the kernel's thread ids. The shared counter is raised atomically so that
    // two threads cannot draw the same one.
    static thread_local uint32_t id = 0;
    static uint32_t next = 0;
    if (id == 0) id = __atomic_add_fetch(&next, 1, __ATOMIC_RELAXED);
    return id;
}

unsigned PlatProcessorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

void PlatSleep(unsigned milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the remaining time back into ts, so an interrupted sleep continues instead
    // of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void PlatSleepMicroseconds(uint64_t microseconds) {
    timespec ts{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void PlatYield() { sched_yield(); }

// ---- Current folder --------------------------------------------------------------------------

// UTF-16LE to UTF-8 and back for the file names of the native build. Unpaired surrogates become
// U+FFFD; invalid UTF-8 bytes become U+FFFD.
static std::string Utf16ToUtf8(const char16_t *s) {
    std::string out;
    for (; *s; ++s) {
        uint32_t c = *s;
        // Looking at s[1] stays within the string, as at worst it is the terminator. D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
            ++s;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        uint8_t bytes[6];
        out.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(EncodeUtf8(c, bytes)));
    }
    return out;
}

static std::u16string Utf8ToUtf16(const char *s) {
    std::u16string out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        uint32_t c = *p;
        // The lead byte's high bits tell how many continuation bytes follow; -1 marks a stray
        // continuation byte or an invalid lead.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0) {
            out += u'\uFFFD';
            ++p;
            continue;
        }
        c = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        int i = 1;
        for (; i <= extra; ++i) {
            // The terminator is no continuation byte, so a sequence cut off at the end stops here
            // without reading past it. E2 82 AC builds 0x2, 0x82, then 0x20AC.
            if ((p[i] & 0xC0) != 0x80) break;
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (i <= extra || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            out += u'\uFFFD';
            // Skips the lead and the continuation bytes accepted so far; the byte that broke the
            // sequence is read again as a new lead.
            p += i;
            continue;
        }
        p += extra + 1;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string PlatPathToNative(const char16_t *path) {
    std::string s = Utf16ToUtf8(path);
    // Replacing single bytes cannot damage a character, because every byte of a multi-byte UTF-8
    // sequence is 0x80 or above.
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

bool PlatSetCurrentDirectory(const char16_t *path) {
    if (!path) return false;
    return chdir(PlatPathToNative(path).c_str()) == 0;
}

size_t PlatGetCurrentDirectory(char16_t *buffer, size_t units) {
    char cwd[4096];
    if (!buffer || units == 0 || !getcwd(cwd, sizeof cwd)) return 0;
    std::u16string w = Utf8ToUtf16(cwd);
    // The terminator needs a unit too: a 10-unit path takes a buffer of 11, though 10 is returned.
    if (w.size() + 1 > units) return 0;
    for (size_t i = 0; i < w.size(); ++i) buffer[i] = w[i];
    buffer[w.size()] = 0;
    return w.size();
}

// ---- Clocks ----------------------------------------------------------------------------------

uint64_t PlatPerformanceCounter() {
    timespec ts;
    // The monotonic clock is not moved when the system time is set, so differences between
    // readings stay usable.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Must match the nanosecond unit of PlatPerformanceCounter.
uint64_t PlatPerformanceFrequency() { return 1000000000ull; }

uint32_t PlatTickCount() { return static_cast<uint32_t>(PlatPerformanceCounter() / 1000000ull); }
