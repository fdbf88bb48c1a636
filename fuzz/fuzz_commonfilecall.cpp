// Code 300 loading a ".common" file (the input) in the main chain while a parallel common event
// waits: the file's events join the list, get self variables and names, every common event is
// compiled again, and the first added event is called and runs (its commands are the file's, so
// the compiler and the dispatcher meet whatever the file holds). Nothing may read outside the
// lists, the runner's list must still be its common event's, and the list never passes 10,000
// events.
#include "FuzzDataHost.h"

#include "data/CommonEvent.h"
#include "data/CommonEventNames.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "interpreter/CommonEventRunner.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"

#include <cstdint>
#include <cstdlib>

namespace {

EventCommand Command(std::vector<int32_t> args, std::vector<std::string> texts = {}) {
    EventCommand c;
    c.intArgs = std::move(args);
    c.stringArgs = std::move(texts);
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, size);
    GetInterpreterLinks() = InterpreterLinks();
    InitCommonEventList();
    ResizeCommonEventList(3);
    CommonEventNameIndex().clear();
    CommonEventCallCache().clear();
    CommonEventList &events = GetCommonEventList();
    events[1].trigger = 0x03;  // parallel always: a runner that waits
    events[1].commands = {Command({180, 2}), Command({-1})};
    // Two integer and one string argument, and a return value into variable 1.
    events[2].commands = {Command({300, 0, 2 | 1 << 4 | 1 << 12 | 1 << 24, 7, 2000001, 0, 2000001}, {"Extra.common", "t"}),
                          Command({-1})};
    GetVariableStore() = VariableStore();
    GetVariableStore().variableArrays[0].assign(16, 0);
    GetScreenState() = ScreenState();
    SceneControl &control = GetSceneControl();
    control = SceneControl();
    control.sceneMode = 1;

    ClearCommonEventRunners();
    CreateCommonEventRunners();
    RunCommonEventRunners();
    EventInterpreter main;
    ResetInterpreter(main, true);
    StartInterpreter(main, events[2].commands, -1, 2);
    for (int frame = 0; frame < 3; ++frame) {
        control.sceneMode = 1;
        control.commandsThisFrame = kFrameCommandLimit - 2000;
        RunInterpreter(main);
        RunCommonEventRunners();
    }
    if (events.size() > 10000 || GetVariableStore().commonSelfInts.size() < events.size()) std::abort();
    const std::vector<CommonEventRunner> &runners = GetCommonEventRunners();
    if (runners.size() != 1) std::abort();
    const std::vector<EventInterpreter> &runner = runners[0].interpreter;
    if (!runner.empty() && runner[0].commands && runner[0].commands != &events[1].commands) std::abort();
    ResetInterpreter(main, true);
    ClearCommonEventRunners();
    return 0;
}
