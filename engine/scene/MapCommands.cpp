// The event commands that move the party and drive the map's screen (see MapCommands.h).
#include "scene/MapCommands.h"

#include "data/DataText.h"
#include "data/Database.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "interpreter/CommandDispatch.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterTexts.h"
#include "scene/GamePlayer.h"
#include "scene/MapSceneLinks.h"
#include "scene/MapState.h"
#include "scene/MapUnits.h"

#include <algorithm>
#include <string>

namespace {

// Integer arguments (the code included) from which a command carries its long form.
constexpr size_t kTransferFlagsArguments = 6;
constexpr size_t kTransitionLongForm = 4;
// Who a transfer moves, as written in its first argument.
constexpr int32_t kTransferPlayer = -1, kTransferThisEvent = -2, kTransferPlayerToListed = -10001;
constexpr int32_t kTransferNobodyBelow = -1000;
// The system database's places (field 0 map, 1 x, 2 y in tiles).
constexpr int kPlaceListType = 7;
// The party's slots: 1 the player, 2..6 the followers.
constexpr int kPartySlots = 6;
constexpr char kErrorText[] = "<<ERROR>>";

// Whole tiles to half-tile cells, such as tile 7 to cell 14, doubled in 64 bits before the clamp.
int32_t Doubled(int64_t v) { return ClampToInt32(2 * v); }

// Starts the transition from a fresh capture of the screen (the transfer's own transition).
void StartTransitionFromScreen() {
    SceneControl &control = GetSceneControl();
    // Where the prepare command returns false, this just starts nothing, so the transfer itself
    // still goes through.
    if (control.windowByte || control.transitionActive) return;
    control.PrepareScreenTransition();
    control.BeginScreenTransition();
}

// Settles who moves, then takes one of two paths: a single character is placed at once, while the
// player only gets a target and transferPending in SceneControl for the frame to carry out.
bool ExecTransferCommand(EventInterpreter &in) {
    SceneControl &control = GetSceneControl();
    const EventCommand &c = *in.current;
    const int32_t who = CurrentArg(in, 1);
    const bool hasFlags = c.intArgs.size() >= kTransferFlagsArguments;
    const int32_t flags = hasFlags ? CurrentArg(in, 5) : 0;
    // Bit 0 says the coordinates are in half tiles, bits 4..7 choose the transition: 0x21 is half
    // tiles with kind 2. The short form counts as 0, whole tiles and no transition.
    const int halfTiles = flags & 1;
    const int kind = (flags >> 4) & 0x0F;

    bool player = who == kTransferPlayer || who == kTransferPlayerToListed;
    bool viaValue = false;
    Game_Character *character = nullptr;
    if (who == kTransferThisEvent) {
        character = in.mapEventId >= 0 ? FindMapCharacter(in.mapEventId) : nullptr;
        if (!character) return true;
    } else if (!player) {
        const int32_t value = in.ReadInt(who);
        if (value <= kTransferNobodyBelow) return true;
        // Read from a value, -2 means the player, whereas -2 written directly in the argument
        // means this event.
        if (value == -2) {
            player = viaValue = true;
        } else {
            character = GameCharacterOf(in.FindCharacterById(who));
            if (!character) return true;
        }
    }

    if (character) {
        character->PlaceAt(in.ReadInt(CurrentArg(in, 2)), in.ReadInt(CurrentArg(in, 3)), halfTiles);
    } else {
        // Checked before anything is written, so a transfer already waiting keeps its target.
        if (control.transferPending || control.transitionActive) return false;
        control.transferPending = 1;
        MapState &map = GetMapState();
        if (who == kTransferPlayerToListed) {
            const Database &system = GetSystemDatabase();
            const int32_t place = in.ReadInt(CurrentArg(in, 2));
            // The place's fields go through ReadInt too, so they are operands rather than plain
            // numbers. Its x and y are whole tiles, and the half-tile flag is not used.
            control.transferTarget[0] = in.ReadInt(system.GetDatabaseInt(kPlaceListType, place, 0));
            control.transferTarget[1] = Doubled(in.ReadInt(system.GetDatabaseInt(kPlaceListType, place, 1)));
            control.transferTarget[2] = Doubled(in.ReadInt(system.GetDatabaseInt(kPlaceListType, place, 2)));
        } else {
            // A map argument of -1 stays on the current map, and so does a player chosen through a
            // value, whatever that argument holds.
            control.transferTarget[0] = CurrentArg(in, 4) == -1 || viaValue ? map.mapId : in.ReadInt(CurrentArg(in, 4));
            // Targets are kept in half tiles: 10 becomes 20, or stays 10 when the flag says it is
            // already in half tiles.
            const int64_t f = halfTiles ? 1 : 2;
            control.transferTarget[1] = ClampToInt32(f * in.ReadInt(CurrentArg(in, 2)));
            control.transferTarget[2] = ClampToInt32(f * in.ReadInt(CurrentArg(in, 3)));
        }
        control.transferTarget[3] = GetGamePlayer().direction;
        in.waitTicks = 1;
    }

    if (hasFlags && (kind == 1 || kind == 2)) {
        if (kind == 2) control.capturePending = 1;
        StartTransitionFromScreen();
    }
    return true;
}

bool ExecTransitionSettingCommand(EventInterpreter &in) {
    const EventCommand &c = *in.current;
    const int32_t mask = CurrentArg(in, 1);
    // The short form packs both: 0x1001E is a duration of 30 with the wait bit set. The long form
    // reads the duration from its own argument, free of the 16-bit limit, but still takes the wait
    // bit from here.
    const uint32_t packed = static_cast<uint32_t>(CurrentArg(in, 2));
    const int32_t duration = c.intArgs.size() >= kTransitionLongForm ? in.ReadInt(CurrentArg(in, 3)) : static_cast<int32_t>(packed & 0xFFFF);
    const int wait = (packed >> 16) & 1;
    ScreenState &screen = GetScreenState();
    screen.transitionMaskId = mask;
    screen.transitionMaskDuration = duration;
    screen.transitionMaskFlag = static_cast<uint8_t>(wait);
    GetSceneControl().SelectTransitionMask(mask, duration, wait);
    return true;
}

bool ExecPrepareTransitionCommand(EventInterpreter &) {
    SceneControl &control = GetSceneControl();
    if (control.windowByte || control.transitionActive) return false;
    control.PrepareScreenTransition();
    return true;
}

} // namespace

// Outside the unnamed namespace, so unlike the other handlers it can be linked to from elsewhere.
// It prepares by itself unless transitionStartedThisFrame is set, and returns false without
// beginning while a transition is active.
bool ExecRunTransitionCommand(EventInterpreter &) {
    SceneControl &control = GetSceneControl();
    if (!control.transitionStartedThisFrame) control.PrepareScreenTransition();
    if (control.transitionActive) return false;
    control.BeginScreenTransition();
    return true;
}

namespace {

bool ExecShakeCommand(EventInterpreter &in) {
    const int32_t a = CurrentArg(in, 1);
    // 0x135 is power 5, speed 3, mode 1. Mode 0 shakes vertically, 1 horizontally, 2 stops both
    // axes and higher ones do nothing. StartMapShake squares power and speed, here to 25 and 9.
    const int power = a & 0x0F, speed = (a >> 4) & 0x0F, mode = (a >> 8) & 0x0F;
    MapState &map = GetMapState();
    if (mode == 0 || mode == 1) map.StartMapShake(power, speed, mode, in.ReadInt(CurrentArg(in, 2)));
    if (mode == 2) map.StopMapShake();
    return true;
}

bool ExecScrollCommand(EventInterpreter &in) {
    const int32_t a = CurrentArg(in, 1);
    // 0x340 is mode 0 at speed 4 with the wait and pixel bits set.
    const int mode = a & 0x0F, speed = (a >> 4) & 0x0F;
    const uint8_t wait = (a >> 8) & 1;
    const bool pixels = ((a >> 9) & 1) != 0;
    MapState &map = GetMapState();
    switch (mode) {
    case 0: {
        // Quarter pixels: a tile is the chip size, a pixel four.
        const int64_t chip = ChipSize();
        // With 32-pixel chips, 3 tiles give 3 * 32 * 2 * 2 = 384 and 3 pixels give 192 / 32 * 2 =
        // 12. The sign is kept, as StartScroll takes its direction from it.
        auto distance = [&](int32_t operand) {
            int64_t d = int64_t(in.ReadInt(operand)) * chip * 2;
            if (pixels) d /= chip;
            return ClampToInt32(2 * d);
        };
        map.StartScroll(distance(CurrentArg(in, 2)), distance(CurrentArg(in, 3)), speed);
        in.waitScroll = wait;
        break;
    }
    case 1: {
        // Back to the view centred on the player; where the map does not loop, kept within the
        // map as a 20 x 15-tile view is, whatever the screen's size (as the scroll values are).
        const Game_Player &player = GetGamePlayer();
        const int64_t chip = ChipSize();
        auto target = [&](bool vertical) {
            const int64_t d = UnboundedCenteredOrigin(vertical ? player.y : player.x, vertical);
            if (vertical ? map.loopY : map.loopX) return d;
            // A map 30 tiles wide with 32-pixel chips stops at (30 - 20) * 32 * 4 = 1280. A map
            // smaller than the view gives a negative limit, so the maximum with 0 has to come
            // last.
            const int64_t most = ((vertical ? map.GetHeight() : map.GetWidth()) - (vertical ? 15 : 20)) * chip * 4;
            return std::max<int64_t>(0, std::min(d, most));
        };
        map.StartScroll(ClampToInt32(target(false) - map.displayX), ClampToInt32(target(true) - map.displayY), speed);
        in.waitScroll = wait;
        break;
    }
    case 2: GetScreenState().scrollLock = 1; break;
    case 3: GetScreenState().scrollLock = 0; break;
    default: break;
    }
    return true;
}

// The caller must keep n in 1..6, since nothing is checked here: 2 is followers[0] and 6 is
// followers[4].
Game_Character &PartySlot(int n) {
    Game_Player &player = GetGamePlayer();
    return n == 1 ? static_cast<Game_Character &>(player) : player.followers[static_cast<size_t>(n - 2)];
}

// The graphic name of an insert, replace or remove: the command's text, or a string variable's.
std::string PartyGraphicName(EventInterpreter &in) {
    const EventCommand &c = *in.current;
    std::string name;
    // Bit 0x100 takes the name from a string variable; without it and without any text the name
    // stays empty.
    if (CurrentArg(in, 1) & 0x100) {
        name = in.ReadString(CurrentArg(in, 3));
        // When the operand itself yields the error text, it is read as an integer and that value
        // names the string instead.
        if (name == kErrorText) name = in.ReadString(in.ReadInt(CurrentArg(in, 3)));
    } else if (!c.stringArgs.empty()) {
        name = c.stringArgs[0];
    }
    return CollapseSeparators(name, '\\');
}

void ApplyPartySetting(int setting) {
    Game_Player &player = GetGamePlayer();
    ScreenState &screen = GetScreenState();
    switch (setting) {
    case 0: {
        // Closes the gaps: A, none, B becomes A, B, none. The names are gathered in slot order,
        // then written back from slot 1 with the rest emptied; a party with no graphics is left
        // untouched.
        std::vector<std::string> kept;
        for (int n = 1; n <= kPartySlots; ++n)
            if (!PartySlot(n).graphicName.empty()) kept.push_back(PartySlot(n).graphicName);
        if (kept.empty()) break;
        for (int n = 1; n <= kPartySlots; ++n)
            PartySlot(n).SetGraphic(static_cast<size_t>(n - 1) < kept.size() ? kept[static_cast<size_t>(n - 1)] : std::string());
        break;
    }
    case 1:
        for (int n = 1; n <= kPartySlots; ++n) PartySlot(n).SetGraphic(std::string());
        break;
    case 2: player.GatherFollowers(); break;
    case 3: case 4:
        player.followersInStep = setting == 3;
        player.lastPlayerStep = 0;
        break;
    case 5: case 6:
        for (int n = 1; n <= kPartySlots; ++n) PartySlot(n).opacity = setting == 5 ? 0 : 255;
        break;
    case 7:
        // Cleared first so a second save replaces the first. Empty slots are saved too, which
        // keeps the positions for setting 8.
        screen.partyGraphics.clear();
        for (int n = 1; n <= kPartySlots; ++n) screen.partyGraphics.push_back(PartySlot(n).graphicName);
        break;
    case 8:
        for (int n = 1; n <= kPartySlots; ++n) {
            // Slots beyond the saved list are emptied, so restoring with nothing saved clears the
            // whole party.
            const size_t i = static_cast<size_t>(n - 1);
            PartySlot(n).SetGraphic(i < screen.partyGraphics.size() ? screen.partyGraphics[i] : std::string());
        }
        break;
    case 9: case 10: screen.followersShown = setting == 9; break;
    default: break;
    }
}

bool ExecPartyCommand(EventInterpreter &in) {
    Game_Player &player = GetGamePlayer();
    // Every party command gives the followers their shadow again, loaded at the next draw.
    for (size_t i = 0; i < player.followers.size(); ++i) {
        Game_Character &f = player.followers[i];
        if (f.optionBytes.empty()) f.optionBytes.push_back(0);
        f.optionBytes[0] = FollowerShadowByte(i);
        f.appliedShadowNumber = -1;
    }
    const int32_t flags = CurrentArg(in, 1);
    const int op = flags & 0x0F;
    int n = 0;
    // Only clear, insert and replace address a slot by number; PartySlot relies on the bounds
    // checked below.
    if (op <= 2) {
        n = in.ReadInt(CurrentArg(in, 2));
        if (n < 1) {
            ReportInterpreterError(DataMessageText("キャラ操作エラー：「0」人目以下の値が指定されました"),
                                   DataMessageText("この指定は「1」人目以上でなければなりません"), FormatExecutionLocation());
            return true;
        }
        if (n > kPartySlots) {
            ReportInterpreterError(DataMessageText("キャラ操作エラー：「7」人目以上の値が指定されました"),
                                   DataMessageText("この指定は「6」人目以下でなければなりません"), FormatExecutionLocation());
            return true;
        }
    }
    switch (op) {
    case 0: PartySlot(n).SetGraphic(std::string()); break;
    case 1: {
        const std::string name = PartyGraphicName(in);
        // From the last slot down, so each graphic is copied before it is overwritten: X inserted
        // at 2 into A, B, C gives A, X, B, C, and whatever slot 6 held is lost.
        for (int i = kPartySlots; i > n; --i) PartySlot(i).SetGraphic(PartySlot(i - 1).graphicName);
        PartySlot(n).SetGraphic(name);
        break;
    }
    case 2: PartySlot(n).SetGraphic(PartyGraphicName(in)); break;
    case 3: {
        const std::string name = PartyGraphicName(in);
        // Clears each slot with a matching name and leaves the gaps; setting 0 of op 4 closes
        // them.
        for (int i = 1; i <= kPartySlots; ++i)
            if (PartySlot(i).graphicName == name) PartySlot(i).SetGraphic(std::string());
        break;
    }
    // 0x74 is op 4 with setting 7, which saves the party's graphics.
    case 4: ApplyPartySetting((flags >> 4) & 0x0F); break;
    default: break;
    }
    return true;
}

}  // namespace

void InstallMapCommands() {
    SetCommandHandler(130, ExecTransferCommand);
    SetCommandHandler(160, ExecTransitionSettingCommand);
    SetCommandHandler(161, ExecPrepareTransitionCommand);
    SetCommandHandler(162, ExecRunTransitionCommand);
    SetCommandHandler(270, ExecPartyCommand);
    SetCommandHandler(280, ExecShakeCommand);
    SetCommandHandler(281, ExecScrollCommand);
}
