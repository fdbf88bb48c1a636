// The picture list: layers, the keyed search, the frame's removal of finished pictures, the save
// section (empty, erasing pictures, pictures saved out of order, damaged counts, lists too long for
// the count), the range operations (reversed, large and sparse ranges, copies onto themselves and
// reversed targets, the picture limit) and the effect slots the effect command starts.
#include "unit/EngineTestSupport.h"

#include "data/SaveStream.h"
#include "interpreter/InterpreterLinks.h"
#include "scene/PictureList.h"
#include "unit/ScopedTickStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A list with pictures of these numbers, each shown with an image and no run.
PictureList ListOf(const std::vector<int32_t> &numbers) {
    PictureList list;
    for (int32_t n : numbers) {
        Picture p;
        p.Number = n;
        p.SourceName = "a.png";
        p.ImageHandle = 40;
        p.NotReady = 0;
        p.FramesLeft = -1;
        list.pictures.push_back(p);
    }
    list.RebuildIndex();
    return list;
}

std::vector<int32_t> Numbers(const PictureList &list) {
    std::vector<int32_t> out;
    for (const Picture &p : list.pictures) out.push_back(p.Number);
    return out;
}

void ShowTexts(PictureList &list, int32_t first, int32_t last) {
    list.ShowStringPictures(first, last, "t", 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0);
}

TEST(PictureList, LayersByNumber) {
    const struct {
        int32_t number, layer;
    } rows[] = {{INT32_MIN, -2}, {-100000, -2}, {-99999, -1}, {-5, -1}, {-1, -1}, {0, 0},
                {99999, 0},      {100000, 1},   {INT32_MAX, 1}};
    for (const auto &row : rows) EXPECT_EQ(PictureLayerOf(row.number), row.layer) << row.number;
}

TEST(PictureList, KeysSplitTheListAndTheSearchWalksOnePart) {
    std::vector<int32_t> numbers;
    for (int32_t n = 1; n <= 64; ++n) numbers.push_back(n);
    PictureList list = ListOf(numbers);
    for (int i = 0; i < 31; ++i) EXPECT_EQ(list.bucketKeys[i], 2 * (i + 1) + 1) << i;
    const struct {
        int32_t number, position;
    } rows[] = {{10, 9}, {1, 0}, {0, 0}, {INT32_MIN, 0}, {64, 63}, {65, 64}, {INT32_MAX, 64}, {33, 32}};
    for (const auto &row : rows) EXPECT_EQ(list.FindPictureIndex(row.number), row.position) << row.number;
}

TEST(PictureList, SearchWithStaleKeysStillFindsEveryNumber) {
    // Keys of a sparse list, then insertions in front and a list that shrank.
    PictureList list = ListOf({-300, -7, 0, 5, 9, 40, 41, 42, 100000, 200000});
    const PictureList front = ListOf({-1000, -900});
    list.pictures.insert(list.pictures.begin(), front.pictures.begin(), front.pictures.end());
    for (int32_t n : {-1001, -1000, -950, -7, 6, 42, 43, 150000, 300000}) {
        const std::vector<int32_t> v = Numbers(list);
        EXPECT_EQ(list.FindPictureIndex(n), std::lower_bound(v.begin(), v.end(), n) - v.begin()) << n;
    }
    list.pictures.resize(3);
    for (int32_t n : {-5, 50, 300000}) EXPECT_EQ(list.FindPictureIndex(n), 3) << n;
}

TEST(PictureList, UpdateKeepsAFadingPictureUntilItsFadeEnds) {
    PictureList list = ListOf({1, 2, 3, 4, 5});
    list.pictures[1].Erase(3, 0, 0x1000000);  // 2 fades over 3 ticks
    list.pictures[2].Erase(0, 0, 0x1000000);  // 3 ends at once
    list.pictures[3].Erase(0, 0, 0x1000000);  // 4 ends at once but has a show queued
    list.pictures[3].DelayedOps.push_back({5, kPictureOpMove, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0});
    list.pictures[3].DelayedTexts.push_back({""});
    list.pictures[4].Erase(0, 0, 0x1000000);  // 5 ends at once, a run at the end of the list
    list.UpdatePictures();
    EXPECT_EQ(Numbers(list), (std::vector<int32_t>{1, 2, 4}));
    list.UpdatePictures();
    EXPECT_EQ(Numbers(list), (std::vector<int32_t>{1, 2, 4}));
    list.UpdatePictures();
    EXPECT_EQ(Numbers(list), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(list.indexedCount, 2);
}

TEST(PictureList, DeepCopiesOwnTheirVectors) {
    PictureList list = ListOf({1});
    list.pictures[0].FilterOps = {{1, 2, 3, 4, 5}};
    PictureList copy = list;
    copy.pictures[0].FilterOps[0][0] = 9;
    EXPECT_EQ(list.pictures[0].FilterOps[0][0], 1);
}

// ---- Save section ------------------------------------------------------------------------------

std::vector<uint8_t> Write(const PictureList &list) {
    SaveStream &s = GetSaveStream();
    s.BeginWrite(false);
    EXPECT_TRUE(list.WriteSave());
    return std::vector<uint8_t>(s.buffer.begin(), s.buffer.begin() + s.position);
}

bool Read(PictureList &list, const std::vector<uint8_t> &bytes) {
    GetSaveStream().BeginRead(bytes);
    return list.ReadSave(false);
}

TEST(PictureListSave, EmptyListIsTwoZeroBytes) {
    EXPECT_EQ(Write(PictureList()), (std::vector<uint8_t>{0, 0}));
    PictureList list = ListOf({3});
    ASSERT_TRUE(Read(list, {0, 0}));
    EXPECT_TRUE(list.pictures.empty());
}

TEST(PictureListSave, RoundTripDropsPicturesSavedWhileErasing) {
    PictureList list = ListOf({-5, 2, 100000});
    list.pictures[1].Erase(10, 0, 0x1000000);
    const std::vector<uint8_t> bytes = Write(list);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 0);
    PictureList back;
    ASSERT_TRUE(Read(back, bytes));
    EXPECT_EQ(Numbers(back), (std::vector<int32_t>{-5, 100000}));
    EXPECT_EQ(back.indexedCount, 2);
}

TEST(PictureListSave, LoadOrdersPicturesByNumberAndKeepsEveryOne) {
    // The list written (numbers in list order, then optionally picture `source` copied onto
    // first..last), each picture tagged by its position; the load keeps these positions, in order.
    const struct {
        const char *what;
        std::vector<int32_t> saved;
        int32_t source, first, last;
        std::vector<size_t> loaded;
    } rows[] = {
        {"in order", {-100000, -5, 2, 9, 100000}, 0, 0, 0, {0, 1, 2, 3, 4}},
        // 1 onto 5..7: 1, 5, 6, the former 6 (erased, dropped by the load), 7, 20.
        {"in order with a copied-over picture", {1, 6, 20}, 1, 5, 7, {0, 1, 2, 4, 5}},
        {"in order with one number twice", {3, 6, 6, 8}, 0, 0, 0, {0, 1, 2, 3}},
        {"reversed", {100000, 9, 2, -5}, 0, 0, 0, {3, 2, 1, 0}},
        {"one number three times among others", {5, 3, 5, 1, 5}, 0, 0, 0, {3, 1, 0, 2, 4}},
        {"the extreme numbers", {INT32_MAX, INT32_MIN, 0}, 0, 0, 0, {1, 2, 0}},
    };
    for (const auto &row : rows) {
        PictureList list = ListOf(row.saved);
        if (row.source != 0) list.CopyPictures(row.first, row.last, row.source, false);
        for (size_t i = 0; i < list.pictures.size(); ++i) list.pictures[i].TargetX = double(i);
        std::vector<int32_t> numbers;
        std::vector<double> tags;
        for (size_t at : row.loaded) {
            numbers.push_back(list.pictures[at].Number);
            tags.push_back(double(at));
        }

        PictureList back;
        ASSERT_TRUE(Read(back, Write(list))) << row.what;
        EXPECT_EQ(Numbers(back), numbers) << row.what;
        std::vector<double> backTags;
        for (const Picture &p : back.pictures) backTags.push_back(p.TargetX);
        EXPECT_EQ(backTags, tags) << row.what;
        EXPECT_EQ(back.indexedCount, static_cast<int32_t>(numbers.size())) << row.what;

        // Every search lands on the first picture of its number.
        for (int32_t n : numbers) {
            const auto at = std::lower_bound(numbers.begin(), numbers.end(), n);
            const size_t first = static_cast<size_t>(at - numbers.begin());
            EXPECT_EQ(back.FindPictureIndex(n), static_cast<int32_t>(first)) << row.what << " " << n;
            const Picture *found = back.Find(n);
            ASSERT_NE(found, nullptr) << row.what << " " << n;
            EXPECT_EQ(found->TargetX, tags[first]) << row.what << " " << n;
        }
        // Showing a number already there creates no second picture of it.
        for (int32_t n : numbers) ShowTexts(back, n, n);
        EXPECT_EQ(back.pictures.size(), numbers.size()) << row.what;
    }
}

TEST(PictureListSave, DamagedSectionsFail) {
    const std::vector<uint8_t> good = Write(ListOf({1, 2}));
    const struct {
        std::vector<uint8_t> bytes;
        bool overrun;
    } rows[] = {
        {{}, true},
        {{7}, true},
        {{0xFF, 0xFF}, false},                                           // -1
        {{0x00, 0x80}, false},                                           // -32768
        {{0xFF, 0x7F, 0, 0}, true},                                      // 32767 pictures in 2 bytes
        {std::vector<uint8_t>(good.begin(), good.end() - 1), true},      // the last byte missing
    };
    for (const auto &row : rows) {
        PictureList list;
        EXPECT_FALSE(Read(list, row.bytes)) << row.bytes.size();
        EXPECT_EQ(GetSaveStream().overrun, row.overrun ? 1 : 0) << row.bytes.size();
    }
}

TEST(PictureListSave, ListTooLongForTheCountIsRefusedWithAReport) {
    RecordingServices services;
    PictureList list;
    list.pictures.resize(32768);
    SaveStream &s = GetSaveStream();
    s.BeginWrite(false);
    EXPECT_FALSE(list.WriteSave());
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(services.reports.size(), 1u);
    list.pictures.resize(32767);
    s.BeginWrite(true);
    EXPECT_TRUE(list.WriteSave());
}

// ---- Range operations ------------------------------------------------------------------------------

TEST(PictureRange, ShowCreatesTheMissingNumbersInOrder) {
    const struct {
        std::vector<int32_t> before;
        int32_t first, last;
        std::vector<int32_t> after;
    } rows[] = {
        {{}, 5, 3, {}},
        {{}, 3, 5, {3, 4, 5}},
        {{1, 4, 9}, 3, 5, {1, 3, 4, 5, 9}},
        {{-2}, INT32_MAX - 1, INT32_MAX, {-2, INT32_MAX - 1, INT32_MAX}},
        {{0}, INT32_MIN, INT32_MIN + 1, {INT32_MIN, INT32_MIN + 1, 0}},
        // A copied-over picture (the second 2) stays right behind its copy.
        {{1, 2, 2, 5}, 1, 4, {1, 2, 2, 3, 4, 5}},
        {{2, 2}, 1, 3, {1, 2, 2, 3}},
    };
    for (const auto &row : rows) {
        PictureList list = ListOf(row.before);
        ShowTexts(list, row.first, row.last);
        EXPECT_EQ(Numbers(list), row.after) << row.first << ".." << row.last;
        EXPECT_EQ(list.indexedCount, static_cast<int32_t>(row.after.size()));
    }
}

TEST(PictureRange, LargeRangesAreReportedOnceAndStopAtThePictureLimit) {
    RecordingServices services;
    PictureList list;
    ShowTexts(list, 1, 10001);
    EXPECT_EQ(list.pictures.size(), 10001u);
    ASSERT_EQ(services.reports.size(), 1u);
    EXPECT_NE(services.reports[0].find("|1 - 10001|"), std::string::npos);
    services.reports.clear();
    ShowTexts(list, 1, 10000);
    EXPECT_TRUE(services.reports.empty());
    // The whole number range: the warning, then the limit.
    PictureList all;
    ShowTexts(all, INT32_MIN, INT32_MAX);
    EXPECT_EQ(all.pictures.size(), size_t(kMaxPictureCount));
    EXPECT_EQ(services.reports.size(), 2u);
}

TEST(PictureRange, MoveEraseAndDelaysTouchOnlyExistingNumbersInRange) {
    PictureList list = ListOf({5, 12, 30});
    SetPictureCommandLocation(3, 4, -1, 17);
    list.MovePictures(10, 20, 50, 60, 1, 255, 0, 0, 100, 100, 0, 0x1000000, 0, 0);
    EXPECT_EQ(Numbers(list), (std::vector<int32_t>{5, 12, 30}));
    EXPECT_EQ(list.pictures[1].TargetX, 50.0);
    EXPECT_EQ(list.pictures[1].MovedAt[0], 3);
    EXPECT_EQ(list.pictures[1].MovedAt[3], 17);
    EXPECT_EQ(list.pictures[0].TargetX, 0.0);
    EXPECT_EQ(list.pictures[2].TargetX, 0.0);
    EXPECT_EQ(list.scanStart, 1);

    list.ErasePictures(20, 30, 0, 4, 0x1000000);
    EXPECT_EQ(list.pictures[2].DelayedOps.size(), 1u);
    list.ClearPictureDelays(0, 100);
    EXPECT_TRUE(list.pictures[2].DelayedOps.empty());
    EXPECT_TRUE(list.pictures[2].DelayedTexts.empty());

    list.ApplyPictureEffects(12, 30, 1001, 0, 0, 0, 0);
    EXPECT_EQ(list.pictures[0].MaskUse, 0);
    EXPECT_EQ(list.pictures[1].MaskUse, 1);
    EXPECT_EQ(list.pictures[2].MaskUse, 1);
    list.ApplyPictureEffects(INT32_MIN + 1, INT32_MAX - 1, 1002, 0, 0, 0, 0);
    EXPECT_EQ(list.pictures[2].MaskUse, 0);
}

TEST(PictureRange, CopyPlacesCopiesAndKeepsReplacedPicturesBehind) {
    // Source 1 into 5..3 fills 5, 6 and 7 (counted from the first number upward).
    PictureList list = ListOf({1, 6, 20});
    list.pictures[0].TargetX = 77;
    list.CopyPictures(5, 3, 1, false);
    EXPECT_EQ(Numbers(list), (std::vector<int32_t>{1, 5, 6, 6, 7, 20}));
    EXPECT_EQ(list.pictures[1].TargetX, 77.0);
    EXPECT_EQ(list.pictures[2].TargetX, 77.0);   // the copy comes first
    EXPECT_EQ(list.pictures[3].Broken, 1);       // the replaced picture, erased
    list.UpdatePictures();
    EXPECT_EQ(Numbers(list), (std::vector<int32_t>{1, 5, 6, 7, 20}));

    // 7 onto 7..8 with the source erased: a fresh 7, the erased former 7, then 8.
    PictureList self = ListOf({7, 9});
    self.CopyPictures(7, 8, 7, true);
    ASSERT_EQ(Numbers(self), (std::vector<int32_t>{7, 7, 8, 9}));
    EXPECT_EQ(self.pictures[0].Broken, 0);
    EXPECT_EQ(self.pictures[1].Broken, 1);
    EXPECT_EQ(self.pictures[2].Broken, 0);
    self.UpdatePictures();
    EXPECT_EQ(Numbers(self), (std::vector<int32_t>{7, 8, 9}));

    // A replaced picture's queued show goes with it: it never comes back beside its copy.
    PictureList queued = ListOf({1, 2});
    queued.pictures[1].DelayedOps.push_back({1, kPictureOpMove, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0});
    queued.pictures[1].DelayedTexts.push_back({""});
    queued.CopyPictures(2, 2, 1, false);
    for (int i = 0; i < 3; ++i) queued.UpdatePictures();
    EXPECT_EQ(Numbers(queued), (std::vector<int32_t>{1, 2}));

    // A show over copies shows the copies and leaves each replaced picture, erased, behind its own.
    PictureList shown = ListOf({0, 1});
    shown.CopyPictures(0, 1, 0, false);
    ShowTexts(shown, -1, 2);
    ASSERT_EQ(Numbers(shown), (std::vector<int32_t>{-1, 0, 0, 1, 1, 2}));
    for (size_t i : {0, 1, 3, 5}) EXPECT_TRUE(shown.pictures[i].IsString) << i;
    EXPECT_EQ(shown.pictures[2].Broken, 1);
    EXPECT_EQ(shown.pictures[4].Broken, 1);
    shown.UpdatePictures();
    EXPECT_EQ(Numbers(shown), (std::vector<int32_t>{-1, 0, 1, 2}));

    // No source, no change.
    PictureList none = ListOf({2});
    none.CopyPictures(3, 4, 1, false);
    EXPECT_EQ(Numbers(none), (std::vector<int32_t>{2}));
}

TEST(PictureRange, CopyStopsAtThePictureLimitWithTheIndexRebuilt) {
    RecordingServices services;
    // Onto the lower half of the number line: the limit ends it, reported once, and the keys
    // cover the whole list (a search walks one part of it, not the whole).
    PictureList list = ListOf({0});
    list.CopyPictures(INT32_MIN, 0, 0, true);
    ASSERT_EQ(list.pictures.size(), size_t(kMaxPictureCount));
    EXPECT_TRUE(std::is_sorted(list.pictures.begin(), list.pictures.end(),
                               [](const Picture &a, const Picture &b) { return a.Number < b.Number; }));
    EXPECT_EQ(list.pictures.front().Number, INT32_MIN);
    EXPECT_EQ(list.pictures.back().Number, 0);
    EXPECT_EQ(list.indexedCount, kMaxPictureCount);
    EXPECT_EQ(services.reports.size(), 1u);

    // One place left: the copy replaces 1, and 2, which it has no room for, stays as it was.
    std::vector<int32_t> numbers(kMaxPictureCount - 1);
    for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<int32_t>(i);
    PictureList full = ListOf(numbers);
    full.pictures[0].TargetX = 77;
    full.CopyPictures(1, 2, 0, false);
    ASSERT_EQ(full.pictures.size(), size_t(kMaxPictureCount));
    EXPECT_EQ(full.pictures[1].TargetX, 77.0);
    EXPECT_EQ(full.pictures[2].Broken, 1);
    EXPECT_EQ(full.pictures[3].Number, 2);
    EXPECT_EQ(full.pictures[3].Broken, 0);
    EXPECT_EQ(full.pictures[3].TargetX, 0.0);
    EXPECT_EQ(services.reports.size(), 2u);
}

TEST(PictureRange, CopyGivesTheCopyItsOwnFilteredImage) {
    PictureList list = ListOf({1});
    Picture &source = list.pictures[0];
    source.UnfilteredImageHandle = 40;
    source.FilterCopyHandle = 41;
    source.ImageHandle = 41;
    source.FilterOps = {{2, 5, 0, 0, 0}};
    list.CopyPictures(2, 2, 1, false);
    const Picture &copy = list.pictures[1];
    EXPECT_EQ(copy.FilterCopyHandle, -1);  // no filter link here: the unfiltered image
    EXPECT_EQ(copy.ImageHandle, 40);
    EXPECT_EQ(copy.FilterOps, list.pictures[0].FilterOps);
    EXPECT_EQ(list.pictures[0].FilterCopyHandle, 41);
}

TEST(PictureRange, PropertiesAndSourceNamesOfMissingPictures) {
    PictureList list = ListOf({3});
    ShowTexts(list, 4, 4);
    EXPECT_EQ(list.GetPicturePropertyByNumber(9, 9), 0);
    EXPECT_EQ(list.GetPicturePropertyByNumber(9, 0), -1);
    EXPECT_EQ(list.GetPicturePropertyByNumber(3, 9), 1);
    EXPECT_EQ(list.GetPictureSourceName(3), "a.png");
    EXPECT_EQ(list.GetPictureSourceName(4), "t");
    EXPECT_EQ(list.GetPictureSourceName(5), "<<NotFound>>");
}

// ---- Effects ------------------------------------------------------------------------------------

TEST(PictureEffect, ColourTriplesAndFrames) {
    const struct {
        int32_t code, p1, p2, p3, frames, step;
        int32_t color, length;
    } rows[] = {
        {1, -200, 0, 200, 0, 1, 0 * 65536 + 100 * 256 + 200, 0},
        {1, -400, 1, 401, 10, 2, 0 * 65536 + 100 * 256 + 200, 5},
        {0, 50, -50, 0, 1, 3, 125 * 65536 + 75 * 256 + 100, 1},
        {17, 0, 0, 0, 9, 2, 0x646464, 4},
    };
    for (const auto &row : rows) {
        ScopedTickStep tick(row.step);
        Picture p;
        p.ApplyEffect(row.code, row.p1, row.p2, row.p3, row.frames);
        const int32_t color = row.code == 1 ? p.TargetTone : row.code == 0 ? p.FlashColor : p.PulseColor;
        const int32_t length = row.code == 1 ? p.ToneFrames : row.code == 0 ? p.FlashFrames : p.PulseFrames;
        EXPECT_EQ(color, row.color) << row.code;
        EXPECT_EQ(length, row.length) << row.code;
    }
}

TEST(PictureEffect, ToneStartsFromTheToneReached) {
    Picture p;
    p.ApplyEffect(1, 200, 200, 200, 10);  // 100 -> 200 per channel
    for (int i = 0; i < 5; ++i) p.UpdateFrame();
    p.ApplyEffect(1, 0, 0, 0, 4);
    EXPECT_EQ(p.StartTone, 150 * 65536 + 150 * 256 + 150);
    EXPECT_EQ(p.TargetTone, 0x646464);
}

// The frames of one zoom-pulse cycle and the most zoom added within it.
TEST(PictureEffect, ZoomPulseRepeatsEveryTwiceTheFramesPlusTheRest) {
    const struct {
        int32_t frames, rest, cycle;
    } rows[] = {{10, 5, 25}, {10, 0, 20}, {1, 0, 2}, {3, 2, 8}};
    for (const auto &row : rows) {
        Picture p;
        p.ApplyEffect(7, 30, 40, row.rest, row.frames);
        const int32_t start = p.PulseZoomPhase;
        int frames = 0;
        bool peak = false;
        do {
            p.UpdateFrame();
            ++frames;
            peak |= p.PulseZoomPhase == row.frames;
        } while (p.PulseZoomPhase != start && frames < 1000);
        EXPECT_EQ(frames, row.cycle) << row.frames << " " << row.rest;
        EXPECT_TRUE(peak);  // mid-cycle: the full 30 and 40 are added
    }
    Picture off;
    off.ApplyEffect(7, 30, 40, 5, 0);
    EXPECT_EQ(off.PulseZoomPeriod, 0);
    off.ApplyEffect(7, 30, 40, 5, -4);
    EXPECT_EQ(off.PulseZoomPeriod, 0);
}

TEST(PictureEffect, PointZoomAndResetAndFilters) {
    Picture p;
    p.ApplyEffect(4, 0, 0, 200, 0);
    EXPECT_EQ(p.TargetExtraZoom, 200);
    EXPECT_EQ(p.TargetZoomCenterX, 0);
    EXPECT_EQ(p.ExtraZoomLeft, 0);
    // From 200 % the centre starts where it is.
    p.ApplyEffect(4, 30, 40, 100, 10);
    EXPECT_EQ(p.StartZoomCenterX, 0);
    EXPECT_EQ(p.StartExtraZoom, 200);
    EXPECT_EQ(p.TargetZoomCenterY, 40);

    p.ApplyEffect(3, 5, 6, 7, 0);
    EXPECT_EQ(p.ShakePeriod, 1);
    EXPECT_EQ(p.ShakePhase, 2);
    p.ApplyEffect(25, 0, 0, 0, 0);
    EXPECT_EQ(p.TargetExtraZoom, 100);
    EXPECT_EQ(p.ShakeCount, 0);
    EXPECT_EQ(p.TargetTone, 0x646464);
    EXPECT_EQ(p.TargetScaleX, 100);

    // Filters are recorded for images, never for texts or movies; removing them needs a private
    // image (none without the filter link).
    p.ApplyEffect(23, 9, 0, 0, 0);
    const std::vector<std::vector<int32_t>> one = {{2, 9, 0, 0, 0}};
    EXPECT_EQ(p.FilterOps, one);
    p.ApplyEffect(27, 0, 0, 0, 0);
    EXPECT_EQ(p.FilterOps, one);
    p.IsString = 1;
    p.ApplyEffect(21, 270, 0, 0, 0);
    p.IsString = 0;
    p.IsMovie = 1;
    p.ApplyEffect(26, 1, 2, 3, 4);
    EXPECT_EQ(p.FilterOps, one);
    p.UnfilteredImageHandle = 0;  // a private image (no graph behind it here)
    p.FilterCopyHandle = 0;
    p.ApplyEffect(27, 0, 0, 0, 0);
    EXPECT_TRUE(p.FilterOps.empty());
    EXPECT_EQ(p.FilterCopyHandle, -1);
}

}  // namespace
