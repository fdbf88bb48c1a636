// The file calls made to fail on request, for tests (see MdFileCallFault.h).
#include "MdFileCallFault.h"

namespace {

// This thread's count; off until a test arms it.
struct FaultCount {
    bool armed = false;
    uint64_t failAt = 0;
    // `seen.call` means something only once `seen.failed` is true; before that it holds its
    // default, kOpen.
    PLAT_FILE_FAULT_COUNT seen;
};

// One per thread, so no lock is needed, but arming, the counted calls and disarming must all
// happen on the same thread.
thread_local FaultCount t_count;

}  // namespace

const char *PlatFileCallName(PlatFileCall call) {
    switch (call) {
    case PlatFileCall::kOpen: return "open";
    case PlatFileCall::kRead: return "read";
    case PlatFileCall::kClose: return "close";
    case PlatFileCall::kCreate: return "create";
    case PlatFileCall::kWrite: return "write";
    case PlatFileCall::kFlush: return "flush";
    case PlatFileCall::kReplace: return "replace";
    case PlatFileCall::kMove: return "move";
    case PlatFileCall::kRemove: return "remove";
    case PlatFileCall::kCreateFolder: return "create folder";
    case PlatFileCall::kRemoveFolder: return "remove folder";
    case PlatFileCall::kFind: return "find";
    case PlatFileCall::kPathKind: return "path kind";
    case PlatFileCall::kNameOnDisk: return "name on disk";
    case PlatFileCall::kAttributes: return "attributes";
    case PlatFileCall::kTakeMark: return "take mark";
    case PlatFileCall::kTestMark: return "test mark";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

void PlatArmFileFault(uint64_t failAt) {
    // A fresh value drops whatever an earlier arming counted, so numbering restarts.
    t_count = FaultCount();
    t_count.armed = true;
    t_count.failAt = failAt;
}

PLAT_FILE_FAULT_COUNT PlatDisarmFileFault() {
    // Copied first, because the reset below wipes it along with the armed flag.
    const PLAT_FILE_FAULT_COUNT seen = t_count.seen;
    t_count = FaultCount();
    return seen;
}

bool PlatFileCallFails(PlatFileCall call) {
    FaultCount &count = t_count;
    if (!count.armed) return false;
    // Counts before comparing: with failAt 3, calls 1 and 2 pass, 3 fails, and 4 onwards pass but
    // are still counted. The count is never 0 here, so failAt 0 matches nothing.
    if (++count.seen.calls != count.failAt) return false;
    count.seen.failed = true;
    count.seen.call = call;
    return true;
}
