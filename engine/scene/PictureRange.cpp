// The picture list's range operations: show, move, erase, effects, copies, delay resets and the
// one-picture reads (see PictureList.h).
#include "scene/PictureList.h"

#include "data/DataText.h"
#include "data/VariableStore.h"
#include "scene/PictureLinks.h"
#include "scene/PictureReport.h"
#include "text/MessageCatalogue.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace {

constexpr int32_t kCopyKeep = 15, kCopyErase = 16;
constexpr int32_t kRangeMaskOn = 1001, kRangeMaskOff = 1002;
constexpr int32_t kExistsProperty = 9;
constexpr char kNotFound[] = "<<NotFound>>";

int32_t g_CommandLocation[4] = {-1, -1, -1, -1};

void SetLocation(int32_t (&to)[4]) { std::copy(std::begin(g_CommandLocation), std::end(g_CommandLocation), to); }

void ReportLargeRange(int32_t first, int32_t last) {
    ReportPictureError(TranslateText("[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！"),
                       std::to_string(first) + " - " + std::to_string(last), FormatExecutionLocation());
}

void ReportPictureLimit() {
    ReportPictureError(TranslateText("総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください"),
                       FormatExecutionLocation(), std::string());
}

// A copy made to stand on its own: the private filtered image belongs to the source, so the copy
// goes back to the unfiltered image and applies its filters again to get one of its own.
void DetachPrivateImage(Picture &copy) {
    if (copy.FilterCopyHandle == -1) return;
    copy.ImageHandle = copy.UnfilteredImageHandle;
    copy.PieceHandles = std::move(copy.UnfilteredPieceHandles);
    copy.UnfilteredPieceHandles.clear();
    copy.FilterCopyHandle = -1;
    copy.UnfilteredImageHandle = -1;
    copy.ReapplyFilters();
}

}  // namespace

void SetPictureCommandLocation(int32_t mapId, int32_t mapEventId, int32_t commonEventId, int32_t line) {
    g_CommandLocation[0] = mapId;
    g_CommandLocation[1] = mapEventId;
    g_CommandLocation[2] = commonEventId;
    g_CommandLocation[3] = line;
}

template <typename Op> void PictureList::ForRange(int32_t first, int32_t last, Op op) {
    int32_t position = FindPictureIndex(first);
    scanStart = position;
    for (size_t i = static_cast<size_t>(position); i < pictures.size(); ++i) {
        Picture &p = pictures[i];
        if (p.Number < first) continue;
        if (p.Number > last) break;
        op(p);
    }
}

template <typename Show> void PictureList::ShowRange(int32_t first, int32_t last, Show show) {
    const int64_t span = int64_t(last) - first;
    if (std::llabs(span) >= kPictureRangeWarning) ReportLargeRange(first, last);
    if (last < first) return;
    // The missing numbers are made first, the list rebuilt in one pass: the pictures before the
    // range, the range with the missing numbers created, then the rest, so a long range costs no
    // more than one insertion. The shows run afterwards on the whole list in place: a show may
    // reach other pictures of the list (a new screen capture attaches every picture that shows
    // the capture to it).
    size_t position = static_cast<size_t>(FindPictureIndex(first));
    std::vector<Picture> merged;
    merged.reserve(pictures.size() + static_cast<size_t>(std::min<int64_t>(span + 1, kMaxPictureCount)));
    std::move(pictures.begin(), pictures.begin() + static_cast<std::ptrdiff_t>(position), std::back_inserter(merged));
    std::vector<std::pair<size_t, int32_t>> shown;  // list position and number of each picture to show
    for (int64_t number = first; number <= last; ++number) {
        if (position < pictures.size() && pictures[position].Number == number) {
            merged.push_back(std::move(pictures[position++]));
        } else {
            if (merged.size() + (pictures.size() - position) >= static_cast<size_t>(kMaxPictureCount)) {
                ReportPictureLimit();
                break;
            }
            merged.emplace_back();
            merged.back().Number = static_cast<int32_t>(number);
        }
        shown.emplace_back(merged.size() - 1, static_cast<int32_t>(number));
        // A picture replaced by a copy stays, erased, right behind its replacement.
        while (position < pictures.size() && pictures[position].Number == number)
            merged.push_back(std::move(pictures[position++]));
    }
    std::move(pictures.begin() + static_cast<std::ptrdiff_t>(position), pictures.end(), std::back_inserter(merged));
    pictures.swap(merged);
    RebuildIndex();
    for (const auto &[at, number] : shown) {
        // A show that reports an error waits for a key, and the keys can empty the list (back to
        // the title): the rest of the range is then not shown.
        if (at >= pictures.size() || pictures[at].Number != number) break;
        show(pictures[at]);
        SetLocation(pictures[at].ShownAt);
    }
}

void PictureList::ShowPictures(int32_t first, int32_t last, const std::string &name, int32_t splitX, int32_t splitY,
                               int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t flags, int32_t frames,
                               int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor, int32_t color,
                               int32_t delay, int32_t relative, bool shape) {
    ShowRange(first, last, [&](Picture &p) {
        p.ShowFromFile(splitX, splitY, x, y, pattern, opacity, flags, frames, zoomX, zoomY, angle, anchor, color, delay,
                       relative, shape ? kPictureOpShowWindow : kPictureOpShow, name);
    });
}

void PictureList::ShowPicturesFreeTransform(int32_t first, int32_t last, const std::string &name, int32_t splitX,
                                            int32_t splitY, const int32_t c[8], int32_t pattern, int32_t opacity,
                                            int32_t flags, int32_t frames, int32_t zoomX, int32_t zoomY,
                                            int32_t angle, int32_t anchor, int32_t color, int32_t delay,
                                            int32_t relative) {
    ShowRange(first, last, [&](Picture &p) {
        p.ShowFreeTransform(splitX, splitY, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], pattern, opacity, flags,
                            frames, zoomX, zoomY, angle, anchor, color, delay, relative, kPictureOpShowCorners, name);
    });
}

void PictureList::ShowStringPictures(int32_t first, int32_t last, const std::string &text, int32_t x, int32_t y,
                                     int32_t pattern, int32_t opacity, int32_t flags, int32_t frames, int32_t zoomX,
                                     int32_t zoomY, int32_t angle, int32_t anchor, int32_t color, int32_t delay,
                                     int32_t relative) {
    ShowRange(first, last, [&](Picture &p) {
        p.ShowString(x, y, pattern, opacity, flags, frames, zoomX, zoomY, angle, anchor, color, delay, relative, text);
    });
}

void PictureList::MovePictures(int32_t first, int32_t last, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                               int32_t blend, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                               int32_t color, int32_t delay, int32_t relative) {
    ForRange(first, last, [&](Picture &p) {
        p.Move(x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, color, delay, relative);
        SetLocation(p.MovedAt);
    });
}

void PictureList::MovePicturesFreeTransform(int32_t first, int32_t last, const int32_t c[8], int32_t pattern,
                                            int32_t opacity, int32_t blend, int32_t frames, int32_t zoomX,
                                            int32_t zoomY, int32_t angle, int32_t color, int32_t delay,
                                            int32_t relative) {
    ForRange(first, last, [&](Picture &p) {
        p.MoveFreeTransform(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], pattern, opacity, blend, frames, zoomX,
                            zoomY, angle, color, delay, relative);
        SetLocation(p.MovedAt);
    });
}

void PictureList::ErasePictures(int32_t first, int32_t last, int32_t frames, int32_t delay, int32_t color) {
    ForRange(first, last, [&](Picture &p) { p.Erase(frames, delay, color); });
}

void PictureList::ClearPictureDelays(int32_t first, int32_t last) {
    ForRange(first, last, [](Picture &p) {
        p.DelayedOps.clear();
        p.DelayedTexts.clear();
    });
}

void PictureList::ApplyPictureEffects(int32_t first, int32_t last, int32_t code, int32_t p1, int32_t p2, int32_t p3,
                                      int32_t frames) {
    switch (code) {
    case kCopyKeep: CopyPictures(first, last, p1, false); return;
    case kCopyErase: CopyPictures(first, last, p1, true); return;
    case kRangeMaskOn:
    case kRangeMaskOff: ForRange(first, last, [code](Picture &p) { p.MaskUse = code == kRangeMaskOn ? 1 : 0; }); return;
    default: ForRange(first, last, [&](Picture &p) { p.ApplyEffect(code, p1, p2, p3, frames); }); return;
    }
}

void PictureList::CopyPictures(int32_t first, int32_t last, int32_t source, bool eraseSource) {
    Picture *found = Find(source);
    if (!found) return;
    const Picture copy = *found;
    if (eraseSource) found->Erase(0, 0, 0);

    // The list is rebuilt in one pass, as a range show rebuilds it: the pictures below first, each
    // target number's copy (in front of the picture it replaces), then the rest; the index once.
    const int64_t targets = std::llabs(int64_t(last) - first) + 1;
    size_t position = static_cast<size_t>(FindPictureIndex(first));
    std::vector<Picture> merged;
    merged.reserve(pictures.size() + static_cast<size_t>(std::min<int64_t>(targets, kMaxPictureCount)));
    std::move(pictures.begin(), pictures.begin() + static_cast<std::ptrdiff_t>(position), std::back_inserter(merged));
    for (int64_t k = 0; k < targets; ++k) {
        const int64_t t = int64_t(first) + k;
        if (t > INT32_MAX) break;
        const int32_t number = static_cast<int32_t>(t);
        // Pictures passed over: further erased pictures of the numbers before.
        while (position < pictures.size() && pictures[position].Number < number)
            merged.push_back(std::move(pictures[position++]));
        // Without room for the copy the picture it would replace is left as it is.
        if (merged.size() + (pictures.size() - position) >= static_cast<size_t>(kMaxPictureCount)) {
            ReportPictureLimit();
            break;
        }
        const bool replaces = position < pictures.size() && pictures[position].Number == number;
        if (replaces) {
            // The replaced picture ends: its queued operations go with it, so it cannot come back
            // beside its copy.
            Picture &replaced = pictures[position];
            replaced.Erase(0, 0, 0);
            replaced.DelayedOps.clear();
            replaced.DelayedTexts.clear();
        }
        merged.push_back(copy);
        Picture &inserted = merged.back();
        inserted.Number = number;
        SetLocation(inserted.ShownAt);
        DetachPrivateImage(inserted);
        if (replaces) merged.push_back(std::move(pictures[position++]));
    }
    std::move(pictures.begin() + static_cast<std::ptrdiff_t>(position), pictures.end(), std::back_inserter(merged));
    pictures.swap(merged);
    RebuildIndex();
}

int32_t PictureList::GetPicturePropertyByNumber(int32_t number, int32_t property) {
    Picture *p = Find(number);
    if (!p) return property == kExistsProperty ? 0 : -1;
    return p->GetPictureProperty(property);
}

std::string PictureList::GetPictureSourceName(int32_t number) const {
    const size_t at = static_cast<size_t>(FindPictureIndex(number));
    if (at >= pictures.size() || pictures[at].Number != number) return kNotFound;
    const Picture &p = pictures[at];
    return p.IsString ? p.Text.SourceText : p.SourceName;
}
