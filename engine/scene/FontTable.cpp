// The font table (see FontTable.h).
#include "scene/FontTable.h"

#include "data/DataServices.h"
#include "data/GamePaths.h"
#include "data/GameSettings.h"
#include "data/ScreenState.h"
#include "scene/GraphicCache.h"

#include "MdChar.h"
#include "MdFile.h"
#include "MdFont.h"
#include "MdGraph.h"
#include "MdHandle.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr int kUtf8CharSet = 7;
constexpr int kAnyCharSet = -1;
constexpr int kFontCacheChars = 170;
// Sizes the handle vectors hold without growing; larger sizes grow them (up to kLargestSize).
constexpr int kReservedSizes = 200;
constexpr int kLargestSize = 4096;
constexpr const char *kIconFolder = "BasicData/";
constexpr const char *kFontNotMade = "This font was not generable.";

// The system face's candidates for a font language, the first installed one taken, else the fallback;
// and the character set of the language, whose glyphs the faces of the text must have (the media
// layer makes a font of a face without them with an installed face that has them).
struct FaceCandidates {
    std::vector<const char *> faces;
    const char *fallback;
    int charSet;
};

// Codes up to 1, zero and negatives included, take the Japanese faces. The lists are static, so
// the pointer handed back stays valid after the call; nullptr makes SelectSystemFonts keep both
// the present system face and the present character set.
const FaceCandidates *CandidatesFor(int k) {
    static const FaceCandidates japanese = {{"Meiryo"}, "MS UI Gothic", CHAR_SET_INDEX_SHIFTJIS};
    static const FaceCandidates korean = {{"Malgun Gothic", "Batang", "Gulim"}, "Malgun Gothic", CHAR_SET_INDEX_UHC};
    static const FaceCandidates traditional = {
        {"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體"}, "Microsoft JhengHei", CHAR_SET_INDEX_BIG5};
    static const FaceCandidates simplified = {
        {"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体", "SimSun", "宋体", "SimSun-ExtB", "中易宋体"},
        "Microsoft YaHei", CHAR_SET_INDEX_GBK};
    static const FaceCandidates english = {
        {"Arial", "Segoe UI", "Times New Roman", "MS Serif", "System"}, "Arial", CHAR_SET_INDEX_WINDOWS_1252};
    static const FaceCandidates western = {{"Segoe UI", "Times New Roman", "MS Serif"}, "Arial", CHAR_SET_INDEX_WINDOWS_1252};
    if (k <= 1) return &japanese;
    switch (k) {
    case 2: return &korean;
    case 3: return &traditional;
    case 4: return &simplified;
    case 5: return &english;
    case 6: case 7: return &western;
    default: return nullptr;  // the system face stays as it is
    }
}

bool Installed(const std::string &face, int charSet) { return IsFontFaceInstalled(face.c_str(), charSet) == 1; }

void Report(const std::string &line1, const std::string &line2, const std::string &line3) {
    const DataServices &services = GetDataServices();
    if (services.reportError) services.reportError(true, line1, line2, line3);
}

// The number read from `text` at `from`, at most `count` characters, up to the first non-digit; -1
// when the first is not a digit.
int32_t DigitsAt(const std::string &text, size_t from, size_t count) {
    // -1 doubles as the mark that no digit has been taken yet, so a leading 0 still counts as a
    // number: "012." goes 0, 1, 12 and stops at the dot. The callers ask for at most four
    // characters, which keeps the value at 9999 or below.
    int32_t value = -1;
    for (size_t i = from; i < text.size() && i < from + count; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isdigit(c)) break;
        value = (value < 0 ? 0 : value * 10) + (c - '0');
    }
    return value;
}

// `a` is lowered but `b` is not, so `b` must be given in lower case. The match covers the length
// of `b` from `from` on and ignores what follows it; an `a` too short for that fails before a
// character is read.
bool EqualsIgnoringCase(const std::string &a, size_t from, const char *b) {
    const size_t n = std::char_traits<char>::length(b);
    if (a.size() < from + n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[from + i])) != b[i]) return false;
    return true;
}

// The file's bytes through the file layer (archives first); false when it cannot be opened.
bool ReadWholeFile(const std::string &path, std::string &text) {
    const int file = OpenFileHandle(path.c_str(), 0);
    if (file <= 0) return false;
    const int64_t size = GetFileSizeByPath(path.c_str());
    text.clear();
    // An empty or oversized file leaves `text` empty yet still gives true. LoadIconList takes that
    // as a list naming no icons, so no search for icon files follows.
    if (size > 0 && size <= INT32_MAX) {
        text.resize(size_t(size));
        const int64_t got = ReadFileHandle(&text[0], text.size(), file);
        text.resize(got > 0 ? size_t(got) : 0);
    }
    ReleaseHandle(file);
    return true;
}

// The icon files of the game's "BasicData/" folder (loose or in an archive), found through the file
// layer by a full path, in name order.
std::vector<IconListEntry> FindIconFiles() {
    std::vector<std::string> names;
    FIND_FILE_RECORD record;
    const std::string pattern = PathInGameFolder(std::string(kIconFolder) + "icon*.png");
    FILE_FIND find = FindFirstFileStream(pattern.c_str(), &record);
    if (find != FIND_INVALID) {
        do {
            if (!record.isDirectory) names.emplace_back(record.name);
        } while (FindNextFileStream(find, &record) == 0);
        FindCloseFileStream(find);
    }
    // Sorting fixes which file comes last, and so which one stands, when two names give the same
    // number: "icon012.png" and "icon12a.png" both read 12, and the second wins.
    std::sort(names.begin(), names.end());
    std::vector<IconListEntry> icons;
    // Three-character names first, as the two searches run one after the other.
    for (size_t digits : {size_t(3), size_t(4)})
        for (const std::string &name : names)
            if (name.size() == 8 + digits) {
                const int32_t number = IconNumberOfFileName(name);
                if (number >= 0) icons.push_back({number, kIconFolder + name});
            }
    return icons;
}

}  // namespace

std::vector<IconListEntry> ParseIconList(const std::string &text) {
    std::vector<IconListEntry> icons;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        // The first four characters are skipped unchecked, and the whole line is kept as the path
        // whatever its ending.
        const int32_t number = DigitsAt(line, 4, 4);
        if (number >= 0) icons.push_back({number, kIconFolder + line});
        start = end + 1;
    }
    return icons;
}

int32_t IconNumberOfFileName(const std::string &fileName) {
    const size_t n = fileName.size();
    // The length test must stay first: it makes sure that n - 4 cannot wrap below zero for a short
    // name.
    if ((n != 11 && n != 12) || !EqualsIgnoringCase(fileName, 0, "icon") || !EqualsIgnoringCase(fileName, n - 4, ".png"))
        return -1;
    const int32_t number = DigitsAt(fileName, 4, n - 8);
    // This also refuses four-character names whose digits end early, such as "icon12ab.png", which
    // reads 12.
    if (n == 12 && number <= 999) return -1;
    return number;
}

FontTable &GetFontTable() {
    static FontTable table;
    return table;
}

void FontTable::SelectSystemFonts() {
    const GameSettings &settings = GetGameSettings();
    for (int i = 0; i < 4; ++i) SlotFontNames[size_t(i)] = settings.FontName(i);
    SetDefaultFontSize(10);
    SetDefaultFontThickness(5);
    // The last two decimal digits pick the language, so 102 and 2 both give the Korean faces. The
    // fallback is set first and stands when no candidate is installed.
    if (const FaceCandidates *candidates = CandidatesFor(settings.CodePageSetting() % 100)) {
        SetFontTextCharSet(candidates->charSet);
        SystemFontName = candidates->fallback;
        for (const char *face : candidates->faces)
            if (Installed(face, kAnyCharSet)) {
                SystemFontName = face;
                break;
            }
    }
    TextCharCode = 65001;
    GetScreenState().defaultFontText = SystemFontName;
    SetDefaultFontFace(SystemFontName.c_str(), kUtf8CharSet);
    // This has to follow the choice of the system face, which fills the slots that the settings
    // leave empty.
    for (std::string &face : SlotFontNames)
        if (face.empty()) face = SystemFontName;
    for (int32_t &set : SlotCharSets) set = kUtf8CharSet;
    ResetFontCache();
    ScreenScalePercent = 100;
    switch (settings.FontRenderMode()) {
    case 0:
        PlainFontType = kTextFontSmooth;
        EdgeFontType = kTextFontSmoothEdge;
        AntiAliasIndex = 1;
        break;
    case 1:
        PlainFontType = kTextFontPlain;
        EdgeFontType = kTextFontPlainEdge;
        AntiAliasIndex = 0;
        break;
    case 2:
        ScreenScalePercent = 200;
        PlainFontType = kTextFontPlain;
        EdgeFontType = kTextFontPlainEdge;
        break;
    default: break;
    }
}

// The cache key is slot, edge, kind and size. The thickness is not part of it: the first request
// for an entry settles its thickness until the next reset.
int32_t FontTable::GetCachedFontHandle(int slot, int size, int thickness, int edge, int kind) {
    SetFontCacheCharCount(kFontCacheChars);
    int plainType = PlainFontType, edgeType = EdgeFontType;
    if (kind == 0) {
        plainType = kTextFontPlain;
        edgeType = kTextFontPlainEdge;
    } else if (kind == 1) {
        plainType = kTextFontSmooth;
        edgeType = kTextFontSmoothEdge;
    } else {
        kind = AntiAliasIndex;
    }
    slot = std::clamp(slot, 0, kSlots - 1);
    edge = std::clamp(edge, 0, kEdgeWidths - 1);
    kind = std::clamp(kind, 0, kKinds - 1);
    size = std::clamp(size, 0, kLargestSize);
    // The reset comes before the lookup, since it empties the vectors that `handles` and `entry`
    // refer to. It is tested on each call, so a request that the cache could have served can
    // trigger it too.
    if (CreationCount > kCreationsBeforeReset) ResetFontCache();
    std::vector<int32_t> &handles = HandlesOf(slot, edge, kind);
    // A size needs its own index to exist: size 200 grows a vector of 200 entries to 201. New
    // entries are 0, the mark for a font not made yet.
    if (handles.size() < size_t(size) + 1) handles.resize(size_t(size) + 1, 0);
    int32_t &entry = handles[size_t(size)];
    if (entry != 0) return entry;

    const int type = edge >= 1 ? edgeType : plainType;
    const int charSet = slot < 4 ? SlotCharSets[slot] : kUtf8CharSet;
    auto make = [&](const std::string &face) {
        return CreateFontToHandle(face.c_str(), size, thickness, type, charSet, edge, 0, -1);
    };
    std::string face = slot < 4 ? SlotFontNames[size_t(slot)] : GetScreenState().defaultFontText;
    int32_t handle = make(face);
    // The first failure drops all fonts and tries the same face again; a second one gives up the
    // face for the system face.
    if (handle < 1) {
        ResetFontCache();
        handle = make(face);
    }
    if (handle < 1) {
        Report(face, kFontNotMade, std::string());
        // Writing the system face into the slot spares later sizes the failing attempts. Slot 4
        // keeps its requested name in the screen state.
        if (slot < 4) SlotFontNames[size_t(slot)] = SystemFontName;
        handle = make(SystemFontName);
    }
    ++CreationCount;
    // A reset above emptied the vectors: the entry is looked up again.
    std::vector<int32_t> &after = HandlesOf(slot, edge, kind);
    if (after.size() < size_t(size) + 1) after.resize(size_t(size) + 1, 0);
    after[size_t(size)] = handle;
    return handle;
}

// Deleting the fonts, emptying the table and raising Generation belong together: a handle left in
// the table would name a deleted font, and code that keeps a handle can tell from Generation that
// it is gone. Vectors that grew return to the reserved length.
void FontTable::ResetFontCache() {
    ResetAllFonts();
    CreationCount = 0;
    ++Generation;
    for (std::vector<int32_t> &handles : FontHandles) handles.assign(kReservedSizes, 0);
}

bool FontTable::SetFontSlotName(int slot, const std::string &name) {
    if (slot < 0 || slot >= kSlots) return true;
    ScreenState &screen = GetScreenState();
    const size_t s = size_t(slot);
    if (screen.fontNames.size() <= s) screen.fontNames.resize(s + 1);
    if (screen.fontOverrideNumbers.size() <= s) screen.fontOverrideNumbers.resize(s + 1, -1);
    screen.fontNames[s] = name;
    if (name.empty() || !Installed(name, kUtf8CharSet)) {
        // The state number ends as 1 for an installed face, -1 for a name that is not installed
        // and 0 for an empty name; the empty name passes through -1 here and gets its 0 further
        // down.
        screen.fontOverrideNumbers[s] = -1;
        if (slot < 4) {
            const std::string &basic = GetGameSettings().FontName(slot);
            SlotFontNames[s] = basic.empty() ? SystemFontName : basic;
        } else {
            screen.defaultFontText = SystemFontName;
        }
    } else {
        screen.fontOverrideNumbers[s] = 1;
        if (slot < 4)
            SlotFontNames[s] = name;
        else
            screen.defaultFontText = name;
    }
    if (name.empty()) screen.fontOverrideNumbers[s] = 0;
    ResetFontCache();
    return true;
}

std::string FontTable::TextEntryFace() const {
    const std::string &extra = GetScreenState().defaultFontText;
    return extra.empty() ? SystemFontName : extra;
}

// Clearing the vector after the release keeps a second call from releasing the same graphs again.
// Entries of 0 are gaps between icon numbers.
void FontTable::ReleaseIcons() {
    for (int32_t graph : IconHandles)
        if (graph > 0) ReleaseHandle(graph);
    IconHandles.clear();
}

void FontTable::LoadIconList() {
    ResetFontCache();
    ReleaseIcons();
    IconWidths.assign(kIconSlots, 0);
    IconHeights.assign(kIconSlots, 0);

    std::string list;
    const std::vector<IconListEntry> icons = ReadWholeFile(PathInGameFolder(std::string(kIconFolder) + kIconListFileName), list)
                                                 ? ParseIconList(list)
                                                 : FindIconFiles();
    for (const IconListEntry &icon : icons) {
        if (icon.number < 0 || icon.number >= kIconSlots) continue;
        const int graph = LoadSplitGraphic(1, 1, nullptr, true, icon.path);
        if (graph < 0) continue;
        const size_t n = size_t(icon.number);
        if (IconHandles.size() < n + 1) IconHandles.resize(n + 1, 0);
        // When two entries give the same number the later one stands, and the graph it replaces is
        // released first so that its handle is not lost.
        if (IconHandles[n] > 0) ReleaseHandle(IconHandles[n]);
        IconHandles[n] = graph;
        int w = 0, h = 0;
        GetGraphDimensions(graph, &w, &h);
        IconWidths[n] = w;
        IconHeights[n] = h;
    }
}
