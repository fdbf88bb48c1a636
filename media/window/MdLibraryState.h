// The state of the media layer that its window, its input and its outer shell (MdSystem.h) share:
// the start-up and end flags, the quit flag, and the slot through which the code below the outer
// shell runs the shell's message pump. The outer shell writes the flags; the others read them
// through the accessors.
#pragma once

struct MEDIA_LIBRARY_FLAGS {
    int initialised; // from the end of a successful start-up to the start of the end sequence
    int starting;    // while the start-up runs
    int quit;        // the program is to end
    int endingState; // 0, 1 while the end sequence runs, 4 after the user closed the window
    int pumpRunning; // while the message pump runs
};

extern MEDIA_LIBRARY_FLAGS g_LibraryFlags;

int IsMediaLibraryInitialised();
int IsMediaLibraryStarting();
// The quit flag: set by WM_QUIT, the window's destruction and failed window creation.
int GetQuitFlag();
// The ending state: 0, 1 while the end sequence runs, 4 after the user closed the window.
int GetEndingState();
void SetEndingState(int state);
// Sets the quit and end-request flags together.
void RequestLibraryQuit();
// 1 while the message pump runs (the window's activation handling stores its messages then).
int IsPumpRunning();

// ---- The message pump ------------------------------------------------------------------------

// The outer shell's start-up sets its pump (PumpWindowMessagesBody) here.
void SetMessagePump(int (*pump)());
// One run of the pump: 0 while the program is to go on, -1 once it is to end. Without a pump
// set: -1 when the quit flag is set, else 0.
int RunMessagePump();
