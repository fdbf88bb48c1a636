// What pictures need from parts above them or not built yet, in one place. A null entry stands in as
// described at the entry. The program fills what it has (app/PictureWiring.cpp).
#pragma once

#include "scene/PictureText.h"

#include <cstdint>
#include <string>
#include <vector>

struct Picture;

// The capture kinds of captureScreenForPicture.
constexpr int kWholeScreenCapture = 1, kMapScreenCapture = 2;

struct PictureLinks {
    // ---- The picture list and its effects (Pictures II) ----------------------------------------------
    // The test-play debug window's line for a watched picture (kind 0 show, 1 move, 2 erase). Null: "".
    std::string (*formatWatchLine)(const Picture &picture, int kind) = nullptr;
    // CaptureScreenForPicture of the screen state: kind 1 the whole screen, 2 the map screen, 99
    // remakes both graphs; 1 when a new capture was taken. Null: 0.
    int (*captureScreenForPicture)(int kind) = nullptr;
    // Attaches every picture that shows the file again (its name's CachedImageNameKey is `key`,
    // scene/CachedImageFiles.h), after its cached sources were dropped; a picture with a private
    // filtered copy is filtered anew. Null: nothing (there is no picture list yet).
    void (*reattachPicturesOf)(const std::string &key) = nullptr;

    // ---- The screen state ----------------------------------------------------------------------------
    // SetScreenEffect of the screen state: kind -1 resets every effect; 1 and 2 the map stage's
    // colour filter (modes 0 and 1), 3 its blur, 6..8 the same for the whole screen. Null: nothing.
    void (*setScreenEffect)(int kind, int v1, int v2, int v3, int frames) = nullptr;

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
