// Parallel common events. A common event with trigger 2 (parallel while its start condition
// holds) or 3 (parallel always) runs on an interpreter of its own, held by a CommonEventRunner,
// which starts it again from its first command in the frame after it ended. A refresh switches
// the runner on (an interpreter is made; a running one is left alone) or off (the interpreter and
// its callees are destroyed at once, wherever they stood).
//
// The runners belong to the map state: the first map load builds them (one per common event with
// trigger 2 or 3, in list order; common events added later get none), every event refresh of the
// map refreshes them, and the frame runs them after the main interpreter and draws their text
// entries. The list here is the program's one list of runners.
#pragma once

#include "interpreter/EventInterpreter.h"

#include <cstdint>
#include <vector>

struct CommonEvent;

class CommonEventRunner {
public:
    // A runner of the common event with that number, refreshed.
    explicit CommonEventRunner(int32_t number);

    // The low 4 bits of the common event's trigger byte (0 for a number outside the list).
    int Trigger() const;
    // The common event's start condition (TestCommonEventStartCondition).
    bool TestCondition() const;
    // Switches the runner on (trigger 3, or 2 with its condition holding) or off.
    void Refresh();
    // One frame: an idle interpreter starts on the common event's own list, then runs.
    void Run();
    // Draws the open text entry of its interpreter.
    void Draw() const;

    int32_t commonEventNumber = 0;
    std::vector<EventInterpreter> interpreter;  // empty while off; one element while on

private:
    // A refresh that switches the runner off while its interpreter runs (from inside one of its
    // commands) takes effect once the interpreter's turn is over.
    bool running_ = false;
    bool offWhenDone_ = false;
};

// The program's runners.
std::vector<CommonEventRunner> &GetCommonEventRunners();
// The map state's calls: the map load builds the runners when there are none yet; the map
// state's reset (the title, a loaded save, a reload of the game data) clears them; every event
// refresh refreshes them.
void CreateCommonEventRunners();
void ClearCommonEventRunners();
void RefreshCommonEventRunners();
// The frame's calls: each runner in list order, after the main interpreter; their text entries.
void RunCommonEventRunners();
void DrawCommonEventRunners();
