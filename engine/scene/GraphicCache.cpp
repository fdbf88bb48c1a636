// The graphic cache (see GraphicCache.h).
#include "scene/GraphicCache.h"

#include "data/DataServices.h"
#include "data/GamePaths.h"
#include "data/DataText.h"
#include "data/GameStateSetup.h"
#include "data/VariableStore.h"
#include "text/MessageCatalogue.h"

#include "MdFile.h"
#include "MdGfx.h"
#include "MdGraphLoad.h"
#include "MdHandle.h"

#include <cctype>

namespace {

// Without a registered reporter the message is dropped, and the caller still signals the failure
// through its return value.
void ReportGraphicError(const std::string &line1, const std::string &line2, const std::string &line3) {
    const DataServices &services = GetDataServices();
    if (services.reportError) services.reportError(true, line1, line2, line3);
}

std::string Translated(const char *japanese) { return TranslateText(japanese); }

// The project's own report of a split that cannot cut the image, in the current language.
std::string BadSplitText(int nx, int ny) {
    return FormatDataText(LanguageId == kLanguageJapanese ? "■画像の分割指定が正しくありません (%d x %d)"
                                          : "* The image cannot be split %d x %d",
                          {nx, ny});
}

// Limiting the counts to the image size also ensures that every piece is at least one pixel wide
// and high.
bool SplitFits(int nx, int ny, int width, int height) { return nx >= 1 && ny >= 1 && nx <= width && ny <= height; }

// Appends the nx x ny pieces of the whole graph, row by row. False (nothing appended) when one cannot
// be made.
bool AppendPieces(int whole, int nx, int ny, std::vector<int32_t> &list) {
    int width = 0, height = 0;
    if (GetGraphDimensions(whole, &width, &height) < 0 || !SplitFits(nx, ny, width, height)) return false;
    const int pw = width / nx, ph = height / ny;
    // Pieces are gathered apart from the caller's list so that a failure halfway can release them
    // and leave the list as it was. The whole graph stays the caller's to release.
    std::vector<int32_t> pieces;
    pieces.reserve(size_t(nx) * size_t(ny));
    for (int i = 0; i < ny; ++i) {
        for (int j = 0; j < nx; ++j) {
            const int piece = CreateSubGraph(j * pw, i * ph, pw, ph, whole);
            if (piece < 0) {
                for (int32_t p : pieces) ReleaseHandle(p);
                return false;
            }
            pieces.push_back(piece);
        }
    }
    // Behind the whole graph at index 0, piece (j, i) lands at 1 + i * nx + j: with nx = 4, piece
    // (2, 1) is entry 7.
    list.insert(list.end(), pieces.begin(), pieces.end());
    return true;
}

void ReleaseList(const std::vector<int32_t> &list) {
    for (int32_t graph : list) ReleaseHandle(graph);
}

}  // namespace

bool ReadGameImageFile(const std::string &path, std::vector<uint8_t> &bytes) {
    bytes.clear();
    const int file = OpenFileHandle(path.c_str(), 0);
    if (file <= 0) return false;
    const int64_t size = GetFileSizeByPath(path.c_str());
    // The upper bound matters because GraphFromImageBytes passes the size on as an int. A larger
    // or empty file leaves bytes empty and still returns true, so the failure shows up when the
    // graph is made.
    if (size > 0 && size <= INT32_MAX) {
        bytes.resize(size_t(size));
        if (ReadFileHandle(bytes.data(), bytes.size(), file) != size) bytes.clear();
    }
    ReleaseHandle(file);
    return true;
}

int GraphFromImageBytes(const std::vector<uint8_t> &bytes) {
    if (bytes.empty()) return -1;
    return CreateGraphFromMemoryImage(bytes.data(), int(bytes.size()), nullptr, 0, 1, 0);
}

bool IsMovieName(const std::string &name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    // The cast is needed because toupper is undefined for negative char values, which multi-byte
    // file names can contain.
    for (char &c : tail) c = char(std::toupper(static_cast<unsigned char>(c)));
    return tail == ".MP4" || tail == ".OGV" || tail == ".MPG" || tail == ".AVI";
}

GraphicCache &GetGraphicCache() {
    static GraphicCache cache;
    return cache;
}

// The pointer leads into GraphicLists, so a later LoadGraphic that adds an entry, or
// ReleaseAllGraphics, can invalidate it. Look the name up again instead of keeping it.
const std::vector<int32_t> *GraphicCache::Find(const std::string &name) const {
    const auto it = GraphicIndex.find(name);
    return it == GraphicIndex.end() ? nullptr : &GraphicLists[size_t(it->second)];
}

bool GraphicCache::LoadGraphic(int nx, int ny, int unitMode, const std::string &name) {
    // A cached name keeps its first split: asking again with other nx or ny succeeds without
    // cutting anew.
    if (name.empty() || GraphicIndex.count(name)) return true;
    const std::string path = PathInGameFolder(name);
    std::vector<uint8_t> bytes;
    if (!ReadGameImageFile(path, bytes)) {
        ReportGraphicError(Translated("■LoadGraphic error:以下のファイルが見つかりません"),
               FormatDataText(Translated("■エラー:「%s」が見つかりません\n"), {path}),
               Translated("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
        return false;
    }
    const int whole = GraphFromImageBytes(bytes);
    if (whole < 0) {
        if (IsMovieName(name))
            ReportGraphicError(Translated("■LoadGraphic error:動画ファイルは読み込めません"), name, std::string());
        else
            ReportGraphicError(Translated("【アクセスエラー】ファイルにアクセスできませんでした。 "),
                   Translated("WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。"),
                   path);
        return false;
    }
    int width = 0, height = 0;
    GetGraphDimensions(whole, &width, &height);
    // Piece sizes become counts, and AppendPieces works the size out again from them. A width of
    // 100 with pieces of 32 gives 3 across, each 33 wide. A size below 1 becomes 0 and is refused
    // as a bad split.
    if (unitMode == 1) {
        nx = nx >= 1 ? width / nx : 0;
        ny = ny >= 1 ? height / ny : 0;
    }
    std::vector<int32_t> list = {whole};
    if (!AppendPieces(whole, nx, ny, list)) {
        ReleaseHandle(whole);
        ReportGraphicError(BadSplitText(nx, ny), path, std::string());
        return false;
    }
    // The current list count becomes the new index, so the three vectors must grow together and
    // only after everything that can fail has succeeded.
    GraphicIndex[name] = int32_t(GraphicLists.size());
    SplitX.push_back(nx);
    SplitY.push_back(ny);
    GraphicLists.push_back(std::move(list));
    return true;
}

bool GraphicCache::ReLoadGraphic(int mode) {
    for (const auto &[name, index] : GraphicIndex) {
        if (name.empty()) continue;
        const std::string path = PathInGameFolder(name);
        std::vector<uint8_t> bytes;
        if (!ReadGameImageFile(path, bytes)) {
            ReportGraphicError(FormatDataText(Translated("■ReLoadGraphic error:ファイル %s が見つかりません\n%s"), {path, name}),
                   Translated("ファイル読み込みエラー"), std::string());
            return false;
        }
        std::vector<int32_t> &list = GraphicLists[size_t(index)];
        // Mode 0 writes the new image into the existing whole graph and makes no new pieces, so
        // handles already given out remain in use.
        if (mode == 0) {
            if (!list.empty() && !bytes.empty())
                RecreateGraphFromMemoryImage(bytes.data(), int(bytes.size()), list[0], nullptr, 0, 1, 0);
        } else if (mode == 1) {
            // The new graphs are made first: an image that no longer loads keeps the old ones.
            const int whole = GraphFromImageBytes(bytes);
            std::vector<int32_t> fresh = {whole};
            if (whole < 0 || !AppendPieces(whole, SplitX[size_t(index)], SplitY[size_t(index)], fresh)) {
                // A failed split leaves only the new whole graph to release. The entry keeps its
                // old graphs and the loop goes on to the next name without a report.
                if (whole >= 0) ReleaseHandle(whole);
                continue;
            }
            // Mode 1 replaces the handles, so a caller that copied them out of the list has to
            // fetch them again.
            ReleaseList(list);
            list = std::move(fresh);
        }
    }
    return true;
}

bool GraphicCache::ReleaseAllGraphics() {
    for (const std::vector<int32_t> &list : GraphicLists) ReleaseList(list);
    // The index and the three vectors are emptied together, since a name left behind would point
    // at an entry that no longer exists.
    GraphicIndex.clear();
    GraphicLists.clear();
    SplitX.clear();
    SplitY.clear();
    return true;
}

int LoadSplitGraphic(int nx, int ny, std::vector<int32_t> *pieceList, bool quiet, const std::string &name) {
    // An empty name gives -1 without a report, whereas LoadGraphic counts it as a success.
    if (name.empty()) return -1;
    const std::string path = PathInGameFolder(name);
    std::vector<uint8_t> bytes;
    const bool testPlay = GetGameStateSetup().testPlay;
    // Test play reads the file anew each time; otherwise the graph is loaded by name.
    const bool opened = testPlay ? ReadGameImageFile(path, bytes) : [&] {
        // Here the file is opened only to learn whether it exists; the handle is released at once
        // and the loading below goes by path.
        const int file = OpenFileHandle(path.c_str(), 0);
        if (file > 0) ReleaseHandle(file);
        return file > 0;
    }();
    if (!opened) {
        if (!quiet)
            ReportGraphicError(FormatDataText(Translated("■ファイル %s (分割 %d,%d)が見つかりません\n"), {path, nx, ny}),
                   Translated("ファイル読み込みエラー"), std::string());
        return -1;
    }
    const int whole = testPlay ? GraphFromImageBytes(bytes) : LoadGraphFile(path.c_str(), 0);
    // An image that opens but cannot be decoded is reported even when quiet is set.
    if (whole < 0) {
        ReportGraphicError(FormatDataText(Translated("【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"), {name}), std::string(),
               FormatExecutionLocation());
        return -1;
    }
    // A 1 x 1 split leaves pieceList untouched. When the list is filled, its first entry is the
    // same handle as the returned graph, so the owner must release it only once.
    if (pieceList && (nx > 1 || ny > 1)) {
        std::vector<int32_t> list = {whole};
        if (!AppendPieces(whole, nx, ny, list)) {
            ReleaseHandle(whole);
            ReportGraphicError(BadSplitText(nx, ny), path, std::string());
            return -1;
        }
        *pieceList = std::move(list);
    }
    return whole;
}
