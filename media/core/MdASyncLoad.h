// Asynchronous loading. A creating function creates its handle with a pending load, packs its
// parameters into an ASYNC_LOAD_RECORD and queues it; a pool of 32 loader threads (and one
// dedicated thread for FinishASyncLoadNow) runs the records. Work that only the main thread may do
// is handed over with RunOnMainThread, which the main thread serves in ServiceMainThreadRequests
// (every frame, and in every wait for a loader thread).
//
// The pattern of a creating function:
//     handle = CreateTypedHandle(type, 0, -1);
//     int size = 0; PackLoadParamInt(NULL, &size, x); PackLoadParamString(NULL, &size, path);
//     ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(size);
//     int at = 0; PackLoadParamInt(r->data, &at, x); PackLoadParamString(r->data, &at, path);
//     r->processFunction = MyProcess;
//     if (QueueHandleASyncLoad(handle, r) < 0) { FreeLibMemory(r); DeleteTypedHandle(handle); ... }
// (QueueHandleASyncLoad, MdHandle.h, counts the load on the handle before a loader thread can run
// it.)
// The process function unpacks, works, stores its result in the handle's asyncLoadResult, calls
// DecrementHandleASyncCount and deletes the handle on failure.
#pragma once

#include <cstdint>

struct ASYNC_LOAD_RECORD;
typedef void (*ASYNC_LOAD_PROCESS)(ASYNC_LOAD_RECORD *record);

struct ASYNC_LOAD_RECORD {
    int index;        // slot in the record table
    int running;      // 1 once a thread has taken it
    int *doneNotify;  // NULL, or set to 1 when the record is removed
    uint32_t queuedTime;
    ASYNC_LOAD_PROCESS processFunction;
    alignas(8) unsigned char data[8]; // the parameter block (allocated to its real size)
};

struct MAIN_THREAD_REQUEST;
typedef int (*MAIN_THREAD_FUNCTION)(MAIN_THREAD_REQUEST *request);

struct MAIN_THREAD_REQUEST {
    MAIN_THREAD_FUNCTION function;
    int threadIndex; // the requesting loader thread
    int result;
    void *param;     // free for the caller
};

enum {
    ASYNC_LOAD_WORKER_NUM = 32,
    ASYNC_LOAD_THREAD_NUM = 33, // the workers and the dedicated thread
    ASYNC_LOAD_RECORD_MAX = 32768,
    MAIN_THREAD_REQUEST_MAX = 32768,
};

// 0, -1 when already started.
int StartASyncLoad(unsigned mainThreadId);
int SetupASyncLoadThreads(int processorCount);
int CloseASyncLoadThreads();
int EndASyncLoad();
// The allowed number of running workers (clamped to 1..32 once the threads are set up); a negative
// n returns to the default (processor count - 1, at least 1) at the next set-up.
int SetLoaderThreadLimit(int n);
int GetLoaderThreadLimit();

ASYNC_LOAD_RECORD *NewASyncLoadRecord(int paramBlockSize);

// Pack at *offset (advanced); a NULL block only advances (to measure).
void PackLoadParamInt(void *block, int *offset, int value);
void PackLoadParamInt64(void *block, int *offset, int64_t value);
void PackLoadParamString(void *block, int *offset, const char16_t *text);
void PackLoadParamStruct(void *block, int *offset, const void *data, int size);
int UnpackLoadParamInt(const void *block, int *offset);
int64_t UnpackLoadParamInt64(const void *block, int *offset);
// A pointer into the block (NULL for a NULL string).
const char16_t *UnpackLoadParamString(const void *block, int *offset);
// A pointer into the block; *size (when given) receives the block's byte count.
const void *UnpackLoadParamStruct(const void *block, int *offset, int *size = nullptr);

// 0, or -1 when the queue is full (the caller then frees the record). `slot`, when given, receives
// the record's slot: once queued, the record may run and be freed at any moment.
int QueueASyncLoadData(ASYNC_LOAD_RECORD *record, int *slot = nullptr);
// 0 removed, -1 no such record, -2 refused because a thread runs it (with onlyIfNotRunning).
int CancelASyncLoadRecord(int index, int onlyIfNotRunning);
// Main thread: makes the record's load finish now. 0, or -1 (not the main thread, no record, or
// the program ended while waiting).
int FinishASyncLoadNow(int index);
// Loader thread: has the main thread run the request and returns its result; -1 when refused
// (nothing is queued then).
int RunOnMainThread(MAIN_THREAD_REQUEST *request);
// Loader thread: RunOnMainThread with a request for call (a callable returning int), which lives
// on this stack until the main thread has run it.
template <class F> int RunCallOnMainThread(F &call) {
    MAIN_THREAD_REQUEST request = {};
    request.function = [](MAIN_THREAD_REQUEST *r) { return (*static_cast<F *>(r->param))(); };
    request.param = &call;
    return RunOnMainThread(&request);
}
// Main thread: runs queued requests (about 2 ms at most) and wakes loader threads for queued records.
int ServiceMainThreadRequests();
int GetASyncLoadQueuedCount();
int GetMainThreadRequestCount();
int IsMainThread();

// The message-pump body that FinishASyncLoadNow runs while it waits (set by the layer's start-up);
// it returns -1 once the program is to end.
void SetASyncLoadMessagePump(int (*pump)());
