// The dispatcher and the control-flow commands over random command lists: conditions, case headers
// and branch ends, loops, breaks and continues, labels and jumps (interpreted and with random
// compiled targets), waits, erase, stop, title, game end and screen commands, with random indents
// (negative ones too), arguments and texts, run for some frames by the main interpreter. The
// program's end and the scene change are stubbed: the game-end command only ends its event and
// every frame begins in the game scene. No run may read outside its list, its branch slots or its
// loop stacks, or hang.
#include "interpreter/CommandDispatch.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"

#include "data/CommonEvent.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "FuzzDataHost.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The commands the lists are made of: the built ones, comments and labels, an unknown code and
// the end.
constexpr int32_t kCodes[] = {-1,  0,   103, 104, 105, 111, 112, 170, 171, 172, 173, 174, 175, 176, 177, 178,
                              179, 180, 201, 202, 212, 213, 401, 402, 420, 421, 498, 499, 1002, 123456};

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool Done() const { return at_ >= size_; }
    // A small literal, a variable ID or an extreme value.
    int32_t Operand() {
        const uint8_t kind = Byte();
        switch (kind % 8) {
        case 0: return 2000000 + Byte() % 70;         // a normal variable (some beyond the array)
        case 1: return 1600000 + Byte();              // this common event's self variable
        case 2: return 1100000 + Byte();              // a map event's self variable (there is none)
        case 3: return kind & 0x80 ? INT32_MIN : INT32_MAX;
        case 4: return -static_cast<int32_t>(Byte());
        default: return Byte() % 8;
        }
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, size);
    static bool once = [] {
        ResizeCommonEventList(2);
        GetVariableStore() = VariableStore();
        GetVariableStore().variableArrays[0].assign(64, 0);
        return true;
    }();
    (void)once;
    Reader in(data, size);
    CommandList list;
    while (!in.Done() && list.size() < 200) {
        EventCommand c;
        c.intArgs = {kCodes[in.Byte() % (sizeof kCodes / sizeof kCodes[0])]};
        const int args = in.Byte() % 8;
        for (int i = 0; i < args; ++i) c.intArgs.push_back(in.Operand());
        c.indent = in.Byte() % 5 == 0 ? in.Byte() : in.Byte() % 4;
        if (in.Byte() % 4 == 0) c.stringArgs.push_back(std::string(1, static_cast<char>('A' + in.Byte() % 3)));
        if (in.Byte() % 8 == 0) {
            const int entries = in.Byte() % 8;
            for (int i = 0; i < entries; ++i) c.jumpTargets.push_back(in.Operand());
        }
        list.push_back(c);
    }
    if (list.empty() || in.Byte() % 2) {
        EventCommand end;
        end.intArgs = {-1};
        list.push_back(end);
    }

    GetInterpreterLinks() = InterpreterLinks();
    GetScreenState() = ScreenState();
    SceneControl &control = GetSceneControl();
    control = SceneControl();
    EventInterpreter &main = GetMainInterpreter();
    StartInterpreter(main, list, -1, 1);
    for (int frame = 0; frame < 6; ++frame) {
        control.sceneMode = 1;
        // Each frame may run at most 2,000 commands before the limit's report and wait.
        control.commandsThisFrame = kFrameCommandLimit - 2000;
        RunInterpreter(main);
        if (main.pc < -1 || (main.commands && main.pc > static_cast<int32_t>(list.size()))) std::abort();
        if (main.loopIndents.size() != main.loopCounts.size()) std::abort();
    }
    ResetInterpreter(main, true);
    return 0;
}
