// Parallel common events (see CommonEventRunner.h).
#include "interpreter/CommonEventRunner.h"

#include "interpreter/InputCommands.h"

#include "data/CommonEvent.h"

namespace {

// Gives each parallel common event its turn per frame on an interpreter of its own. A runner
// remembers its event by number and looks it up again at each use, so a number outside the list
// yields null. CreateCommonEventRunners fills the one static list, Refresh decides whether a
// runner holds an interpreter, and Run and Draw do nothing without one.
const CommonEvent *FindCommonEvent(int32_t number) {
    const CommonEventList &list = GetCommonEventList();
    return number >= 0 && static_cast<size_t>(number) < list.size() ? &list[static_cast<size_t>(number)] : nullptr;
}

}  // namespace

CommonEventRunner::CommonEventRunner(int32_t number) : commonEventNumber(number) { Refresh(); }

int CommonEventRunner::Trigger() const {
    const CommonEvent *event = FindCommonEvent(commonEventNumber);
    // Trigger 0 is neither 2 nor 3, so the next refresh switches off a runner whose event is not
    // in the list.
    return event ? GetCommonEventTrigger(*event) : 0;
}

bool CommonEventRunner::TestCondition() const {
    const CommonEvent *event = FindCommonEvent(commonEventNumber);
    return event && TestCommonEventStartCondition(*event);
}

void CommonEventRunner::Refresh() {
    const int trigger = Trigger();
    // Each refresh decides afresh: if a command turns the condition off and a later one turns it
    // on again within the same turn, the pending switch-off is dropped and the interpreter keeps
    // its place.
    offWhenDone_ = false;
    if (trigger == 3 || (trigger == 2 && TestCondition())) {
        if (!interpreter.empty()) return;
        interpreter.emplace_back();
        EventInterpreter &made = interpreter.back();
        ResetInterpreter(made, false);
        made.commands = nullptr;
        made.parallel = 1;
        return;
    }
    if (running_) {
        // Clearing here would destroy the interpreter while RunInterpreter is still working on it,
        // so Run clears it after that call returns.
        offWhenDone_ = true;
        return;
    }
    interpreter.clear();
}

void CommonEventRunner::Run() {
    if (interpreter.empty()) return;
    EventInterpreter &running = interpreter.front();
    if (!IsInterpreterRunning(running)) {
        const CommonEvent *event = FindCommonEvent(commonEventNumber);
        if (!event) return;
        StartInterpreter(running, event->commands, -1, commonEventNumber);
    }
    running_ = true;
    RunInterpreter(running);
    running_ = false;
    if (offWhenDone_) {
        offWhenDone_ = false;
        interpreter.clear();
    }
}

void CommonEventRunner::Draw() const {
    if (!interpreter.empty()) DrawInterpreterKeyInput(interpreter.front());
}

std::vector<CommonEventRunner> &GetCommonEventRunners() {
    static std::vector<CommonEventRunner> runners;
    return runners;
}

void CreateCommonEventRunners() {
    std::vector<CommonEventRunner> &runners = GetCommonEventRunners();
    // Existing runners are kept, and with them the point their interpreters have reached.
    if (!runners.empty()) return;
    const CommonEventList &list = GetCommonEventList();
    for (size_t i = 0; i < list.size(); ++i) {
        const int trigger = GetCommonEventTrigger(list[i]);
        if (trigger == 2 || trigger == 3) runners.emplace_back(static_cast<int32_t>(i));
    }
}

void ClearCommonEventRunners() { GetCommonEventRunners().clear(); }

void RefreshCommonEventRunners() {
    for (CommonEventRunner &runner : GetCommonEventRunners()) runner.Refresh();
}

void RunCommonEventRunners() {
    std::vector<CommonEventRunner> &runners = GetCommonEventRunners();
    // By index: a runner's commands may clear the list (a return to the title).
    for (size_t i = 0; i < runners.size(); ++i) runners[i].Run();
}

void DrawCommonEventRunners() {
    for (const CommonEventRunner &runner : GetCommonEventRunners()) runner.Draw();
}
