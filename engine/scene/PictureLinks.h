// What pictures need from parts above them or not built yet, in one place. A null entry stands in as
// described at the entry. The program fills what it has (app/PictureWiring.cpp).
#pragma once

#include "scene/PictureText.h"

#include <cstdint>
#include <string>
#include <vector>

struct Picture;

struct PictureLinks {
    // ---- The picture list and its effects (Pictures II) ----------------------------------------------
    // Applies one image filter (its argument list, the first the operation code) to the picture's
    // private copy. Null: nothing (a loaded picture shows its unfiltered image).
    void (*applyFilter)(Picture &picture, const std::vector<int32_t> &operation) = nullptr;
    // The test-play debug window's line for a watched picture (kind 0 show, 1 move, 2 erase). Null: "".
    std::string (*formatWatchLine)(const Picture &picture, int kind) = nullptr;
    // Takes a new whole-screen capture (kind 2) when one is asked for; 1 when it did. Null: 0.
    int (*captureScreenForPicture)(int kind) = nullptr;
    // Drops the cached sources of a file and attaches the pictures that show it again. Null: nothing.
    void (*invalidateCachedImageFile)(const std::string &name) = nullptr;

    // ---- The screen state ----------------------------------------------------------------------------
    // The nearest-pixel setting a show copies into the picture. Null: 0.
    int (*nearestFilterSetting)() = nullptr;

    // ---- The test-play file watch and debug window ---------------------------------------------------
    // Keeps the set of loaded source files a change may release: mode -1 removes the name, any other
    // mode adds it (mode 0 also records the picture number). Null: nothing.
    void (*registerLoadedFile)(const std::string &name, int mode, int number) = nullptr;
    // The debug window is open. Null: false.
    bool (*debugWindowOpen)() = nullptr;
    // Appends a line and "\r\n" to the debug window's text (converted to the game data's code page
    // there) and marks the text changed. Null: nothing.
    void (*appendDebugText)(const std::string &utf8Line) = nullptr;

    // ---- The text layout and renderer (the message windows) ------------------------------------------
    // The size of the text in game pixels (widest line, height). Null: 0 x 0.
    void (*measureText)(PictureText &text, int &width, int &height) = nullptr;
    // One frame of typing. Null: nothing.
    void (*advanceText)(PictureText &text) = nullptr;
    // The text was whole before this frame's typing. Null: true.
    bool (*isTextFullyShown)(const PictureText &text) = nullptr;
    // Draws the text at its origin, turned by `angle` radians and stretched by the scales. Null:
    // nothing.
    void (*renderText)(PictureText &text, double angle, double scaleX, double scaleY) = nullptr;
};

PictureLinks &GetPictureLinks();
