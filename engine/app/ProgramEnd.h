// The program's orderly ends, written once: the end of the game (the window closed, the game-end
// command, a start-up refusal) and the two restarts, the restart command (1001) and the special
// command's restart (14), which end the same way and then start the executable again with the
// command line it was given, in the game folder.
//
// Every end closes the debug window, aborts a running download (no worker outlives the process),
// releases the preloaded archives, the sounds, the fonts and the graphs, clears the MIDI list,
// writes "Game.ini" back with Start=0 and the frame-skip level in use, removes the fonts the
// start-up registered for the process from the game folder and ends the media layer. A restart
// first writes the pending save files, so a save the game asked for is not lost.
#pragma once

#include <string>

enum class ProgramEndKind {
    kQuit,            // ends with the exit code given
    kRestart,         // the restart command: the media layer ends last
    kSpecialRestart,  // the special command's: the media layer ends right after the graphs go
};

// What the ends need beyond the engine: two calls of the media layer and the system's. The
// defaults are the real calls, no font removal and no start of a program (the native build); the
// program installs the Windows ones (Windows/ProgramEndWin.cpp) and tests record.
struct ProgramEndSystem {
    int (*resetAllFonts)();
    int (*endMediaLibrary)();
    void (*waitMilliseconds)(unsigned milliseconds);
    // Removes a font file registered for the process (relative to the current folder). Null: none.
    void (*removeProcessFont)(const std::u16string &file);
    // Starts the executable's own file again with these arguments, in the current folder, shown
    // normally. False when the system refused (and null).
    bool (*startProgramAgain)(const std::string &arguments);
    // Ends the process (by default after marking the interpreters as ending with it).
    void (*exitProcess)(int code);
};

ProgramEndSystem &GetProgramEndSystem();

// Runs the end's steps in order and ends the process: a quit with `exitCode`; a restart with 0
// once the new process has started, or 1 when the system refused to start it.
[[noreturn]] void EndProgram(ProgramEndKind kind, int exitCode = 0);
