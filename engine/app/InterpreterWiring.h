// The program's side of the event interpreter: the clock, the tick step, the escape key, the
// program's end, the message pump and timed wait, the window title, the safe-path test and the game
// folder that the interpreter reaches through its links (interpreter/InterpreterLinks.h).
#pragma once

// Fills the program's entries of the interpreter's links; `shutdownGame` ends the program (the
// game-end command).
void InstallProgramInterpreterLinks(void (*shutdownGame)());
