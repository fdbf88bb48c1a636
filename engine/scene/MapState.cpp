// The map state: loading a map, its events and runners, the per-frame update and the test-play
// reload (see MapState.h).
#include "scene/MapState.h"

#include "data/CommonEventNames.h"
#include "data/Database.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "interpreter/CommonEventRunner.h"
#include "interpreter/EventInterpreter.h"
#include "scene/MapUnits.h"
#include "scene/SceneLinks.h"

#include <algorithm>
#include <cstdlib>

// Builds the live map from its file, the tile sets and the system database's map list, and
// advances it frame by frame. LoadMap reads the file, takes the tile set, makes the events in file
// order and applies the panorama and loop settings; PlayMapAudio is a separate call that works
// from the map ID LoadMap stored. FindEvent relies on the events and the file's event list sharing
// one order. Event lists are swapped through ReplaceEvents, which keeps the old list alive while
// UpdateFrame walks it.
bool TileLayersMissingFlag = false;
bool PostLoadUpdateFlag = false;

namespace {

// The system database's map list.
constexpr int kMapListType = 0;
// Field positions in a map-list row. The loop field and those after it are read only once the
// database's field count shows that they exist.
enum MapListField : int {
    kMapFileField = 0,
    kBgmField = 1,
    kBgsField = 2,
    kLoopField = 3,
    kPanoramaField = 4,
    kBgmTextField = 5,
    kBgsTextField = 6,
    kPanoramaTextField = 7,
};
// A map-list value that names the sound or panorama by a text field.
constexpr int kByText = -3;
// The answer of the sound text operation when the text names nothing.
constexpr int kNoSoundFromText = -10;

// The decimal number at the start of a line (an optional sign, then digits; 0 when none), kept
// inside the int range.
int LeadingNumber(const std::string &line) {
    size_t i = 0;
    const bool negative = i < line.size() && line[i] == '-';
    if (negative || (i < line.size() && line[i] == '+')) ++i;
    int64_t value = 0;
    // Capping after each digit keeps the 64-bit product from overflowing, however long the number:
    // "99999999999" ends at 2147483647, while "-12px" gives -12.
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) value = std::min<int64_t>(value * 10 + (line[i] - '0'), INT32_MAX);
    return static_cast<int>(negative ? -value : value);
}

// Returns at least one line, an empty one for an empty text. "a\r\nb" gives "a" and "b"; a text
// ending in a newline gives a last empty line.
std::vector<std::string> SplitLines(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Reads map n's file into `out`; false (the scene mode set to -1: the game ends) when it fails.
bool ReadMapFile(int n, MapData &out) {
    const std::string file = GetSystemDatabase().GetDatabaseString(kMapListType, n, kMapFileField);
    if (out.LoadMapFile(file)) return true;
    GetSceneControl().sceneMode = -1;
    return false;
}

}  // namespace

MapState::MapState() { Reset(); }

// The ID -1 stands for no map and makes RefreshEvents skip its work. The map data and the tile set
// stay as they were until the next load.
void MapState::Reset() {
    mapId = -1;
    displayX = displayY = 0;
    zoomTargetX = zoomStartX = zoomTargetY = zoomStartY = 0;
    zoomTargetPercent = zoomStartPercent = 100;
    zoomTotalFrames = zoomFramesLeft = 0;
    zoomCenterX = zoomCenterY = 0;
    zoomPercent = 100;
    eventsNeedRefresh = false;
    mapAnimationCounter = 0;
    shakeHorizontal = shakeVertical = MapShakeAxis();
    shakeOffsetX = shakeOffsetY = 0;
    ReplaceEvents({});
    ClearCommonEventRunners();
    reservedValues.clear();
}

// Moving a vector hands over its storage, so retired events keep their addresses. Outside an
// update the old events are destroyed here, and pointers got from FindEvent end with them.
void MapState::ReplaceEvents(std::vector<Game_Event> next) {
    // While the events update, the list being walked (and an interpreter running inside one of
    // its events) stays alive until the update ends.
    if (updatingEvents) retiredEvents.push_back(std::move(events));
    events = std::move(next);
}

// A number outside the list gives an empty tile set. The image names are left alone, so ReadSave
// can call this for an older save and keep the names it has just read.
void MapState::TakeTileset(int32_t number) {
    const std::vector<Tileset> &list = tilesets.tilesets;
    tileset = number >= 0 && static_cast<size_t>(number) < list.size() ? list[static_cast<size_t>(number)] : Tileset();
    tileAttributes = tileset.tileFlags;
}

void MapState::UseTileset(int32_t number) {
    TakeTileset(number);
    tilesetImageName = tileset.imageFiles.empty() ? std::string() : tileset.imageFiles[0];
    autotileImageNames.assign(kAutotileImageSlots, std::string());
    // File 0 is the base image, so autotile files sit one place higher than their slots: 8 files
    // fill slots 0 to 6 and the rest stay empty.
    for (size_t i = 1; i < tileset.imageFiles.size() && i <= 31; ++i) autotileImageNames[i - 1] = tileset.imageFiles[i];
    originalTileAttributes = tileAttributes;
    tileTags = tileset.tagBytes;
}

void MapState::LoadMap(int n) {
    mapId = n;
    // Reading into a local keeps the current map data whole when the file fails; by then only the
    // map ID has changed, and the scene mode tells the caller.
    MapData loaded;
    if (!ReadMapFile(n, loaded)) return;
    mapData = std::move(loaded);

    UseTileset(mapData.header.tilesetNumber);

    displayX = displayY = 0;
    eventsNeedRefresh = false;
    std::vector<Game_Event> built;
    built.reserve(mapData.events.size());
    for (const MapEvent &ev : mapData.events) built.emplace_back(ev);
    ReplaceEvents(std::move(built));

    CreateCommonEventRunners();

    scrollDirectionX = scrollDirectionY = 0;
    scrollRemainingX = scrollRemainingY = 0;
    scrollStepX = scrollStepY = 4;

    ApplyPanoramaSetting(n);

    const Database &system = GetSystemDatabase();
    const int loop = system.GetDatabaseFieldCount(kMapListType) > kLoopField
                         ? system.GetDatabaseInt(kMapListType, n, kLoopField)
                         : 0;
    // The value works as two bits: 1 loops across, 2 down, 3 both ways; anything else does not
    // loop.
    loopX = loop == 1 || loop == 3;
    loopY = loop == 2 || loop == 3;

    eventIdsByName.clear();
    // When events share a name, the last one in the file keeps it.
    for (const MapEvent &ev : mapData.events) eventIdsByName[ev.name] = ev.id;
}

void MapState::ApplyPanoramaSetting(int n) {
    const Database &system = GetSystemDatabase();
    const int fields = system.GetDatabaseFieldCount(kMapListType);
    if (fields <= kPanoramaField) return;
    ScreenState &screen = GetScreenState();
    const int v = system.GetDatabaseInt(kMapListType, n, kPanoramaField);
    // From -1 up the value is the panorama number itself. Of the lower values only -3 has a
    // meaning; the others leave the current panorama unchanged.
    if (v >= -1) {
        screen.panoramaNumber = v;
        return;
    }
    if (v != kByText || fields <= kPanoramaTextField) return;
    // The panorama text: the file text, then speed X, speed Y and the parallax divisor.
    const std::vector<std::string> lines = SplitLines(system.GetDatabaseString(kMapListType, n, kPanoramaTextField));
    // Missing lines read as empty, so a text with only a file name gives both speeds and the
    // divisor 0.
    auto line = [&lines](size_t i) { return i < lines.size() ? lines[i] : std::string(); };
    screen.panoramaFile = line(0);
    screen.panoramaSpeedX = LeadingNumber(line(1));
    screen.panoramaSpeedY = LeadingNumber(line(2));
    screen.panoramaParallaxDivisor = LeadingNumber(line(3));
    SceneControl &control = GetSceneControl();
    control.panoramaFileNameFlag = 1;
    if (screen.panoramaFile.empty()) {
        control.panoramaFileNameFlag = 0;
        screen.panoramaNumber = -1;
    }
}

// Replaces only the size and the layers, so events, tile set and scroll restored from a save
// survive, which a full LoadMap would overwrite.
void MapState::ReloadTiles(int n) {
    mapId = n;
    MapData loaded;
    if (!ReadMapFile(n, loaded)) return;
    // The layers come with the size they have in the file, so the header and the layers agree.
    mapData.header.width = loaded.header.width;
    mapData.header.height = loaded.header.height;
    mapData.layers = std::move(loaded.layers);
}

void MapState::PlayMapAudio() {
    const SceneLinks &links = GetSceneLinks();
    const Database &system = GetSystemDatabase();
    SceneControl &control = GetSceneControl();
    const int fields = system.GetDatabaseFieldCount(kMapListType);
    auto play = [&links](int kind, int row) {
        if (links.playDbSound) links.playDbSound(kind, row, 5, 0, -1);
    };
    // Without the sound link the answer is the same as for a text that names nothing.
    auto fromText = [&](int kind, int field) {
        const std::string text = system.GetDatabaseString(kMapListType, mapId, field);
        return links.prepareSoundFromText ? links.prepareSoundFromText(kind, text, 5, 0, 100, 100, 0) : kNoSoundFromText;
    };

    const int bgm = system.GetDatabaseInt(kMapListType, mapId, kBgmField);
    if (bgm == kByText && fields > kBgmTextField) {
        const int row = fromText(0, kBgmTextField);
        if (row != kNoSoundFromText) play(0, row);
        control.lastBgmVolume = control.lastSoundVolume;
    } else if (bgm >= -1) {
        play(0, bgm);
    }
    if (links.applyBgmRawVolume) links.applyBgmRawVolume(control.lastBgmVolume);

    const int bgs = system.GetDatabaseInt(kMapListType, mapId, kBgsField);
    if (bgs == kByText && fields > kBgsTextField) {
        const int row = fromText(1, kBgsTextField);
        // Unlike the BGM, a text that names nothing is still passed on as row -10, unless the
        // current BGS is itself one set by text.
        if (!(row == kNoSoundFromText && GetScreenState().currentBgsId == kByText)) play(1, row);
        control.lastBgsVolume = control.lastSoundVolume;
    } else if (bgs >= -1) {
        play(1, bgs);
    }
    if (links.applyBgsRawVolume) links.applyBgsRawVolume(control.lastBgsVolume);
}

void MapState::RefreshEvents() {
    if (mapId >= 0) {
        for (size_t i = 0; i < events.size(); ++i) events[i].Refresh();
        RefreshCommonEventRunners();
    }
    eventsNeedRefresh = false;
}

// The index is looked up in the map file's events and used on the live list, so both must keep the
// same order. Null when the ID is unknown or the live list is shorter.
Game_Event *MapState::FindEvent(int32_t eventId) {
    const int32_t index = mapData.FindMapEventIndex(eventId);
    if (index < 0 || static_cast<size_t>(index) >= events.size()) return nullptr;
    return &events[static_cast<size_t>(index)];
}

void MapState::UpdateFrame() {
    SceneControl &control = GetSceneControl();
    control.commandsThisFrame = 0;
    if (eventsNeedRefresh) RefreshEvents();
    UpdateScroll();
    UpdateShake();
    const int64_t c = ChipSize();
    // The amount counts in 2048ths of a tile: with 32-pixel tiles, 64 moves the map 1 pixel. The
    // 64-bit tile size keeps the product from overflowing.
    shakeOffsetX = static_cast<int32_t>(c * shakeHorizontal.amount / 2048);
    shakeOffsetY = static_cast<int32_t>(c * shakeVertical.amount / 2048);
    UpdateZoom();

    updatingEvents = true;
    bool aborted = false;
    // Going by index and reading the size again each time keeps the walk valid when an event
    // replaces the list; it then goes on at the next index of the new one.
    for (size_t i = 0; i < events.size(); ++i) {
        events[i].UpdateFrame();
        if (control.abortByte) {
            aborted = true;
            break;
        }
    }
    // The flag drops before the retired lists are freed, once no event in them is still running.
    // This happens on an abort too, which only skips the animation counter.
    updatingEvents = false;
    retiredEvents.clear();
    if (aborted) return;
    mapAnimationCounter = (mapAnimationCounter + 1) % kMapAnimationCounterWrap;
}

MapState &GetMapState() {
    // Built at the first call. Nothing the constructor reaches through Reset may call GetMapState,
    // as a static must not be entered again while it is being initialized.
    static MapState state;
    return state;
}

void ReloadChangedGameData() {
    MapState &map = GetMapState();
    // LoadMap sets the scroll to 0, so it is kept here and put back at the end.
    const int32_t keptX = map.displayX, keptY = map.displayY;
    ReloadCommonEventData();
    // A map whose setting names no panorama leaves this number alone, so without the reset the old
    // one would stay.
    GetScreenState().panoramaNumber = -1;
    ReloadDatabases(true);
    LinkDatabasesAndIndexNames();
    const SceneLinks &links = GetSceneLinks();
    if (links.compileCommonEvents) links.compileCommonEvents();
    // Must come before LoadMap, which copies its tile set out of this list.
    map.tilesets.LoadTilesetData();
    if (links.resetSoundManager) links.resetSoundManager();
    ClearCommonEventRunners();
    ResetInterpreter(GetMainInterpreter(), true);
    Database *all[3] = {&GetSystemDatabase(), &GetUserDatabase(), &GetVariableDatabase()};
    for (Database *db : all)
        for (int i = 0; i < 3; ++i) db->links[i] = all[i];
    map.LoadMap(map.mapId);
    if (GetSceneControl().sceneMode == -1) return;
    map.PlayMapAudio();
    map.displayX = keptX;
    map.displayY = keptY;
}
