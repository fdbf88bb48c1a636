// The services the running program gives the data loaders and the media layer: files read through
// the file layer (archives first), message boxes of the system, reports, the language and the
// program's end; and the file and image layers' entries of the media layer's start-up and end.
#pragma once

#include "data/DataServices.h"

#include <string>
#include <vector>

// Reads a whole file through the file layer's current file-system table (so out of the archives
// when they are in use). False when it cannot be opened or read whole.
bool ReadFileThroughLayer(const std::string &path, std::vector<uint8_t> &out);

// The caption of the message boxes that show reports and start-up refusals.
constexpr char kReportBoxCaption[] = "Error!";

struct ProgramHooks {
    // Shows a message box; returns the button pressed (1 OK, 2 Cancel).
    int (*messageBox)(const std::string &text, const std::string &caption, int style);
    // Ends the program in order (never returns in the program).
    void (*exitProgram)(int exitCode);
};

// The program's data services over these hooks. Reports of the engine (three lines) go to the
// error reporter (ErrorReporter.h), which is silent before the game scene runs and while a reset
// is under way; a report before the program ends is shown in a message box then.
DataServices MakeProgramDataServices(const ProgramHooks &hooks);

// Loads the basic settings at `path` and shows a report about a damaged file (which would be
// silent while the game scene does not run) in a message box with the caption "Error!". Returns
// what LoadGameSettings returns.
int LoadGameSettingsShowingDamage(const std::string &path, bool showMessages);

// Registers the archive reader with the file layer, so that files are looked up in the archives
// from the first one read on (the start-up calls this before it reads any file), and fills the
// file layer's entries of the media layer's start-up and end that nothing else filled.
void InstallFileLayerMediaServices();
// Fills the image layer's entries: its start and end (tables, imaging factory) and the seeding of the
// layer's generator at window start.
void InstallImageLayerMediaServices();
