// The image filters of a picture (the effect command's codes 21..24 and 26): each picture that is
// filtered draws its image into a private copy first, so the cached source that other pictures of
// the same file show is never changed, and the filters rewrite that copy in place (see Picture.h).
#include "scene/Picture.h"

#include "scene/PictureSource.h"

#include "MdGfx.h"
#include "MdGraph.h"
#include "MdGraphFilter.h"
#include "MdHandle.h"

#include <algorithm>

namespace {

// The kinds of a filter entry (effect code - 21).
enum PictureFilterKind : int32_t {
    kHueShift = 0,     // hue shifted, saturation and brightness changed
    kHsbFixed = 1,     // hue set, saturation and brightness changed
    kBlur = 2,
    kInvert = 3,
    kLevels = 5,
};

// The graph filter codes (MdGraphFilter.h).
constexpr int kGaussFilter = 1, kHsbFilter = 5, kInvertFilter = 6, kLevelFilter = 7;

// Value i of an entry; an entry read from a save may be short.
int32_t EntryValue(const std::vector<int32_t> &entry, size_t i) { return i < entry.size() ? entry[i] : 0; }

// Any hue into -180..179 by whole turns (270 is -90, -270 is 90).
int32_t FoldHue(int32_t hue) {
    int32_t h = hue % 360;
    if (h < 0) h += 360;
    return (h + 180) % 360 - 180;
}

int32_t HoldToByte(int32_t v) { return std::clamp(v, 0, 255); }

// The pieces' layout the picture was cut with: a window's skin 3 x 3, else its split when that
// many pieces were cut, else one piece.
void PieceLayout(const Picture &p, int32_t &columns, int32_t &rows) {
    const size_t count = p.PieceHandles.size();
    if (p.IsWindow) columns = rows = 3;
    else if (p.SplitX >= 1 && p.SplitY >= 1 && int64_t(p.SplitX) * p.SplitY == int64_t(count)) columns = p.SplitX, rows = p.SplitY;
    else columns = rows = count == 0 ? 0 : 1;
}

}  // namespace

bool Picture::MakeEditableImage() {
    if (FilterCopyHandle != -1) return true;
    int32_t width = 0, height = 0;
    if (ImageHandle <= 0 || GetGraphDimensions(ImageHandle, &width, &height) != 0 || width < 1 || height < 1)
        return false;
    const int copy = CreateScreenGraph(width, height, IsHardwareRenderingUsed() ? 1 : 0);
    if (copy < 0) return false;
    // The image is copied as it is: no blending, full brightness; the draw settings of the frame
    // are put back afterwards.
    const int target = GetDrawTargetHandle();
    MD_RECT area;
    CopyDrawAreaRect(&area);
    int mode = 0, parameter = 0;
    QueryBlendMode(&mode, &parameter);
    SelectDrawTarget(copy);
    ApplyBlendMode(0, 255);
    ApplyDrawBright(255, 255, 255);
    BlitGraph(0, 0, ImageHandle, 1);
    SelectDrawTarget(target);
    ApplyDrawArea(area.left, area.top, area.right, area.bottom);
    ApplyBlendMode(mode, parameter);

    int32_t columns = 0, rows = 0;
    PieceLayout(*this, columns, rows);
    UnfilteredImageHandle = ImageHandle;
    UnfilteredPieceHandles = std::move(PieceHandles);
    FilterCopyHandle = copy;
    ImageHandle = copy;
    PieceHandles = CutPictureSourcePieces(copy, columns, rows, width, height);
    return true;
}

void Picture::FilterImage(const std::vector<int32_t> &entry) {
    if (IsString || ShapeKind >= 0 || !MakeEditableImage()) return;
    const int32_t q1 = EntryValue(entry, 1), q2 = EntryValue(entry, 2), q3 = EntryValue(entry, 3),
                  q4 = EntryValue(entry, 4);
    switch (EntryValue(entry, 0)) {
    case kHueShift: ApplyGraphFilter(ImageHandle, kHsbFilter, 0, FoldHue(q1), q2, q3); break;
    case kHsbFixed: ApplyGraphFilter(ImageHandle, kHsbFilter, 1, q1, q2, q3); break;
    case kBlur: {
        const int width = q1 <= 7 ? 8 : q1 <= 11 ? 16 : 32;
        // clamp(q1, 0, 16) x (q1 + 1) x 10, in 64 bits: a huge q1 does not wrap.
        const int64_t strength = int64_t(std::clamp(q1, 0, 16)) * (int64_t(q1) + 1) * 10;
        ApplyGraphFilter(ImageHandle, kGaussFilter, width, static_cast<int>(std::min<int64_t>(strength, INT32_MAX)));
        break;
    }
    case kInvert: ApplyGraphFilter(ImageHandle, kInvertFilter); break;
    case kLevels:
        ApplyGraphFilter(ImageHandle, kLevelFilter, HoldToByte(q1), HoldToByte(q2), 100, HoldToByte(q3), HoldToByte(q4));
        break;
    default: break;
    }
}

void Picture::ApplyFilter(const std::vector<int32_t> &entry) {
    FilterOps.push_back(entry);
    FilterImage(entry);
}

void Picture::ReapplyFilters() {
    ReleaseFilterCopy();
    for (const std::vector<int32_t> &entry : FilterOps) FilterImage(entry);
}

void Picture::ReleaseFilterCopy() {
    if (FilterCopyHandle == -1) return;
    for (int32_t piece : PieceHandles) ReleaseHandle(piece);
    ReleaseHandle(FilterCopyHandle);
    ImageHandle = UnfilteredImageHandle;
    PieceHandles = std::move(UnfilteredPieceHandles);
    UnfilteredPieceHandles.clear();
    FilterCopyHandle = -1;
    UnfilteredImageHandle = -1;
}

void Picture::DiscardFilterCopy() {
    if (FilterCopyHandle == -1) return;
    ReleaseFilterCopy();
    FilterOps.clear();
}
