// A picture: one numbered image on screen that event commands show, move, change and erase (an
// image file whole or split into pattern pieces, a movie, a screen capture, a text, a window drawn
// from a nine-piece skin, or a simple shape). The picture list holds the records sorted by Number;
// the show, move and erase operations fill a record, UpdateFrame advances it once a frame and
// DrawPicture draws it.
//
// Every attribute a run can animate is a pair, a target (where the run ends) and a start (where it
// began); while a run is on, the value drawn is target + (start - target) x FramesLeft / MoveFrames,
// and a new show or move first freezes the value reached into the start (the run capture). Effect
// colours are packed percent channels (red in bits 16..23, green 8..15, blue 0..7; 100 neutral).
//
// Times: runs and delayed operations count engine ticks (lowered by the tick step each frame);
// effects count frames.
//
// The record is a value: copies are deep (the picture list is copied whole into save snapshots).
#pragma once

#include "scene/PictureText.h"

#include <cstdint>
#include <string>
#include <vector>

// The argument value that keeps a field (pattern, opacity, zoom, angle).
constexpr int32_t kPictureKeepValue = -1000000;
// The blend value that keeps the blend mode.
constexpr int32_t kPictureKeepBlend = 15;
// The colour bit that keeps the colour in the operations' colour argument.
constexpr int32_t kPictureKeepColorBit = 1 << 24;
// The packed percent colour (100, 100, 100).
constexpr int32_t kNeutralPercentColor = 6579300;

// The kinds of a delayed operation (entry [1] of a DelayedOps entry).
enum PictureOpKind : int32_t {
    kPictureOpShow = 0,
    kPictureOpShowString = 1,
    kPictureOpMove = 2,
    kPictureOpErase = 3,
    kPictureOpShowWindow = 4,
    kPictureOpShowCorners = 5,
    kPictureOpMoveCorners = 6,
};

struct Picture {
    // ---- Image and source --------------------------------------------------------------------------
    int32_t ImageHandle = 0;          // graph of the whole image; 0 when none
    int32_t PreviousImageHandle = 0;  // ImageHandle before the last show attached a source
    PictureText Text;                 // a string picture's text
    std::vector<int32_t> PieceHandles;  // the pieces, row by row (pattern n draws piece n - 1)
    std::string WatchedName;          // SourceName as registered with the test-play file watch
    std::string SourceName;           // file name or shape text shown

    // ---- Position, pattern, opacity and blend -------------------------------------------------------
    double TargetX = 0.0, StartX = 0.0;  // anchor position (screen or map pixels)
    double TargetY = 0.0, StartY = 0.0;
    int32_t Pattern = 1;                 // 1-based piece number
    int32_t TargetOpacity = 0, StartOpacity = 0;
    int32_t BlendMode = 0;               // index into the picture blend table
    int32_t FramesLeft = 0;              // ticks left of the run; -1 when none
    int32_t MoveFrames = 0;              // length of the run in ticks
    int32_t TargetAngle = 0, StartAngle = 0;  // tenths of a degree
    int32_t PieceWidth = 0;
    int32_t PreviousPieceWidth = 0;
    int32_t PieceHeight = 0;
    int32_t PreviousPieceHeight = 0;
    double TargetZoomX = 100.0, StartZoomX = 100.0;  // percent
    double TargetZoomY = 100.0, StartZoomY = 100.0;
    int32_t TargetColor[3] = {0, 0, 0};  // offsets red, green, blue (-255 .. 255)
    int32_t StartColor[3] = {0, 0, 0};
    int32_t WrapOffsetX = 0, WrapOffsetY = 0;  // map widths and heights shifted on a looping map

    // ---- Free transform (corners 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right) ---------
    double TargetCornerX[4] = {0.0, 0.0, 0.0, 0.0};
    double StartCornerX[4] = {0.0, 0.0, 0.0, 0.0};
    double TargetCornerY[4] = {0.0, 0.0, 0.0, 0.0};
    double StartCornerY[4] = {0.0, 0.0, 0.0, 0.0};
    uint8_t FreeTransform = 0;

    // ---- Delayed operations -------------------------------------------------------------------------
    // Per queued operation: its texts ([0] the string argument, [1] an optional debug-window line)
    // and its integers ([0] ticks to wait, [1] the kind, then the operation's arguments).
    std::vector<std::vector<std::string>> DelayedTexts;
    std::vector<std::vector<int32_t>> DelayedOps;

    // ---- Kind and state flags -----------------------------------------------------------------------
    uint8_t IsString = 0;
    uint8_t IsWindow = 0;          // window skin or shape
    uint8_t FollowsMap = 0;        // coordinates are map coordinates
    uint8_t TileWindowEdges = 0;   // window edges and centre tiled instead of stretched
    uint16_t Anchor = 0;           // 0 top-left, 1 centre, 2 bottom-left, 3 top-right, 4 bottom-right, 5 top-centre, 6 bottom-centre
    uint16_t StartAnchor = 0;
    int32_t Number = -1;
    int32_t SplitX = 1, SplitY = 1;  // pieces across and down; a window's size in pixels
    uint8_t Erasing = 0;
    uint8_t Broken = 0;
    uint8_t NotReady = 1;

    // ---- Drawn geometry (picture pixels) ------------------------------------------------------------
    double DrawnLeft = -100.0, DrawnRight = -100.0;
    double DrawnTop = -100.0, DrawnBottom = -100.0;
    double DrawnCornerX[4] = {0.0, 0.0, 0.0, 0.0};
    double DrawnCornerY[4] = {0.0, 0.0, 0.0, 0.0};

    // ---- Effects (frames) -----------------------------------------------------------------------------
    int32_t FlashColor = 0;
    int32_t FlashFrames = 0, FlashLeft = 0;
    int32_t PulseColor = 0;
    int32_t PulseFrames = 0, PulseLeft = 0;
    int32_t TargetTone = kNeutralPercentColor, StartTone = kNeutralPercentColor;
    int32_t ToneFrames = 0, ToneLeft = 0;
    int32_t TargetOffsetX = 0, StartOffsetX = 0;
    int32_t TargetOffsetY = 0, StartOffsetY = 0;
    int32_t OffsetFrames = 0, OffsetLeft = 0;
    int32_t ShakeX = 0, ShakeY = 0;
    int32_t ShakeCount = 0;          // half swings left; 100000 or more: endless
    int32_t ShakePeriod = 0;         // frames of a quarter swing
    int32_t ShakePhase = 0;          // frames left of the current half swing
    int32_t TargetZoomCenterX = 0, StartZoomCenterX = 0;
    int32_t TargetZoomCenterY = 0, StartZoomCenterY = 0;
    int32_t TargetExtraZoom = 100, StartExtraZoom = 100;
    int32_t ExtraZoomFrames = 0, ExtraZoomLeft = 0;
    int32_t CycleColor = 0;
    int32_t CyclePeriod = 0;         // 0: off
    int32_t CycleCounter = 0;
    int32_t CycleMode = 0;           // 0 there and back, 1 sawtooth
    int32_t PulseZoomX = 0, PulseZoomY = 0;
    int32_t PulseZoomPhase = 0;
    int32_t PulseZoomPeriod = 0;     // 0: off
    int32_t PulseZoomPause = 0;
    int32_t AnimFirst = 0, AnimLast = 0;
    int32_t AnimWait = 0;
    int32_t AnimInterval = 0;        // 0: no animation
    int32_t AnimMode = 0;            // -2 and 2 there and back, -1 paused, 0 once, 1 loop
    int32_t AnimPattern = 0;
    int32_t TargetPivotX = 0, StartPivotX = 0;
    int32_t TargetPivotY = 0, StartPivotY = 0;
    int32_t PivotFrames = 0, PivotLeft = 0;
    int32_t TargetScaleX = 100, StartScaleX = 100;
    int32_t TargetScaleY = 100, StartScaleY = 100;
    int32_t ScaleFrames = 0, ScaleLeft = 0;
    int32_t TargetAngleOffset = 0, StartAngleOffset = 0;
    int32_t AngleOffsetFrames = 0, AngleOffsetLeft = 0;
    int32_t TargetOpacityOffset = 0, StartOpacityOffset = 0;
    int32_t OpacityOffsetFrames = 0, OpacityOffsetLeft = 0;

    // ---- Execution location, shape, movie and the rest ---------------------------------------------
    int32_t ShownAt[4] = {-1, -1, -1, -1};  // map, map event, common event, line
    int32_t MovedAt[4] = {-1, -1, -1, -1};
    int32_t ShapeKind = -1;          // 0 square, 1 line, 2 circle, 3 triangle, 4/5 gradients; -1 none
    int32_t ShapeParam = -1;         // triangle direction or the gradient's six digits
    int32_t ShapeFill = 1;           // 1 filled, 0 outline; a line's thickness
    int32_t NearestFilter = 0;
    int32_t MoviePosition = -1;
    int32_t MovieState = -1;
    int32_t MovieLoop = 0;
    int32_t MovieVolume = 100;
    int32_t MovieSpeed = 100;
    int32_t MovieRestorePending = 0;
    uint8_t ScaleActive = 0, OffsetsActive = 0, PivotActive = 0;
    std::vector<std::vector<int32_t>> FilterOps;  // image filters applied, in order
    int32_t FilterCopyHandle = -1;                // the private copy filters work on
    int32_t UnfilteredImageHandle = -1;
    std::vector<int32_t> UnfilteredPieceHandles;
    int32_t MaskUse = 0;
    int32_t CaptureKind = 0;         // 2 whole screen, 1 map screen
    int32_t Crop = 0;
    int32_t CropX = 0, CropWidth = 0, CropY = 0, CropHeight = 0;
    int32_t SourceWidth = 0, SourceHeight = 0;
    int32_t IsMovie = 0;
    int32_t DrawnOpacity = -1;

    // Constructs the text and containers, runs Reset, sets Number to -1.
    Picture();
    // Every field back to its default, except DelayedTexts, the piece lists, FilterOps, the strings,
    // Text, the start and drawn corners, MovieVolume and MovieSpeed. Clears DelayedOps; releases no
    // handle.
    void Reset();
    // FramesLeft := max(FramesLeft - tick step, -1). True.
    bool CountDownMove();

    // The picture's save section at the save stream's position and version (data/SaveStream.h).
    // Writing always succeeds; a text too long for its 16-bit length is cut on a character
    // boundary, with a report.
    bool WriteSave() const;
    // Reads the section back; with reattach the sources are attached again. False (the stream's
    // overrun flag set) at the first value that does not fit; the fields read keep their values.
    bool ReadSave(bool reattach);

    // ---- Sources (scene/PictureSource.h) ---------------------------------------------------------------
    // Attaches the source of `name` split x by y through the picture source cache. False after a
    // report (a missing or unreadable file) or for an empty or unknown special name.
    bool AssignPictureSource(int32_t splitX, int32_t splitY, std::string name);
    // The same with graphs of its own, outside the cache (no special names, no movie start).
    bool AssignPictureSourceUncached(int32_t splitX, int32_t splitY, std::string name);

    // Shows the picture from a file, a capture ("<SCREENSHOT>"), a crop of a file ("<CUT/X..>"), or for
    // show type 4 a window skin or a shape; a run from the current state over `frames` ticks.
    void ShowFromFile(int32_t splitX, int32_t splitY, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                      int32_t flags, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                      int32_t color, int32_t delay, int32_t relative, int32_t showType, std::string name);
    // Shows an image placed by its four corners (1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right).
    void ShowFreeTransform(int32_t splitX, int32_t splitY, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                           int32_t y3, int32_t x4, int32_t y4, int32_t pattern, int32_t opacity, int32_t flags,
                           int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor, int32_t color,
                           int32_t delay, int32_t relative, int32_t queueKind, std::string name);
    // Shows a text (its layout and drawing come through the picture links); every string show fades
    // in afresh.
    void ShowString(int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t flags, int32_t frames,
                    int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor, int32_t color, int32_t delay,
                    int32_t relative, std::string text);
    // A run of the four corners (1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right); the picture
    // is placed by its corners from then on. A string or window picture moves to corner 1 instead.
    void MoveFreeTransform(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                           int32_t y4, int32_t pattern, int32_t opacity, int32_t blend, int32_t frames, int32_t zoomX,
                           int32_t zoomY, int32_t angle, int32_t color, int32_t delay, int32_t relative);
    // A new run of position, pattern, opacity, blend, zoom (both or neither), angle and colour.
    void Move(int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend, int32_t frames, int32_t zoomX,
              int32_t zoomY, int32_t angle, int32_t color, int32_t delay, int32_t relative);
    // A fade-out over `frames` ticks towards the colour (bit 24 set keeps it) that ends the picture;
    // frames 0 or below end it at once. A delay of 1 or more queues it; nothing while erasing.
    void Erase(int32_t frames, int32_t delay, int32_t color);
    // Drops the image at once (the source stays in the source cache): Broken and NotReady set.
    void ReleaseImage();
    // Releases the private filter copy and its pieces, puts the unfiltered image back and empties
    // FilterOps; nothing without a copy.
    void DiscardFilterCopy();
    // The same, keeping FilterOps (to be applied again to a new image).
    void ReleaseFilterCopy();

    // One frame: the due delayed operations, text typing, the effect counters, the pattern
    // animation, the movie's state, then the run's countdown (an erase ends in it).
    void UpdateFrame();

    // One current value for the event commands: 0 X, 1 Y, 2 width, 3 height, 4 pattern, 5 opacity,
    // 6 angle, 7 zoom, 8 mouse over, 9 exists, 10 text finished, 11 zoom X, 12 zoom Y, 13..20 the
    // corners' X and Y, 21 movie position, 22 movie length; -1 for any other index.
    int32_t GetPictureProperty(int32_t index);

    // ---- Effects and filters (scene/PictureEffect.cpp) ------------------------------------------------
    // One effect of the effect command: 0 flash, 1 tone, 2 offset, 3 shake, 4 zoom about a point,
    // 5/6 colour cycle, 7 zoom pulse, 8..10 pattern animation, 11 pivot, 12 scale, 13 angle offset,
    // 14 opacity offset, 17 colour pulse, 18..20 movie play, seek and volume, 21..24 and 26 image
    // filters, 25 every effect reset, 27 the filters removed. Colour triples are (p / 2 + 100) held
    // to 0..200 per channel; frames above 1 are divided by the tick step first. Others: nothing.
    void ApplyEffect(int32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t frames);
    // Every effect slot back to rest (tone, extra zoom and scale 100, the rest 0).
    void ResetEffects();
    // Records a filter entry (kind = code - 21, four values) and applies it to the private copy,
    // made first from the image: 0 hue shift, saturation, brightness (the hue folded into
    // -180..179), 1 the same with the hue set, 2 a blur, 3 colours inverted, 5 levels (input and
    // output ranges, each held to 0..255). Strings and shapes are not filtered; an image that cannot
    // be copied keeps the entry only.
    void ApplyFilter(const std::vector<int32_t> &entry);
    // Drops the private copy and applies the recorded filters again, in order.
    void ReapplyFilters();

    // ---- Shared by the operations --------------------------------------------------------------------
    // The number of pieces (PieceHandles).
    int32_t PieceCount() const { return static_cast<int32_t>(PieceHandles.size()); }
    // Freezes the run in progress into the start values (anchored or corner form). moveForm: the
    // moves' anchored form, which also interpolates the start opacity.
    void CaptureRun(bool cornerForm, bool moveForm);
    // Sets the pattern, opacity, blend, zoom, angle and colour arguments by the keep rules;
    // bothZoomsOrNeither: the moves' rule (one keep value keeps both zooms).
    void ApplyRunArguments(int32_t pattern, int32_t opacity, int32_t blend, int32_t zoomX, int32_t zoomY,
                           int32_t angle, int32_t color, bool bothZoomsOrNeither);
    // False (after its report) when Pattern is above the number of pieces (at least one piece).
    bool PatternFits();
    // PieceWidth and PieceHeight from the size of the text.
    void MeasureText();
    // Fits the crop into the piece of the attached source and takes the piece size from it.
    void FitCropToPiece();

private:
    // The source of a show (window skin or shape, crop, capture or file); false when the show stops.
    bool AttachShowSource(bool window, int32_t splitX, int32_t splitY, std::string &name);
    bool CheckSplit(int32_t &splitX, int32_t &splitY);
    void ReanchorStart(int32_t anchor);
    void ApplyMapLink(int32_t flags, bool relative, double &x, double &y);
    void SeedCornersFromBox();
    void PlaceCorners(double x, double y, bool relative);
    // The mouse lies on the picture as drawn now (its geometry brought up to date first).
    bool IsMouseOver();
    // One step of the pattern animation (its wait has just reached 0).
    void StepAnimation();
    // The movie's restore after a load and its state each frame (a looping movie restarts).
    void UpdateMovie();
    // The source attached again after a load (the save's split kept for a window).
    void ReattachAfterLoad();
    // Gives the picture its private copy of the image (cut into the same pieces) when it has none;
    // false when the image cannot be copied.
    bool MakeEditableImage();
    // Applies one filter entry to the private copy without recording it.
    void FilterImage(const std::vector<int32_t> &entry);
};

// The colour argument of the operations (bit 24 clear): three percent channels, each giving the
// offset (c - 100) x 2.55 truncated toward zero, so 0 gives -255, 100 gives 0 and 200 gives 255.
void DecodePictureColor(int32_t packed, int32_t out[3]);

// Draws one picture (draw true) or only brings its drawn geometry up to date (draw false): an image
// placed by its anchor or by its four corners, a text (through the picture links' text drawing), a
// window from its skin's nine pieces, or a shape. The media layer's calls go through
// GetPictureDrawCalls (scene/PictureDrawCalls.h).
void DrawPicture(Picture &picture, bool draw);
// The colour offsets of the running flash, pulse, tone and colour cycle, per channel.
void PictureColorOffsets(const Picture &picture, int32_t e[3]);
