// The media layer's threads, sleeping and current folder.
#include "MdThread.h"

#include <new>

#include "MdMemory.h"
#include "MdCoreText.h"

// ---- Threads ---------------------------------------------------------------------------------

// Lives while the record or the running thread refers to it.
struct LIB_THREAD_CONTROL {
    PlatSemaphore wake;
    int refs;        // atomic: the record's reference and the thread's
    int wakePending; // atomic: 1 while a posted resume has not been taken
    int sleeping;    // atomic: 1 from the start of a suspension until it is resumed
    int started;     // atomic: 1 once the thread has stored its ID
    LIB_THREAD *record;
};

static thread_local LIB_THREAD_CONTROL *t_control = nullptr;
static thread_local LIB_THREAD *t_record = nullptr;

static void ReleaseControl(LIB_THREAD_CONTROL *c) {
    if (__atomic_sub_fetch(&c->refs, 1, __ATOMIC_ACQ_REL) == 0) {
        c->~LIB_THREAD_CONTROL();
        FreeLibMemory(c);
    }
}

static void WaitForWake(LIB_THREAD_CONTROL *c) {
    c->wake.Wait(-1);
    __atomic_store_n(&c->wakePending, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&c->sleeping, 0, __ATOMIC_SEQ_CST);
}

// The common start routine: waits for the first resume, then runs the thread's function.
static void LibThreadEntry(void *arg) {
    LIB_THREAD_CONTROL *c = static_cast<LIB_THREAD_CONTROL *>(arg);
    LIB_THREAD *t = c->record;
    t_control = c;
    t_record = t;
    t->threadId = PlatCurrentThreadId();
    LIB_THREAD_FUNC function = t->function;
    void *param = t->param;
    __atomic_store_n(&c->started, 1, __ATOMIC_RELEASE);
    WaitForWake(c); // `sleeping` was set by CreateLibThread
    function(t, param);
    t_control = nullptr;
    t_record = nullptr;
    ReleaseControl(c);
}

int CreateLibThread(LIB_THREAD *thread, LIB_THREAD_FUNC function, void *param) {
    void *mem = AllocLibMemory(sizeof(LIB_THREAD_CONTROL), __FILE__, __LINE__);
    if (!mem) return -1;
    LIB_THREAD_CONTROL *c = new (mem) LIB_THREAD_CONTROL();
    c->refs = 2;
    c->wakePending = 0;
    c->sleeping = 1;
    c->started = 0;
    c->record = thread;
    thread->function = function;
    thread->param = param;
    thread->threadId = 0;
    thread->control = c;
    thread->threadHandle = PlatThreadCreate(LibThreadEntry, c);
    if (!thread->threadHandle) {
        thread->control = nullptr;
        c->~LIB_THREAD_CONTROL();
        FreeLibMemory(c);
        return -1;
    }
    while (!__atomic_load_n(&c->started, __ATOMIC_ACQUIRE)) PlatYield();
    return 0;
}

int ResumeLibThread(LIB_THREAD *thread) {
    LIB_THREAD_CONTROL *c = thread->control;
    if (!c) return 0;
    const int wasSleeping = __atomic_load_n(&c->sleeping, __ATOMIC_SEQ_CST);
    if (__atomic_exchange_n(&c->wakePending, 1, __ATOMIC_SEQ_CST) == 0) c->wake.Post();
    return wasSleeping ? 1 : 0;
}

void SuspendCurrentThread() {
    LIB_THREAD_CONTROL *c = t_control;
    if (!c) {
        PlatSleep(1); // not a thread of the layer: nothing could resume it
        return;
    }
    __atomic_store_n(&c->sleeping, 1, __ATOMIC_SEQ_CST);
    WaitForWake(c);
}

void SetLibThreadPriority(LIB_THREAD *thread, int kind) {
    if (thread->threadHandle) PlatThreadSetPriority(thread->threadHandle, kind);
}

static int DropThread(LIB_THREAD *thread, bool join) {
    if (!thread->threadHandle) return 0;
    if (join)
        PlatThreadJoin(thread->threadHandle);
    else
        PlatThreadDetach(thread->threadHandle);
    thread->threadHandle = nullptr;
    if (thread->control) {
        LIB_THREAD_CONTROL *c = thread->control;
        thread->control = nullptr;
        ReleaseControl(c);
    }
    return 1;
}

int CloseLibThread(LIB_THREAD *thread) { return DropThread(thread, false); }
int JoinLibThread(LIB_THREAD *thread) { return DropThread(thread, true); }
int IsLibThreadCreated(const LIB_THREAD *thread) { return thread->threadHandle ? 1 : 0; }
unsigned GetCurrentLibThreadId() { return PlatCurrentThreadId(); }
LIB_THREAD *GetCurrentLibThread() { return t_record; }

// ---- Sleeping and the current folder ---------------------------------------------------------

void SleepMilliseconds(int milliseconds) {
    if (milliseconds <= 0)
        PlatYield();
    else
        PlatSleep(static_cast<unsigned>(milliseconds));
}

int SetCurrentDirectoryText(const char *path) {
    if (!path) return -1;
    char16_t wide[1024];
    if (CoreTextToUtf16(path, CoreNarrowCodePage(), wide, sizeof wide / sizeof wide[0]) < 0) return -1;
    return PlatSetCurrentDirectory(wide) ? 0 : -1;
}

char *GetCurrentDirectoryText(char *buffer, size_t bufferBytes) {
    if (!buffer || bufferBytes == 0) return buffer;
    buffer[0] = 0;
    char16_t wide[1025];
    if (PlatGetCurrentDirectory(wide, 1025) == 0) return buffer;
    if (CoreUtf16ToText(wide, CoreNarrowCodePage(), buffer, bufferBytes) < 0) buffer[0] = 0;
    return buffer;
}
