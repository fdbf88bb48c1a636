// The bound on the system's sound decoding. The system's decoders (the codec manager, the filter
// graph, the media reader) can block for good on a file they cannot read; a load or a stream refill
// waiting on them would hold the game. Every call a platform decoder makes into them is made on the
// thread of a SOUND_SYSTEM_CALLER, the decoder's own, while the decoder waits for it within the bound
// (kSoundSystemCallBoundMs).
//
// A call handed to the thread is one call into the system or a whole piece of work that makes many
// (a refill's decode, an open, a whole conversion): such a piece marks each return from the system
// (MarkSoundSystemProgress), and the decoder waits as long as it moves on. Only a call that goes the
// bound without returning or marking progress is given up (logged with kSoundSystemCallTimedOutText);
// the caller is then stuck and makes no more calls, and the decoder refuses or ends its data. Handing
// the thread whole pieces of work keeps the decode as fast as one made on the decoder's own thread:
// each hand-over costs a thread switch or two.
//
// The calls work only on the caller's context, a record of the decoder's that holds what the system
// works on (its objects, the buffers it reads and writes, the arguments and results of a call): a
// call that was given up may still write into it. When the decoder ends the caller, its release
// function lets go of the context on the caller's thread: at once, or for a stuck caller when (if
// ever) the late call returns, after which the thread ends by itself.
#pragma once

#include <cstdint>

inline constexpr int kSoundSystemCallBoundMs = 5000;
inline constexpr char16_t kSoundSystemCallTimedOutText[] = u"音声の変換処理が時間内に終わりませんでした\n";

// The bound in milliseconds (tests lengthen it, so that only a hang reaches it, or shorten it from
// inside a call they hold); returns the previous one. Values below 1 count as 1.
int SetSoundSystemCallBound(int milliseconds);
int GetSoundSystemCallBound();
// The clock the bound is measured on, in milliseconds: null is the system's; tests put one of their
// own in place to move a piece of work past the bound without waiting for it.
void SetSoundSystemCallClock(uint32_t (*milliseconds)());
// For benchmarks, which measure what the bound costs: true makes the callers created from then on
// make their calls on the decoder's own thread as they come, without a thread or a bound. Returns
// the previous setting.
bool SetSoundSystemCallsDirect(bool direct);

struct SOUND_SYSTEM_CALLER;
typedef void (*SOUND_SYSTEM_CALL)(void *context);

// A caller with its thread over `context`, which `release` lets go of at the end. Null when the
// thread cannot be made (the context is then the decoder's still).
SOUND_SYSTEM_CALLER *CreateSoundSystemCaller(void *context, SOUND_SYSTEM_CALL release);
// Makes call(context) on the caller's thread. True when it returned; false when it went the bound
// without returning or marking progress (given up: logged, the caller stuck from then on) or the
// caller was stuck already.
bool RunSoundSystemCall(SOUND_SYSTEM_CALLER *caller, SOUND_SYSTEM_CALL call);

// RunSoundSystemCall in two halves, for a decoder with something of its own to do while the call
// runs. Start hands the call to the thread (false when the caller is stuck); Await waits at most
// `milliseconds` (no limit when negative) and tells what became of it: it returned, it still runs
// within the bound, or it was given up now or before (as RunSoundSystemCall gives one up).
enum SOUND_SYSTEM_CALL_STATE {
    SOUND_SYSTEM_CALL_RETURNED,
    SOUND_SYSTEM_CALL_RUNNING,
    SOUND_SYSTEM_CALL_GIVEN_UP,
};
bool StartSoundSystemCall(SOUND_SYSTEM_CALLER *caller, SOUND_SYSTEM_CALL call);
int AwaitSoundSystemCall(SOUND_SYSTEM_CALLER *caller, int milliseconds);
// Asks the call started last to end as soon as it can: MarkSoundSystemProgress answers false from
// then on. The decoder still waits for it (AwaitSoundSystemCall).
void StopSoundSystemCall(SOUND_SYSTEM_CALLER *caller);

// On the caller's thread, inside a piece of work: a call into the system has returned. False when
// the work is to end at once, having been given up or asked to stop (nothing waits for what it
// would do further).
bool MarkSoundSystemProgress(SOUND_SYSTEM_CALLER *caller);

bool IsSoundSystemCallerStuck(const SOUND_SYSTEM_CALLER *caller);
// Whether the call made last has returned (one given up may return late).
bool HasSoundSystemCallReturned(SOUND_SYSTEM_CALLER *caller);
// Ends the caller: its release function runs on its thread, waited for within the bound; a stuck
// caller, or a release that does not end in time, is left to finish on its own. The caller and its
// context are the thread's from here on. Nothing for null.
void EndSoundSystemCaller(SOUND_SYSTEM_CALLER *caller);

// A caller ended in the ordinary way keeps its thread for the next decoder's calls (a few are
// kept). At the converters' end the threads kept so are ended: each is handed the null call and
// joined. They run no call (the release, their last, returned): a caller whose given-up call still
// runs is never kept, its thread let go at its end, and it ends by itself when the call returns.
void EndIdleSoundSystemCallers();
// The caller threads made and neither joined nor let go: those serving a caller and those kept.
int CountSoundSystemCallerThreads();
// The calls given up whose caller was ended and that still run (the release after them included):
// what they call into is to stay.
int CountLateSoundSystemCalls();
