// The program's wiring of the save files: the save commands, the flush of pending save writes in
// the frame, the error reporter and the end of the main loop, the new save manager of every title
// pass, the replay recorder's recording and playback, and the live load's links to the graphics,
// the databases and the program's end. What waits: the live picture list (the picture list), the
// sound slot lists (the sound manager's save rows) and the test-play reload of the common events.
#pragma once

#include <cstdint>

void InstallSaveServices(void (*shutdownGame)());

// The input poll's frame of a playing replay: the directions and buttons from the record; once it
// is exhausted, the report "リプレイデータが終了しました" and the replay-finished byte.
void PlayReplayFrame(uint8_t directions[4], uint8_t buttons[4]);
// At the frame loop's check: a playing replay whose end was reached stops (true: back to the title).
bool EndFinishedReplay();
// The frame budget while a replay plays: 5 ms with Confirm held, 1 ms with Confirm and Sub; Cancel
// ends the replay at the next turn.
int ReplayFrameBudget(int baseBudget);
