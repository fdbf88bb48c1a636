// The sound thread: on a machine with more than one processor the sound system's time-critical
// per-frame processes run on a thread of their own every 10 ms, so stream sounds are refilled and
// finished sounds leave the play lists whatever the game's frame rate. On a machine with one
// processor no thread is made and the message pump runs the same processes once per pump.
//
// Each turn the thread runs, under the "Sound" handle type's lock, the stream, 3-D and playing-list
// services of the media layer's service table (ServiceStreamSounds, ServiceSoundCycles,
// ServicePlayingSoundList), leaves that lock, and runs the soft-sound players' service
// (ServiceSoundBuffers) under the "SoftSound" type's lock: the same entries the pump runs, never
// both locks at once. It ends when asked to or when the sound system is no longer initialised.
#pragma once

// Makes the thread when the layer counts more than one processor (GetLogicalProcessorCount, the
// count the pump decides by), at time-critical priority. 0; -1 when the thread cannot be made.
int StartSoundThread();
// The same with the processor count given.
int StartSoundThreadFor(int processorCount);
// Asks the thread to stop and waits until it has ended, pumping the window messages every 2 ms
// while the program goes on (once the pump reports the end, it waits without pumping: the end
// frees what the thread uses). 0 at once when there is no thread.
int StopSoundThread();
// 1 while a thread made by StartSoundThread has not been stopped, else 0.
int IsSoundThreadMade();
// 1 once a thread that was made has left its turns (asked to stop, or by itself when the sound
// system ended), until the next start; 0 while it runs or when none was made.
int HasSoundThreadEnded();
