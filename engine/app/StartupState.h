// What the start-up finds out and keeps for the whole run: the command line's choices, the folders,
// the screen derived from the basic settings, and the lists of what it registered or preloaded.
// The game folder and the data folder text are the data services' (data/DataServices.h).
#pragma once

#include <string>
#include <vector>

// The archive that holds the game's basic data ("BasicData/" of the single archive, or the data
// folder's "BasicData" archive) and the folder of the basic data inside it ("BasicData/" or ""); an
// empty archive when the basic data are loose files.
struct BasicDataPlace {
    std::string archive, folderInArchive;
};

struct StartupState {
    int testPlay = 0;                 // "Test_Of_Main" was given
    int positionWarningSwitch = 0;    // bit 0: "Game_PosErrorStop.txt" beside the program in test play
    int desktopColorDepth = 32;       // bits per pixel times planes of the desktop
    int colorBits = 32;
    int tileSize = 32;
    int screenScale = 1;
    int screenWidth = 640, screenHeight = 480;
    int tickStep = 1;
    int midiUsable = 1;
    int softMode = 0;                 // SoftModeFlag of "Game.ini" as read at start
    int drawMode = 0;                 // settings byte 18, applied by the frame to pictures, windows, text
    int monitorRect[4] = {0, 0, 0, 0};
    int refreshRate = 60;             // the display's refresh rate, read once at start
    int debugWindowTokens = 0;
    int gameIniRead = 0;              // "Game.ini" has been read: only then is it written back at the end
    BasicDataPlace basicData;         // where the basic data are read from
};

StartupState &GetStartupState();

// The executable's folder with "/" separators, ending in "/" (UTF-8).
std::string &ExeFolderText();
// The whole command line, kept for a restart of the program.
std::string &CommandLineText();
// Every font file registered for the process, relative to the executable's folder.
std::vector<std::u16string> &RegisteredFontFiles();
// Every archive handed to the preload.
std::vector<std::string> &PreloadedArchives();
// The clipboard's text when the game started (UTF-8).
std::string &ClipboardTextAtStart();
// The extension of resource archives, with its dot (".kiro").
std::string &ArchiveExtensionText();
