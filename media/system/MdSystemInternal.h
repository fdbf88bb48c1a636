// The flags of the layer's state that both halves of the outer shell keep (MdSystem.h has the
// accessors).
#pragma once

struct MEDIA_LIBRARY_FLAGS {
    int initialised; // from the end of a successful start-up to the start of the end sequence
    int starting;    // while the start-up runs
    int quit;        // the program is to end
    int endingState; // 0, 1 while the end sequence runs, 4 after the user closed the window
};

extern MEDIA_LIBRARY_FLAGS g_LibraryFlags;
