// For tests: the platform's file calls (MdPlatformFile.h, MdPlatformFs.h) made to fail on request,
// one call at a time, so that a test can sweep a failure through every call a piece of work makes
// and check that none is taken for an answer.
//
// The calls are counted on the thread that armed the count, from the moment it did; the call of
// the number asked for fails, doing nothing, with the answer its header gives for a failure of the
// system (a null handle, -1, false, PlatPathKind::kUnknown, PlatLookup::kFailed: never one that
// reads as an answer such as "missing" or "no more names"). The Windows halves give the same
// answers for the system's own failures (a sharing violation on an open, a refused access on a
// look). Other threads and an unarmed thread are never counted nor failed. Both halves of the
// platform layer ask PlatFileCallFails at the start of each call listed here.
#pragma once

#include <cstdint>

// The kinds of call, as a sweep reports the one that failed.
enum class PlatFileCall : uint8_t {
    kOpen,          // PlatFileOpenRead
    kRead,          // PlatFileRead
    kClose,         // PlatFileClose (the handle is closed all the same)
    kCreate,        // PlatFileCreateNew
    kWrite,         // PlatFileWrite
    kFlush,         // PlatFileFlush
    kReplace,       // PlatFileReplace
    kMove,          // PlatFileMoveNew
    kRemove,        // PlatFileRemove
    kCreateFolder,  // PlatCreateFolder
    kRemoveFolder,  // PlatRemoveFolder
    kFind,          // PlatFindStart, PlatFindFirst, PlatFindNext
    kPathKind,      // PlatPathKindOf, PlatPathKindFollowed
    kNameOnDisk,    // PlatNameOnDisk
    kAttributes,    // PlatMakeWritable, PlatHidePath
    kTakeMark,      // PlatTakeFileMark
    kTestMark,      // PlatFileMarkStateOf
};

// The call's name, for reports ("open", "path kind", ...).
const char *PlatFileCallName(PlatFileCall call);

// Starts counting this thread's calls: the `failAt`th from now (1 the first) fails; 0 only counts.
void PlatArmFileFault(uint64_t failAt);

// What a count saw: the calls made since it was armed, and whether the one asked for came (and of
// which kind it was).
struct PLAT_FILE_FAULT_COUNT {
    uint64_t calls = 0;
    bool failed = false;
    PlatFileCall call = PlatFileCall::kOpen;
};
// Stops this thread's count and tells what it saw.
PLAT_FILE_FAULT_COUNT PlatDisarmFileFault();

// Asked by the platform halves at the start of each call: true when this one is to fail.
bool PlatFileCallFails(PlatFileCall call);
