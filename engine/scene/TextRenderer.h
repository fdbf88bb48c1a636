// The text renderer: RenderText lays a TextLayout's text out character by character and draws or
// only measures it. The text carries its formatting as code blocks (interpreter/ControlCodes.h):
// the byte 0x01, a length byte L, a code byte and L - 2 argument bytes; numbers in arguments are
// base-64 digits plus 14. The codes set colour, size, font slot, edge, shadow, anti-aliasing,
// letter and line spacing, alignment, pen moves, typing speed, timed and key waits, instant
// display, ruby text, icons and image files. Every character is drawn with its own handle from the
// font table.
//
// A broken block stream ends the text where it breaks: a block whose length runs past the end, a
// lone 0x01 at the end, a length below 2, a ruby or image name without its closing character.
// Nothing is read past the text's end.
//
// RenderText reaches fonts and graphs through a TextCanvas, given with the game values it reads
// (TextEnvironment); tests and the fuzz target measure with their own.
#pragma once

#include "scene/TextLayout.h"

#include <cstdint>
#include <string>
#include <vector>

// Where and how a glyph is drawn: integer at (x, y); scaled at (fx, fy); rotated by `angle` with
// its top-left corner at (fx, fy).
struct GlyphDraw {
    enum Kind { kPlain, kScaled, kRotated } kind = kPlain;
    int x = 0, y = 0;
    float fx = 0, fy = 0;
    double scaleX = 1, scaleY = 1, angle = 0;
    uint32_t color = 0, edgeColor = 0;
    int handle = 0;
};

// An image drawn in a box (x1, y1)-(x2, y2), or rotated about its centre placed at (cx, cy).
struct ImageDraw {
    bool rotated = false;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int cx = 0, cy = 0;
    double scaleX = 1, scaleY = 1, angle = 0;
    int graph = -1;
};

class TextCanvas {
public:
    virtual ~TextCanvas() = default;
    // FontTable::GetCachedFontHandle.
    virtual int FontHandle(int slot, int size, int thickness, int edge, int kind) = 0;
    // Advance of a text of `bytes` UTF-8 bytes in the font; -1 when it cannot be measured.
    virtual int MeasureText(const char *utf8, int bytes, int handle) = 0;
    // The glyphs of the font cannot be held by the hardware glyph cache (only asked on hardware).
    virtual bool GlyphsUncacheable(int handle) = 0;
    // Draws a text of `bytes` UTF-8 bytes; -1 on failure.
    virtual int DrawText(const char *utf8, int bytes, const GlyphDraw &draw) = 0;
    // The colour rows of system database type 12 (red, green, blue), packed for the screen.
    virtual std::vector<int32_t> TextColours() = 0;
    // The graphs of icons and images; a canvas without them (the default) draws none.
    // Icon n's graph and size in pixels, or -1.
    virtual int IconGraph(int, int *, int *) { return -1; }
    // The graph of an image file loaded once by name (the graphic cache), or -1 after its report.
    virtual int ImageGraph(const std::string &) { return -1; }
    virtual bool GraphSize(int, int *, int *) { return false; }
    // A graph showing a rectangle of another, or -1; released again with ReleaseGraph.
    virtual int SubGraph(int, int, int, int, int) { return -1; }
    virtual void ReleaseGraph(int) {}
    virtual void DrawImage(const ImageDraw &) {}
    // The texture sampling of following draws (0 nearest).
    virtual void SetDrawMode(int) {}
    // The error reporter (its save-flush flag set).
    virtual void Report(const std::string &line1, const std::string &line2, const std::string &line3) = 0;
};

// The program's canvas: fonts and icons of the font table, the colour rows of the system database,
// image files of the graphic cache, drawing with the media layer's font and graph functions on the
// current draw target.
TextCanvas &MediaTextCanvas();

// What RenderText reads of the game besides its layout and canvas.
struct TextEnvironment {
    int dataVersion = 10000;
    int pixelScale = 1;
    int tileSize = 32;                 // game pixels
    int screenWidth = 640, screenHeight = 480;  // screen pixels
    int platformId = 2;
    int tickStep = 1;
    bool softMode = false;
    int defaultDrawMode = 0;
    int screenScalePercent = 100;      // the font table's
    int antiAliasIndex = 0;            // the font table's default kind
    int defaultFontSize = 22;
    int fontThickness = 5;
    int shadowOffset = 0;
    int rubyFontSize = 10;
    int stringTypingSpeed = 1000000;
    int frameCounter = 0;
    int letterSpacing = 0;
    int messageLineSpacing = 6, choiceLineSpacing = 6;
    int tileSizeSetting = 32;          // the basic settings' byte, read signed
    int choiceCount = 0;
};

// Lays the text out and draws it (draw true) or only measures it. angle: radians about the text's
// origin (data version 230 and later); scaleX, scaleY: stretch factors.
void RenderText(TextLayout &layout, bool draw, double angle, double scaleX, double scaleY, TextCanvas &canvas,
                const TextEnvironment &environment);

// Measures the text (RenderText not drawing, unrotated and unscaled): the widest line and the
// bottom of the lowest line, game pixels; 0 x 0 without lines.
void MeasureText(TextLayout &layout, TextCanvas &canvas, const TextEnvironment &environment, int &width, int &height);

// The name of an image block: "<CUT/X" x1 "-" x2 "/Y" y1 "-" y2 ">" file cuts the rectangle from
// (x1, y1) to (x2, y2); "<ANIME/X" nx "/Y" ny "/" wait ">" file shows nx x ny frames in turn, each
// for `wait` frames (numbers of up to four characters, below 1 taken as 1). Both prefixes count only
// in names of 14 bytes or more; any other name is the file's.
struct ImageName {
    std::string file;
    bool cut = false, animated = false;
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    int framesX = 1, framesY = 1, wait = 1;
};
ImageName ParseImageName(const std::string &text);

// The byte length of the UTF-8 character at `text` (1 for a byte that begins none), never beyond `left`.
int Utf8CharBytes(const char *text, size_t left);
