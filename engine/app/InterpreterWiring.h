// The program's side of the event interpreter: the clock, the tick step, the escape key, the
// program's end and the game folder that the interpreter reads through its links
// (interpreter/InterpreterLinks.h).
#pragma once

// Fills the program's entries of the interpreter's links; `shutdownGame` ends the program (the
// game-end command).
void InstallProgramInterpreterLinks(void (*shutdownGame)());
