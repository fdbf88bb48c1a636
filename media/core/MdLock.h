// The media layer's lock, below everything else in the core (the log, the heaps and the memory
// manager lock with it): it needs nothing but the platform's mutex.
//
// LIB_CRITICAL_SECTION is a recursive lock that remembers the source file, line and thread of its
// last locker (diagnostics only: written after the lock is taken, never cleared on leaving).
// Lock it with LOCK_LIB_CS / UNLOCK_LIB_CS, or LIB_CS_GUARD for a scope. The file name is taken
// as an unchanging text (a source file name): the same pointer is not copied again.
#pragma once

#include "MdPlatform.h"

struct LIB_CRITICAL_SECTION {
    alignas(16) unsigned char mutexStorage[sizeof(PlatMutex)]; // the recursive mutex, built by Init
    char fileName[512];                                        // source file of the last locker
    int lineNo;                                                // its line
    unsigned threadId;                                         // its thread
    int initialised;                                           // 1 between Init and Delete
    const char *filePointer;                                   // the text fileName was copied from
};

int InitLibCriticalSection(LIB_CRITICAL_SECTION *cs);
int DeleteLibCriticalSection(LIB_CRITICAL_SECTION *cs);
int EnterLibCriticalSection(LIB_CRITICAL_SECTION *cs, const char *fileName, int lineNo);
int LeaveLibCriticalSection(LIB_CRITICAL_SECTION *cs);

#define LOCK_LIB_CS(cs) EnterLibCriticalSection((cs), __FILE__, __LINE__)
#define UNLOCK_LIB_CS(cs) LeaveLibCriticalSection((cs))

// Holds a LIB_CRITICAL_SECTION for the rest of a scope.
class LibCriticalSectionGuard {
public:
    LibCriticalSectionGuard(LIB_CRITICAL_SECTION *cs, const char *fileName, int lineNo) : cs_(cs) {
        EnterLibCriticalSection(cs_, fileName, lineNo);
    }
    ~LibCriticalSectionGuard() { LeaveLibCriticalSection(cs_); }
    LibCriticalSectionGuard(const LibCriticalSectionGuard &) = delete;
    LibCriticalSectionGuard &operator=(const LibCriticalSectionGuard &) = delete;

private:
    LIB_CRITICAL_SECTION *cs_;
};
#define LIB_CS_GUARD_CAT2(a, b) a##b
#define LIB_CS_GUARD_CAT(a, b) LIB_CS_GUARD_CAT2(a, b)
#define LIB_CS_GUARD(cs) LibCriticalSectionGuard LIB_CS_GUARD_CAT(libCsGuard_, __LINE__)((cs), __FILE__, __LINE__)
