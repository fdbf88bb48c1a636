// The program's wiring of the save files: the save commands, the flush of pending save writes in
// the frame, the error reporter and the end of the main loop, the new save manager of every title
// pass, the replay recorder's recording, and the live load's links to the graphics, the databases
// and the program's end. What waits: the live picture list (the picture list), the sound slot
// lists (the sound manager's save rows), the test-play reload of the common events, and replay
// playback (PlayReplayKeys, the playing recorder's seed at the title).
#pragma once

void InstallSaveServices(void (*shutdownGame)());
