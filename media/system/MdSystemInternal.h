// What the two halves of the outer shell give its portable part.
#pragma once

// Sleeps up to `milliseconds`; a message arriving for the main window's thread ends the sleep
// early (so that the timed wait pumps it). Without a window, or on another thread, a plain sleep.
void SleepUntilWindowMessage(unsigned milliseconds);
