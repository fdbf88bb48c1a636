// A map event: page choice, triggers, erasing, the parallel process and its own movement (see
// GameEvent.h).
#include "scene/GameEvent.h"

#include "data/GameSettings.h"
#include "data/ParkMillerRandom.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "interpreter/InputCommands.h"
#include "scene/GamePlayer.h"
#include "scene/MapState.h"
#include "scene/MapUnits.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The StepFunction the inherited random, toward and forward steps receive from this class.
// MoveInDirection is not part of Game_Character, so the downcast is needed, and it holds only
// because the callers below pass it for a Game_Event's own steps.
void StepEvent(Game_Character &character, int dir, bool turnFirst) {
    static_cast<Game_Event &>(character).MoveInDirection(dir, turnFirst);
}

bool MainInterpreterRunning() { return IsInterpreterRunning(GetMainInterpreter()); }

// The difference d replaced across the wrap of a looping axis of `span` cells: by d - span when
// that is not longer, then by d + span when that is shorter.
int64_t ApproachDifference(int64_t d, int64_t span) {
    // With a span of 40, a d of 30 becomes -10 here and a d of -30 becomes 10 on the next line. A
    // tie takes the negative side: 20 becomes -20.
    if (std::llabs(d - span) <= std::llabs(d)) d -= span;
    if (std::llabs(d + span) < std::llabs(d)) d += span;
    return d;
}

}  // namespace

Game_Event::Game_Event(const MapEvent &ev) : mapEvent(ev) {
    id = ev.id;
    erased = 0;
    // If no page holds, Refresh finds -1 equal to the initial pageIndex and returns early, so this
    // value is what such an event keeps.
    passThrough = 1;
    PlaceAt(ev.x, ev.y, 0);
    // The page Refresh is about to choose (page 0 when none holds) may place the event half a
    // tile up or left.
    if (!mapEvent.pages.empty()) {
        const int chosen = std::max(0, ChoosePage());
        const MoveRoute &r = mapEvent.pages[static_cast<size_t>(chosen)].moveRoute;
        const int64_t cell = 2 * int64_t(ChipSize());
        if (r.IsPlacedHalfTileUp()) {
            y = ClampToInt32(2 * int64_t(ev.y) - 1);
            // The drawn position moves along with the grid position, so the event does not glide
            // into its half-tile place. One half tile is 2 * ChipSize quarter pixels; an ev.y of 5
            // gives y = 9 instead of 10.
            fineY = ClampToInt32(int64_t(y) * cell);
        }
        if (r.IsPlacedHalfTileLeft()) {
            x = ClampToInt32(2 * int64_t(ev.x) - 1);
            fineX = ClampToInt32(int64_t(x) * cell);
        }
    }
    Refresh();
}

int Game_Event::ChoosePage() const {
    if (erased) return -1;
    // Counts down so that the highest page index wins; the test comes before the decrement, which
    // lets the unsigned index stop after page 0.
    for (size_t i = mapEvent.pages.size(); i-- > 0;)
        if (TestEventPageConditions(mapEvent.pages[i].conditions, id)) return static_cast<int>(i);
    return -1;
}

void Game_Event::Refresh() {
    const int choice = ChoosePage();
    // An unchanged page is left alone, so its route position, command list and parallel
    // interpreter carry on. Applying it again would restart all three.
    if (choice == pageIndex) return;
    if (choice >= 0) page = mapEvent.pages[static_cast<size_t>(choice)];
    pageIndex = choice;
    ClearStartRequest();
    if (choice < 0) {
        graphicNumber = -1;
        SetGraphic("");
        SetOverlayGraphic("", 0);
        passThrough = 1;
        moveType = 0;
        trigger = 0;
        commands.clear();
        ReplaceInterpreter(false);
        return;
    }
    ApplyPage();
}

void Game_Event::ApplyPage() {
    const MoveRoute &r = page.moveRoute;
    graphicNumber = page.graphicNumber;
    // Right after a save was loaded the appearance stays as the save restored it.
    if (!PostLoadUpdateFlag) {
        SetGraphic(page.graphicFile);
        animateWhileMoving = static_cast<uint8_t>(r.HasMoveAnimation());
        animateWhileStanding = static_cast<uint8_t>(r.HasIdleAnimation());
        opacity = page.opacity;
        blendMode = page.blendMode;
        moveType = r.moveType;
        animationSpeed = r.animationSpeed;
        moveSpeed = r.moveSpeed;
        moveFrequency = r.moveFrequency;
    }
    // A page with the direction the event already faces leaves directionBeforeLock as it is; only
    // a real change drops it.
    if (direction != page.direction) {
        direction = pageDirection = page.direction;
        directionBeforeLock = 0;
    }
    if (pattern != page.pattern) pattern = standingPattern = page.pattern;
    if (forcedRoute) {
        // The forced route runs on; the page's route waits for its end.
        savedRoute = r;
        savedRouteIndex = 0;
    } else {
        route = r;
        routeIndex = 0;
        forcedRoute = 0;
    }
    // A page change cancels a fade in progress. This has to precede CheckStartTriggers, since
    // RequestStart refuses while eraseFrames is not -1.
    eraseFramesLeft = eraseFrames = -1;
    extendedHitArea = static_cast<uint8_t>(r.HasExtendedHitArea());
    directionFixed = static_cast<uint8_t>(r.HasFixedDirection());
    passThrough = static_cast<uint8_t>(r.HasPassThrough());
    drawnOnTop = static_cast<uint8_t>(r.IsDrawnOnTop());
    trigger = page.conditions.startType;
    commands = page.commands;
    optionBytes = page.pageOptionBytes;
    if (optionBytes.empty()) optionBytes.push_back(0);  // the shadow byte is always there
    moveUnit = GetGameSettings().bytes[8] == 1 ? 2 : 1;
    ReplaceInterpreter(trigger == 2);
    // Comes last because the check reads the trigger, commands, pass-through flag and hit area set
    // above.
    CheckStartTriggers();
}

void Game_Event::ReplaceInterpreter(bool parallel) {
    // RunInterpreter holds a reference into `interpreters` during the turn, so clearing the vector
    // now would destroy the running interpreter. Of several changes in one turn, the last one
    // counts.
    if (parallelRunning) {
        // The parallel interpreter is in the middle of its turn: it finishes the turn first.
        pendingInterpreter = parallel ? 1 : 0;
        return;
    }
    interpreters.clear();
    if (!parallel) return;
    interpreters.emplace_back();
    ResetInterpreter(interpreters.back(), false);
    interpreters.back().parallel = 1;
}

void Game_Event::RequestStart() {
    if (!commands.empty() && eraseFrames == -1) startRequested = 1;
}

void Game_Event::BeginErase(int n) {
    // A negative length erases at once, like 0.
    n = std::max(0, n);
    eraseBaseOpacity = opacity;
    eraseFramesLeft = eraseFrames = n;
    if (n == 0) opacity = 0;
}

// CheckStartTriggers requires this to be true and CheckTouchAt requires it to be false, so a
// trigger 4 event starts either by where it stands or by moving against the player, depending on
// this result.
bool Game_Event::CanBeTouched() const {
    const bool open = (graphicNumber == -1 && graphicName.empty()) || passThrough;
    return open && GetMapState().IsPassable(x, y, 0, GetGameSettings().bytes[8] + 1);
}

int Game_Event::GetContactExtension(bool vertical) const {
    // `page` keeps the old page's contents when no page holds, so pageIndex has to be tested
    // first. A list too short for both bytes gives no extension on either axis.
    if (pageIndex < 0 || page.pageOptionBytes.size() < 3) return 0;
    return page.pageOptionBytes[vertical ? 2 : 1];
}

bool Game_Event::PlayerWithinContact(int cx, int cy, bool ownExtendedArea) const {
    const Game_Player &player = GetGamePlayer();
    const int64_t e = player.extendedHitArea ? 1 : 0;
    const int64_t below = ownExtendedArea ? 0 : e;
    const int64_t ex = GetContactExtension(false), ey = GetContactExtension(true);
    const int64_t px = player.x, py = player.y;
    // With no extensions and cx = cy = 10, the player must be at y 10 and x 9 to 11. The player's
    // extended hit area widens y to 9 to 11, or to 9 to 10 when ownExtendedArea is set.
    return int64_t(cy) - e - ey <= py && py <= int64_t(cy) + ey + below && int64_t(cx) - 1 - ex <= px &&
           px <= int64_t(cx) + 1 + ex;
}

void Game_Event::CheckStartTriggers() {
    if (trigger == 4 && !MainInterpreterRunning() && PlayerWithinContact(x, y, extendedHitArea != 0) && !IsJumping() &&
        CanBeTouched())
        RequestStart();
    // UpdateFrame repeats this check, so a trigger 1 page asks to start again each frame for as
    // long as it has commands and no erase runs.
    if (trigger == 1) RequestStart();
}

void Game_Event::CheckTouchAt(int tx, int ty) {
    if (MainInterpreterRunning() || GetMapState().mapData.FindMapEventIndex(id) < 0) return;
    // A solid event starts when it moves against the player.
    if (trigger == 4 && PlayerWithinContact(tx, ty, false) && !IsJumping() && !CanBeTouched()) RequestStart();
}

void Game_Event::DrawKeyInput() const {
    if (!interpreters.empty()) DrawInterpreterKeyInput(interpreters.front());
}

void Game_Event::MoveInDirection(int dir, bool turnFirst) {
    // The touch check must precede the step, which changes x and y. A free way skips it unless the
    // page extends the contact range. The cell tested is one full step ahead: from x = 10 with a
    // moveUnit of 2, direction 6 tests x = 12.
    if (!CanMove(x, y, dir) || GetContactExtension(false) != 0 || GetContactExtension(true) != 0)
        CheckTouchAt(ClampToInt32(int64_t(x) + int64_t(moveUnit) * DirectionOffsetX(dir)),
                     ClampToInt32(int64_t(y) + int64_t(moveUnit) * DirectionOffsetY(dir)));
    StepInDirection(dir, turnFirst);
}

void Game_Event::MoveRandom() { StepRandomUsing(StepEvent); }
void Game_Event::MoveTowardPlayer() { StepTowardPlayerUsing(StepEvent); }
void Game_Event::MoveForward() { StepForwardUsing(StepEvent); }

void Game_Event::UpdateRandomMovement() {
    // Four of six results take a random step, one goes forward and one restarts the wait that
    // UpdateFrame measures with stopCount.
    const uint32_t r = RandomParkMiller(0) % 6;
    if (r <= 3)
        MoveRandom();
    else if (r == 4)
        MoveForward();
    else
        stopCount = 0;  // a pause
}

void Game_Event::UpdateApproachMovement() {
    const MapState &map = GetMapState();
    const Game_Player &player = GetGamePlayer();
    int64_t dx = int64_t(x) - player.x, dy = int64_t(y) - player.y;
    if (map.loopX) dx = ApproachDifference(dx, 2 * int64_t(map.GetWidth()));
    if (map.loopY) dy = ApproachDifference(dy, 2 * int64_t(map.GetHeight()));
    // The distance is the sum of both axes in half tiles, so 12 across and 8 down already counts
    // as too far to approach.
    if (std::llabs(dx) + std::llabs(dy) >= 20) {
        MoveRandom();
        return;
    }
    const uint32_t r = RandomParkMiller(0) % 6;
    if (r <= 3)
        MoveTowardPlayer();
    else if (r == 4)
        MoveRandom();
    else
        MoveForward();
}

void Game_Event::WrapAroundLoopingMap() {
    const MapState &map = GetMapState();
    const int64_t cell = 2 * int64_t(ChipSize());
    const int64_t spanX = 2 * int64_t(map.GetWidth()), spanY = 2 * int64_t(map.GetHeight());
    // Whole laps at once: x moves by k spans and the drawn position with it.
    auto wrap = [cell](int32_t &grid, int32_t &fine, int64_t span) {
        const int64_t inside = WrapInto(grid, span);
        // With a span of 40, x = -1 becomes 39, which is one lap, and the drawn position gains 40
        // half tiles. The gap between grid and drawn position stays the same; otherwise the event
        // would slide across the whole map.
        const int64_t laps = (inside - grid) / span;
        grid = static_cast<int32_t>(inside);
        fine = ClampToInt32(int64_t(fine) + laps * span * cell);
    };
    if (map.loopX && spanX > 0 &&
        ((x < 0 && fineX >= int64_t(x) * cell) || (x >= spanX && fineX <= int64_t(x) * cell)))
        wrap(x, fineX, spanX);
    if (map.loopY && spanY > 0 &&
        ((y < 0 && fineY <= int64_t(y) * cell) || (y >= spanY && fineY >= int64_t(y) * cell)))
        wrap(y, fineY, spanY);
}

void Game_Event::UpdateFrame() {
    if (eraseFrames != -1 && !erased) {
        // Tested before the countdown, so the last faded frame is shown before the erase. With a
        // base opacity of 200, 4 frames and a TickStep of 1, the updates show 150, 100, 50 and 0,
        // and the fifth one erases.
        if (eraseFramesLeft <= 0) {
            erased = 1;
            Refresh();
        }
        eraseFramesLeft -= TickStep();
        const int64_t shown = int64_t(eraseBaseOpacity) * eraseFramesLeft / (eraseFrames == 0 ? 1 : eraseFrames);
        opacity = static_cast<int16_t>(std::max<int64_t>(0, std::min<int64_t>(255, shown)));
    }

    Game_Character::UpdateFrame();

    // The wait grows with the square of moveFrequency: a value of 3 needs a stopCount above 180, a
    // value of 6 one above 720.
    const int64_t pause = 20 * int64_t(moveFrequency) * moveFrequency;
    if ((GetScreenState().moveDuringEvents != 0 || !MainInterpreterRunning()) && stopCount > pause) {
        switch (moveType) {
        case 1: ProcessMoveRoute(); break;
        case 2: UpdateRandomMovement(); break;
        case 3: UpdateApproachMovement(); break;
        default: break;
        }
    }

    if (pixelRequestX != 0 && pixelRequestY != 0) {
        // A pixel offset means the event stands right of x, so going left it first enters x
        // itself: x = 10 with an offset of 3 tests 10, without an offset 9. The vertical axis
        // works alike.
        const int tx = pixelRequestX >= 1 ? x + 1 : x - 1 + (pixelOffsetX >= 1 ? 1 : 0);
        const int ty = pixelRequestY >= 1 ? y + 1 : y - 1 + (pixelOffsetY >= 1 ? 1 : 0);
        CheckTouchAt(tx, ty);
    }

    // Wrapping comes before the trigger check, which compares x and y directly with the player's
    // position.
    WrapAroundLoopingMap();
    CheckStartTriggers();

    if (!interpreters.empty() && eraseFrames == -1) {
        EventInterpreter &interpreter = interpreters.front();
        // An interpreter that has finished is started again from the top, so the parallel process
        // repeats while its page stays active.
        if (!IsInterpreterRunning(interpreter)) {
            // The interpreter runs its own copy, so copies of the event never share a list.
            interpreter.ownCommands = commands;
            StartInterpreter(interpreter, interpreter.ownCommands, id, -1);
        }
        parallelRunning = 1;
        RunInterpreter(interpreter);
        // Must be cleared before the pending change is applied, or ReplaceInterpreter would only
        // postpone it again. That call can destroy `interpreter`, so the reference must not be
        // used after it.
        parallelRunning = 0;
        // A page change during the turn replaces the interpreter now.
        if (pendingInterpreter >= 0) {
            const bool parallel = pendingInterpreter == 1;
            pendingInterpreter = -1;
            ReplaceInterpreter(parallel);
        }
    }

    // Reset at the end because the touch check above still needs this frame's requests.
    pixelMoving = pixelCellCrossed = 0;
    pixelRequestX = pixelRequestY = 0;
    pixelMovedX = pixelMovedY = 0;
}
