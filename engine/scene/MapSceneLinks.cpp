// The map's side of the interpreter and the variable access (see MapSceneLinks.h).
#include "scene/MapSceneLinks.h"

#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "interpreter/InterpreterLinks.h"
#include "scene/CharacterSprite.h"
#include "scene/GamePlayer.h"
#include "scene/MapState.h"
#include "scene/MapUnits.h"
#include "scene/PanoramaFogLayers.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The first pending map event that is not being erased: unless it starts automatically its request
// is taken and it turns to the player.
bool TakePendingMapEvent(CommandList &commands, int32_t &eventId) {
    for (Game_Event &e : GetMapState().events) {
        if (!e.startRequested || e.eraseFrames != -1) continue;
        if (e.trigger != 1) {
            e.ClearStartRequest();
            e.Lock();
        }
        commands = e.commands;
        eventId = e.id;
        return true;
    }
    return false;
}

// The interpreter's view of a character: it names the character by its ID and finds it again at
// every call, so a view never outlives what it stands for (the event list may be rebuilt between
// two calls).
class CharacterCommandView final : public InterpreterCharacter {
public:
    explicit CharacterCommandView(int32_t id) : id_(id) {}
    int32_t Id() const { return id_; }
    int MapEventId() const override { return id_ >= 0 ? id_ : -1; }
    bool RunsForcedMoveRoute() const override {
        const Game_Character *c = FindMapCharacter(id_);
        return c && c->forcedRoute;
    }
    void Refresh() override {
        if (Game_Character *c = FindMapCharacter(id_)) c->Refresh();
    }
    void ForceMoveRoute(const MoveRoute &route) override {
        if (Game_Character *c = FindMapCharacter(id_)) c->ForceMoveRoute(route);
    }
    // A forced route runs in the character's form, an event's too.
    void ProcessMoveRoute() override {
        if (Game_Character *c = FindMapCharacter(id_)) c->Game_Character::ProcessMoveRoute();
    }

private:
    int32_t id_;
};

InterpreterCharacter *FindCharacterView(int32_t id) {
    static std::map<int32_t, CharacterCommandView> views;
    if (!FindMapCharacter(id)) return nullptr;
    return &views.try_emplace(id, id).first->second;
}

template <class F> void ForEachCharacter(F f) {
    Game_Player &player = GetGamePlayer();
    f(static_cast<Game_Character &>(player));
    for (Game_Character &c : player.followers) f(c);
    for (Game_Event &e : GetMapState().events) f(static_cast<Game_Character &>(e));
}

}  // namespace

void InstallMapInterpreterLinks() {
    InterpreterLinks &links = GetInterpreterLinks();
    links.requestEventRefresh = [] { GetMapState().eventsNeedRefresh = true; };
    links.refreshEventsIfRequested = [] {
        MapState &map = GetMapState();
        if (map.eventsNeedRefresh) map.RefreshEvents();
    };
    links.takePendingMapEvent = TakePendingMapEvent;
    links.unlockMapEvent = [](int32_t eventId) {
        Game_Event *e = GetMapState().FindEvent(eventId);
        if (e) e->Unlock();
        return e != nullptr;
    };
    links.eraseMapEvent = [](int32_t eventId, int32_t frames) {
        Game_Event *e = GetMapState().FindEvent(eventId);
        if (e) e->BeginErase(frames);
        return e != nullptr;
    };
    links.anyForcedMoveRunning = [] {
        bool any = false;
        ForEachCharacter([&any](Game_Character &c) { any = any || c.forcedRoute != 0; });
        return any;
    };
    links.clearForcedMoves = [] { ForEachCharacter([](Game_Character &c) { c.forcedRoute = 0; }); };
    links.mapScrolling = [] { return GetMapState().IsScrolling(); };
    links.mapEventIdFromName = [](const std::string &name) {
        const std::map<std::string, int32_t> &index = GetMapState().eventIdsByName;
        const auto found = index.find(name);
        return found == index.end() ? int32_t{-1} : found->second;
    };
    links.mapEventNameFromId = [](int32_t id, std::string &name) {
        bool found = false;
        for (const Game_Event &e : GetMapState().events)
            if (e.id == id) name = e.mapEvent.name, found = true;
        return found;
    };
    links.tileImageFileName = [](int32_t index, std::string &name) {
        const std::vector<std::string> &files = GetMapState().tileset.imageFiles;
        if (index < 0 || static_cast<size_t>(index) >= files.size()) return false;
        name = files[static_cast<size_t>(index)];
        return true;
    };
    links.mapEventImageFiles = [](int32_t id, int32_t &tile, std::string &file, std::vector<std::string> &overlays) {
        for (const Game_Event &e : GetMapState().events) {
            if (e.id != id) continue;
            tile = e.graphicNumber;
            file = e.graphicName;
            overlays = e.overlayGraphics;
            return true;
        }
        return false;
    };
    links.copyMapEventPage = [](int32_t eventId, int32_t page, CommandList &commands) {
        const Game_Event *e = GetMapState().FindEvent(eventId);
        if (!e) return false;
        const std::vector<EventPage> &pages = e->mapEvent.pages;
        if (page >= 0) {
            if (static_cast<size_t>(page) >= pages.size()) return false;
            commands = pages[static_cast<size_t>(page)].commands;
            return true;
        }
        commands = e->commands;
        if (commands.empty()) {
            EventCommand end;
            end.intArgs = {-1};
            commands.push_back(end);
        }
        return true;
    };
    links.requestMapEventStart = [](int32_t eventId, int32_t page) {
        Game_Event *e = GetMapState().FindEvent(eventId);
        if (!e || page < 0 || static_cast<size_t>(page) >= e->mapEvent.pages.size()) return false;
        e->RequestStart();
        return true;
    };
    links.findCharacter = FindCharacterView;
}

Game_Character *GameCharacterOf(const InterpreterCharacter *view) {
    const auto *v = dynamic_cast<const CharacterCommandView *>(view);
    return v ? FindMapCharacter(v->Id()) : nullptr;
}

int SceneVariableHost::CurrentMapNumber() { return GetMapState().mapId; }

VariableCharacter *SceneVariableHost::FindMapEventCharacter(int eventId) { return GetMapState().FindEvent(eventId); }

VariableCharacter *SceneVariableHost::FindPartyMember(int member) {
    Game_Player &player = GetGamePlayer();
    if (member == 0) return &player;
    if (member >= 1 && static_cast<size_t>(member) <= player.followers.size())
        return &player.followers[static_cast<size_t>(member - 1)];
    return nullptr;
}

void SceneVariableHost::SetPartyShadowNumber(int member, int value) {
    ScreenState &screen = GetScreenState();
    if (member == 0) {
        screen.playerShadow = static_cast<int16_t>(value & 0xFFFF);
    } else if (member >= 1 && member <= kFollowerCount) {
        if (screen.followerShadows.size() < static_cast<size_t>(member)) screen.followerShadows.resize(static_cast<size_t>(member), -1);
        screen.followerShadows[static_cast<size_t>(member - 1)] = value;
    }
}

void SceneVariableHost::SetCharacterGraphicsChanged() { ChipReloadRequest = true; }

namespace {

// System strings 10..15: the graphic file names of the player and followers 1..5.
constexpr int kPartyGraphicFirst = 10, kPartyGraphicLast = 15;

Game_Character *PartyGraphicMember(int index) {
    if (index < kPartyGraphicFirst || index > kPartyGraphicLast) return nullptr;
    return index == kPartyGraphicFirst ? &GetGamePlayer() : FindMapCharacter(-3 - (index - kPartyGraphicFirst - 1));
}

}  // namespace

std::string SceneVariableHost::ReadSystemString(int index) {
    if (index >= kPartyGraphicFirst && index <= kPartyGraphicLast) {
        const Game_Character *c = PartyGraphicMember(index);
        return c ? c->graphicName : std::string();
    }
    return VariableHost::ReadSystemString(index);
}

void SceneVariableHost::WriteSystemString(int index, const std::string &value) {
    if (index >= kPartyGraphicFirst && index <= kPartyGraphicLast) {
        if (Game_Character *c = PartyGraphicMember(index)) c->SetGraphic(CollapseSeparators(value, '/'));
        return;
    }
    VariableHost::WriteSystemString(index, value);
}

bool IsMapSystemValue(int index) { return index == 35 || index == 104 || index == 105; }

// The scroll the game writes, in pixels, kept to the bounds of a 20 x 15-tile view whatever the
// screen's size: a map that does not loop stops where such a view's far edge meets the map's edge,
// a looping one where its centre meets either edge.
int32_t ClampedScrollOrigin(bool vertical, int32_t pixels) {
    const MapState &map = GetMapState();
    const int64_t tile = ChipSize();
    const int64_t v = pixels;
    int64_t clamped = 0;
    if (!vertical) {
        const int64_t width = map.GetWidth();
        clamped = map.loopX ? std::min(std::max<int64_t>(v, 1 - 10 * tile), (width - 10) * tile)
                            : std::max<int64_t>(0, std::min(v, (width - 20) * tile));
    } else {
        const int64_t height = map.GetHeight();
        const int64_t top = -static_cast<int64_t>(7.5 * double(tile)) - 1;
        const int64_t bottom = static_cast<int64_t>((double(height) - 7.5) * double(tile) + 1);
        clamped = map.loopY ? std::min(std::max(v, top), bottom)
                            : std::max<int64_t>(0, std::min(v, (height - 15) * tile + 1));
    }
    return ClampToInt32(clamped * 4);
}

// The scroll the game reads, in pixels. On a map that loops in the direction, the origin may have
// run any number of map sizes past the map: it reads as the same place within one map size, below
// the point where a 20 x 15-tile view's centre meets the far edge (as writes are kept).
int32_t ReadScrollOrigin(bool vertical, int32_t quarterPixels) {
    const MapState &map = GetMapState();
    int64_t v = quarterPixels / 4;
    if (!(vertical ? map.loopY : map.loopX)) return static_cast<int32_t>(v);
    const int64_t tile = ChipSize();
    const int64_t size = (vertical ? map.GetHeight() : map.GetWidth()) * tile;
    if (size <= 0) return static_cast<int32_t>(v);
    v %= size;  // toward zero: an origin left of or above the map stays negative
    // Below (size in tiles - 10) tiles across, (size in tiles - 7.5) tiles down; in half pixels
    // for the half tile.
    const int64_t marginHalves = vertical ? 15 * tile : 20 * tile;
    if (2 * v >= 2 * size - marginHalves) v -= size;
    return static_cast<int32_t>(v);
}

int32_t SceneVariableHost::ReadSystemValue(VariableStore &store, int index) {
    const MapState &map = GetMapState();
    switch (index) {
    case 35: return GetGamePlayer().CheckMoving() ? 1 : 0;
    case 104: return ReadScrollOrigin(false, map.displayX);
    case 105: return ReadScrollOrigin(true, map.displayY);
    default: return VariableHost::ReadSystemValue(store, index);
    }
}

void SceneVariableHost::WriteSystemValue(VariableStore &store, int index, int32_t value) {
    MapState &map = GetMapState();
    // The scroll is the live map's: a snapshot's store keeps nothing of it.
    const bool live = &store == &GetVariableStore();
    switch (index) {
    case 35: return;
    case 104: if (live) map.displayX = ClampedScrollOrigin(false, value); return;
    case 105: if (live) map.displayY = ClampedScrollOrigin(true, value); return;
    // The fog and panorama numbers: an existing layer takes its new image at once.
    case 61: case 66: {
        VariableHost::WriteSystemValue(store, index, value);
        const SceneControl &control = GetSceneControl();
        if (!live) return;
        if (index == 61 && control.fogLayer) control.fogLayer->ChangeFog();
        if (index == 66 && control.panoramaLayer) control.panoramaLayer->ChangePanorama();
        return;
    }
    default: VariableHost::WriteSystemValue(store, index, value); return;
    }
}
