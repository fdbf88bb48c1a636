// The bound on the system's sound decoding. The system's decoders (the codec manager, the filter
// graph, the media reader) can block for good on a file they cannot read; a load or a stream refill
// waiting on them would hold the game. Every call a platform decoder makes into them goes through a
// SOUND_SYSTEM_CALLER: a thread of the decoder's own that makes the calls one at a time while the
// decoder waits for each at most the bound (kSoundSystemCallBoundMs).
//
// The calls work only on the caller's context, a record of the decoder's that holds what the system
// works on (its objects, the buffers it reads and writes, the arguments and results of a call): a
// call that does not return in time may still write into it. Such a call is given up (logged with
// kSoundSystemCallTimedOutText); the caller is then stuck and makes no more calls, and the decoder
// refuses or ends its data. When the decoder ends the caller, its release function lets go of the
// context on the caller's thread: at once, or for a stuck caller when (if ever) the late call
// returns, after which the thread ends by itself.
#pragma once

#include <cstdint>

inline constexpr int kSoundSystemCallBoundMs = 5000;
inline constexpr char16_t kSoundSystemCallTimedOutText[] = u"音声の変換処理が時間内に終わりませんでした\n";

// The bound in milliseconds (tests shorten it); returns the previous one. Values below 1 count as 1.
int SetSoundSystemCallBound(int milliseconds);
int GetSoundSystemCallBound();
// For benchmarks, which measure what the bound costs: true makes the callers created from then on
// make their calls on the decoder's own thread as they come, without a thread or a bound. Returns
// the previous setting.
bool SetSoundSystemCallsDirect(bool direct);

struct SOUND_SYSTEM_CALLER;
typedef void (*SOUND_SYSTEM_CALL)(void *context);

// A caller with its thread over `context`, which `release` lets go of at the end. Null when the
// thread cannot be made (the context is then the decoder's still).
SOUND_SYSTEM_CALLER *CreateSoundSystemCaller(void *context, SOUND_SYSTEM_CALL release);
// Makes call(context) on the caller's thread. True when it returned within the bound; false when
// it did not (logged; the caller is stuck from then on) or the caller was stuck already.
bool RunSoundSystemCall(SOUND_SYSTEM_CALLER *caller, SOUND_SYSTEM_CALL call);
bool IsSoundSystemCallerStuck(const SOUND_SYSTEM_CALLER *caller);
// Whether the call made last has returned (one given up may return late).
bool HasSoundSystemCallReturned(SOUND_SYSTEM_CALLER *caller);
// Ends the caller: its release function runs on its thread, waited for within the bound; a stuck
// caller, or a release that does not end in time, is left to finish on its own. The caller and its
// context are the thread's from here on. Nothing for null.
void EndSoundSystemCaller(SOUND_SYSTEM_CALLER *caller);
