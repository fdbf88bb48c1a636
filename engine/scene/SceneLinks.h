// What the map, its characters and events need from parts that are above them or not built yet,
// in one place. A null entry stands in as described at the entry. The program fills the entries
// it has (app/MapSceneWiring.cpp); the sound manager and the tile renderer fill theirs when they
// are built.
#pragma once

#include <string>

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
};

SceneLinks &GetSceneLinks();
