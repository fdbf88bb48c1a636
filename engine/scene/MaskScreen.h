// The engine's side of the screen mask: a mask screen of one byte per screen pixel (the front end's,
// media MdMask.h) is filled or combined with mask images, and each drawn object switches the use of
// the mask on or off for its own drawing. The state creates the mask screen on first use, keeps the
// mask images it loaded (by file name as passed, a failed load kept as -1 so it is neither loaded
// nor reported again) and logs the last fill and the image draws since, so the same mask can be
// rebuilt after the graphics device has been recreated.
//
// Mask values: a fill with 0 opens every pixel (drawing reaches pixels whose mask byte is 0), any
// other value closes every pixel; an image drawn in mode 0 is combined by AND (opens where its bytes
// are 0), in mode 1 by OR (closes where its bytes are non-zero).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The first value of a logged fill; an image draw's X is never below kMaskFillMark + 1.
constexpr int32_t kMaskFillMark = -9999;

struct MaskScreenState {
    int32_t Created = 0;                            // 1 once the mask screen exists
    std::map<std::string, int32_t> MaskImages;      // mask handle per file name; -1 after a failed load
    std::vector<std::vector<int32_t>> OperationLog; // (kMaskFillMark, -1, value) or (x, y, mode)
    std::vector<std::string> OperationFiles;        // each entry's file name ("" for a fill)
    int32_t Recording = 1;                          // 0 while a replay runs

    // Logs one operation: -1 a fill of value c (the log restarts with it), 1 an image draw of file at
    // (a, b) in mode c; others and anything while not recording are ignored.
    void RecordMaskOperation(int32_t operation, int32_t a, int32_t b, int32_t c, std::string file);
    // Builds the mask screen at screen size and logs a fill with 0. Callers test Created first.
    void CreateMaskScreenOnce();
};

// The one state of the process (its containers are freed at exit; the front end's shutdown frees the
// mask screen and the mask handles).
MaskScreenState &GetMaskScreenState();

// Releases the loaded mask images; then, when the mask screen exists, opens every pixel.
void ClearMaskScreen();
// Fills the mask screen (created first when needed): 0 opens every pixel, any other value closes it.
void FillMaskScreen(int32_t value);
// Combines the mask image of `file` (loaded once per name, relative to the game folder) into the
// mask screen at (x, y) game pixels times the pixel scale, centred there when centre is 1; mode 0
// by AND, 1 by OR, any other mode draws nothing. X is held at -9998 or more.
void DrawMaskImage(int32_t x, int32_t y, int32_t mode, int32_t centre, std::string file);
// 1 draws what follows through the mask screen, 0 or -1 without; nothing before a mask exists or for
// another value.
void SetMaskScreenUse(int32_t setting);
// Rebuilds the mask screen from the log (after a graphics reload): the fill, then each image
// loaded again and combined at its logged screen position. The log is kept as it was.
void ReplayMaskOperations();
