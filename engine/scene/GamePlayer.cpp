// The player: input, event starts, camera, loop wrap, routes and followers (see GamePlayer.h).
#include "scene/GamePlayer.h"

#include "data/GameSettings.h"
#include "data/InputState.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "interpreter/EventInterpreter.h"
#include "scene/MapState.h"
#include "scene/MapUnits.h"

#include <algorithm>

namespace {

// Steps of the history a gathering leaves: the followers stand still for their first steps.
constexpr size_t kGatheredHistory = 100;
// A follower replays the pixel moves of this many frames per step of spacing.
constexpr int kPixelFramesPerStep = 3;
// Pixel moves kept per step of spacing.
constexpr int kPixelHistoryPerStep = 18;

bool MainInterpreterIdle() { return !IsInterpreterRunning(GetMainInterpreter()); }

// No message or choice window is open and no transition holds the scene.
bool SceneAllowsInput() {
    const SceneControl &c = GetSceneControl();
    if (c.windowByte || c.choiceWindowByte) return false;
    return !(c.transitionActive && (c.transitionMaskFlag || c.capturePending));
}

// The range test comes before the shift, so a trigger outside 0..4 is refused instead of shifting
// by a negative or too large count. Trigger 3 tests bit value 8, which is kStartByPlayerTouch.
bool Accepts(unsigned kinds, int32_t trigger) { return trigger >= 0 && trigger <= 4 && (kinds & (1u << trigger)); }

// Both ends are inclusive. The arguments are 64-bit so that sums of 32-bit cells and reaches
// cannot overflow before they are compared.
bool InRange(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

uint8_t LowByte(int v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

Game_Character MakeFollower(int index) {
    Game_Character f;
    // Index 0 gets ID -3 and index 4 gets -7. FindMapCharacter computes the reverse, so the two
    // formulas must change together.
    f.id = -3 - index;
    f.passThrough = 1;
    f.isFollower = 1;
    return f;
}

Game_Player::Game_Player() {
    ApplyBasicSettings();
    graphicName.clear();
    isPlayer = 1;
    slideAlongWalls = 1;
    optionBytes[0] = LowByte(GetScreenState().playerShadow);
    appliedShadowNumber = -1;
    steppedThisFrame = 0;
    stepHistory.clear();
    route.commands.clear();
    pixelHistoryX.clear();
    pixelHistoryY.clear();
    for (int i = 0; i < kFollowerCount; ++i) followers.push_back(MakeFollower(i));
}

void Game_Player::Refresh() {
    opacity = 255;
    blendMode = 0;
}

// ---- The frame's update ----------------------------------------------------------------------------

void Game_Player::UpdateByInput(bool doInput, bool doUpdate) {
    // The motion state and cell are taken before any input, so the update half can tell a step
    // that ends or begins in this frame from standing still.
    const bool wasMoving = CheckMoving();
    const int32_t startX = x, startY = y;
    if (doInput && !wasMoving && MainInterpreterIdle() && !forcedRoute && SceneAllowsInput()) MoveByInput();
    if (doUpdate) UpdateAfterInput(wasMoving, startX, startY);
    // The conditions are tested afresh because the update half may have begun a motion, an event
    // or a forced route since the first test. Neither result below is looked at, so a match
    // underfoot does not by itself skip the check in front.
    if (doInput && !CheckMoving() && MainInterpreterIdle() && !forcedRoute && SceneAllowsInput()) {
        const InputState &in = GetGameInputState();
        if (in.buttonSwitches[kInputConfirm].playerEnabled && in.buttonsPressed[0]) {
            CheckEventStartHere(kStartByActionKey);
            CheckEventStartInFront(kStartByActionKey);
        }
    }
}

void Game_Player::MoveByInput() {
    const InputState &in = GetGameInputState();
    const int directions = GetGameSettings().MoveDirectionMode();
    // A direction mode other than 4 or 8 yields 0, which the next line rejects, so the player then
    // ignores direction input.
    const int d = directions == 8 ? in.code8 : directions == 4 ? in.code4 : 0;
    if (d < 1 || d > 9 || d == 5 || (directions == 4 && d % 2 != 0)) return;
    auto enabled = [&in](InputButton b) { return in.buttonSwitches[b].playerEnabled != 0; };
    // The direction's components; a diagonal with one component switched off walks the other.
    const int dy = DirectionOffsetY(d), dx = DirectionOffsetX(d);
    // Each component of the direction needs its own switch. Direction 3 (down and right) with down
    // switched off leaves only horizontal set, so the step becomes 6; with both off no step is
    // made.
    const bool vertical = dy != 0 && enabled(dy > 0 ? kInputDown : kInputUp);
    const bool horizontal = dx != 0 && enabled(dx > 0 ? kInputRight : kInputLeft);
    const int v = dy > 0 ? 2 : 8, h = dx > 0 ? 6 : 4;
    int step = 0;
    if ((dy == 0 || vertical) && (dx == 0 || horizontal))
        step = d;
    else if (vertical)
        step = v;
    else if (horizontal)
        step = h;
    // With a fixed direction the step is asked for without turning first.
    if (step != 0) MoveInDirection(step, directionFixed == 0);
}

// The cell checked lies moveUnit cells ahead: from x = 10 with moveUnit 2, direction 6 checks cell
// 12. The check gets direction 0, which keeps its extra reach for pixel offsets out.
void Game_Player::MoveInDirection(int dir, bool turnFirst) {
    // Walking against a touch event starts it even when the step is blocked.
    CheckEventStartTouch(ClampToInt32(int64_t(x) + int64_t(moveUnit) * DirectionOffsetX(dir)),
                         ClampToInt32(int64_t(y) + int64_t(moveUnit) * DirectionOffsetY(dir)), 0);
    StepInDirection(dir, turnFirst);
}

void Game_Player::UpdateAfterInput(bool wasMoving, int32_t startX, int32_t startY) {
    const ScreenState &screen = GetScreenState();
    if (appliedShadowNumber != screen.playerShadow) optionBytes[0] = LowByte(screen.playerShadow);
    // The camera receives the pixel position from before UpdateFrame. Wrapping has to wait until
    // after the camera call, since it shifts fineX or fineY by whole map spans and that jump would
    // look like motion.
    const int32_t fx0 = fineX, fy0 = fineY;
    // The flag outlives this frame if the step is still running: within this function only the
    // arrival check below clears it, so the arrival is still noticed frames later.
    if (x != startX || y != startY) movedThisFrame = 1;
    UpdateFrame();
    // This must precede UpdateFollowers, which consumes the flag set here and clears it again.
    RecordPixelMove(pixelMovedX, pixelMovedY);
    UpdateFollowers();
    if (screen.scrollLock == 0) FollowWithCamera(fx0, fy0);
    WrapOnLoopingMap();

    // The wait grows with the square of the frequency: a moveFrequency of 3 gives 180, and
    // stopCount must exceed it before a type 1 route goes on.
    const int64_t pause = 20 * int64_t(moveFrequency) * moveFrequency;
    if ((screen.moveDuringEvents != 0 || MainInterpreterIdle()) && stopCount > pause && moveType == 1) ProcessMoveRoute();
    // A forced route goes on without the pause and even while the main interpreter runs.
    if (forcedRoute) ProcessMoveRoute();
    if (pixelRequestX != 0 || pixelRequestY != 0) CheckPixelContact();

    // Arrival is checked at rest, or in mid-motion when a pixel move crossed into another cell. A
    // cell step under way waits until it ends.
    if (!CheckMoving() || pixelCellCrossed) {
        if (wasMoving || movedThisFrame || pixelCellCrossed) {
            movedThisFrame = 0;
            CheckEventStartHere(kStartByPlayerTouch | kStartByEventTouch);
        } else {
            // An event-touch event keeps starting while the player stands on it.
            CheckEventStartHere(kStartByEventTouch);
        }
    }
    // The pixel state of the frame is cleared last, because the history, the contact check and the
    // arrival check above all read it.
    pixelMoving = pixelCellCrossed = 0;
    pixelRequestX = pixelRequestY = 0;
    pixelMovedX = pixelMovedY = 0;
}

void Game_Player::WrapOnLoopingMap() {
    MapState &map = GetMapState();
    // One half-tile cell measures 2 * ChipSize() in the fine units: with chips of 32, cell 5 lies
    // at fine position 320.
    const int64_t cell = 2 * int64_t(ChipSize());
    const bool follows = GetScreenState().scrollLock == 0;
    // Only while the player stands on its cell; with the camera following, the view moves with it
    // so the screen does not jump.
    auto wrap = [&](int32_t &grid, int32_t &fine, int32_t &display, int64_t span) {
        // A position inside the map or between two cells is left alone, so a step over the edge
        // finishes before the player is moved across.
        if (span <= 0 || (grid >= 0 && grid < span) || int64_t(fine) != cell * grid) return;
        const int64_t inside = WrapInto(grid, span);
        if (follows) {
            // Player and view shift by the same amount. With a span of 40 cells of 64 units, cell
            // 40 becomes 0 and both fine and display drop by 2560.
            const int64_t shift = (inside - grid) * cell;
            fine = ClampToInt32(int64_t(fine) + shift);
            display = ClampToInt32(int64_t(display) + shift);
        } else {
            fine = ClampToInt32(cell * inside);
        }
        grid = static_cast<int32_t>(inside);
    };
    // Map sizes are in tiles and positions in half-tile cells, hence the factor 2.
    if (map.loopX) wrap(x, fineX, map.displayX, 2 * int64_t(map.GetWidth()));
    if (map.loopY) wrap(y, fineY, map.displayY, 2 * int64_t(map.GetHeight()));
}

void Game_Player::CheckPixelContact() {
    // A pixel offset of 1 or more means the player reaches into the next cell on that axis. Moving
    // left from x = 10 then checks cell 10, while without the offset it checks cell 9.
    const int ex = pixelOffsetX >= 1 ? 1 : 0, ey = pixelOffsetY >= 1 ? 1 : 0;
    const int sx = pixelRequestX > 0 ? 1 : pixelRequestX < 0 ? -1 : 0;
    const int sy = pixelRequestY > 0 ? 1 : pixelRequestY < 0 ? -1 : 0;
    // The cell ahead: one further on each moving axis, the own cell's far edge when moving back.
    const int64_t cx = sx > 0 ? int64_t(x) + 1 : sx < 0 ? int64_t(x) - 1 + ex : x;
    const int64_t cy = sy > 0 ? int64_t(y) + 1 : sy < 0 ? int64_t(y) - 1 + ey : y;
    // This builds the keypad direction from the signs: right gives 6, down gives 2, and up with
    // left gives 5 - 1 + 3 = 7.
    const int dir = 5 + sx - 3 * sy;
    CheckEventStartTouch(ClampToInt32(cx), ClampToInt32(cy), dir);
    FaceAngle(pixelRequestX, pixelRequestY);
}

// ---- Event starts ----------------------------------------------------------------------------------

bool Game_Player::CheckEventStartHere(unsigned kinds) {
    if (!MainInterpreterIdle()) return false;
    const int64_t pe = extendedHitArea ? 1 : 0;
    bool started = false;
    for (Game_Event &e : GetMapState().events) {
        if (e.IsJumping() || !Accepts(kinds, e.trigger)) continue;
        const int64_t r = e.GetContactExtension(true), c = e.GetContactExtension(false);
        // Event-touch events reach one cell further to each side. With no contact extension and
        // the player at x = 10, trigger 4 matches events at 9..11, the other kinds only at 10.
        const int64_t reach = e.trigger == 4 ? 1 : 0;
        if (!InRange(e.y, int64_t(y) - r - pe, int64_t(y) + r + (e.extendedHitArea ? 1 : 0))) continue;
        if (!InRange(e.x, int64_t(x) - c - reach, int64_t(x) + c + reach)) continue;
        e.RequestStart();
        started = true;
    }
    return started;
}

// The range always includes one cell to either side: cx = 12 without extensions accepts events at
// x 11..13, and ax = 1 makes that 11..14. The pe argument extends the range upwards, ay downwards.
bool Game_Player::EventAhead(const Game_Event &e, unsigned kinds, int64_t cx, int64_t cy, int pe, int ay, int ax) const {
    if (e.IsJumping() || !Accepts(kinds, e.trigger)) return false;
    const int64_t r = e.GetContactExtension(true), c = e.GetContactExtension(false);
    return InRange(e.y, cy - pe - r, cy + r + (e.extendedHitArea ? 1 : 0) + ay) && InRange(e.x, cx - c - 1, cx + c + 1 + ax) &&
           !e.CanBeTouched();
}

bool Game_Player::CheckEventStartInFront(unsigned kinds) {
    if (!MainInterpreterIdle()) return false;
    MapState &map = GetMapState();
    const int d = direction;
    const int64_t u = moveUnit;
    int64_t fx = x + u * DirectionOffsetX(d);
    int64_t fy = y;
    if (DirectionOffsetY(d) > 0) fy += u;
    if (DirectionOffsetY(d) < 0) fy -= extendedHitArea ? 2 : u;
    // The player's pixel offset extends to the right and down, so facing left or up the target is
    // one cell nearer.
    if (DirectionOffsetX(d) < 0 && pixelOffsetX >= 1) fx += 1;
    if (d >= 7 && pixelOffsetY >= 1) fy += 1;
    const int64_t spanX = 2 * int64_t(map.GetWidth()), spanY = 2 * int64_t(map.GetHeight());
    // The target is brought to the other side of a looping map before events are compared. With a
    // span of 40, -1 becomes 39, 39 becomes 0 and 40 becomes 1.
    if (map.loopX) {
        if (fx >= spanX - 1) fx += 1 - spanX;
        if (fx <= -1) fx += spanX;
    }
    if (map.loopY) {
        if (fy >= spanY - 1) fy += 1 - spanY;
        if (fy <= -1) fy += spanY;
    }
    const int pe = extendedHitArea && (d == 4 || d == 5 || d == 6) ? 1 : 0;
    // An offset across the facing direction makes the player straddle two cells, so the range
    // grows by one on that side.
    const int ay = (d == 4 || d == 6) && pixelOffsetY >= 1 ? 1 : 0;
    const int ax = (d == 2 || d == 8) && pixelOffsetX >= 1 ? 1 : 0;
    // Only the first match in the map's event order starts, so one key press facing several events
    // does not start them all from here.
    auto startFirst = [&](int64_t cx, int64_t cy, int p, int a, int b) {
        for (Game_Event &e : map.events) {
            if (!EventAhead(e, kinds, cx, cy, p, a, b)) continue;
            e.RequestStart();
            return true;
        }
        return false;
    };
    // The near cell has priority; the counter is looked at only when no event there matched. The
    // try beyond it uses no widening.
    if (startFirst(fx, fy, pe, ay, ax)) return true;
    // Across a counter the action key reaches the event one tile further (without wrapping).
    if (fx >= INT32_MIN && fx <= INT32_MAX && fy >= INT32_MIN && fy <= INT32_MAX &&
        map.IsCounterAt(static_cast<int>(fx), static_cast<int>(fy)))
        return startFirst(fx + 2 * DirectionOffsetX(d), fy + 2 * DirectionOffsetY(d), 0, 0, 0);
    return false;
}

// Only the two touch kinds are accepted, so contact cannot start an action key event. All matching
// events are requested, unlike the check in front.
bool Game_Player::CheckEventStartTouch(int cx, int cy, int dir) {
    if (!MainInterpreterIdle()) return false;
    const int pe = extendedHitArea ? 1 : 0;
    const int ay = (dir == 4 || dir == 6) && pixelOffsetY >= 1 ? 1 : 0;
    const int ax = (dir == 2 || dir == 8) && pixelOffsetX >= 1 ? 1 : 0;
    bool started = false;
    for (Game_Event &e : GetMapState().events) {
        if (!EventAhead(e, kStartByPlayerTouch | kStartByEventTouch, cx, cy, pe, ay, ax)) continue;
        e.RequestStart();
        started = true;
    }
    return started;
}

// ---- Followers -------------------------------------------------------------------------------------

void Game_Player::RecordPlayerStep(int dir) {
    // The newest step goes to the front, so an entry's index tells how many steps ago it was made.
    // UpdateFollowers relies on this order.
    if (!followersInStep)
        stepHistory.insert(stepHistory.begin(), dir);
    else
        lastPlayerStep = dir;
    steppedThisFrame = 1;
}

void Game_Player::RecordPixelMove(int dx, int dy) {
    pixelMovedThisFrame = 0;
    // Frames without a pixel move add no entry, so the followers stop with the player instead of
    // using up the history.
    if (dx == 0 && dy == 0) return;
    pixelHistoryX.insert(pixelHistoryX.begin(), dx);
    pixelHistoryY.insert(pixelHistoryY.begin(), dy);
    pixelMovedThisFrame = 1;
}

void Game_Player::UpdateFollowers() {
    const ScreenState &screen = GetScreenState();
    const MapState &map = GetMapState();
    const int64_t s = screen.followerSpacing;
    // A spacing of 0 or less still counts as 1. A spacing of 2 gives k = 2 steps and kp = 6 pixel
    // frames.
    const int64_t k = std::max<int64_t>(1, s), kp = std::max<int64_t>(1, kPixelFramesPerStep * s);
    const bool shown = screen.followersShown != 0;
    const int64_t cell = 2 * int64_t(ChipSize());
    const int64_t spanX = 2 * int64_t(map.GetWidth()), spanY = 2 * int64_t(map.GetHeight());
    // The pixel histories move together; a save may have left them of different lengths.
    const size_t pixelEntries = std::min(pixelHistoryX.size(), pixelHistoryY.size());
    for (size_t i = 0; i < followers.size(); ++i) {
        Game_Character &f = followers[i];
        if (shown) f.moveSpeed = moveSpeed;
        // The shadow byte is written every frame, so byte 0 has to exist even in a follower whose
        // option bytes are empty.
        if (f.optionBytes.empty()) f.optionBytes.push_back(0);
        f.optionBytes[0] = FollowerShadowByte(i);
        // Entry 0 is the step just made. With spacing 2 the first follower reads entry 2 and the
        // fifth entry 10; an entry past the end gives direction 0.
        const size_t behind = (i + 1) * static_cast<size_t>(k);
        if (shown && steppedThisFrame) {
            const int d = followersInStep ? lastPlayerStep : behind < stepHistory.size() ? stepHistory[behind] : 0;
            f.StepInDirection(d, true);
        }
        if (shown && pixelMovedThisFrame) {
            const size_t back = (i + 1) * static_cast<size_t>(kp);
            int dx = 0, dy = 0;
            // In step, every follower copies the player's newest move. Otherwise spacing 2 makes
            // the followers read entries 6, 12, 18, 24 and 30.
            if (followersInStep && pixelEntries >= 2) {
                dx = pixelHistoryX[0];
                dy = pixelHistoryY[0];
            } else if (back < pixelEntries) {
                dx = pixelHistoryX[back];
                dy = pixelHistoryY[back];
            }
            f.MoveByPixels(dx, dy);
            f.FaceAngle(dx, dy);
        }
        f.UpdateFrame();
        // Each follower wraps by itself once it rests on a cell. The view is not shifted here, as
        // it follows the player alone.
        if (map.loopX && spanX > 0 && (f.x < 0 || f.x >= spanX) && int64_t(f.fineX) == cell * f.x) {
            f.x = WrapInto(f.x, spanX);
            f.fineX = ClampToInt32(cell * f.x);
        }
        if (map.loopY && spanY > 0 && (f.y < 0 || f.y >= spanY) && int64_t(f.fineY) == cell * f.y) {
            f.y = WrapInto(f.y, spanY);
            f.fineY = ClampToInt32(cell * f.y);
        }
    }
    // One entry leaves for the one RecordPlayerStep added, so the history keeps its length. An
    // empty history is empty again after a step, and the followers get no steps from it.
    if (steppedThisFrame && !followersInStep && !stepHistory.empty()) stepHistory.pop_back();
    // With spacing 2 the history is trimmed beyond 36 entries. The last follower reads entry 30,
    // so the limit must stay above 3 * spacing * kFollowerCount.
    if (pixelMovedThisFrame && !followersInStep && int64_t(pixelHistoryX.size()) > kPixelHistoryPerStep * s) {
        if (!pixelHistoryX.empty()) pixelHistoryX.pop_back();
        if (!pixelHistoryY.empty()) pixelHistoryY.pop_back();
    }
    pixelMovedThisFrame = 0;
    steppedThisFrame = 0;
}

void Game_Player::GatherFollowers() {
    for (Game_Character &f : followers) {
        f.x = x;
        f.y = y;
        f.fineX = fineX;
        f.fineY = fineY;
        f.pixelOffsetX = pixelOffsetX;
        f.pixelOffsetY = pixelOffsetY;
    }
    // Zeros stand for no step. With spacing 2 the first follower starts on the player's third step
    // and the fifth on the eleventh. The length must exceed the largest index read, so 100 entries
    // serve all five up to spacing 19, where the last index is 95.
    stepHistory.assign(kGatheredHistory, 0);
    pixelHistoryX.clear();
    pixelHistoryY.clear();
}

// ---- Placement ---------------------------------------------------------------------------------------

void Game_Player::TransferTo(int cx, int cy) {
    PlaceAt(cx, cy, 1);
    CenterViewOn(cx, cy);
}

int64_t UnboundedCenteredOrigin(int cell, bool vertical) {
    const ScreenState &screen = GetScreenState();
    const int64_t c = ChipSize();
    const int64_t screenSize = vertical ? LogicalScreenHeight() : LogicalScreenWidth();
    const int64_t offset = screen.playerCentreCorrections[vertical ? 1 : 0];
    // The +1 aims at the middle of a tile two cells wide. Chips of 32, a screen width of 640 and
    // cell 20 without correction give 1344 - 1280 = 64 quarter pixels, which is 16 pixels.
    return 2 * c * (int64_t(cell) + 1) - 2 * (screenSize + 2 * offset);
}

int32_t CenteredOrigin(int cell, bool vertical) {
    const MapState &map = GetMapState();
    const int64_t c = ChipSize();
    const int64_t screenSize = vertical ? LogicalScreenHeight() : LogicalScreenWidth();
    const int64_t d = UnboundedCenteredOrigin(cell, vertical);
    if (vertical ? map.loopY : map.loopX) return ClampToInt32(d);
    const int64_t tiles = vertical ? map.GetHeight() : map.GetWidth();
    // The furthest origin still showing only map: 30 tiles of 32 on a 640 screen give 4 * 320 =
    // 1280. A smaller map would come out negative and is held at 0.
    const int64_t most = std::max<int64_t>(0, 4 * (tiles * c - screenSize));
    return ClampToInt32(std::max<int64_t>(0, std::min(d, most)));
}

void CenterViewOn(int cx, int cy) {
    MapState &map = GetMapState();
    map.displayX = CenteredOrigin(cx, false);
    map.displayY = CenteredOrigin(cy, true);
}

uint8_t FollowerShadowByte(size_t i) {
    const ScreenState &screen = GetScreenState();
    const int entry = i < screen.followerShadows.size() ? screen.followerShadows[i] : -1;
    return entry == -1 ? LowByte(screen.playerShadow) : entry <= -2 ? 255 : LowByte(entry);
}

std::string CollapseSeparators(const std::string &text, char separator) {
    static const char kEscapedBackslash[] = "\x01\x02\x01";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        // Near the end of the text compare sees a shorter tail, which cannot equal the three-byte
        // block, so nothing past the end is read.
        if (text.compare(i, 3, kEscapedBackslash) == 0) {
            ch = separator;
            i += 2;
        }
        // The test follows the replacement, so a block beside a real separator merges with it:
        // with '/', "a", a block and "/b" become "a/b". A leading run keeps one separator.
        if (ch == separator && !out.empty() && out.back() == separator) continue;
        out += ch;
    }
    return out;
}

// The player is built on the first call, and its constructor already reads the screen state and
// basic settings.
Game_Player &GetGamePlayer() {
    static Game_Player player;
    return player;
}

Game_Character *FindMapCharacter(int32_t id) {
    Game_Player &player = GetGamePlayer();
    if (id == -2) return &player;
    if (id >= 0) return GetMapState().FindEvent(id);
    // The 64-bit subtraction keeps the lowest 32-bit ID from overflowing. ID -1 gives -2 here and
    // ends as null. A follower pointer lasts only while the followers vector is not reallocated.
    const int64_t follower = -3 - int64_t(id);
    if (follower >= 0 && follower < static_cast<int64_t>(player.followers.size()))
        return &player.followers[static_cast<size_t>(follower)];
    return nullptr;
}
