// "Game.ini", the player's own settings file beside the executable: fourteen "Key=value" lines.
// ReadGameIni reads it once at start; WriteGameIni rewrites it whole. The values other parts read
// live in GetGameIniSettings(); Start is only handed to the caller.
#pragma once

#include <string>
#include <string_view>

struct GameIniSettings {
    int softModeFlag = 0;         // "SoftModeFlag=": 1 software rendering only
    int windowModeFlag = 1;       // "WindowModeFlag=": 1 window, 0 full screen, -1 another full screen
    int seAndBgm = 3;             // "SEandBGM=": 0 none, 1 SE only, 2 BGM only, 3 both
    int frameSkip = 0;            // "FrameSkip=": 0..2
    std::string proxy;            // "Proxy=": HTTP proxy host ("NO": none)
    std::string proxyPort;        // "ProxyPort=": as text
    int screenShotFlag = 1;       // "ScreenShotFlag="
    int f12Reset = 1;             // "F12_Reset="
    int displayNumber = 0;        // "Display_Number=": counted from 1; 0 or less: under the mouse
    int oldDirectXUse = 0;        // "Old_DirectX_Use=": 1 prefer Direct3D 9
    int clipBoardUse = 1;         // "ClipBoard_Use="
    int mainTextToClipBoard = 0;  // "MainText_to_ClipBoard="
    int selectedTextToClipBoardF2 = 0;  // "SelectedText_to_ClipBoard_F2="
};

// The values read from "Game.ini" (constructed at the first use).
GameIniSettings &GetGameIniSettings();

// The settings a "Game.ini" text gives (defaults for missing keys), and its Start value.
GameIniSettings ParseGameIniText(std::string_view text, int *startOut);
// The text WriteGameIni writes, with "\n" line ends (the file has CR LF).
std::string FormatGameIniText(const GameIniSettings &settings, int start, int frameSkip);

// Reads the executable folder's "Game.ini" into GetGameIniSettings() and the five out-values (any of
// which may be null). A missing or unreadable file gives the defaults. Returns 1.
int ReadGameIni(int *startOut, int *softModeOut, int *windowModeOut, int *seAndBgmOut, int *frameSkipOut);
// Writes the executable folder's "Game.ini" from GetGameIniSettings() with these Start and FrameSkip
// values, lines ending in CR LF. Proxy and ProxyPort are written without line breaks and "=", so
// that they read back as themselves and nothing else. On failure shows the write-error message box
// and returns false.
bool WriteGameIni(int start, int frameSkip);

// The same for a "Game.ini" at `path` (UTF-8).
int ReadGameIniFile(const std::string &path, int *startOut, int *softModeOut, int *windowModeOut, int *seAndBgmOut,
                    int *frameSkipOut);
bool WriteGameIniFile(const std::string &path, int start, int frameSkip);
