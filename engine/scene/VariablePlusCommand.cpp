// The Variable+ command (see VariablePlusCommand.h).
#include "scene/VariablePlusCommand.h"

#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/InputState.h"
#include "data/SceneControl.h"
#include "interpreter/CommandDispatch.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/VariableCommand.h"
#include "scene/CharacterSprite.h"
#include "scene/GameEvent.h"
#include "scene/GamePlayer.h"
#include "scene/MapSceneLinks.h"
#include "scene/MapState.h"
#include "scene/MapUnits.h"
#include "scene/SceneLinks.h"
#include "scene/TileMapRenderer.h"
#include "sound/SoundManager.h"

#include <algorithm>

namespace {

// Indirect targets below this number are taken as plain variable numbers and get
// kNormalVariableBase added: 5 becomes 2000005. Numbers from here up are used as they are.
constexpr int32_t kFirstVariableOperandId = 1000000;
constexpr int32_t kNormalVariableBase = 2000000;
constexpr int32_t kLimit = 999999;
// The game data format from which autotiles and basic tiles keep the engine's numbering, the
// position report is made and a character without a page has start condition -1.
constexpr int kEngineNumberingVersion = 230;
// Formats above this one ask the map for a half-tile cell's tag. This format and older ones search
// the layers from the top for the first tag that is not 0.
constexpr int kTileTagByLayersVersion = 202;
// System value 18's marker of a common event.
constexpr int32_t kCommonEventMarker = 500000;
// The basic settings' bytes: the tile-coordinate passability mode, the walking-pattern offset of
// "TX" sheets and the character-set setting.
constexpr int kPassabilityModeByte = 10;
constexpr int kWalkPatternOffsetByte = 8;
constexpr int kCharacterSetByte = 18;
// The picture property that reads 0 for a missing picture.
constexpr int32_t kPictureZeroProperty = 9;
// The searches stop at the first match, so this order is what makes an upper layer win over a
// lower one.
constexpr int kTileLayersTopFirst[3] = {2, 1, 0};

enum : int32_t {
    kLimitBit = 1 << 0,
    kIndirectTargetBit = 1 << 4,
    kHalfTilesBit = 1 << 5,
};

// One shot shared by all runs of the command: ReportPositionOnce clears it and RearmPositionReport
// sets it again.
bool g_positionReportArmed = true;

int Version() { return GetGameSettings().VersionNumber(); }

// n remainder m brought into 0..m - 1 (the plain value when m is 0: no division by it).
int64_t Wrapped(int64_t n, int64_t m) { return m > 0 ? WrapInto(n, m) : n; }

// ---- Characters -------------------------------------------------------------------------------------

bool OnScreen(Game_Character &c) {
    const MapState &map = GetMapState();
    const int64_t chip = ChipSize();
    // Wrapping moves a position left of or above the screen to the far end of the map: -10 on a
    // map 1600 pixels wide becomes 1590.
    const int64_t sx = Wrapped(c.GetScreenX(true), int64_t(map.GetWidth()) * chip);
    const int64_t sy = Wrapped(c.GetScreenY(true), int64_t(map.GetHeight()) * chip);
    // The margin is one chip at the left, top and right and two at the bottom. With 32-pixel chips
    // and a screen 480 high, sy up to 543 still counts.
    return -chip < sx && sx < LogicalScreenWidth() + chip && -chip < sy && sy < LogicalScreenHeight() + 2 * chip;
}

// The player and the followers have no event, so the page properties read 0 for them. An event
// without an active page still answers for its position, direction and id, while its page-bound
// properties fall back to 0 or -1.
int64_t CharacterProperty(Game_Character &c, int32_t property) {
    const MapState &map = GetMapState();
    const int64_t w = map.GetWidth(), h = map.GetHeight();
    Game_Event *event = c.isPlayer || c.isFollower ? nullptr : dynamic_cast<Game_Event *>(&c);
    const bool party = event == nullptr;
    const bool noPage = event && event->pageIndex < 0;
    // Bytes 1 and 2 are read through this, so a list shorter than three bytes reads as 0 instead
    // of being indexed past its end.
    auto pageByte = [&](size_t i) -> int64_t {
        if (party || noPage || event->page.pageOptionBytes.size() < 3) return 0;
        return event->page.pageOptionBytes[i];
    };
    switch (property) {
    // Positions are held in half tiles, hence the division. The width is added before wrapping: x
    // -2 on a map 20 wide gives -1 + 20 = 19.
    case 0: return Wrapped(c.x / 2 + w, w);
    case 1: return Wrapped(c.y / 2 + h, h);
    // The same in half tiles, where the map is twice as wide: x -1 on a map 20 wide gives 39.
    case 2: return Wrapped(int64_t(c.x) + 2 * w, 2 * w);
    case 3: return Wrapped(int64_t(c.y) + 2 * h, 2 * h);
    case 4: return c.heightOffset;
    case 5: return c.direction;
    case 6: return c.GetScreenX(map.loopX);
    case 7: return c.GetScreenY(map.loopY);
    case 8: return c.optionBytes.empty() ? -1 : c.optionBytes[0];
    case 9: return c.GetTileTag();
    case 10: return c.id;
    case 11: return OnScreen(c) ? 1 : 0;
    // Pages count from 1 here, so a pageIndex of -1 reads 0.
    case 12: return party ? 0 : event->pageIndex + 1;
    case 13:
        if (party) return 0;
        if (noPage) return Version() >= kEngineNumberingVersion ? -1 : 0;
        return event->trigger;
    case 14: return pageByte(1);
    case 15: return pageByte(2);
    case 16: {
        if (noPage) return 0;
        const bool motion = c.IsInMotion();
        switch (c.chipKind) {
        case -1: return 0;
        // Kind 1 adds 1 so that pattern 0 in motion (1) differs from standing still (0).
        case 1: return motion ? c.pattern + 1 : 0;
        case 2: return motion ? c.pattern + GetGameSettings().bytes[kWalkPatternOffsetByte] : c.pattern;
        default: return c.pattern;
        }
    }
    case 17:
        if (noPage) return 0;
        if (c.isPlayer)
            return c.IsInMotion() || c.pixelMovedX || c.pixelMovedY || c.pixelMovedXLastFrame || c.pixelMovedYLastFrame;
        return c.CheckMoving() || c.pixelMovedX || c.pixelMovedY;
    case 18: case 19: case 20:
        if (!c.sprite) return 0;
        // The chips are loaded before they are asked about, because the value may be read before
        // the sprite has been drawn. Properties 18..20 become chip facts 0..2.
        c.sprite->LoadChips();
        return c.sprite->GetChipInfo(property - 18);
    case 21: return c.sprite ? c.pixelOffsetX : 0;
    case 22: return c.sprite ? c.pixelOffsetY : 0;
    default: return 0;
    }
}

// ---- Map positions ------------------------------------------------------------------------------------

// The tile index of a layer at a half-tile cell; -1 outside the map.
int32_t TileAt(int64_t cx, int64_t cy, int layer) {
    const MapState &map = GetMapState();
    // The limits are doubled because cx and cy count half tiles: a map 20 wide has columns 0..39.
    // The test also makes the narrowing to int below lossless.
    if (cx < 0 || cy < 0 || cx >= 2 * int64_t(map.GetWidth()) || cy >= 2 * int64_t(map.GetHeight())) return -1;
    return map.GetTileAt(static_cast<int>(cx), static_cast<int>(cy), layer);
}

// A tile of -1 (outside the map) or beyond the tag table has tag 0, so callers can pass TileAt's
// result unchecked.
int32_t TagOf(int32_t tile) {
    const std::vector<uint8_t> &tags = GetMapState().tileTags;
    return tile >= 0 && static_cast<size_t>(tile) < tags.size() ? tags[static_cast<size_t>(tile)] : 0;
}

// The topmost non-empty tile of layers 2, 1, 0 and its layer.
int32_t TopTile(int64_t cx, int64_t cy) {
    // Outside the map the first layer already gives -1, which is not 0 and is returned at once. 0
    // comes back only when all three layers are empty.
    int32_t tile = 0;
    for (int layer : kTileLayersTopFirst)
        if ((tile = TileAt(cx, cy, layer)) != 0) return tile;
    return tile;
}

// Packs five attribute flags into consecutive bits: 0x10 to 1, 0x100 to 2, 0x200 to 4, 0x40 to 8
// and 0x80 to 16. An attribute word of 0x110 gives 1 + 2 = 3. A tile outside the table gives -1,
// which no packed value can equal.
int32_t AttributeBits(int32_t tile) {
    const std::vector<int32_t> &attributes = GetMapState().tileAttributes;
    if (tile < 0 || static_cast<size_t>(tile) >= attributes.size()) return -1;
    const int32_t b = attributes[static_cast<size_t>(tile)];
    return ((b & 0x10) ? 1 : 0) + ((b & 0x100) ? 2 : 0) + ((b & 0x200) ? 4 : 0) + ((b & 0x40) ? 8 : 0) + ((b & 0x80) ? 16 : 0);
}

// Saturates instead of cutting off high bits: X 2,000,000,000 doubled to half tiles is
// 4,000,000,000 and becomes 2,147,483,647, which stays far outside the map rather than turning
// into another cell.
int32_t HalfCell(int64_t v) { return ClampToInt32(v); }

// Terrain (and, with events, map events) shut the cell.
bool Blocked(int64_t x, int64_t y, bool halfTiles, bool events) {
    const MapState &map = GetMapState();
    // Half-tile cells do not depend on the passability mode, which is read only for whole tiles.
    if (halfTiles) return !map.IsCellOpen(HalfCell(x), HalfCell(y)) || (events && !IsCellFreeOfEvents(HalfCell(x), HalfCell(y)));
    const int mode = GetGameSettings().bytes[kPassabilityModeByte];
    const int cx = HalfCell(2 * x), cy = HalfCell(2 * y);
    // Stays false for a mode other than 0 and 1, so the cell then reads as blocked. Mode 1 also
    // needs the half row above to be passable: tile row 5 tests half rows 10 and 9.
    bool open = false;
    if (mode == 0) open = map.IsPassable(cx, cy, 0, 0);
    else if (mode == 1) open = map.IsPassable(cx, cy, 0, 0) && map.IsPassable(cx, HalfCell(2 * y - 1), 0, 0);
    return !open || (events && !IsCellFreeOfEvents(cx, cy));
}

// The limits are exclusive and in the same unit as x and y. A suppressed call or a position inside
// the map leaves the report armed.
void ReportPositionOnce(int64_t x, int64_t y, int64_t limitX, int64_t limitY) {
    const SceneLinks &links = GetSceneLinks();
    if (!g_positionReportArmed || !GetGameStateSetup().testPlay) return;
    if (links.positionReportSuppressed && links.positionReportSuppressed()) return;
    if (x >= 0 && y >= 0 && x < limitX && y < limitY) return;
    // Spent before the format and the reporter are tested, so the first outside position uses up
    // the shot even when nothing is shown.
    g_positionReportArmed = false;
    if (Version() < kEngineNumberingVersion) return;
    const DataServices &services = GetDataServices();
    if (!services.reportError) return;
    services.reportError(
        true,
        DataMessageText("【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)"),
        FormatDataText(DataMessageText("指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）"),
                       {ClampToInt32(x), ClampToInt32(y), ClampToInt32(limitX), ClampToInt32(limitY)}),
        FormatExecutionLocation());
}

int64_t PositionProperty(int64_t x, int64_t y, bool halfTiles, int32_t property) {
    const MapState &map = GetMapState();
    // Half tiles per unit of x and y: whole tile 3 starts at half tile 6, while a half-tile
    // position is used unchanged.
    const int64_t s = halfTiles ? 1 : 2;
    const int64_t hx = x * s, hy = y * s;  // the cell in half tiles
    switch (property) {
    case 0:
        if (!halfTiles) return map.GetTileTagAt(HalfCell(hx), HalfCell(hy));
        if (Version() > kTileTagByLayersVersion) return map.GetTileTagAt(HalfCell(x), HalfCell(y));
        for (int layer : kTileLayersTopFirst)
            if (const int32_t tag = TagOf(TileAt(x, y, layer))) return tag;
        return 0;
    case 1:
        // The first match in list order wins. Events whose eraseFrames is not -1 are passed over.
        // For whole tiles an event at half column 7 counts as standing in tile 3.
        for (const Game_Event &e : map.events) {
            if (e.eraseFrames != -1) continue;
            const int64_t ex = halfTiles ? e.x : e.x / 2, ey = halfTiles ? e.y : e.y / 2;
            if (ex == x && ey == y) return e.id;
        }
        return -1;
    case 2: return Blocked(x, y, halfTiles, false) ? 1 : 0;
    case 3: return Blocked(x, y, halfTiles, true) ? 1 : 0;
    case 4: return ConvertTileNumber(TopTile(hx, hy), -1);
    case 5: case 6: case 7: return ConvertTileNumber(TileAt(hx, hy, property - 5), -1);
    case 8: case 9: case 10: {
        const int layer = property - 8;
        if (halfTiles) return TagOf(TileAt(x, y, layer));
        // A whole tile takes the larger tag of its two lower quarters: for tile (3, 4) these are
        // half cells (6, 9) and (7, 9).
        return std::max(TagOf(TileAt(hx, hy + 1, layer)), TagOf(TileAt(hx + 1, hy + 1, layer)));
    }
    case 11: case 12: case 13: case 14: case 15: case 16: {
        // Finds the topmost autotile, looking through basic tiles above it: with basic tile 40 on
        // layer 2 and autotile 3 on layer 1, layer 1 is used. When no layer has one, layer 0's
        // tile stays and fails the range test below, giving -1.
        int layer = 0;
        int32_t tile = TileAt(hx, hy, 0);
        for (int l : kTileLayersTopFirst) {
            const int32_t t = TileAt(hx, hy, l);
            if (t >= 1 && t <= kAutotileImages) {
                layer = l;
                tile = t;
                break;
            }
        }
        // Null until a map has been drawn, so the autotile facts read -1 before that.
        const TileMapRenderer *renderer = CurrentTileMapRenderer();
        if (!renderer || tile < 1 || tile > kAutotileImages) return -1;
        const int32_t v = renderer->GetAutotileInfo(property - 11, tile, HalfCell(hx), HalfCell(hy), layer, halfTiles ? 1 : 0);
        // Fact 5 is the tile index itself, the one result here that is a tile number and must
        // follow the game's numbering.
        return property == 16 ? ConvertTileNumber(v, -1) : v;
    }
    case 17: case 18: case 19: return AttributeBits(TileAt(hx, hy, property - 17));
    default: return 0;
    }
}

// ---- System values ------------------------------------------------------------------------------------

int32_t EventUnderMouse() {
    const MapState &map = GetMapState();
    const InputState &input = GetGameInputState();
    const int64_t c = ChipSize();
    // The display origin is in quarter pixels. The sum is wrapped so that a view running over the
    // edge of a looping map still meets events on the other side.
    const int64_t mx = Wrapped(int64_t(map.displayX / 4) + input.mouseX, int64_t(map.GetWidth()) * c);
    const int64_t my = Wrapped(int64_t(map.displayY / 4) + input.mouseY, int64_t(map.GetHeight()) * c);
    int32_t best = -1;
    for (const Game_Event &e : map.events) {
        const int64_t dx = mx - e.fineX / 4, dy = my - e.fineY / 4;
        const int64_t raise = e.extendedHitArea ? c / 2 : 0;
        // The lower half of the chip is hit, or all of it with extendedHitArea: with 32-pixel
        // chips dy must be 16..31, or 0..31 when extended. Among overlapping events the lowest id
        // wins, whatever their order in the list.
        if (dx >= 0 && dx < c && dy >= c / 2 - raise && dy < c && (best < 0 || e.id < best)) best = e.id;
    }
    return best;
}

// Follows the nested calls of the main interpreter down to the one that has no child. The
// reference is good only while that chain is unchanged, so callers read from it at once and do not
// keep it.
const EventInterpreter &DeepestMainInterpreter() {
    const EventInterpreter *in = &GetMainInterpreter();
    while (!in->child.empty()) in = &in->child.front();
    return *in;
}

// Only values 14 and 17 look at the interpreter running this command. Values 18 and 19 describe
// the main interpreter's innermost call, which can be a different one.
int64_t SystemValue(const EventInterpreter &in, int32_t number) {
    const MapState &map = GetMapState();
    const SceneControl &control = GetSceneControl();
    const InputState &input = GetGameInputState();
    SoundManager &sound = GetSoundManager();
    switch (number) {
    // While a transfer is pending, the destination's map id is reported instead of the current
    // map's.
    case 0: return control.transferPending ? control.transferTarget[0] : map.mapId;
    case 1: return sound.PlayingRow(0);
    case 2: return sound.PlayingRow(1);
    case 3: return sound.PlayingPositionSamples(0);
    case 4: return sound.PlayingPositionSamples(1);
    case 5: return sound.PlayingLengthMilliseconds(0);
    case 6: return sound.PlayingLengthMilliseconds(1);
    case 7: case 8: case 9: {
        const int button = number - 7;  // left, right, middle
        // A press outranks holding: 2 when pressed, 1 when only held, 0 otherwise.
        return input.mousePressed[button] ? 2 : input.mouseHeld[button] ? 1 : 0;
    }
    case 10: return input.wheel;
    case 11: return input.mouseDeltaX;
    case 12: return input.mouseDeltaY;
    case 13: return EventUnderMouse();
    case 14: return in.mapEventId;
    case 15: return map.GetWidth();
    case 16: return map.GetHeight();
    case 17: return in.commonEventId;
    case 18: {
        const EventInterpreter &main = DeepestMainInterpreter();
        if (!main.commands) return -1;
        // The marker keeps the two id ranges apart: common event 7 reads 500007, map event 7 reads
        // 7.
        return main.commonEventId >= 0 ? kCommonEventMarker + int64_t(main.commonEventId) : main.mapEventId;
    }
    case 19: {
        const EventInterpreter &main = DeepestMainInterpreter();
        if (!main.commands || (main.commonEventId < 0 && main.mapEventId < 0)) return -1;
        return main.pc;
    }
    case 20: return input.mouseX;
    case 21: return input.mouseY;
    case 22: case 23: {
        const SceneLinks &links = GetSceneLinks();
        return links.memoryMegabytes ? links.memoryMegabytes(number == 23) : 0;
    }
    case 24: {
        // The character-set setting's code-page row; settings beyond the table read as row 0.
        static const int kRows[8] = {1, 1, 6, 5, 4, 2, 3, 0};
        // Only the last two digits choose the row: 103 is looked up as 3 and gives row 5.
        const int setting = GetGameSettings().bytes[kCharacterSetByte] % 100;
        return setting >= 0 && setting < 8 ? kRows[setting] : 0;
    }
    case 25: return map.mapData.header.tilesetNumber;
    case 26: return static_cast<int64_t>(map.events.size());
    default: return 0;
    }
}

}  // namespace

void RearmPositionReport() { g_positionReportArmed = true; }

// The numbers change unless the format is 230 or later and the data is UTF-8; both are needed.
// Engine tile 40 goes back to 24, and 24 goes forward to 40. Engine autotiles 16..31 have no
// counterpart in the smaller numbering and give -1. Numbers below 16, including the -1 of a cell
// outside the map, pass unchanged.
int32_t ConvertTileNumber(int32_t tile, int direction) {
    if (Version() >= kEngineNumberingVersion && IsGameDataUtf8()) return tile;
    if (direction == 1) return tile >= 16 ? ClampToInt32(int64_t(tile) + 16) : tile;
    if (direction == -1) {
        if (tile >= 16 && tile <= 31) return -1;
        return tile >= 32 ? tile - 16 : tile;
    }
    return tile;
}

// Reads the target, fetches one fact by the kind in the flags, combines both with the operator and
// writes the result back. Facts are gathered in 64 bits and narrowed once, just before the
// operator. It returns true on every path, also when nothing was written.
bool ExecVariablePlusCommand(EventInterpreter &in) {
    const EventCommand &c = *in.current;
    int32_t target = CommandArg(c, 1);
    int32_t t = in.ReadInt(target);
    const int32_t flags = CommandArg(c, 2);
    // The variable first read holds the number of the real target, so both the target and its
    // current value are replaced. The operator then works on the value of the variable pointed to.
    if (flags & kIndirectTargetBit) {
        int64_t n = t;
        if (n < kFirstVariableOperandId) n += kNormalVariableBase;
        target = ClampToInt32(n);
        t = in.ReadInt(target);
    }
    int64_t v = 0;
    // An unknown kind returns before the refresh flag is raised and before anything is written.
    switch ((flags >> 12) & 0x0F) {
    case 1: {
        Game_Character *character = GameCharacterOf(in.FindCharacterById(in.ReadInt(CommandArg(c, 3))));
        // A character that is not found still goes through the operator, with the value -1.
        v = character ? CharacterProperty(*character, CommandArg(c, 4)) : -1;
        break;
    }
    case 2: {
        const bool halfTiles = (flags & kHalfTilesBit) != 0;
        const int64_t x = in.ReadInt(CommandArg(c, 3)), y = in.ReadInt(CommandArg(c, 4));
        const MapState &map = GetMapState();
        // Units per tile, the inverse sense of the factor in PositionProperty: a map 20 wide has
        // limit 20 in tiles and 40 in half tiles.
        const int64_t s = halfTiles ? 2 : 1;
        ReportPositionOnce(x, y, int64_t(map.GetWidth()) * s, int64_t(map.GetHeight()) * s);
        // X and Y take up both arguments, so the property number travels in the flags word.
        v = PositionProperty(x, y, halfTiles, (flags >> 16) & 0xFF);
        break;
    }
    case 3: v = SystemValue(in, CommandArg(c, 3)); break;
    case 4: {
        const int32_t picture = in.ReadInt(CommandArg(c, 3)), property = CommandArg(c, 4);
        const SceneLinks &links = GetSceneLinks();
        int32_t value = 0;
        if (links.pictureProperty && links.pictureProperty(picture, property, &value))
            v = value;
        else
            v = property == kPictureZeroProperty ? 0 : -1;
        break;
    }
    default: return true;
    }
    // Raised before the assignment, so the events are refreshed even when the operator below
    // refuses.
    GetMapState().eventsNeedRefresh = true;
    int32_t out = 0;
    // A refusal leaves the target variable as it was.
    if (!AssignSaturated((flags >> 8) & 0x0F, t, ClampToInt32(v), out)) return true;
    // The limit applies to the result, not to the fact: 999,990 plus 20 gives 1,000,010 and is
    // stored as 999,999.
    if (flags & kLimitBit) out = std::max(-kLimit, std::min(kLimit, out));
    in.WriteInt(target, out);
    return true;
}

void InstallVariablePlusCommand() { SetCommandHandler(124, ExecVariablePlusCommand); }
