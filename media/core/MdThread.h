// The media layer's threads, sleeping and the process's current folder.
//
// A LIB_THREAD starts waiting: its function runs only after the first ResumeLibThread. A suspended
// thread waits on its own wake event, so a resume that arrives before the thread has reached its
// wait is kept, never lost. The thread's control record comes from the memory manager.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdLock.h" // the threads' users synchronise with the layer's lock
#include "MdPlatform.h"

// ---- Threads ---------------------------------------------------------------------------------

struct LIB_THREAD;
struct LIB_THREAD_CONTROL; // wake event and state, shared by the record and its running thread
typedef void (*LIB_THREAD_FUNC)(LIB_THREAD *thread, void *param);

struct LIB_THREAD {
    LIB_THREAD_FUNC function;
    void *param;
    PlatThread *threadHandle; // NULL when no thread exists
    unsigned threadId;
    LIB_THREAD_CONTROL *control;
};

// Creates the thread waiting for its first ResumeLibThread. 0, or -1 when creating it fails.
int CreateLibThread(LIB_THREAD *thread, LIB_THREAD_FUNC function, void *param);
// Wakes the thread. 1 when it was suspended, 0 when it was running (or had no thread). A resume
// given to a running thread is kept for its next suspension (several such resumes count as one),
// so a thread that is on its way into a suspension never misses it.
int ResumeLibThread(LIB_THREAD *thread);
// Suspends the calling thread (which must be a LIB_THREAD) until another thread resumes it.
void SuspendCurrentThread();
// 0 lowest, 1 below normal, 2 normal, 3 highest; any other kind does nothing.
void SetLibThreadPriority(LIB_THREAD *thread, int kind);
// Lets go of the thread handle (the thread itself runs on); the handle field becomes NULL.
// Returns 1 when a handle was closed, 0 otherwise.
int CloseLibThread(LIB_THREAD *thread);
// Waits for the thread's function to return, then closes the handle like CloseLibThread.
int JoinLibThread(LIB_THREAD *thread);
int IsLibThreadCreated(const LIB_THREAD *thread);
unsigned GetCurrentLibThreadId();
// The calling thread's LIB_THREAD record, or NULL for a thread the layer did not create.
LIB_THREAD *GetCurrentLibThread();

// ---- Sleeping and the current folder ---------------------------------------------------------

// Sleeps the calling thread; 0 gives up the rest of its time slice.
void SleepMilliseconds(int milliseconds);
// Sets the process's current folder from a path in the layer's char format. 0, or -1 on failure.
int SetCurrentDirectoryText(const char *path);
// The current folder in the layer's char format; returns the buffer (an empty text on failure).
char *GetCurrentDirectoryText(char *buffer, size_t bufferBytes);
