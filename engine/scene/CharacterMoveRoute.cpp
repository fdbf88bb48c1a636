// The move-route interpreter (see GameCharacter.h): a forced route parks the character's own route
// and gives it back at its end; a route runs any number of instant commands in a frame and then at
// most one move or face command. Two forms share the loop: the character's (forced routes and the
// player's routes) and an event's own route, whose steps check for touching the player.
#include "data/DataText.h"
#include "data/Database.h"
#include "data/GameSettings.h"
#include "data/ScreenState.h"
#include "interpreter/InterpreterTexts.h"
#include "scene/GameEvent.h"
#include "scene/MapState.h"
#include "scene/MapUnits.h"
#include "scene/SceneLinks.h"

#include <algorithm>

namespace {

// Bits of a route's options byte.
constexpr uint8_t kRepeatBit = 0x01;
constexpr uint8_t kSkipBlockedBit = 0x02;
// Variable IDs a route's arguments are translated from.
constexpr int32_t kSelfVariableFirst = 1000000;
constexpr int32_t kThisEventSelfFirst = 1100000, kThisEventSelfLast = 1199999;
constexpr int32_t kEventInfoFirst = 9100000;
constexpr int32_t kThisEventInfoFirst = 9190000, kThisEventInfoSpan = 10000;
constexpr int32_t kCommonSelfFirst = 1600000, kCommonSelfEnd = 1700000;
// The system database's character graphics (code 44).
constexpr int kCharacterGraphicType = 8;
// From this game data version the standing-pattern codes also show the pattern at once.
constexpr int kPatternShownAtOnceVersion = 306;

void CharacterStep(Game_Character &c, int dir, bool turnFirst) { c.StepInDirection(dir, turnFirst); }

void EventStep(Game_Character &c, int dir, bool turnFirst) {
    static_cast<Game_Event &>(c).MoveInDirection(dir, turnFirst);
}

void ReportRouteError(const char *message) {
    ReportInterpreterError(DataMessageText(message), FormatExecutionLocation(), std::string());
}

// The variable ID of field `a mod 10` of the character's own event in a range starting at `base`.
int32_t OwnEventId(int32_t base, int32_t id, int32_t a) { return ClampToInt32(int64_t(base) + 10 * int64_t(id) + a % 10); }

// A speed, frequency or animation index kept inside the seven-entry tables.
int16_t TableLevel(int32_t a) {
    const int16_t low = static_cast<int16_t>(static_cast<uint16_t>(a & 0xFFFF));
    return static_cast<int16_t>(std::max<int>(0, std::min<int>(kCharacterSpeedLevels - 1, low)));
}

int32_t WrappingSum(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

struct Game_Character::RouteForm {
    bool event;                   // an event's own route
    StepFunction step;            // the steps of codes 0..7, 16, 17 and 19
};

int32_t Game_Character::TranslateRouteArgument(int32_t a, bool event, bool infoRule) const {
    if (a >= kThisEventSelfFirst && a <= kThisEventSelfLast) {
        if (!event && (isPlayer || isFollower)) {
            ReportRouteError("[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
            a = 0;
        } else {
            a = OwnEventId(kSelfVariableFirst, id, a);
        }
    }
    if (infoRule && a >= kThisEventInfoFirst && int64_t(a) - kThisEventInfoFirst < kThisEventInfoSpan)
        a = OwnEventId(kEventInfoFirst, id, a);
    if (a >= kCommonSelfFirst && a < kCommonSelfEnd) {
        ReportRouteError("[動作指定]ではコモンセルフ変数を利用できません。");
        a = 0;
    }
    return a;
}

void Game_Character::ForceMoveRoute(const MoveRoute &r) {
    // A forced route given during another one replaces it; the own route stays parked.
    if (savedRoute.commands.empty()) {
        savedRoute = route;
        savedRouteIndex = routeIndex;
    }
    route = r;
    forcedRoute = 1;
    routeIndex = 0;
    directionBeforeLock = 0;
    routeWait = 0;
    ProcessMoveRoute();
}

void Game_Character::ProcessMoveRoute() { RunMoveRoute(RouteForm{false, CharacterStep}); }

void Game_Event::ProcessMoveRoute() { RunMoveRoute(RouteForm{true, EventStep}); }

void Game_Character::RunMoveRoute(const RouteForm &form) {
    const bool mayRunWhileMoving = !form.event && GetScreenState().moveRoutesWithoutWaiting != 0;
    if (!mayRunWhileMoving && (IsJumping() || CheckMoving())) return;
    // The index is a 16-bit field: a route runs at most that many commands.
    auto count = [this] { return static_cast<int32_t>(std::min<size_t>(route.commands.size(), INT16_MAX)); };
    if (routeIndex < 0 || routeIndex > count()) return;
    while (routeWait <= 0) {
        if (routeIndex >= count()) {
            if (route.option5 & kRepeatBit) {
                routeIndex = 0;
                return;
            }
            if (forcedRoute) {
                forcedRoute = 0;
                route = savedRoute;
                routeIndex = savedRouteIndex;
                savedRoute.commands.clear();
            }
            stopCount = 0;
            return;
        }
        MoveCommand command = route.commands[static_cast<size_t>(routeIndex)];
        const bool valueKept = form.event && (command.code == 28 || command.code == 55);
        for (size_t i = 0; i < command.args.size(); ++i)
            command.args[i] = TranslateRouteArgument(command.args[i], form.event, !(valueKept && i == 1));
        switch (ExecuteMoveCommand(command, form)) {
        case CommandClass::kMove:
            if ((route.option5 & kSkipBlockedBit) || CheckMoving() || IsJumping()) ++routeIndex;
            return;
        case CommandClass::kFace: ++routeIndex; return;
        case CommandClass::kInstant:
            ++routeIndex;
            if (routeIndex > count()) return;
            break;
        }
    }
}

Game_Character::CommandClass Game_Character::ExecuteMoveCommand(const MoveCommand &command, const RouteForm &form) {
    auto arg = [&command](size_t i) { return i < command.args.size() ? command.args[i] : 0; };
    auto value = [&arg](size_t i) { return ReadIntVariable(arg(i)); };
    static const int kStepDirections[8] = {2, 4, 6, 8, 1, 3, 7, 9};
    const int code = command.code;
    if (code <= 7) {
        form.step(*this, kStepDirections[code], true);
        return CommandClass::kMove;
    }
    if (code <= 15) {
        FaceDirection(kStepDirections[code - 8]);
        return CommandClass::kFace;
    }
    switch (code) {
    case 16: StepRandomUsing(form.step); return CommandClass::kMove;
    case 17: StepTowardPlayerUsing(form.step); return CommandClass::kMove;
    case 18: StepAwayFromPlayer(); return CommandClass::kMove;
    case 19: StepForwardUsing(form.step); return CommandClass::kMove;
    case 20: StepBackward(); return CommandClass::kMove;
    case 21: Jump(value(0), value(1)); return CommandClass::kMove;
    case 22: TurnRight(); return CommandClass::kFace;
    case 23: TurnLeft(); return CommandClass::kFace;
    case 24: TurnRandom(); return CommandClass::kFace;
    case 25: FaceRandom(); return CommandClass::kFace;
    case 26: FaceTowardPlayer(); return CommandClass::kFace;
    case 27: FaceAwayFromPlayer(); return CommandClass::kFace;
    case 28:
        WriteIntVariable(arg(0), value(1));
        GetMapState().eventsNeedRefresh = true;
        break;
    case 29: moveSpeed = TableLevel(arg(0)); break;
    case 30: moveFrequency = TableLevel(arg(0)); break;
    case 31: animationSpeed = TableLevel(arg(0)); break;
    case 32: case 33: animateWhileStanding = code == 32; break;
    case 34: case 35: animateWhileMoving = code == 34; break;
    case 36: case 37: directionFixed = code == 36; break;
    case 38: case 39: passThrough = code == 38; break;
    case 40: case 41: drawnOnTop = code == 40; break;
    case 44: SetGraphic(GetSystemDatabase().GetDatabaseString(kCharacterGraphicType, value(0), 0)); break;
    case 45: opacity = static_cast<int16_t>(std::max(0, std::min(255, value(0)))); break;
    case 46: {
        const SceneLinks &links = GetSceneLinks();
        if (links.playDbSound) links.playDbSound(2, value(0), 1, 0, -1);
        break;
    }
    case 47: routeWait = value(0); break;
    case 48: moveUnit = 1; break;
    case 49: moveUnit = 2; break;
    case 50: case 51: case 52: case 56: case 57: {
        const int16_t p = static_cast<int16_t>(code <= 52 ? code - 50 : code - 53);
        standingPattern = p;
        if (GetGameSettings().VersionNumber() >= kPatternShownAtOnceVersion) pattern = p;
        break;
    }
    case 53: StepToward(true, value(0), 0); return CommandClass::kMove;
    case 54: StepToward(false, value(0), value(1)); return CommandClass::kMove;
    case 55:
        WriteIntVariable(arg(0), WrappingSum(value(0), value(1)));
        GetMapState().eventsNeedRefresh = true;
        break;
    case 58: heightOffset = value(0); break;
    default: break;  // 42, 43 and codes without a meaning
    }
    return CommandClass::kInstant;
}
