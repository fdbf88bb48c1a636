// Test support for the event interpreter: the game state, the variables, the common events and
// the interpreter's links of one test kept apart from the others; reports recorded; commands and
// lists written compactly; and a thread with the program's interpreter stack.
#pragma once

#include "data/CommonEvent.h"
#include "data/CommonEventNames.h"
#include "data/Database.h"
#include "data/EventCommand.h"
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/VariableStore.h"
#include "interpreter/CommonEventRunner.h"
#include "interpreter/DebugTextCommands.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"
#include "unit/DataTestSupport.h"
#include "unit/GameStateTestSupport.h"

#include "MdPlatform.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace interp {

// A command: its code, its integer arguments after the code, its indent and its texts.
inline EventCommand Cmd(int32_t code, std::vector<int32_t> args = {}, int indent = 0,
                        std::vector<std::string> texts = {}) {
    EventCommand c;
    c.intArgs = {code};
    c.intArgs.insert(c.intArgs.end(), args.begin(), args.end());
    c.indent = static_cast<uint8_t>(static_cast<int8_t>(indent));
    c.stringArgs = std::move(texts);
    return c;
}

// Normal variable n and its ID.
constexpr int32_t Var(int n) { return 2000000 + n; }

// The global state one interpreter test touches, fresh for the test and restored after it:
// the scene control, screen state and start-up records (GameStateScope), the variables with 100
// normal variables, four common events with their names and the loaded ".common" files, the
// common-event runners, the watches, the links, the basic settings and the last location.
class InterpreterScope {
public:
    InterpreterScope()
        : savedLinks_(GetInterpreterLinks()), savedCommons_(GetCommonEventList()), savedSettings_(GetGameSettings()),
          savedStore_(GetVariableStore()), savedLocation_(LastExecutionLocation()),
          savedTestPlay_(GetGameStateSetup().testPlay), savedRunners_(GetCommonEventRunners()),
          savedNames_(CommonEventNameIndex()), savedFiles_(CommonEventCallCache()),
          savedPictureWatch_(PictureWatchSet()), savedValueWatch_(ValueWatchSet()) {
        GetInterpreterLinks() = InterpreterLinks();
        GetCommonEventRunners().clear();
        CommonEventNameIndex().clear();
        CommonEventCallCache().clear();
        PictureWatchSet().clear();
        ValueWatchSet().clear();
        InitCommonEventList();
        ResizeCommonEventList(4);
        GetVariableStore() = VariableStore();
        GetVariableStore().variableArrays[0].assign(100, 0);
        GetVariableStore().systemState = &GetScreenState();
        LastExecutionLocation() = ExecutionLocation();
        DatabaseAccessErrorFlag = 0;
        GetGameStateSetup().testPlay = false;
        GetScreenState() = ScreenState();
        ResetInterpreter(GetMainInterpreter(), true);
    }
    ~InterpreterScope() {
        GetCommonEventRunners() = savedRunners_;
        CommonEventNameIndex() = savedNames_;
        CommonEventCallCache() = savedFiles_;
        PictureWatchSet() = savedPictureWatch_;
        ValueWatchSet() = savedValueWatch_;
        GetScreenState() = ScreenState();
        GetInterpreterLinks() = savedLinks_;
        GetCommonEventList() = savedCommons_;
        GetGameSettings() = savedSettings_;
        GetVariableStore() = savedStore_;
        LastExecutionLocation() = savedLocation_;
        GetGameStateSetup().testPlay = savedTestPlay_;
        DatabaseAccessErrorFlag = 0;
    }
    InterpreterScope(const InterpreterScope &) = delete;
    InterpreterScope &operator=(const InterpreterScope &) = delete;

    int32_t Get(int n) const { return GetVariableStore().variableArrays[0][static_cast<size_t>(n)]; }
    void Set(int n, int32_t v) { GetVariableStore().variableArrays[0][static_cast<size_t>(n)] = v; }
    // The first lines of the reports made so far.
    std::vector<std::string> ReportLines() const {
        std::vector<std::string> lines;
        for (const RecordedReport &r : data.reports) lines.push_back(r.line1);
        return lines;
    }

    FakeDataHost data;  // reports recorded, messages in Japanese
    gamestate::GameStateScope state;

private:
    InterpreterLinks savedLinks_;
    CommonEventList savedCommons_;
    GameSettings savedSettings_;
    VariableStore savedStore_;
    ExecutionLocation savedLocation_;
    bool savedTestPlay_;
    std::vector<CommonEventRunner> savedRunners_;
    std::map<std::string, int> savedNames_, savedFiles_;
    std::set<int32_t> savedPictureWatch_, savedValueWatch_;
};

// Runs `body` on a thread whose stack is the program's main-thread stack, and waits for it.
inline void RunOnInterpreterStack(const std::function<void()> &body) {
    PlatThread *thread = PlatThreadCreate([](void *arg) { (*static_cast<const std::function<void()> *>(arg))(); },
                                          const_cast<std::function<void()> *>(&body), kInterpreterStackBytes);
    ASSERT_NE(thread, nullptr);
    PlatThreadJoin(thread);
}

}  // namespace interp
