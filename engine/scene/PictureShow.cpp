// Showing a picture from a file, a capture, a window skin or a shape, and moving it: each call
// queues itself (a delay of 1 or more) or acts at once, starting a run from where the picture is
// now (the run capture) towards the values given.
//
// Argument conventions: -1,000,000 keeps the pattern, opacity, zoom or angle; blend 15 keeps the
// blend; a colour with bit 24 set keeps the colour; a non-zero relative makes the position an offset
// from the current one. Show flags: bits 0..3 the blend, bit 8 map-linked, bit 9 tiled window edges.
#include "scene/Picture.h"

#include "data/DataText.h"
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "scene/CachedImageFiles.h"
#include "scene/MapState.h"
#include "scene/PictureLinks.h"
#include "scene/PictureNumbers.h"
#include "scene/PictureReport.h"
#include "scene/PictureSource.h"
#include "scene/PictureSourceTexts.h"
#include "text/MessageCatalogue.h"

#include "MdGraph.h"
#include "MdGraphMovie.h"
#include "MdGraphMoviePlayback.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kShowFlagMapLinked = 0x100;
constexpr int32_t kShowTiledEdges = 0x200;
// The graph handles a show may bring the total to before it is refused.
constexpr int64_t kMaxGraphHandles = 32000;

// The point of a w x h piece an anchor names, from its top-left corner (halves toward zero).
void AnchorOffset(int32_t anchor, int32_t w, int32_t h, int32_t &ox, int32_t &oy) {
    // Anchors 0 to 6 are top-left, centre, bottom-left, top-right, bottom-right, top centre and
    // bottom centre. Other values act as 0. The halves are whole pixels, so the centre of a
    // 5-pixel width is 2; SeedCornersFromBox keeps the fraction with its own table.
    static const int8_t kX[7] = {0, 1, 0, 2, 2, 1, 1};  // in halves of the width
    static const int8_t kY[7] = {0, 1, 2, 0, 2, 0, 2};
    if (anchor < 0 || anchor > 6) {
        ox = oy = 0;
        return;
    }
    ox = kX[anchor] == 2 ? w : kX[anchor] == 1 ? w / 2 : 0;
    oy = kY[anchor] == 2 ? h : kY[anchor] == 1 ? h / 2 : 0;
}

std::string TranslatedText(const char *japanese) { return TranslateText(japanese); }

// The test-play debug window's line for a queued operation, when it is open.
void QueueOperation(Picture &p, std::vector<int32_t> op, std::string text, int watchKind) {
    // Each call adds one entry to DelayedOps and one to DelayedTexts, and the two belong together.
    // The first text is the name or string of the show, empty for a move; the second, if present,
    // is the debug window's line.
    std::vector<std::string> texts = {std::move(text)};
    const PictureLinks &links = GetPictureLinks();
    if (GetGameStateSetup().testPlay && links.debugWindowOpen && links.debugWindowOpen() && links.formatWatchLine)
        texts.push_back(links.formatWatchLine(p, watchKind));
    p.DelayedOps.push_back(std::move(op));
    p.DelayedTexts.push_back(std::move(texts));
}

double MeanOf(const double (&v)[4]) { return (v[0] + v[1] + v[2] + v[3]) / 4; }

}  // namespace

// The map link of a show: map-linked coordinates are map pixels (the display origin counts quarter
// pixels); a relative show of a linked picture adds no origin, and unlinking a relative show takes it off.
void Picture::ApplyMapLink(int32_t flags, bool relative, double &x, double &y) {
    // Example with displayX 640, an origin of 160 pixels: an absolute linked show at x 10 gives
    // 170. A relative show on an already linked picture stays 10, since its current position
    // includes the origin. A relative show that drops the link gives -150, which brings the
    // picture back to screen coordinates.
    const MapState &map = GetMapState();
    if (flags & kShowFlagMapLinked) {
        if (!(relative && FollowsMap == 1)) x += map.displayX / 4, y += map.displayY / 4;
        FollowsMap = 1;
    } else if (FollowsMap == 1) {
        FollowsMap = 0;
        if (relative) x -= map.displayX / 4, y -= map.displayY / 4;
    }
}

void Picture::CaptureRun(bool cornerForm, bool moveForm) {
    // Freezes the picture where it is now as the start of the next run. CountDownMove must come
    // first, so that FramesLeft is right for this tick, and the new targets after, because the old
    // ones are read here. Corner form fills the start corners, the other form StartX and StartY;
    // the pair not in use is left alone.
    if (FramesLeft >= 1) {
        const int32_t left = FramesLeft, frames = MoveFrames;
        if (cornerForm) {
            for (int i = 0; i < 4; ++i) {
                StartCornerX[i] = TruncToInt32(InterpolateDouble(TargetCornerX[i], StartCornerX[i], left, frames));
                StartCornerY[i] = TruncToInt32(InterpolateDouble(TargetCornerY[i], StartCornerY[i], left, frames));
            }
        } else {
            StartX = TruncToInt32(InterpolateDouble(TargetX, StartX, left, frames));
            StartY = TruncToInt32(InterpolateDouble(TargetY, StartY, left, frames));
            // While an anchored run is going, a move captures the opacity reached so far. A show
            // that interrupts a run keeps the old StartOpacity at this point, and so does the
            // corner form.
            if (moveForm) StartOpacity = InterpolateInt(TargetOpacity, StartOpacity, left, frames);
        }
        StartZoomX = InterpolateDouble(TargetZoomX, StartZoomX, left, frames);
        StartZoomY = InterpolateDouble(TargetZoomY, StartZoomY, left, frames);
        StartAngle = InterpolateInt(TargetAngle, StartAngle, left, frames);
        for (int c = 0; c < 3; ++c) StartColor[c] = InterpolateInt(TargetColor[c], StartColor[c], left, frames);
    } else {
        if (cornerForm) {
            std::copy(TargetCornerX, TargetCornerX + 4, StartCornerX);
            std::copy(TargetCornerY, TargetCornerY + 4, StartCornerY);
        } else {
            StartX = TargetX;
            StartY = TargetY;
        }
        StartOpacity = TargetOpacity;
        StartZoomX = TargetZoomX;
        StartZoomY = TargetZoomY;
        StartAngle = TargetAngle;
        std::copy(TargetColor, TargetColor + 3, StartColor);
    }
    // This must happen before the caller stores a new Anchor; ReanchorStart reads StartAnchor as
    // the anchor the captured position was measured from.
    StartAnchor = Anchor;
}

void Picture::ApplyRunArguments(int32_t pattern, int32_t opacity, int32_t blend, int32_t zoomX, int32_t zoomY,
                                int32_t angle, int32_t color, bool bothZoomsOrNeither) {
    if (pattern != kPictureKeepValue) Pattern = pattern;
    if (opacity != kPictureKeepValue) TargetOpacity = opacity;
    if (blend != kPictureKeepBlend) BlendMode = blend;
    // Moves pass true: a kept value in either zoom leaves both as they are. Shows pass false and
    // treat the axes apart. With zoomX 200 and zoomY -1,000,000 a show sets the X zoom to 200,
    // while a move changes neither.
    if (bothZoomsOrNeither) {
        if (zoomX != kPictureKeepValue && zoomY != kPictureKeepValue) TargetZoomX = zoomX, TargetZoomY = zoomY;
    } else {
        if (zoomX != kPictureKeepValue) TargetZoomX = zoomX;
        if (zoomY != kPictureKeepValue) TargetZoomY = zoomY;
    }
    if (angle != kPictureKeepValue) TargetAngle = angle;
    if (!(color & kPictureKeepColorBit)) DecodePictureColor(color, TargetColor);
}

bool Picture::PatternFits() {
    // Runs after ApplyRunArguments, so Pattern already holds the new value and keeps it on
    // failure. The callers then return without restarting FramesLeft. A picture without pieces
    // passes, as there is nothing to count against.
    if (PieceHandles.empty() || Pattern <= PieceCount()) return true;
    ReportPictureError(FormatDataText(TranslatedText("ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"),
                                      {Number, Pattern, PieceCount()}),
                       TranslatedText("※ディレイが設定されていた場合は、↓の位置とは異なります"), FormatExecutionLocation());
    return false;
}

// Places the corner targets for a position: relative, each start corner moved by (x, y); else the
// corners keep their shape and their centre moves to (x, y).
void Picture::PlaceCorners(double x, double y, bool relative) {
    // Needs the start corners from CaptureRun. With start corners at x 0, 100, 0, 100 the centre
    // is 50: an absolute x of 200 shifts each by 150 to 150, 250, 150, 250, while a relative x of
    // 10 gives 10, 110, 10, 110.
    const double cx = relative ? 0.0 : TruncToInt32(MeanOf(StartCornerX));
    const double cy = relative ? 0.0 : TruncToInt32(MeanOf(StartCornerY));
    for (int i = 0; i < 4; ++i) {
        TargetCornerX[i] = StartCornerX[i] + (x - cx);
        TargetCornerY[i] = StartCornerY[i] + (y - cy);
    }
}

// The split checks of a show: splits below 1 are raised to 1 (reported in test play); too many pieces,
// or more graph handles than the sprite limit, refuse the show (Broken set).
bool Picture::CheckSplit(int32_t &splitX, int32_t &splitY) {
    if (splitX < 1 || splitY < 1) {
        if (GetGameStateSetup().testPlay)
            ReportPictureError(FormatDataText(TranslatedText("[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d"),
                                              {Number, splitX, splitY}),
                               TranslatedText("ディレイを使用していた場合は↓と位置が変わることがあります"),
                               FormatExecutionLocation());
        splitX = std::max(splitX, 1);
        splitY = std::max(splitY, 1);
    }
    // The product is taken in 64 bits, since two large int32 splits would overflow before the
    // limit could refuse them. A count equal to the limit is refused too.
    const int64_t pieces = int64_t(splitX) * splitY;
    if (pieces >= kMaxPicturePieces) {
        ReportPictureError(FormatDataText(TranslatedText("【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"),
                                          {Number, splitX, splitY}),
                           TranslatedText("このピクチャは表示されません。分割数は1万個以内にしてください！"),
                           FormatExecutionLocation());
        Broken = 1;
        return false;
    }
    if (GetGraphHandleCount() + pieces >= kMaxGraphHandles) {
        ReportPictureError(TranslatedText("総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください"),
                           FormatExecutionLocation(), std::string());
        Broken = 1;
        return false;
    }
    return true;
}

void Picture::ShowFromFile(int32_t splitX, int32_t splitY, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                           int32_t flags, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                           int32_t color, int32_t delay, int32_t relative, int32_t showType, std::string name) {
    if (delay >= 1) {
        // A queued operation holds the delay first, its kind second and then the arguments in
        // parameter order. Nothing of the picture but its queues changes here, and the flags stay
        // packed in the entry.
        QueueOperation(*this,
                       {delay, showType == kPictureOpShowWindow ? kPictureOpShowWindow : kPictureOpShow, splitX, splitY,
                        x, y, pattern, opacity, flags, frames, zoomX, zoomY, angle, anchor, color, relative ? 1 : 0},
                       std::move(name), 0);
        return;
    }
    const PictureLinks &links = GetPictureLinks();
    const bool window = showType == kPictureOpShowWindow;
    // Settings left by the previous show are cleared before AttachShowSource, which sets
    // ShapeFill, CaptureKind and Crop again if the name asks for it. Clearing them later would
    // wipe out what the name chose.
    Broken = 0;
    NotReady = 0;
    Erasing = 0;
    IsString = 0;
    IsWindow = window ? 1 : 0;
    ShapeFill = 1;
    CaptureKind = -1;
    Crop = 0;
    DiscardFilterCopy();
    NearestFilter = GetScreenState().crispNextPicture;

    // For a window the two split values are its size, not a number of pieces, so the piece checks
    // do not apply.
    if (!window && !CheckSplit(splitX, splitY)) return;

    double px = x, py = y;
    ApplyMapLink(flags, relative != 0, px, py);
    const int32_t blend = flags & 15;
    TileWindowEdges = (flags & kShowTiledEdges) ? 1 : 0;
    // Taken before the source is replaced. Below, zero means that the picture had no image, which
    // turns the show into a fade-in at its place instead of a run from the old one.
    PreviousImageHandle = ImageHandle;

    if (!AttachShowSource(window, splitX, splitY, name)) return;

    // A movie starts again from its beginning on every show that gets this far, even when the same
    // file is shown once more.
    if (GetGraphMovieHandle(ImageHandle) >= 0) {
        SeekGraphMovie(ImageHandle, 0);
        PlayGraphMovie(ImageHandle, 1, 0);
    }

    if (SourceName != name) {
        if (links.registerLoadedFile) links.registerLoadedFile(WatchedName, 0, Number);
        if (FreeTransform == 1) {
            // Back to anchored placement at the centre of where the corners are now.
            if (FramesLeft >= 1) {
                for (int i = 0; i < 4; ++i) {
                    StartCornerX[i] = TruncToInt32(InterpolateDouble(TargetCornerX[i], StartCornerX[i], FramesLeft, MoveFrames));
                    StartCornerY[i] = TruncToInt32(InterpolateDouble(TargetCornerY[i], StartCornerY[i], FramesLeft, MoveFrames));
                }
            } else {
                std::copy(TargetCornerX, TargetCornerX + 4, StartCornerX);
                std::copy(TargetCornerY, TargetCornerY + 4, StartCornerY);
            }
            FreeTransform = 0;
            TargetX = StartX = MeanOf(StartCornerX);
            TargetY = StartY = MeanOf(StartCornerY);
        }
    }
    SourceName = name;
    WatchedName = name;
    if (links.registerLoadedFile) links.registerLoadedFile(SourceName, -1, Number);

    // Order matters from here: count down, capture the start, set the targets, move the start to
    // the new anchor, and then store Anchor. Each step reads what the ones before it left.
    CountDownMove();
    CaptureRun(FreeTransform == 1, false);
    if (FreeTransform == 1) {
        PlaceCorners(px, py, relative != 0);
    } else {
        // Relative offsets count from the captured position, not from the old target. A picture
        // passing x 50 on its way to 100 that gets a relative 10 aims at 60.
        TargetX = px + (relative ? StartX : 0.0);
        TargetY = py + (relative ? StartY : 0.0);
        if (PreviousImageHandle != 0) ReanchorStart(anchor);
    }
    ApplyRunArguments(pattern, opacity, blend, zoomX, zoomY, angle, color, false);
    Anchor = static_cast<uint16_t>(anchor);
    // With no image before, there is no place to come from. The run starts at the given place with
    // opacity 0, while zoom, angle and a given colour start at their targets so that they do not
    // change during the run.
    if (PreviousImageHandle == 0) {
        StartX = px;
        StartY = py;
        StartOpacity = 0;
        StartZoomX = TargetZoomX;
        StartZoomY = TargetZoomY;
        StartAngle = TargetAngle;
        if (!(color & kPictureKeepColorBit)) DecodePictureColor(color, StartColor);
    }
    StartAnchor = Anchor;
    PreviousPieceWidth = PieceWidth;
    PreviousPieceHeight = PieceHeight;
    if (!window && !PatternFits()) return;
    WrapOffsetX = WrapOffsetY = 0;
    FramesLeft = MoveFrames = frames;
}

void Picture::FitCropToPiece() {
    // The origin is held inside the piece first, since the size limit depends on it, and the piece
    // size shrinks last because the lines above still need the full one. On a 100-pixel piece,
    // CropX 90 with width 50 gives width 10; CropX 150 becomes 99 with width 1.
    CropX = std::min(CropX, PieceWidth - 1);
    CropY = std::min(CropY, PieceHeight - 1);
    CropWidth = std::min(CropWidth, std::max(PieceWidth - CropX, 1));
    CropHeight = std::min(CropHeight, std::max(PieceHeight - CropY, 1));
    PieceWidth = std::min(CropWidth, PieceWidth);
    PieceHeight = std::min(CropHeight, PieceHeight);
}

// The start position re-expressed for a new anchor on the new source's pieces, so that the picture
// does not jump when the run starts (single precision, as the offsets are drawn).
void Picture::ReanchorStart(int32_t anchor) {
    // The captured position belongs to the old anchor and has to be restated for the new one. For
    // a 100 x 50 piece at 200 percent going from centre to top-left, the offsets differ by 50 and
    // 25, so StartX falls by 100 and StartY by 50, and the top-left corner stays in place.
    int32_t sx, sy, nx, ny;
    AnchorOffset(StartAnchor, PieceWidth, PieceHeight, sx, sy);
    AnchorOffset(anchor, PieceWidth, PieceHeight, nx, ny);
    const float dx = float(sx - nx) * float(StartZoomX) / 100.0f;
    const float dy = float(sy - ny) * float(StartZoomY) / 100.0f;
    StartX -= TruncToInt32(dx);
    StartY -= TruncToInt32(dy);
}

// Resolves a name to a shape, a window skin, a screen capture or a plain file. name is a reference
// because a crop prefix is removed from it. On false, Broken is set and the caller must return
// before it stores the name or starts a run.
bool Picture::AttachShowSource(bool window, int32_t splitX, int32_t splitY, std::string &name) {
    if (window) {
        FreeTransform = 0;
        if (!name.empty() && name[0] == '<') {
            switch (ParseShapeSpec(name, ShapeKind, ShapeParam, ShapeFill)) {
            case ShapeSpecResult::kShape: break;
            case ShapeSpecResult::kBadTriangleWord:
                ReportPictureError(TranslatedText("[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです"), name,
                                   FormatExecutionLocation());
                break;
            case ShapeSpecResult::kNotShape:
                ReportPictureError(TranslatedText("[ピクチャ表示]対応する図形モードがありません　＞　") + name,
                                   TranslatedText("選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000><GRADY-911-119>]"),
                                   FormatExecutionLocation());
                Broken = 1;
                return false;
            }
        } else if (!AssignPictureSource(3, 3, name)) {
            Broken = 1;
            return false;
        }
        // Set after AssignPictureSource, which was given the 3 x 3 cut of the skin. From here on
        // the two fields hold the window's size, as ReattachAfterLoad expects.
        SplitX = splitX;
        SplitY = splitY;
        return true;
    }
    if (!name.empty() && name[0] == '<') {
        if (HasCropPrefix(name)) {
            CropSpec crop;
            if (!ParseCropSpec(name, crop)) {
                // A crop that does not parse is refused rather than drawn from garbage positions.
                ReportPictureError(LanguageId == kLanguageJapanese
                                       ? "【ピクチャ表示】切り抜き指定 <CUT/X左-右/Y上-下> が読めません"
                                       : "[Show Picture] The crop <CUT/Xleft-right/Ytop-bottom> cannot be read",
                                   name, FormatExecutionLocation());
                Broken = 1;
                return false;
            }
            CropX = crop.x, CropWidth = crop.width, CropY = crop.y, CropHeight = crop.height;
            Crop = 1;
            name = crop.rest;
        }
        if (name.rfind("<SCREENSHOT>", 0) == 0) {
            // Being 1 or more, this makes ReadSave release the picture, since the captured pixels
            // are not in the save.
            CaptureKind = 2;
            GetScreenState().captureRefreshRequests[0] = 1;
            const PictureLinks &links = GetPictureLinks();
            // Captures share one name, so a new capture drops the cached image of that name;
            // otherwise the assignment below could find the previous one.
            if (links.captureScreenForPicture && links.captureScreenForPicture(kWholeScreenCapture) == 1)
                InvalidateCachedImageFile(name);
            AssignPictureSource(splitX, splitY, name);
        } else if (!AssignPictureSource(splitX, splitY, name)) {
            Broken = 1;
            return false;
        }
        if (Crop == 1) FitCropToPiece();
        return true;
    }
    if (!AssignPictureSource(splitX, splitY, name)) {
        Broken = 1;
        return false;
    }
    return true;
}

void Picture::Move(int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend, int32_t frames,
                   int32_t zoomX, int32_t zoomY, int32_t angle, int32_t color, int32_t delay, int32_t relative) {
    if (delay >= 1) {
        QueueOperation(*this,
                       {delay, kPictureOpMove, x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, color,
                        relative ? 1 : 0},
                       std::string(), 1);
        return;
    }
    // Runs the same steps as a show, but keeps the source, the anchor and the map link. x and y
    // are taken as they stand, without the map origin.
    CountDownMove();
    CaptureRun(FreeTransform == 1, true);
    if (FreeTransform == 1) {
        PlaceCorners(x, y, relative != 0);
    } else {
        TargetX = x + (relative ? StartX : 0.0);
        TargetY = y + (relative ? StartY : 0.0);
    }
    ApplyRunArguments(pattern, opacity, blend, zoomX, zoomY, angle, color, true);
    // The size of a string picture is measured anew on each move. Strings and windows are not cut
    // into numbered pieces, so the pattern test below leaves them out.
    if (IsString) MeasureText();
    if (!IsString && !IsWindow && !PatternFits()) return;
    FramesLeft = MoveFrames = frames;
}

void Picture::ShowString(int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t flags, int32_t frames,
                         int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor, int32_t color, int32_t delay,
                         int32_t relative, std::string text) {
    if (delay >= 1) {
        QueueOperation(*this,
                       {delay, kPictureOpShowString, x, y, pattern, opacity, flags, frames, zoomX, zoomY, angle, anchor,
                        color, relative ? 1 : 0},
                       std::move(text), 0);
        return;
    }
    const PictureLinks &links = GetPictureLinks();
    Broken = NotReady = Erasing = 0;
    IsString = 1;
    IsWindow = 0;
    ShapeKind = -1;
    ShapeFill = 1;
    DiscardFilterCopy();
    CaptureKind = -1;
    Crop = 0;
    NearestFilter = GetScreenState().crispNextPicture;
    double px = x, py = y;
    ApplyMapLink(flags, relative != 0, px, py);
    const int32_t blend = flags & 15;
    Text.SourceText = std::move(text);
    Text.LaidOutText.clear();
    Text.Instant = 0;
    Text.NearestFilter = NearestFilter;
    if (!WatchedName.empty() && links.registerLoadedFile) links.registerLoadedFile(WatchedName, 1, -1);
    WatchedName.clear();
    SourceName.clear();
    // A string has no image. Clearing both handles also makes a file show that follows see no
    // previous image, so it fades in instead of running from the string.
    PreviousImageHandle = ImageHandle = 0;

    CountDownMove();
    const bool running = FramesLeft >= 1;
    CaptureRun(false, false);
    if (!running) StartOpacity = 0;
    TargetX = px + (relative ? StartX : 0.0);
    TargetY = py + (relative ? StartY : 0.0);
    ApplyRunArguments(pattern, opacity, blend, zoomX, zoomY, angle, color, false);
    Anchor = static_cast<uint16_t>(anchor);
    // Every string show starts a fresh fade-in from where it is placed.
    StartX = px;
    StartY = py;
    StartOpacity = 0;
    StartAngle = TargetAngle;
    StartZoomX = TargetZoomX;
    StartZoomY = TargetZoomY;
    StartAnchor = Anchor;
    if (!(color & kPictureKeepColorBit)) DecodePictureColor(color, StartColor);
    FramesLeft = MoveFrames = frames;
    Text.OriginX = float(StartX);
    Text.OriginY = float(StartY);
    Text.TypingSpeed = GetScreenState().pictureTextSpeed;
    MeasureText();
    PreviousPieceWidth = PieceWidth;
    PreviousPieceHeight = PieceHeight;
    WrapOffsetX = WrapOffsetY = 0;
}

void Picture::MoveFreeTransform(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                                int32_t y4, int32_t pattern, int32_t opacity, int32_t blend, int32_t frames,
                                int32_t zoomX, int32_t zoomY, int32_t angle, int32_t color, int32_t delay,
                                int32_t relative) {
    if (delay >= 1) {
        QueueOperation(*this,
                       {delay, kPictureOpMoveCorners, x1, y1, x2, y2, x3, y3, x4, y4, pattern, opacity, blend, frames,
                        zoomX, zoomY, angle, color, relative ? 1 : 0},
                       std::string(), 1);
        return;
    }
    if (IsString || IsWindow) {
        // Strings and windows are not placed by free corners here, so the first corner serves as
        // their position. The delay is passed as 0, as this call is already the one that acts.
        Move(x1, y1, pattern, opacity, blend, frames, zoomX, zoomY, angle, color, 0, relative);
        return;
    }
    // An anchored picture has no current corner targets. Seeding them from its box, before the
    // capture, lets a picture at rest start from the place where it stands.
    if (FreeTransform == 0) SeedCornersFromBox();
    CountDownMove();
    CaptureRun(true, false);
    const int32_t xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
    for (int i = 0; i < 4; ++i) {
        TargetCornerX[i] = xs[i] + (relative ? StartCornerX[i] : 0.0);
        TargetCornerY[i] = ys[i] + (relative ? StartCornerY[i] : 0.0);
    }
    ApplyRunArguments(pattern, opacity, blend, zoomX, zoomY, angle, color, true);
    if (!PatternFits()) return;
    FramesLeft = MoveFrames = frames;
    // Set last, so that a move refused by the pattern test leaves an anchored picture anchored.
    FreeTransform = 1;
}

// The corners of the box the picture covers now (rotation and effect offsets ignored), kept as the
// drawn extent and as the corner targets: 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right.
void Picture::SeedCornersFromBox() {
    // The half pixel turns the truncation of right and bottom into rounding at scale 1 or less: a
    // left of 10 and a 33-pixel piece at 50 percent give 27 instead of 26.
    const double e = GetGameStateSetup().scale <= 1 ? 0.5 : 0.0;
    auto offset = [](int32_t anchor, double w, double h, double zx, double zy, double &ox, double &oy) {
        static const double kX[7] = {0, 0.5, 0, 1, 1, 0.5, 0.5}, kY[7] = {0, 0.5, 1, 0, 1, 0, 1};
        const bool known = anchor >= 0 && anchor <= 6;
        ox = known ? kX[anchor] * w * zx / 100 : 0.0;
        oy = known ? kY[anchor] * h * zy / 100 : 0.0;
    };
    double ox, oy;
    offset(Anchor, PieceWidth, PieceHeight, TargetZoomX, TargetZoomY, ox, oy);
    double l, t, r, b;
    if (FramesLeft == -1) {
        l = std::trunc(TargetX - ox);
        t = std::trunc(TargetY - oy);
        r = std::trunc(TargetX - ox + PieceWidth * TargetZoomX / 100 + e);
        b = std::trunc(TargetY - oy + PieceHeight * TargetZoomY / 100 + e);
    } else {
        const int32_t frames = std::max(MoveFrames, 1);
        double sx, sy;
        offset(StartAnchor, PreviousPieceWidth, PreviousPieceHeight, StartZoomX, StartZoomY, sx, sy);
        // The share still to go is added to the target: from a left edge of 0 to one of 100 with 3
        // of 10 frames left, -100 * 3 / 10 + 100 gives 70. The anchor offset is taken off both
        // ends first, as the two may use different anchors and zooms.
        const double left = ((StartX - sx) - (TargetX - ox)) * FramesLeft / frames + (TargetX - ox);
        const double top = ((StartY - sy) - (TargetY - oy)) * FramesLeft / frames + (TargetY - oy);
        const float zoomX = float(TargetZoomX + (StartZoomX - TargetZoomX) * FramesLeft / frames);
        const float zoomY = float(TargetZoomY + (StartZoomY - TargetZoomY) * FramesLeft / frames);
        l = std::trunc(left);
        t = std::trunc(top);
        r = std::trunc(left + zoomX * PieceWidth / 100 + e);
        b = std::trunc(top + zoomY * PieceHeight / 100 + e);
    }
    // ShowFreeTransform reads this extent as the corners an anchored picture starts from.
    DrawnLeft = l, DrawnRight = r, DrawnTop = t, DrawnBottom = b;
    const double xs[4] = {l, r, l, r}, ys[4] = {t, t, b, b};
    std::copy(xs, xs + 4, TargetCornerX);
    std::copy(ys, ys + 4, TargetCornerY);
}

void Picture::ShowFreeTransform(int32_t splitX, int32_t splitY, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                int32_t x3, int32_t y3, int32_t x4, int32_t y4, int32_t pattern, int32_t opacity,
                                int32_t flags, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                                int32_t anchor, int32_t color, int32_t delay, int32_t relative, int32_t queueKind,
                                std::string name) {
    if (delay >= 1) {
        QueueOperation(*this,
                       {delay, queueKind, splitX, splitY, x1, y1, x2, y2, x3, y3, x4, y4, pattern, opacity, flags, frames,
                        zoomX, zoomY, angle, anchor, color, relative ? 1 : 0},
                       std::move(name), 0);
        return;
    }
    const PictureLinks &links = GetPictureLinks();
    Broken = NotReady = Erasing = IsString = IsWindow = 0;
    ShapeKind = -1;
    CaptureKind = -1;
    Crop = 0;
    NearestFilter = GetScreenState().crispNextPicture;
    // An anchored picture has no corner targets of its own, so the kept drawn extent takes their
    // place and gives CaptureRun corners to read.
    if (FreeTransform == 0) {
        const double xs[4] = {DrawnLeft, DrawnRight, DrawnLeft, DrawnRight};
        const double ys[4] = {DrawnTop, DrawnTop, DrawnBottom, DrawnBottom};
        std::copy(xs, xs + 4, TargetCornerX);
        std::copy(ys, ys + 4, TargetCornerY);
    }
    if (!CheckSplit(splitX, splitY)) return;
    // Called once with zeros to get the plain offset. ApplyMapLink changes FollowsMap, so if each
    // corner were passed through it, a relative show that links the picture would add the origin
    // to the first corner and leave out the other three.
    double shiftX = 0, shiftY = 0;
    ApplyMapLink(flags, relative != 0, shiftX, shiftY);
    const double cornersX[4] = {x1 + shiftX, x2 + shiftX, x3 + shiftX, x4 + shiftX};
    const double cornersY[4] = {y1 + shiftY, y2 + shiftY, y3 + shiftY, y4 + shiftY};
    const int32_t blend = flags & 15;
    PreviousImageHandle = ImageHandle;
    DiscardFilterCopy();
    if (!AttachShowSource(false, splitX, splitY, name)) return;
    if (SourceName != name && links.registerLoadedFile) links.registerLoadedFile(WatchedName, 0, Number);
    SourceName = name;
    WatchedName = name;
    if (links.registerLoadedFile) links.registerLoadedFile(SourceName, -1, Number);

    CountDownMove();
    CaptureRun(true, false);
    for (int i = 0; i < 4; ++i) {
        TargetCornerX[i] = cornersX[i] + (relative ? StartCornerX[i] : 0.0);
        TargetCornerY[i] = cornersY[i] + (relative ? StartCornerY[i] : 0.0);
    }
    if (PreviousImageHandle != 0) ReanchorStart(anchor);
    ApplyRunArguments(pattern, opacity, blend, zoomX, zoomY, angle, color, false);
    // This has to follow ApplyRunArguments, as it overrides the angle and zooms given there.
    if (GetGameSettings().VersionNumber() >= 312) {
        // Newer games place such a picture by its corners alone.
        TargetAngle = 0;
        TargetZoomX = TargetZoomY = 100.0;
    }
    Anchor = static_cast<uint16_t>(anchor);
    // Without an earlier image the given corners become both start and target, also in a relative
    // show, so the picture fades in at its place without moving.
    if (PreviousImageHandle == 0) {
        std::copy(cornersX, cornersX + 4, TargetCornerX);
        std::copy(cornersY, cornersY + 4, TargetCornerY);
        std::copy(cornersX, cornersX + 4, StartCornerX);
        std::copy(cornersY, cornersY + 4, StartCornerY);
        StartZoomX = TargetZoomX;
        StartZoomY = TargetZoomY;
        StartOpacity = 0;
        StartAngle = TargetAngle;
        if (!(color & kPictureKeepColorBit)) DecodePictureColor(color, StartColor);
    }
    StartAnchor = Anchor;
    PreviousPieceWidth = PieceWidth;
    PreviousPieceHeight = PieceHeight;
    if (!PatternFits()) return;
    FreeTransform = 1;
    WrapOffsetX = WrapOffsetY = 0;
    FramesLeft = MoveFrames = frames;
}
