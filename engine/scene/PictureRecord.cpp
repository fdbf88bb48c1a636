// The picture record: defaults, reset, the run's countdown, the filter copy's release and the
// picture's save section.
//
// Save section (little-endian, no padding): Number (int32), Erasing, Broken (bytes), Anchor
// (uint16), IsString, IsWindow (bytes), L (uint16, read as signed) and L bytes of text with its NUL
// (a string picture's text, else SourceName); then int32 values in groups that older saves lack
// (the version decides, see WriteSave), the filter list (a count, then per entry a count and its
// values) and seven final values.
#include "scene/Picture.h"

#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/SaveStream.h"
#include "data/ScreenState.h"
#include "scene/MapUnits.h"
#include "scene/PictureLinks.h"
#include "scene/PictureNumbers.h"
#include "scene/PictureReport.h"
#include "text/MessageCatalogue.h"

#include "MdGraph.h"
#include "MdHandle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The save versions from which each group of fields is present.
constexpr int kVersionEffects = 105;        // tone, displacement, zoom centre, extra zoom
constexpr int kVersionFollowsMap = 107;
constexpr int kVersionCorners = 114;        // tiled edges, free transform, the corner targets
// This version gates two separate groups: the colour cycle, and the shown and moved places, which
// lie after the animation values. A save of version 115 holds the two back to back.
constexpr int kVersionCycle = 115;          // colour cycle, and where the picture was shown and moved
constexpr int kVersionZoomPulse = 116;
constexpr int kVersionAnimation = 117;
constexpr int kVersionShape = 118;
constexpr int kVersionPivot = 129;          // pivot, scale, angle offset, nearest filter, opacity offset
constexpr int kVersionMovie = 135;
constexpr int kVersionFilters = 137;        // the filter list and the seven final values

// The longest text a section holds: its length with the NUL must stay below 32767.
constexpr size_t kMaxSavedTextBytes = 32765;

// The text cut to at most `limit` bytes without splitting a UTF-8 character.
size_t CutOnCharacter(const std::string &text, size_t limit) {
    // text[n] is the first byte left out. While it is a continuation byte (10xxxxxx), the cut
    // would fall inside a character, so n steps back to the lead byte. With a limit of 4 and three
    // ASCII letters followed by a three-byte character, text[4] is a continuation byte, text[3] is
    // the lead byte, and 3 bytes are kept.
    if (text.size() <= limit) return text.size();
    size_t n = limit;
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Positions, zooms and corners are doubles in the record but whole int32 values in the section, so
// a fraction is lost on saving: 12.7 comes back as 12.
void WriteDouble(SaveStream &s, double v) { s.WriteInt32(TruncToInt32(v)); }

bool ReadDouble(SaveStream &s, double &v) {
    int32_t i = 0;
    if (!s.ReadInt32(i)) return false;
    v = i;
    return true;
}

bool ReadByteField(SaveStream &s, uint8_t &v) { return s.ReadByte(v); }

template <size_t N> bool ReadInts(SaveStream &s, int32_t *const (&fields)[N]) {
    for (int32_t *f : fields)
        if (!s.ReadInt32(*f)) return false;
    return true;
}

template <size_t N> void WriteInts(SaveStream &s, const int32_t (&values)[N]) {
    for (int32_t v : values) s.WriteInt32(v);
}

}  // namespace

// One table of callbacks for the whole program, made on the first call. Entries may be unset,
// which is why the picture code tests each one before calling it.
PictureLinks &GetPictureLinks() {
    static PictureLinks links;
    return links;
}

void ReportPictureError(const std::string &line1, const std::string &line2, const std::string &line3) {
    const DataServices &services = GetDataServices();
    if (services.reportError) services.reportError(true, line1, line2, line3);
}

// The in-class initialisers are the defaults Reset sets.
Picture::Picture() = default;

// What has to outlive the reset is moved into a fresh record, and that record then replaces this
// one whole. A new field therefore returns to its initialiser unless a line here carries it over.
void Picture::Reset() {
    Picture fresh;
    fresh.DelayedTexts = std::move(DelayedTexts);
    fresh.PieceHandles = std::move(PieceHandles);
    fresh.UnfilteredPieceHandles = std::move(UnfilteredPieceHandles);
    fresh.FilterOps = std::move(FilterOps);
    fresh.WatchedName = std::move(WatchedName);
    fresh.SourceName = std::move(SourceName);
    fresh.Text = std::move(Text);
    std::memcpy(fresh.StartCornerX, StartCornerX, sizeof StartCornerX);
    std::memcpy(fresh.StartCornerY, StartCornerY, sizeof StartCornerY);
    std::memcpy(fresh.DrawnCornerX, DrawnCornerX, sizeof DrawnCornerX);
    std::memcpy(fresh.DrawnCornerY, DrawnCornerY, sizeof DrawnCornerY);
    fresh.MovieVolume = MovieVolume;
    fresh.MovieSpeed = MovieSpeed;
    *this = std::move(fresh);
}

// The difference is taken in 64 bits so that it cannot wrap, then held at -1, the value
// SeedCornersFromBox reads as a picture at rest. With 2 frames left and a step of 5, -3 becomes
// -1. The result is true in every case.
bool Picture::CountDownMove() {
    FramesLeft = static_cast<int32_t>(std::max<int64_t>(int64_t(FramesLeft) - TickStep(), -1));
    return true;
}

// Tells the loaded-file register about SourceName, drops the filter copy and forgets the image
// handles. With Broken and NotReady set the picture keeps its record, but has no image until a
// later show clears both flags.
void Picture::ReleaseImage() {
    const PictureLinks &links = GetPictureLinks();
    if (links.registerLoadedFile) links.registerLoadedFile(SourceName, 0, Number);
    DiscardFilterCopy();
    Broken = 1;
    NotReady = 1;
    PreviousImageHandle = 0;
    ImageHandle = 0;
}

// The order of writes is the file format and must match ReadSave step for step. A new group needs
// its own version test in both methods, so that saves of older versions keep their layout. The
// result is true in every case.
bool Picture::WriteSave() const {
    SaveStream &s = GetSaveStream();
    const int v = s.formatVersion;
    s.WriteInt32(Number);
    s.WriteByte(Erasing);
    s.WriteByte(Broken);
    s.WriteInt16(static_cast<int16_t>(Anchor));
    s.WriteByte(IsString);
    s.WriteByte(IsWindow);

    const std::string &text = IsString ? Text.SourceText : SourceName;
    // The text is written up to its first NUL: a five-byte string with a NUL in third place goes
    // out as 2 bytes and length 3.
    size_t n = std::min(text.size(), std::strlen(text.c_str()));
    if (n > kMaxSavedTextBytes) {
        n = CutOnCharacter(text, kMaxSavedTextBytes);
        if (!s.measureOnly)
            ReportPictureError(
                FormatDataText(LanguageId == kLanguageJapanese
                                   ? "【ピクチャ】ピクチャ %d の文字列が長すぎるため %d バイトまでセーブしました"
                                   : "[Picture] The text of picture %d is too long: %d bytes of it were saved",
                               {Number, static_cast<int>(n)}),
                std::string(), std::string());
    }
    // The length counts the closing NUL, so an empty text gives length 1 and a single zero byte.
    // At the cut limit it is at most 32766, which still fits a signed 16-bit value.
    s.WriteInt16(static_cast<int16_t>(n + 1));
    s.WriteBytes(text.data(), n);
    s.WriteByte(0);

    WriteDouble(s, TargetX);
    WriteDouble(s, TargetY);
    WriteInts(s, {SplitX, SplitY, Pattern, TargetOpacity, BlendMode, FramesLeft, MoveFrames});
    WriteDouble(s, TargetZoomX);
    WriteDouble(s, TargetZoomY);
    s.WriteInt32(TargetAngle);
    WriteInts(s, TargetColor);
    WriteInts(s, StartColor);
    if (v >= kVersionEffects)
        WriteInts(s, {TargetTone, StartTone, ToneLeft, ToneFrames, TargetOffsetX, TargetOffsetY, StartOffsetX,
                      StartOffsetY, OffsetLeft, OffsetFrames, TargetZoomCenterX, StartZoomCenterX, TargetZoomCenterY,
                      StartZoomCenterY, ExtraZoomLeft, ExtraZoomFrames, TargetExtraZoom, StartExtraZoom});
    if (v >= kVersionFollowsMap) s.WriteByte(FollowsMap);
    if (v >= kVersionCorners) {
        s.WriteByte(TileWindowEdges);
        s.WriteByte(FreeTransform);
        for (double c : TargetCornerX) WriteDouble(s, c);
        for (double c : TargetCornerY) WriteDouble(s, c);
    }
    if (v >= kVersionCycle) WriteInts(s, {CycleColor, CyclePeriod, CycleCounter, CycleMode});
    if (v >= kVersionZoomPulse) WriteInts(s, {PulseZoomX, PulseZoomY, PulseZoomPhase, PulseZoomPeriod, PulseZoomPause});
    if (v >= kVersionAnimation) WriteInts(s, {AnimFirst, AnimLast, AnimWait, AnimInterval, AnimMode, AnimPattern});
    // These depend on the earlier cycle version but lie behind the pulse and animation groups;
    // moving them up beside the cycle values would shift the data of newer saves. Slot 0 of both
    // arrays is not saved.
    if (v >= kVersionCycle) WriteInts(s, {ShownAt[1], ShownAt[2], ShownAt[3], MovedAt[1], MovedAt[2], MovedAt[3]});
    if (v >= kVersionShape) WriteInts(s, {ShapeKind, ShapeParam, ShapeFill});
    if (v >= kVersionPivot)
        WriteInts(s, {TargetPivotX, StartPivotX, TargetPivotY, StartPivotY, PivotFrames, PivotLeft, TargetScaleX,
                      StartScaleX, TargetScaleY, StartScaleY, ScaleFrames, ScaleLeft, TargetAngleOffset,
                      StartAngleOffset, AngleOffsetFrames, AngleOffsetLeft, NearestFilter, TargetOpacityOffset,
                      StartOpacityOffset, OpacityOffsetFrames, OpacityOffsetLeft});
    if (v >= kVersionMovie) WriteInts(s, {MoviePosition, MovieState, MovieLoop, MovieVolume, MovieSpeed});
    if (v >= kVersionFilters) {
        s.WriteInt32(static_cast<int32_t>(FilterOps.size()));
        for (const std::vector<int32_t> &op : FilterOps) {
            s.WriteInt32(static_cast<int32_t>(op.size()));
            for (int32_t value : op) s.WriteInt32(value);
        }
        WriteInts(s, {MaskUse, CaptureKind, Crop, CropX, CropWidth, CropY, CropHeight});
    }
    return true;
}

// Fields are filled as they are read, so a false result leaves a partly loaded picture. Groups
// that the save's version lacks are skipped, and their fields are not read from the stream.
bool Picture::ReadSave(bool reattach) {
    SaveStream &s = GetSaveStream();
    const int v = s.formatVersion;
    int16_t anchor = 0;
    if (!s.ReadInt32(Number) || !ReadByteField(s, Erasing) || !ReadByteField(s, Broken) || !s.ReadInt16(anchor))
        return false;
    Anchor = static_cast<uint16_t>(anchor);
    if (!ReadByteField(s, IsString) || !ReadByteField(s, IsWindow)) return false;
    // The text's length is unsigned 16-bit; a string picture's text of an older save has its short
    // code blocks widened.
    std::string text;
    if (!s.ReadText(text, 2, IsString != 0)) return false;
    if (IsString)
        Text.SourceText = std::move(text);
    else
        SourceName = std::move(text);

    if (!ReadDouble(s, TargetX) || !ReadDouble(s, TargetY) || !ReadInts(s, {&SplitX, &SplitY})) return false;
    // The source is attached as soon as its name and split are known. It comes before the
    // remaining reads so that saved values overwrite whatever attaching set, and so that the
    // filter list and the crop below have an image and a piece size to work on.
    if (reattach) ReattachAfterLoad();
    if (!ReadInts(s, {&Pattern, &TargetOpacity, &BlendMode, &FramesLeft, &MoveFrames}) || !ReadDouble(s, TargetZoomX) ||
        !ReadDouble(s, TargetZoomY) || !s.ReadInt32(TargetAngle) ||
        !ReadInts(s, {&TargetColor[0], &TargetColor[1], &TargetColor[2], &StartColor[0], &StartColor[1], &StartColor[2]}))
        return false;
    if (v >= kVersionEffects &&
        !ReadInts(s, {&TargetTone, &StartTone, &ToneLeft, &ToneFrames, &TargetOffsetX, &TargetOffsetY, &StartOffsetX,
                      &StartOffsetY, &OffsetLeft, &OffsetFrames, &TargetZoomCenterX, &StartZoomCenterX,
                      &TargetZoomCenterY, &StartZoomCenterY, &ExtraZoomLeft, &ExtraZoomFrames, &TargetExtraZoom,
                      &StartExtraZoom}))
        return false;
    if (v >= kVersionFollowsMap && !ReadByteField(s, FollowsMap)) return false;
    if (v >= kVersionCorners) {
        if (!ReadByteField(s, TileWindowEdges) || !ReadByteField(s, FreeTransform)) return false;
        for (double &c : TargetCornerX)
            if (!ReadDouble(s, c)) return false;
        for (double &c : TargetCornerY)
            if (!ReadDouble(s, c)) return false;
    }
    if (v >= kVersionCycle && !ReadInts(s, {&CycleColor, &CyclePeriod, &CycleCounter, &CycleMode})) return false;
    if (v >= kVersionZoomPulse &&
        !ReadInts(s, {&PulseZoomX, &PulseZoomY, &PulseZoomPhase, &PulseZoomPeriod, &PulseZoomPause}))
        return false;
    if (v >= kVersionAnimation &&
        !ReadInts(s, {&AnimFirst, &AnimLast, &AnimWait, &AnimInterval, &AnimMode, &AnimPattern}))
        return false;
    if (v >= kVersionCycle &&
        !ReadInts(s, {&ShownAt[1], &ShownAt[2], &ShownAt[3], &MovedAt[1], &MovedAt[2], &MovedAt[3]}))
        return false;
    if (v >= kVersionShape && !ReadInts(s, {&ShapeKind, &ShapeParam, &ShapeFill})) return false;
    if (v >= kVersionPivot &&
        !ReadInts(s, {&TargetPivotX, &StartPivotX, &TargetPivotY, &StartPivotY, &PivotFrames, &PivotLeft,
                      &TargetScaleX, &StartScaleX, &TargetScaleY, &StartScaleY, &ScaleFrames, &ScaleLeft,
                      &TargetAngleOffset, &StartAngleOffset, &AngleOffsetFrames, &AngleOffsetLeft, &NearestFilter,
                      &TargetOpacityOffset, &StartOpacityOffset, &OpacityOffsetFrames, &OpacityOffsetLeft}))
        return false;
    if (v >= kVersionMovie) {
        if (!ReadInts(s, {&MoviePosition, &MovieState, &MovieLoop, &MovieVolume, &MovieSpeed})) return false;
        MovieRestorePending = 1;
    }
    if (v >= kVersionFilters) {
        int32_t count = 0;
        // The count is tested against the stream at 4 bytes an entry before the vector is sized,
        // since every entry holds at least its own int32 count.
        if (!s.ReadInt32(count) || !s.CountFits(count, 4)) return false;
        std::vector<std::vector<int32_t>> ops(static_cast<size_t>(count));
        for (std::vector<int32_t> &op : ops) {
            int32_t values = 0;
            if (!s.ReadInt32(values) || !s.CountFits(values, 4)) return false;
            op.resize(static_cast<size_t>(values));
            for (int32_t &value : op) s.ReadInt32(value);
        }
        FilterOps = std::move(ops);
        // The section stores the filter entries and no pixels, so the loaded image gets them
        // applied again in their saved order.
        if (ImageHandle != 0)
            for (const std::vector<int32_t> &op : FilterOps) FilterImage(op);
        if (!ReadInts(s, {&MaskUse, &CaptureKind, &Crop, &CropX, &CropWidth, &CropY, &CropHeight})) return false;
    }
    // The piece size is not in the section and comes from the attached source, so it is narrowed
    // to the crop here. min keeps a piece that is already smaller: a crop of 50 on a 32-pixel
    // piece gives 32.
    if (Crop == 1) {
        PieceWidth = PreviousPieceWidth = std::min(CropWidth, PieceWidth);
        PieceHeight = PreviousPieceHeight = std::min(CropHeight, PieceHeight);
    }
    StartAnchor = Anchor;
    // Captures are not saved; a picture without a source is kept but not drawn.
    if ((!IsString && SourceName.empty()) || CaptureKind >= 1) ReleaseImage();
    return true;
}

// Links a loaded record to its text or image again, using the kind, name and split read so far.
// NotReady is cleared when that succeeds; if the source cannot be assigned, the method returns
// without clearing it.
void Picture::ReattachAfterLoad() {
    if (IsString) {
        NotReady = 0;
        Text.TypingSpeed = GetScreenState().pictureTextSpeed;
        MeasureText();
        PreviousPieceWidth = PieceWidth;
        PreviousPieceHeight = PieceHeight;
        return;
    }
    if (SourceName.empty()) return;
    if (IsWindow) {
        // A window name starting with '<' is a drawn shape with no image file to load.
        if (SourceName[0] == '<') {
            NotReady = 0;
            return;
        }
        // For a window SplitX and SplitY hold its size, while the skin itself is cut 3 x 3.
        // Assigning the source may replace them with the cut, so the size is kept aside and put
        // back.
        const int32_t width = SplitX, height = SplitY;
        if (AssignPictureSource(3, 3, SourceName) && ImageHandle != 0) NotReady = 0;
        SplitX = width;
        SplitY = height;
        return;
    }
    if (!AssignPictureSource(SplitX, SplitY, SourceName) || ImageHandle == 0) return;
    NotReady = 0;
    int32_t width = 0, height = 0;
    GetGraphDimensions(ImageHandle, &width, &height);
    PreviousPieceWidth = width / std::max(SplitX, 1);
    PreviousPieceHeight = height / std::max(SplitY, 1);
}

void Picture::MeasureText() {
    int width = 0, height = 0;
    const PictureLinks &links = GetPictureLinks();
    if (links.measureText) links.measureText(Text, width, height);
    PieceWidth = width;
    PieceHeight = height;
}
