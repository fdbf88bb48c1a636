// The picture record: its defaults and reset, and its save section at every version gate (sizes,
// the truncation of positions, the filter list, old sections, short and damaged sections, texts too
// long for the 16-bit length).
#include "unit/EngineTestSupport.h"

#include "data/SaveStream.h"
#include "scene/Picture.h"
#include "scene/PictureLinks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_PictureRecordTest {
// The engine's picture record, not a name another file of the group brings in.
using ::Picture;

namespace {

std::vector<uint8_t> WriteAt(const Picture &p, int version) {
    SaveStream &s = GetSaveStream();
    s.BeginWrite(false);
    s.formatVersion = static_cast<uint16_t>(version);
    EXPECT_TRUE(p.WriteSave());
    std::vector<uint8_t> bytes(s.buffer.begin(), s.buffer.begin() + s.position);
    // The sizing pass advances by the same amount.
    s.BeginWrite(true);
    p.WriteSave();
    EXPECT_EQ(size_t(s.position), bytes.size());
    s.formatVersion = 140;
    return bytes;
}

bool ReadAt(Picture &p, const std::vector<uint8_t> &bytes, int version) {
    SaveStream &s = GetSaveStream();
    s.BeginRead(bytes);
    s.formatVersion = static_cast<uint16_t>(version);
    const bool ok = p.ReadSave(false);
    s.formatVersion = 140;
    return ok;
}

int32_t Int32At(const std::vector<uint8_t> &bytes, size_t at) {
    int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// A picture with a distinct value in every saved field.
Picture Sample() {
    Picture p;
    p.Number = 7;
    p.Broken = 0;
    p.Anchor = 4;
    p.IsWindow = 1;
    p.SourceName = "Picture/title.png";
    p.TargetX = 12.7;
    p.TargetY = -12.7;
    p.SplitX = 3;
    p.SplitY = 2;
    p.Pattern = 5;
    p.TargetOpacity = 200;
    p.BlendMode = 2;
    p.FramesLeft = 9;
    p.MoveFrames = 30;
    p.TargetZoomX = 150.9;
    p.TargetZoomY = 75.2;
    p.TargetAngle = 900;
    p.TargetColor[0] = -255, p.TargetColor[2] = 40;
    p.StartColor[1] = 17;
    p.TargetTone = 6579400, p.StartTone = 6579000, p.ToneLeft = 3, p.ToneFrames = 4;
    p.TargetOffsetX = 5, p.TargetOffsetY = 6, p.StartOffsetX = 7, p.StartOffsetY = 8, p.OffsetLeft = 9;
    p.OffsetFrames = 10;
    p.TargetZoomCenterX = 11, p.StartZoomCenterX = 12, p.TargetZoomCenterY = 13, p.StartZoomCenterY = 14;
    p.ExtraZoomLeft = 15, p.ExtraZoomFrames = 16, p.TargetExtraZoom = 170, p.StartExtraZoom = 180;
    p.FollowsMap = 1;
    p.TileWindowEdges = 1;
    p.FreeTransform = 1;
    for (int i = 0; i < 4; ++i) p.TargetCornerX[i] = 100.5 + i, p.TargetCornerY[i] = -200.5 - i;
    p.CycleColor = 6553700, p.CyclePeriod = 20, p.CycleCounter = 3, p.CycleMode = 1;
    p.PulseZoomX = 10, p.PulseZoomY = 11, p.PulseZoomPhase = -4, p.PulseZoomPeriod = 8, p.PulseZoomPause = 2;
    p.AnimFirst = 1, p.AnimLast = 4, p.AnimWait = 2, p.AnimInterval = 6, p.AnimMode = -2, p.AnimPattern = 3;
    p.ShownAt[1] = 21, p.ShownAt[2] = 22, p.ShownAt[3] = 23;
    p.MovedAt[1] = 31, p.MovedAt[2] = 32, p.MovedAt[3] = 33;
    p.ShapeKind = 3, p.ShapeParam = 2, p.ShapeFill = 0;
    p.TargetPivotX = 41, p.StartPivotX = 42, p.TargetPivotY = 43, p.StartPivotY = 44, p.PivotFrames = 45;
    p.PivotLeft = 46;
    p.TargetScaleX = 47, p.StartScaleX = 48, p.TargetScaleY = 49, p.StartScaleY = 50, p.ScaleFrames = 51;
    p.ScaleLeft = 52;
    p.TargetAngleOffset = 53, p.StartAngleOffset = 54, p.AngleOffsetFrames = 55, p.AngleOffsetLeft = 56;
    p.NearestFilter = 1;
    p.TargetOpacityOffset = 57, p.StartOpacityOffset = 58, p.OpacityOffsetFrames = 59, p.OpacityOffsetLeft = 60;
    p.MoviePosition = 1234, p.MovieState = 1, p.MovieLoop = 1, p.MovieVolume = 80, p.MovieSpeed = 150;
    p.FilterOps = {{4, 1, 2}, {}};
    p.MaskUse = 1, p.CaptureKind = -1, p.Crop = 0, p.CropX = 1, p.CropWidth = 2, p.CropY = 3, p.CropHeight = 4;
    return p;
}

// The section sizes with an 18-byte name (L = 18) and no filters, by the version's groups.
TEST(PictureSave, EachVersionGateAddsItsGroup) {
    Picture p = Sample();
    p.FilterOps.clear();
    const struct {
        int version;
        size_t bytes;
    } rows[] = {{104, 12 + 18 + 72},  {105, 12 + 18 + 144}, {107, 12 + 18 + 145}, {114, 12 + 18 + 179},
                {115, 12 + 18 + 219}, {116, 12 + 18 + 239}, {117, 12 + 18 + 263}, {118, 12 + 18 + 275},
                {129, 12 + 18 + 359}, {135, 12 + 18 + 379}, {137, 12 + 18 + 411}, {140, 12 + 18 + 411}};
    for (const auto &row : rows) {
        const std::vector<uint8_t> bytes = WriteAt(p, row.version);
        EXPECT_EQ(bytes.size(), row.bytes) << row.version;
        Picture back;
        back.SourceName = "kept";
        EXPECT_TRUE(ReadAt(back, bytes, row.version)) << row.version;
        EXPECT_EQ(GetSaveStream().position, int(bytes.size())) << row.version;
        EXPECT_EQ(back.SourceName, p.SourceName);
    }
}

TEST(PictureSave, HeaderAndTruncatedPositions) {
    Picture p = Sample();
    p.SourceName.clear();
    const std::vector<uint8_t> bytes = WriteAt(p, 137);
    EXPECT_EQ(Int32At(bytes, 0), 7);
    EXPECT_EQ(bytes[6], 4);
    EXPECT_EQ(bytes[9], 1);
    EXPECT_EQ(bytes[10] | bytes[11] << 8, 1);  // L = 1: only the terminating zero
    EXPECT_EQ(bytes[12], 0);
    const size_t b = 13;
    EXPECT_EQ(Int32At(bytes, b + 0), 12);
    EXPECT_EQ(Int32At(bytes, b + 4), -12);
    EXPECT_EQ(Int32At(bytes, b + 36), 150);
    EXPECT_EQ(Int32At(bytes, b + 147), 100);
    EXPECT_EQ(Int32At(bytes, b + 163 + 12), -203);
    EXPECT_EQ(Int32At(bytes, b + 359), 1234);
    // Two filter entries of 3 and 0 values: 4 + (4 + 12) + 4 bytes before the seven final values.
    EXPECT_EQ(Int32At(bytes, b + 379), 2);
    EXPECT_EQ(Int32At(bytes, b + 383), 3);
    EXPECT_EQ(Int32At(bytes, b + 399), 0);
    EXPECT_EQ(Int32At(bytes, b + 403), 1);  // MaskUse
    EXPECT_EQ(bytes.size(), b + 403 + 28);
}

TEST(PictureSave, Version137RestoresEverySavedFieldAndKeepsTheStartValues) {
    const Picture p = Sample();
    Picture back;
    back.StartX = 3.5, back.StartZoomX = 60.0, back.StartAngle = 77, back.StartCornerX[2] = 9.0;
    back.StartOpacity = 99;
    ASSERT_TRUE(ReadAt(back, WriteAt(p, 137), 137));
    EXPECT_EQ(WriteAt(back, 137), WriteAt(p, 137));
    EXPECT_EQ(back.TargetX, 12.0);
    EXPECT_EQ(back.TargetY, -12.0);
    EXPECT_EQ(back.TargetZoomX, 150.0);
    EXPECT_EQ(back.StartX, 3.5);
    EXPECT_EQ(back.StartZoomX, 60.0);
    EXPECT_EQ(back.StartAngle, 77);
    EXPECT_EQ(back.StartCornerX[2], 9.0);
    EXPECT_EQ(back.StartOpacity, 99);
    EXPECT_EQ(back.StartAnchor, 4);
    EXPECT_EQ(back.MovieRestorePending, 1);
    EXPECT_EQ(back.FilterOps, p.FilterOps);
    EXPECT_EQ(back.ShownAt[0], -1);  // the map number is not saved
    EXPECT_EQ(back.ShownAt[3], 23);
}

TEST(PictureSave, OldSectionsLeaveTheMissingGroupsAsTheyWere) {
    const Picture p = Sample();
    const struct {
        int version;
        int32_t tone;        // B+72
        uint8_t followsMap;  // B+144
        double corner;       // B+147
        int32_t cycle, shownLine, shape, pivot, movie, maskUse;
    } rows[] = {
        {104, kNeutralPercentColor, 0, 0.0, 0, -1, -1, 0, -1, 0},
        {107, 6579400, 1, 0.0, 0, -1, -1, 0, -1, 0},
        {114, 6579400, 1, 100.0, 0, -1, -1, 0, -1, 0},
        {115, 6579400, 1, 100.0, 6553700, 23, -1, 0, -1, 0},
        {118, 6579400, 1, 100.0, 6553700, 23, 3, 0, -1, 0},
        {129, 6579400, 1, 100.0, 6553700, 23, 3, 41, -1, 0},
        {135, 6579400, 1, 100.0, 6553700, 23, 3, 41, 1234, 0},
        {137, 6579400, 1, 100.0, 6553700, 23, 3, 41, 1234, 1},
    };
    for (const auto &row : rows) {
        Picture back;
        ASSERT_TRUE(ReadAt(back, WriteAt(p, row.version), row.version)) << row.version;
        EXPECT_EQ(back.TargetColor[0], -255) << row.version;
        EXPECT_EQ(back.StartColor[1], 17) << row.version;
        EXPECT_EQ(back.StartAnchor, 4) << row.version;
        EXPECT_EQ(back.TargetTone, row.tone) << row.version;
        EXPECT_EQ(back.FollowsMap, row.followsMap) << row.version;
        EXPECT_EQ(back.TargetCornerX[0], row.corner) << row.version;
        EXPECT_EQ(back.CycleColor, row.cycle) << row.version;
        EXPECT_EQ(back.ShownAt[3], row.shownLine) << row.version;
        EXPECT_EQ(back.ShapeKind, row.shape) << row.version;
        EXPECT_EQ(back.TargetPivotX, row.pivot) << row.version;
        EXPECT_EQ(back.MoviePosition, row.movie) << row.version;
        EXPECT_EQ(back.MovieRestorePending, row.version >= 135 ? 1 : 0) << row.version;
        EXPECT_EQ(back.MaskUse, row.maskUse) << row.version;
    }
}

// Every cut of the section ends the read with false and the stream's overrun flag; what was read
// before the cut keeps its new value.
TEST(PictureSave, AShortSectionStopsAtTheFirstValueThatDoesNotFit) {
    const Picture p = Sample();
    const std::vector<uint8_t> whole = WriteAt(p, 137);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        Picture back;
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
        EXPECT_FALSE(ReadAt(back, part, 137)) << cut;
        EXPECT_TRUE(GetSaveStream().overrun) << cut;
        EXPECT_EQ(back.Number, cut >= 4 ? 7 : -1) << cut;
        EXPECT_EQ(back.TargetX, cut >= 12 + 18 + 4 ? 12.0 : 0.0) << cut;
    }
}

TEST(PictureSave, DamagedLengthsAreRefused) {
    std::vector<uint8_t> bytes = WriteAt(Sample(), 137);
    const struct {
        size_t at;
        std::vector<uint8_t> value;
    } rows[] = {
        {10, {0xFF, 0xFF}},               // a negative text length
        {10, {0xFF, 0x7F}},               // a text longer than the section
        {30 + 379, {0xFF, 0xFF, 0xFF, 0x7F}},  // a filter count beyond the section
        {30 + 383, {0x00, 0x00, 0x00, 0x80}},  // a negative value count
    };
    for (const auto &row : rows) {
        std::vector<uint8_t> damaged = bytes;
        std::memcpy(damaged.data() + row.at, row.value.data(), row.value.size());
        Picture back;
        EXPECT_FALSE(ReadAt(back, damaged, 137)) << row.at;
        EXPECT_TRUE(GetSaveStream().overrun) << row.at;
    }
}

// The text length is an unsigned 16-bit value: a section whose text is longer than 32,767 bytes
// (made here by hand from the section's layout) reads back whole.
TEST(PictureSave, ATextLengthAbove32767IsRead) {
    Picture p = Sample();
    p.IsString = 1;
    p.Text.SourceText = "x";
    const std::vector<uint8_t> shortText = WriteAt(p, 137);
    const std::string text(40000, 'a');
    std::vector<uint8_t> bytes(shortText.begin(), shortText.begin() + 10);
    const uint16_t length = static_cast<uint16_t>(text.size() + 1);
    bytes.push_back(static_cast<uint8_t>(length & 0xFF));
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), shortText.begin() + 12 + 2, shortText.end());  // the body after "x" and its NUL
    Picture back;
    ASSERT_TRUE(ReadAt(back, bytes, 137));
    EXPECT_EQ(back.Text.SourceText, text);
    EXPECT_EQ(back.TargetX, 12.0);
    EXPECT_EQ(back.MaskUse, 1);
    EXPECT_EQ(GetSaveStream().position, int(bytes.size()));
}

// A text too long for the 16-bit length is cut on a character boundary, with a report; it is never
// saved as a negative length.
TEST(PictureSave, ATooLongTextIsCutOnACharacterBoundaryWithAReport) {
    RecordingServices services;
    const struct {
        std::string text;
        size_t savedBytes;
    } rows[] = {
        {std::string(40000, 'a'), 32765},
        {std::string(32764, 'a') + "\xE3\x81\x82" + "b", 32764},  // the 3-byte character would end past the limit
        {std::string(32765, 'a'), 32765},                        // fits: no report
    };
    for (const auto &row : rows) {
        services.reports.clear();
        Picture p;
        p.IsString = 1;
        p.Text.SourceText = row.text;
        const std::vector<uint8_t> bytes = WriteAt(p, 137);
        const int16_t length = int16_t(bytes[10] | bytes[11] << 8);
        EXPECT_EQ(length, int16_t(row.savedBytes + 1));
        EXPECT_EQ(services.reports.size(), row.savedBytes < row.text.size() ? 1u : 0u);
        Picture back;
        ASSERT_TRUE(ReadAt(back, bytes, 137));
        EXPECT_EQ(back.Text.SourceText, row.text.substr(0, row.savedBytes));
    }
}

// Sections without a source, and captures, come back released: kept in the list but not drawn.
TEST(PictureSave, PicturesWithoutASavedSourceAreReleasedAfterTheRead) {
    const struct {
        const char *name;
        uint8_t isString;
        int32_t captureKind;
        uint8_t broken;
    } rows[] = {{"", 0, -1, 1}, {"", 1, -1, 0}, {"<SCREENSHOT>", 0, 2, 1}, {"a.png", 0, -1, 0}};
    for (const auto &row : rows) {
        Picture p;
        p.SourceName = row.name;
        p.IsString = row.isString;
        p.CaptureKind = row.captureKind;
        Picture back;
        back.ImageHandle = 55;
        ASSERT_TRUE(ReadAt(back, WriteAt(p, 137), 137));
        EXPECT_EQ(back.Broken, row.broken) << row.name;
        EXPECT_EQ(back.ImageHandle, row.broken ? 0 : 55) << row.name;
    }
}

TEST(PictureRecord, AFreshPictureAndResetHoldTheDefaults) {
    Picture p;
    EXPECT_EQ(p.Number, -1);
    EXPECT_EQ(p.TargetZoomX, 100.0);
    EXPECT_EQ(p.StartZoomY, 100.0);
    EXPECT_EQ(p.TargetTone, 6579300);
    EXPECT_EQ(p.TargetExtraZoom, 100);
    EXPECT_EQ(p.TargetScaleX, 100);
    EXPECT_EQ(p.StartScaleY, 100);
    EXPECT_EQ(p.Pattern, 1);
    EXPECT_EQ(p.SplitX * p.SplitY, 1);
    EXPECT_EQ(p.NotReady, 1);
    EXPECT_EQ(p.DrawnLeft, -100.0);
    EXPECT_EQ(p.DrawnBottom, -100.0);
    EXPECT_EQ(p.ShownAt[2], -1);
    EXPECT_EQ(p.FilterCopyHandle, -1);

    // Reset: everything back, but the queued texts, pieces, filters, names, text, start and drawn
    // corners and the movie's volume and speed stay; the queued operations go.
    p = Sample();
    p.DelayedOps = {{3, 2}};
    p.DelayedTexts = {{"a"}};
    p.PieceHandles = {5, 6};
    p.Text.SourceText = "hello";
    p.StartCornerX[1] = 4.0;
    p.DrawnCornerY[3] = 8.0;
    p.Reset();
    EXPECT_EQ(p.Number, -1);
    EXPECT_EQ(p.TargetX, 0.0);
    EXPECT_EQ(p.ShapeKind, -1);
    EXPECT_EQ(p.NotReady, 1);
    EXPECT_TRUE(p.DelayedOps.empty());
    EXPECT_EQ(p.DelayedTexts.size(), 1u);
    EXPECT_EQ(p.PieceHandles.size(), 2u);
    EXPECT_EQ(p.FilterOps.size(), 2u);
    EXPECT_EQ(p.SourceName, "Picture/title.png");
    EXPECT_EQ(p.Text.SourceText, "hello");
    EXPECT_EQ(p.StartCornerX[1], 4.0);
    EXPECT_EQ(p.DrawnCornerY[3], 8.0);
    EXPECT_EQ(p.MovieVolume, 80);
    EXPECT_EQ(p.MovieSpeed, 150);
}

// ReleaseImage offers the name to the file watch, keeps the source's handle (the cache owns it)
// and leaves the picture broken and not ready.
TEST(PictureRecord, ReleaseImageDropsTheImageButNoHandle) {
    static std::vector<std::string> offered;
    offered.clear();
    PictureLinks saved = GetPictureLinks();
    GetPictureLinks().registerLoadedFile = [](const std::string &name, int mode, int number) {
        offered.push_back(name + "|" + std::to_string(mode) + "|" + std::to_string(number));
    };
    Picture p;
    p.Number = 3;
    p.SourceName = "a.png";
    p.ImageHandle = p.PreviousImageHandle = 77;
    p.NotReady = 0;
    p.ReleaseImage();
    GetPictureLinks() = saved;
    EXPECT_EQ(offered, std::vector<std::string>{"a.png|0|3"});
    EXPECT_EQ(p.ImageHandle, 0);
    EXPECT_EQ(p.PreviousImageHandle, 0);
    EXPECT_EQ(p.Broken, 1);
    EXPECT_EQ(p.NotReady, 1);
}

}  // namespace

} // namespace file_PictureRecordTest
