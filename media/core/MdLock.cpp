// The media layer's lock.
#include "MdLock.h"

#include <cstring>
#include <new>

// Keeps a PlatMutex inside the record's raw bytes, built by Init and destroyed by Delete, so Enter
// and Leave are valid only between those two calls.
static PlatMutex *MutexOf(LIB_CRITICAL_SECTION *cs) { return reinterpret_cast<PlatMutex *>(cs->mutexStorage); }

int InitLibCriticalSection(LIB_CRITICAL_SECTION *cs) {
    new (cs->mutexStorage) PlatMutex();
    cs->fileName[0] = 0;
    cs->filePointer = nullptr;
    cs->lineNo = 0;
    cs->threadId = 0;
    cs->initialised = 1;
    return 0;
}

int DeleteLibCriticalSection(LIB_CRITICAL_SECTION *cs) {
    // The flag makes a second Delete do nothing instead of destroying the mutex twice.
    if (cs->initialised) {
        MutexOf(cs)->~PlatMutex();
        cs->initialised = 0;
    }
    return 0;
}

int EnterLibCriticalSection(LIB_CRITICAL_SECTION *cs, const char *fileName, int lineNo) {
    const unsigned id = PlatCurrentThreadId();
    MutexOf(cs)->Lock();
    // Source file names are unchanging texts: the same pointer as last time is the same text.
    if (fileName && fileName == cs->filePointer) {
        cs->lineNo = lineNo;
        cs->threadId = id;
        return 0;
    }
    // A null name also lands here and leaves an empty text.
    cs->filePointer = fileName;
    size_t n = 0;
    if (fileName) {
        // The search stops after 511 bytes, so a 600-character name keeps its first 511 and the
        // terminator goes to index 511.
        const void *end = std::memchr(fileName, 0, sizeof cs->fileName - 1);
        n = end ? static_cast<size_t>(static_cast<const char *>(end) - fileName) : sizeof cs->fileName - 1;
        std::memcpy(cs->fileName, fileName, n);
    }
    cs->fileName[n] = 0;
    cs->lineNo = lineNo;
    cs->threadId = id;
    return 0;
}

int LeaveLibCriticalSection(LIB_CRITICAL_SECTION *cs) {
    MutexOf(cs)->Unlock();
    return 0;
}
