// The picture list: its index, the frame's update and drawing, the reload after a graphics reset
// and the save section (see PictureList.h).
#include "scene/PictureList.h"

#include "data/DataText.h"
#include "data/SaveStream.h"
#include "data/VariableStore.h"
#include "scene/CachedImageFiles.h"
#include "scene/MaskScreen.h"
#include "scene/PictureLinks.h"
#include "scene/PictureReport.h"
#include "scene/PictureSource.h"
#include "text/MessageCatalogue.h"

#include <algorithm>

namespace {

constexpr int32_t kBucketCount = 32;
constexpr int32_t kLowestLayerTop = -99999;  // numbers below lie in layer -2
constexpr int32_t kTopLayerStart = 100000;   // numbers from here lie in layer 1
constexpr int32_t kMaxSavedPictures = 32767;
// The capture kind that rebuilds every screen capture after a reset.
constexpr int kRebuildAllCaptures = 99;
constexpr size_t kLeastPictureBytes = 12;

// A picture whose image is gone (its erase ended, or its show failed) and that has nothing queued.
bool Finished(const Picture &p) { return p.Broken && p.DelayedOps.empty(); }

}  // namespace

int32_t PictureLayerOf(int32_t number) {
    if (number < kLowestLayerTop) return -2;
    if (number < 0) return -1;
    if (number < kTopLayerStart) return 0;
    return 1;
}

void PictureList::Clear(bool releaseSources) {
    if (releaseSources)
        for (Picture &p : pictures) p.ReleaseFilterCopy();
    pictures.clear();
    indexedCount = 0;
    std::fill(std::begin(bucketKeys), std::end(bucketKeys), 0);
    if (releaseSources) GetPictureSourceCache().ReleaseAll();
}

int32_t PictureList::FindPictureIndex(int32_t number) const {
    int32_t position = 0;
    for (int32_t i = 0; i < kBucketCount - 1; ++i) {
        if (bucketKeys[i] >= number) break;
        position = static_cast<int32_t>(int64_t(i + 1) * indexedCount / kBucketCount);
    }
    // Keys older than the last insertions still point at or before the right place; a list that
    // shrank since is held to its size.
    const int32_t size = static_cast<int32_t>(pictures.size());
    position = std::min(position, size);
    while (position < size && pictures[static_cast<size_t>(position)].Number < number) ++position;
    return position;
}

void PictureList::RebuildIndex() {
    indexedCount = static_cast<int32_t>(pictures.size());
    if (indexedCount <= 0) return;
    for (int32_t i = 0; i < kBucketCount - 1; ++i)
        bucketKeys[i] = pictures[static_cast<size_t>(int64_t(indexedCount) * (i + 1) / kBucketCount)].Number;
}

Picture *PictureList::Find(int32_t number) {
    const size_t at = static_cast<size_t>(FindPictureIndex(number));
    return at < pictures.size() && pictures[at].Number == number ? &pictures[at] : nullptr;
}

void PictureList::UpdatePictures() {
    // Each picture is updated once; finished ones are dropped in runs behind the scan.
    size_t write = 0;
    for (size_t read = 0; read < pictures.size(); ++read) {
        pictures[read].UpdateFrame();
        if (Finished(pictures[read])) continue;
        if (write != read) pictures[write] = std::move(pictures[read]);
        ++write;
    }
    pictures.erase(pictures.begin() + static_cast<std::ptrdiff_t>(write), pictures.end());
    RebuildIndex();
}

void PictureList::DrawPicturesOfLayer(int32_t layer) {
    if (layer < -2 || layer > 1) return;
    for (Picture &p : pictures) {
        const int32_t at = PictureLayerOf(p.Number);
        if (at < layer) continue;
        if (at > layer) break;
        DrawPicture(p, true);
    }
    SetMaskScreenUse(-1);
}

namespace {
// Attaches the picture's file or capture again with its split (a window keeps its size in pixels,
// a crop is fitted to the new piece again); a picture with a private filtered copy lets it go
// first (its pieces are its own, the new source's are the cache's) and is filtered anew afterwards.
void AttachAgain(Picture &p) {
    p.ReleaseFilterCopy();
    const int32_t splitX = p.SplitX, splitY = p.SplitY;
    if (p.IsWindow) {
        p.AssignPictureSource(3, 3, p.SourceName);
        p.SplitX = splitX;
        p.SplitY = splitY;
    } else {
        p.AssignPictureSource(splitX, splitY, p.SourceName);
    }
    if (p.Crop == 1) p.FitCropToPiece();
    if (!p.FilterOps.empty()) p.ReapplyFilters();
}

// The picture shows a graph of the source cache: an image file, a movie or a screen capture (not
// a text, and not a window drawn as a shape).
bool ShowsCachedSource(const Picture &p) {
    if (p.IsString || p.SourceName.empty()) return false;
    return p.SourceName[0] != '<' || (!p.IsWindow && IsCaptureSourceName(p.SourceName));
}
} // namespace

void PictureList::ReloadAllPictures(int32_t mode) {
    PictureSourceCache &cache = GetPictureSourceCache();
    cache.ReloadAll(mode);
    for (Picture &p : pictures)
        if (p.MoviePosition >= 0) p.MovieRestorePending = 1;
    // The captures are made again from their images, as new graphs: their entries and the
    // pictures that show them follow in either mode.
    const PictureLinks &links = GetPictureLinks();
    if (links.captureScreenForPicture) links.captureScreenForPicture(kRebuildAllCaptures);
    cache.RetakeCaptures();
    for (Picture &p : pictures) {
        const bool attach = ShowsCachedSource(p) && (mode == 1 || IsCaptureSourceName(p.SourceName));
        if (attach) AttachAgain(p);
        else if (mode == 1 && !p.FilterOps.empty()) p.ReapplyFilters();
    }
    ReplayMaskOperations();
}

void PictureList::ReattachPicturesOf(const std::string &key) {
    for (Picture &p : pictures) {
        if (p.IsString || p.SourceName.empty() || CachedImageNameKey(p.SourceName) != key) continue;
        AttachAgain(p);
    }
}

bool PictureList::WriteSave() const {
    if (pictures.size() > static_cast<size_t>(kMaxSavedPictures)) {
        ReportPictureError(FormatDataText(TranslateText("[ピクチャ] %d 枚のピクチャはセーブできません（最大 %d 枚）"),
                                          {static_cast<int32_t>(pictures.size()), kMaxSavedPictures}),
                           FormatExecutionLocation(), std::string());
        return false;
    }
    SaveStream &s = GetSaveStream();
    s.WriteInt16(static_cast<int16_t>(pictures.size()));
    for (const Picture &p : pictures) p.WriteSave();
    return true;
}

bool PictureList::ReadSave(bool loadImages) {
    SaveStream &s = GetSaveStream();
    int16_t count = 0;
    if (!s.ReadInt16(count)) return false;
    if (count < 0) return false;
    // Every picture's section holds at least its number, four flag bytes and a text length.
    if (!s.CountFits(count, kLeastPictureBytes)) return false;
    pictures.assign(static_cast<size_t>(count), Picture());
    for (Picture &p : pictures)
        if (!p.ReadSave(loadImages)) return false;
    pictures.erase(std::remove_if(pictures.begin(), pictures.end(), [](const Picture &p) { return p.Erasing != 0; }),
                   pictures.end());
    // Every search relies on the order by number, which a damaged save may have lost. The sort is
    // stable, so pictures of one number keep their saved order and a list saved in order stays
    // exactly as it was; no picture is dropped.
    const auto byNumber = [](const Picture &a, const Picture &b) { return a.Number < b.Number; };
    if (!std::is_sorted(pictures.begin(), pictures.end(), byNumber))
        std::stable_sort(pictures.begin(), pictures.end(), byNumber);
    RebuildIndex();
    return true;
}

PictureList &GetPictureList() {
    static PictureList list;
    return list;
}
