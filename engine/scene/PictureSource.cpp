// The picture source cache and the attachment of sources to pictures (see PictureSource.h).
#include "scene/PictureSource.h"

#include "data/DataServices.h"
#include "data/GamePaths.h"
#include "data/DataText.h"
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "scene/GraphicCache.h"
#include "scene/Picture.h"
#include "scene/PictureReport.h"
#include "text/MessageCatalogue.h"

#include "MdFile.h"
#include "MdGraph.h"
#include "MdGraphLoad.h"
#include "MdGraphMovie.h"
#include "MdGraphMoviePlayback.h"
#include "MdGraphRestore.h"
#include "MdHandle.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns a picture name and its split counts into a graph with cut pieces, and keeps the result
// under that exact key. An assignment searches the cache first; on a miss it loads the file or
// takes a capture graph, starts a movie, fits the split, cuts the pieces and appends one value to
// every column. Hit and miss then fill the picture from the entry. The columns are parallel and
// share one index, so they must grow and be emptied together. After a graphics reset, ReloadAll
// renews file entries and RetakeCaptures the captures, both in place, so indexes stay valid.
const char kReadErrorLine[] = "【ピクチャ表示】ファイル読み込みエラー";
const char kNoGraphForNameText[] = "<<ERROR>>";
const char kWholeScreenCaptureName[] = "<SCREENSHOT>";
const char kMapScreenCaptureName[] = "<MAP_SCREENSHOT>";

// The graph of a source file (a missing file reports F1, except for the empty name and the text a
// bad reference expands to; a file that gives no graph reports F2), or -1.
int LoadSourceGraph(const std::string &name, const std::string &path) {
    int graph = -1;
    bool opened;
    // Movies take the other branch even in test play, so they are loaded by path and not from a
    // byte buffer.
    if (GetGameStateSetup().testPlay && !IsMovieName(path)) {
        // In test play the file is read whole and decoded from memory.
        std::vector<uint8_t> bytes;
        opened = ReadGameImageFile(path, bytes);
        if (opened) graph = GraphFromImageBytes(bytes);
    } else {
        // Opening the file first tells a missing file from one that cannot be decoded: the first
        // leaves opened false, the second leaves graph at -1. The loader gets the path, not this
        // handle, which is released once the load has returned.
        const int file = OpenFileHandle(path.c_str(), 0);
        opened = file > 0;
        if (opened) {
            graph = LoadGraphFile(path.c_str(), 0);
            ReleaseHandle(file);
        }
    }
    if (!opened) {
        if (!name.empty() && name != kNoGraphForNameText)
            ReportPictureError(TranslateText(kReadErrorLine),
                               FormatDataText(TranslateText("%s が見つかりません"), {path}), FormatExecutionLocation());
        return -1;
    }
    if (graph < 0)
        ReportPictureError(
            TranslateText(kReadErrorLine),
            FormatDataText(TranslateText("%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"),
                           {path}),
            FormatExecutionLocation());
    return graph;
}

// The split actually cut: a split larger than the image (or one cutting more pieces than a show
// accepts) reports F3 and is taken as 1 x 1.
void FitSplit(int32_t &splitX, int32_t &splitY, int32_t width, int32_t height) {
    // Splits below 1 pass unchanged; the cutter then makes no pieces and the size divisions use at
    // least 1. The product is widened to 64 bits because two large counts could overflow int32.
    // The limit is exclusive: on a large enough image 99 x 100 = 9900 is kept, while 100 x 100 =
    // 10000 is refused.
    if (splitX <= width && splitY <= height && (splitX < 1 || splitY < 1 || int64_t(splitX) * splitY < kMaxPicturePieces))
        return;
    ReportPictureError(FormatDataText(TranslateText("分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
                                      {splitX, splitY, width, height}),
                       FormatExecutionLocation(), std::string());
    // Both counts fall back together, even if just one was too large: 2 x 500 on a 64 x 64 image
    // becomes 1 x 1, not 2 x 1.
    splitX = splitY = 1;
}

// "<SCREENSHOT>" and the other names of the screen state's graphs.
bool IsSpecialSourceName(const std::string &name) { return !name.empty() && name[0] == '<'; }

// Matches the two spellings anywhere in the path, folders included; a mixed form such as "_Loop."
// does not count.
bool HasLoopTag(const std::string &path) {
    return path.find("_loop.") != std::string::npos || path.find("_LOOP.") != std::string::npos;
}

}  // namespace

// The splits compared are the requested ones, not those FitSplit settled on. The integers are
// tested before the name, which spares most string comparisons when one file is cached under
// several splits.
int PictureSourceCache::Find(const std::string &name, int32_t splitX, int32_t splitY) const {
    for (size_t i = 0; i < CacheName.size(); ++i)
        if (CacheSplitX[i] == splitX && CacheSplitY[i] == splitY && CacheName[i] == name) return static_cast<int>(i);
    return -1;
}

void PictureSourceCache::ReleaseAll() {
    for (size_t i = 0; i < CacheName.size(); ++i) {
        for (int32_t piece : CachePieces[i]) ReleaseHandle(piece);
        // Special entries hold graphs owned by the screen state, so just the pieces cut from them
        // are released.
        if (!IsSpecialSourceName(CacheName[i])) ReleaseHandle(CacheGraph[i]);
    }
    *this = PictureSourceCache();
}

namespace {

// Cuts the entry's new graph into its split (a split the graph cannot take is used unsplit, as
// when the entry was made) and records the sizes. Without a graph the entry has no pieces and
// keeps its sizes.
void CutEntryAgain(PictureSourceCache &cache, size_t i) {
    // The caller must have released the old pieces already, since this drops their handles without
    // freeing them. Clearing before the graph test keeps an entry without a graph from holding
    // stale handles.
    cache.CachePieces[i].clear();
    const int graph = cache.CacheGraph[i];
    if (graph < 0) return;
    int32_t width = 0, height = 0;
    GetGraphDimensions(graph, &width, &height);
    // The fit works on copies so that the key columns keep the requested split. An entry stored as
    // 20 x 1 whose graph is now 16 wide is cut 1 x 1, yet Find still matches it as 20 x 1.
    int32_t cutX = cache.CacheSplitX[i], cutY = cache.CacheSplitY[i];
    FitSplit(cutX, cutY, width, height);
    cache.CachePieces[i] = CutPictureSourcePieces(graph, cutX, cutY, width, height);
    cache.CacheWidth[i] = width;
    cache.CacheHeight[i] = height;
    cache.CachePieceWidth[i] = width / std::max(cutX, 1);
    cache.CachePieceHeight[i] = height / std::max(cutY, 1);
}

}  // namespace

void PictureSourceCache::ReloadAll(int32_t mode) {
    for (size_t i = 0; i < CacheName.size(); ++i) {
        if (IsSpecialSourceName(CacheName[i])) continue;
        const std::string path = PathInGameFolder(CacheName[i]);
        const bool movie = (CacheFlags[i] & kPictureSourceMovie) != 0;
        if (mode == 0) {
            // The graphs outlived the reset; a movie's frames come back with its own restore.
            if (!movie) ReloadGraphFile(path.c_str(), CacheGraph[i], 0);
            continue;
        }
        // The pieces and graph are released before the load overwrites the handles, which would
        // otherwise be lost. Only the cache columns change here; handles already assigned to a
        // Picture are not updated.
        for (int32_t piece : CachePieces[i]) ReleaseHandle(piece);
        ReleaseHandle(CacheGraph[i]);
        CacheGraph[i] = LoadSourceGraph(CacheName[i], path);
        CutEntryAgain(*this, i);
    }
}

void PictureSourceCache::RetakeCaptures() {
    const ScreenState &screen = GetScreenState();
    for (size_t i = 0; i < CacheName.size(); ++i) {
        if (!IsCaptureSourceName(CacheName[i])) continue;
        for (int32_t piece : CachePieces[i]) ReleaseHandle(piece);
        // The previous capture graph is replaced without being released, because the screen state
        // owns it.
        CacheGraph[i] = CacheName[i] == kWholeScreenCaptureName ? screen.captureGraphs[0] : screen.captureGraphs[1];
        CutEntryAgain(*this, i);
    }
}

bool IsCaptureSourceName(const std::string &name) {
    return name == kWholeScreenCaptureName || name == kMapScreenCaptureName;
}

// The cache is built on the first call, and every caller shares that one instance.
PictureSourceCache &GetPictureSourceCache() {
    static PictureSourceCache cache;
    return cache;
}

int32_t MovieVolumeFromPercent(int32_t percent) {
    // Loudness follows a cubic curve: 50 percent gives 50^3 = 125000, divided by 100 is 1250, so
    // the volume is 8750. The ends are exact, 0 giving 0 and 100 giving 10000. The last division
    // is on integers, so 95 percent gives 125 / 100 = 1 and a volume of 9999.
    const double quiet = 100.0 - std::clamp(percent, 0, 100);
    return 10000 - static_cast<int32_t>(std::trunc(quiet * quiet * quiet)) / 100;
}

std::vector<int32_t> CutPictureSourcePieces(int graph, int32_t splitX, int32_t splitY, int32_t width, int32_t height) {
    std::vector<int32_t> pieces;
    if (splitX < 1 || splitY < 1) return pieces;
    // Integer division leaves any remainder at the right and bottom outside the pieces: a width of
    // 100 split by 3 gives pieces 33 wide and one unused column.
    const int32_t pw = width / splitX, ph = height / splitY;
    pieces.reserve(size_t(splitX) * size_t(splitY));
    // Rows are the outer loop, so the piece at column c of row r has index r * splitX + c; with 4
    // columns, row 1 column 2 is piece 6.
    for (int32_t r = 0; r < splitY; ++r)
        for (int32_t c = 0; c < splitX; ++c) pieces.push_back(CreateSubGraph(c * pw, r * ph, pw, ph, graph));
    return pieces;
}

bool Picture::AssignPictureSource(int32_t splitX, int32_t splitY, std::string name) {
    PictureSourceCache &cache = GetPictureSourceCache();
    int entry = cache.Find(name, splitX, splitY);
    if (entry < 0) {
        const std::string path = PathInGameFolder(name);
        int graph;
        if (!name.empty() && name[0] == '<') {
            const ScreenState &screen = GetScreenState();
            // A special name that is no capture names no image.
            graph = name == kWholeScreenCaptureName ? screen.captureGraphs[0]
                    : name == kMapScreenCaptureName ? screen.captureGraphs[1]
                                                    : -1;
            // Failure returns before anything is appended or the picture is changed, so a later
            // call with the same name tries again.
            if (graph < 0) return false;
        } else {
            graph = LoadSourceGraph(name, path);
            if (graph < 0) return false;
        }
        // IsMovie and MovieLoop are set early because the entry's flags are built from them below.
        // The -1 means no loop bit and ends as 0 when the flags are read back.
        IsMovie = IsMovieName(path) ? 1 : 0;
        MovieLoop = -1;
        if (GetGraphMovieHandle(graph) >= 0) {
            SeekGraphMovie(graph, 0);
            PlayGraphMovie(graph, 1, 0);
            SetGraphMovieVolume(MovieVolumeFromPercent(GetScreenState().volumeCorrections[0]), graph);
            MovieLoop = HasLoopTag(path) ? 1 : 0;
            MoviePosition = 0;
            MovieState = 1;
            MovieVolume = 100;
            MovieSpeed = 100;
        }
        int32_t width = 0, height = 0;
        GetGraphDimensions(graph, &width, &height);
        int32_t cutX = splitX, cutY = splitY;
        FitSplit(cutX, cutY, width, height);
        // The key takes the requested split while the pieces use the fitted one. A repeated
        // request with an oversized split thus finds this entry and does not report the error
        // again.
        cache.CacheName.push_back(name);
        cache.CacheSplitX.push_back(splitX);
        cache.CacheSplitY.push_back(splitY);
        cache.CacheGraph.push_back(graph);
        cache.CachePieces.push_back(CutPictureSourcePieces(graph, cutX, cutY, width, height));
        cache.CacheFlags.push_back((IsMovie == 1 ? kPictureSourceMovie : 0) | (MovieLoop == 1 ? kPictureSourceLoops : 0));
        cache.CacheWidth.push_back(width);
        cache.CacheHeight.push_back(height);
        cache.CachePieceWidth.push_back(width / std::max(cutX, 1));
        cache.CachePieceHeight.push_back(height / std::max(cutY, 1));
        entry = static_cast<int>(cache.Size() - 1);
        splitX = cutX;
        splitY = cutY;
    }
    const size_t i = static_cast<size_t>(entry);
    ImageHandle = cache.CacheGraph[i];
    PieceHandles = cache.CachePieces[i];
    // The old piece size must be saved before the new one overwrites it a few lines below.
    PreviousPieceWidth = PieceWidth;
    PreviousPieceHeight = PieceHeight;
    SourceWidth = cache.CacheWidth[i];
    SourceHeight = cache.CacheHeight[i];
    PieceWidth = cache.CachePieceWidth[i];
    PieceHeight = cache.CachePieceHeight[i];
    IsMovie = (cache.CacheFlags[i] & kPictureSourceMovie) ? 1 : 0;
    MovieLoop = (cache.CacheFlags[i] & kPictureSourceLoops) ? 1 : 0;
    // The shape kinds of ParseShapeSpec run from 0 to 5, so -1 marks a picture that shows no
    // shape.
    ShapeKind = -1;
    ShapeFill = 1;
    SplitX = splitX;
    SplitY = splitY;
    return true;
}

// Loads and cuts afresh on each call and neither searches nor extends the cache. Unlike the cached
// path it does not start a movie or set its loop, volume or speed.
bool Picture::AssignPictureSourceUncached(int32_t splitX, int32_t splitY, std::string name) {
    const std::string path = PathInGameFolder(name);
    const int graph = LoadSourceGraph(name, path);
    if (graph < 0) return false;
    int32_t width = 0, height = 0;
    GetGraphDimensions(graph, &width, &height);
    FitSplit(splitX, splitY, width, height);
    ImageHandle = graph;
    PieceHandles = CutPictureSourcePieces(graph, splitX, splitY, width, height);
    PreviousPieceWidth = PieceWidth;
    PreviousPieceHeight = PieceHeight;
    SourceWidth = width;
    SourceHeight = height;
    PieceWidth = width / std::max(splitX, 1);
    PieceHeight = height / std::max(splitY, 1);
    IsMovie = IsMovieName(path) ? 1 : 0;
    ShapeKind = -1;
    ShapeFill = 1;
    SplitX = splitX;
    SplitY = splitY;
    return true;
}
