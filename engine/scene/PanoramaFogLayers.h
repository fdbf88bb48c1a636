// The panorama (the far view under everything of the map) and the fog (over the tiles and the
// characters): one image each, at least a screen large, repeated in both directions and moved by
// its own scroll speed and, with a parallax divisor, by a fraction of the map's scroll.
//
// The screen state chooses the image: an image number of the system database (type 13: field 0
// the file, 1 and 2 the speeds, 3 the divisor), -1 none, or -2 an image given by its file text,
// whose first line is the file and whose further lines may give speed X, speed Y and the divisor. A layer notices a change when it is drawn: a number that differs from
// the one it was built for, or the file-changed flag of the scene control.
//
// Offsets count eighths of a pixel. The two layers are one design; they differ in the scroll step
// (the panorama's speed x tick step, the fog's speed / tick step), the blend (the fog's by its
// blend kind and opacity) and the transparent colour (the fog's only).
#pragma once

#include <cstdint>
#include <string>

class ImageScrollLayer {
public:
    // Rebuilds the layer for the screen state's image number.
    void ChangeByNumber();
    // Loads the image of the screen state's file text (the file-changed flag is cleared).
    void LoadFromFile();
    // One frame of scrolling.
    void UpdateScroll();
    // Draws the layer, after taking a changed number or file.
    void Draw();

    int32_t imageNumber = -1;   // the number the layer was built for: -1 none, -2 by file
    int32_t imageEntry = -1;    // graphic cache entry; -1 none
    int32_t width = 0, height = 0;
    int32_t drawX = 0, drawY = 0;            // where the image's corner is drawn, in eighths
    int32_t scrollAccX = 0, scrollAccY = 0;  // scroll accumulators, in eighths

protected:
    enum class Kind { kPanorama, kFog };
    explicit ImageScrollLayer(Kind kind) : kind_(kind) {}

private:
    Kind kind_;
};

class PanoramaLayer : public ImageScrollLayer {
public:
    PanoramaLayer() : ImageScrollLayer(Kind::kPanorama) {}
    void ChangePanorama() { ChangeByNumber(); }
    void LoadPanoramaImage() { LoadFromFile(); }
};

class FogLayer : public ImageScrollLayer {
public:
    // Also sets the screen state's fog parallax divisor to 0.
    FogLayer();
    void ChangeFog() { ChangeByNumber(); }
    void LoadFogImage() { LoadFromFile(); }
};

// The file text's parts: the file (its first line) and, from the further lines, the
// speeds and the parallax divisor (clamped to -999..999); a field its line does not give is kept.
struct LayerFileText {
    std::string file;
    bool hasLines = false;      // the text held a line feed: the numbers below were read
    int speedX = 0, speedY = 0, divisor = 0;
};
// Reads a file text; `speedX`, `speedY` and `divisor` of `out` keep their values where
// the text has no line for them.
void ParseLayerFileText(const std::string &text, LayerFileText &out);
