// What the message and choice windows share: the graphs they draw with (WindowGraphics: the media
// layer's in the program, a recording fake in tests), the input of one frame as they read it, and
// the game values the text renderer reads for them.
#pragma once

#include "scene/TextRenderer.h"

#include <cstdint>
#include <string>
#include <vector>

class WindowGraphics {
public:
    virtual ~WindowGraphics() = default;
    // LoadSplitGraphic (scene/GraphicCache.h), not quiet: the whole graph, or -1 after its report.
    virtual int LoadSplit(int nx, int ny, std::vector<int32_t> *pieces, const std::string &name) = 0;
    // The size of a graph; false (0 x 0) when it has none.
    virtual bool Size(int graph, int *width, int *height) = 0;
    virtual void Release(int graph) = 0;
    // ApplyBlendMode: 0 none, 1 alpha, further codes the media layer's.
    virtual void BlendMode(int mode, int parameter) = 0;
    // A rectangle of a graph at (x, y), with transparency.
    virtual void DrawRegion(int x, int y, int srcX, int srcY, int width, int height, int graph) = 0;
    // A whole graph stretched into (x1, y1)-(x2, y2), with transparency.
    virtual void DrawStretched(int x1, int y1, int x2, int y2, int graph) = 0;
    // A graph showing a rectangle of another, or -1; released with Release.
    virtual int SubGraph(int x, int y, int width, int height, int graph) = 0;
};

// The media layer's graphs and drawing.
WindowGraphics &MediaWindowGraphics();

// The blend modes the windows use.
constexpr int kWindowBlendNone = 0;
constexpr int kWindowBlendAlpha = 1;

// The input of one frame as the windows read it.
struct WindowInput {
    bool decide = false, cancel = false;          // went down this frame
    bool special1 = false, special2 = false;      // the left and right keys went down this frame
    bool mouseLeft = false, mouseRight = false;   // a button went down this frame
    int direction = 0;                            // keypad numbering with repeat: 8 up, 2 down, 0 none
    int mouseX = 0, mouseY = 0;                   // game pixels
};

// This frame's input of the game's input state.
WindowInput ReadWindowInput();

// The game values the text renderer reads (settings, screen state, font table), with the choice
// count of the scene control.
TextEnvironment GameTextEnvironment();

// The pixel scale: screen pixels per game pixel (1 or more).
int WindowPixelScale();

// A window image of system database type 10 (data 0 the wait icon, 1 the choice skin, 2 the
// choice cursor): its file name (field 0) and frame count (field 1, 1 when below 1). A game whose
// database has no such row or field, or whose field 0 holds a number, has no such image: an empty
// name, 1 frame, and no report.
struct WindowImageEntry {
    std::string name;
    int frames = 1;
};
WindowImageEntry ReadWindowImageEntry(int data);
