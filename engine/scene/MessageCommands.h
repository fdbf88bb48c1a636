// The message command (code 101) and the choice command (code 102). Neither draws: each expands
// its texts, hands them to the windows through the scene control and makes the interpreter wait
// until the window closes. A message directly followed by a choice command starts that choice
// itself, and the choice command is stepped over.
#pragma once

#include <string>

class EventInterpreter;
struct EventCommand;

bool ExecMessageCommand(EventInterpreter &interpreter);
bool ExecChoiceCommand(EventInterpreter &interpreter);

// Holds the interpreter for the message window with the text to show.
void StartMessageWait(EventInterpreter &interpreter, const std::string &text);
// Fills the pending choice list from the command (texts past the tenth choice are not taken)
// and holds the interpreter for the choice window. False when every choice text came out empty:
// then no window opens and the cancel result is stored at once.
bool StartChoiceWait(EventInterpreter &interpreter, const EventCommand &command);

// Where a started message's text goes besides the window (the program's clipboard copy, which
// checks its own settings); null: nowhere.
void SetMessageTextCopy(void (*copy)(const std::string &text));

// Installs both commands' handlers into the dispatch table.
void InstallMessageCommands();
