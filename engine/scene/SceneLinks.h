// What the map, its characters and events need from parts that are above them or not built yet,
// in one place. A null entry stands in as described at the entry. The program fills the entries
// it has (app/MapSceneWiring.cpp): the sound manager's, the graphic cache's, the tile renderer's,
// the screen mask's and its own; the pictures fill theirs when they are built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SceneLinks {
    // ---- The game's sound manager ---------------------------------------------------------------
    // Kinds: 0 BGM, 1 BGS, 2 SE. Null: nothing plays.
    void (*playDbSound)(int kind, int row, int fadeFrames, int startPosition, int tag) = nullptr;
    // A sound named by a sound text (file name, volume, tempo, loop lines) entered as a reserved
    // row; the row, or -10 when the text names nothing. Null: -10.
    int (*prepareSoundFromText)(int kind, const std::string &text, int fadeFrames, int startPosition, int volume,
                                int tempo, int loop) = nullptr;
    // The BGM's and the BGS's raw volume applied to the playing sound. Null: nothing.
    void (*applyBgmRawVolume)(int volume) = nullptr;
    void (*applyBgsRawVolume)(int volume) = nullptr;
    // A fresh sound manager (the test-play reload). Null: nothing.
    void (*resetSoundManager)() = nullptr;

    // ---- Event interpreter IV ---------------------------------------------------------------------
    // Compiles the common events again after they were reloaded. Null: they run interpreted.
    void (*compileCommonEvents)() = nullptr;

    // ---- The tile renderer ------------------------------------------------------------------------
    // The first tile row the renderer drew this frame (its visible tile window). Null: 0.
    int (*firstDrawnTileRow)() = nullptr;

    // ---- The graphic cache (Images III) -----------------------------------------------------------
    // LoadGraphic: the cache entry of an image loaded once and cut into pieces (unitMode 1: nx and
    // ny are the piece size in pixels, else the piece counts), or -1 after its report. Null: -1.
    int32_t (*loadGraphic)(int nx, int ny, int unitMode, const std::string &name) = nullptr;
    // An entry's graphs: the whole image, then the pieces row by row. Null or a null result: none.
    const std::vector<int32_t> *(*graphicList)(int32_t entry) = nullptr;

    // ---- The screen mask (Pictures I) -------------------------------------------------------------
    // SetMaskScreenUse: 1 draws what follows through the mask screen, 0 or -1 without. Null: no mask.
    void (*setMaskScreenUse)(int value) = nullptr;

    // ---- Pictures -----------------------------------------------------------------------------------
    // GetPictureProperty of the picture with that number: false when there is no such picture.
    // Null: no picture.
    bool (*pictureProperty)(int32_t picture, int32_t property, int32_t *value) = nullptr;

    // ---- The program --------------------------------------------------------------------------------
    // "SoftModeFlag=" of "Game.ini" (0 or 1). Null: 0.
    int (*softModeFlag)() = nullptr;
    // ConvertChipNumber: an editor chip number in the engine's numbering (a number outside its
    // ranges is reported and gives 0). Null: the number as given.
    int (*convertChipNumber)(int chip) = nullptr;
    // The process's working set (available false) or the free physical memory (true) in MB,
    // truncated. Null: 0.
    int32_t (*memoryMegabytes)(bool available) = nullptr;
    // "Game_PosErrorStop.txt" was found at start in test play: the Variable+ command's position
    // report is not made. Null: it was not found.
    bool (*positionReportSuppressed)() = nullptr;
};

SceneLinks &GetSceneLinks();
