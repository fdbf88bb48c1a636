// The scene control: the engine-wide run state that is not saved. The main loop switches on the
// scene mode; a reset sets the abort byte. The fields of the transitions, the message and choice
// windows, the mouse clip and the system values join this record with the code that uses them.
#pragma once

#include <cstdint>

struct SceneControl {
    int sceneMode = 0;            // 1 game scene, 0 back to the title, -1 quit
    uint8_t transferPending = 0;  // a transfer waits for the map change
    int transferTarget[4] = {0, 0, 0, 0};  // map, x, y (half tiles) and a fourth value
    uint8_t abortByte = 0;        // all running events stop: a reset or load is under way
    int windowTitleRequest = 0;   // -10 asks the window title to be rebuilt
    int commandsThisFrame = 0;    // event commands run in this frame
};

// The process-wide scene control.
SceneControl &GetSceneControl();
