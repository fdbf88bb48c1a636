// Random move routes run on a small map: the input chooses the settings (facings, directions, move
// unit, tick step, looping, routes during movement), walls, events, and routes of any codes with
// literal, extreme and variable arguments (this event's self variables and information, common
// self variables, normal variables) given to the player, the followers and the events, as forced
// routes or as the events' own routes; then the map and the player run for some frames. No run may
// read outside a route, a table or the map, or hang.
#include "FuzzDataHost.h"
#include "data/GameSettings.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"
#include "scene/GamePlayer.h"
#include "scene/MapState.h"

#include <cstdint>
#include <vector>

namespace {

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool Done() const { return at_ >= size_; }
    int32_t Argument() {
        const uint8_t kind = Byte();
        const int32_t small = static_cast<int8_t>(Byte());
        switch (kind % 9) {
        case 0: return 1100000 + Byte() % 16;  // this event's self variables
        case 1: return 9190000 + Byte() % 16;  // this event's information
        case 2: return 1600000 + Byte();       // common self variables
        case 3: return 2000000 + Byte() % 20;  // normal variables, some beyond the array
        case 4: return kind & 0x80 ? INT32_MAX : INT32_MIN;
        case 5: return 1000000 + Byte() * 10 + Byte() % 10;  // events' self variables
        default: return small;
        }
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

int g_tickStep = 1;

MoveRoute ReadRoute(Reader &in) {
    MoveRoute route;
    route.option5 = in.Byte() & 0x07;
    const int count = in.Byte() % 12;
    for (int i = 0; i < count; ++i) {
        MoveCommand c;
        c.code = in.Byte() % 64;
        const int args = in.Byte() % 3;
        for (int a = 0; a < args; ++a) c.args.push_back(in.Argument());
        route.commands.push_back(c);
    }
    return route;
}

void BuildMap(Reader &in) {
    MapState &map = GetMapState();
    map = MapState();
    map.mapId = 1;
    map.mapData.header.width = 6 + in.Byte() % 4;
    map.mapData.header.height = 5 + in.Byte() % 4;
    map.mapData.ResizeMapLayers();
    const uint8_t loop = in.Byte();
    map.loopX = loop & 1;
    map.loopY = (loop & 2) != 0;
    map.tileAttributes.assign(64, 0);
    map.tileAttributes[33] = 0x0F;  // basic tile 1 is a wall
    for (int i = in.Byte() % 8; i > 0; --i) map.mapData.Tile(0, in.Byte() % map.GetWidth(), in.Byte() % map.GetHeight()) = 1;
    std::vector<Game_Event> events;
    for (int i = in.Byte() % 4; i > 0; --i) {
        MapEvent ev;
        ev.id = static_cast<int32_t>(events.size()) * 3;
        ev.x = in.Byte() % map.GetWidth();
        ev.y = in.Byte() % map.GetHeight();
        ev.pages[0].graphicFile = in.Byte() & 1 ? "Chara.png" : "";
        ev.pages[0].moveRoute = ReadRoute(in);
        ev.pages[0].moveRoute.moveType = in.Byte() & 1;
        ev.pages[0].moveRoute.moveFrequency = in.Byte() % 3;
        ev.pages[0].conditions.startType = in.Byte() % 5;
        map.mapData.events.push_back(ev);
        events.emplace_back(ev);
    }
    map.ReplaceEvents(std::move(events));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, 0);
    Reader in(data, size);
    GameSettings &settings = GetGameSettings();
    settings = GameSettings();
    settings.bytes[1] = in.Byte() & 1 ? 8 : 4;
    settings.bytes[2] = in.Byte() & 1 ? 8 : 4;
    settings.bytes[8] = in.Byte() & 1;
    g_tickStep = 1 + in.Byte() % 2;
    InterpreterLinks &links = GetInterpreterLinks();
    links = InterpreterLinks();
    links.tickStep = [] { return g_tickStep; };
    GetScreenState() = ScreenState();
    GetScreenState().moveRoutesWithoutWaiting = in.Byte() & 1;
    VariableStore &store = GetVariableStore();
    store = VariableStore();
    store.variableArrays[0].assign(16, 0);
    ResetInterpreter(GetMainInterpreter(), true);
    BuildMap(in);
    GetGamePlayer() = Game_Player();
    Game_Player &player = GetGamePlayer();
    player.PlaceAt(in.Byte() % 6, in.Byte() % 5, 0);
    player.GatherFollowers();

    // Routes for the party and the events, forced or (events) their own.
    MapState &map = GetMapState();
    for (int i = in.Byte() % 6; i > 0 && !in.Done(); --i) {
        const uint8_t who = in.Byte();
        const MoveRoute route = ReadRoute(in);
        Game_Character *target = who % 3 == 0 ? static_cast<Game_Character *>(&player)
                                 : who % 3 == 1 ? &player.followers[who / 3 % player.followers.size()]
                                 : map.events.empty() ? nullptr : &map.events[who / 3 % map.events.size()];
        if (!target) continue;
        if (who & 0x80) {
            target->route = route;
            target->moveType = 1;
        } else {
            target->ForceMoveRoute(route);
        }
    }
    for (int frame = 0; frame < 48; ++frame) {
        map.UpdateFrame();
        player.UpdateByInput(false, true);
        for (Game_Event &e : map.events) e.ProcessMoveRoute();
    }
    return 0;
}
