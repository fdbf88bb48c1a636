// The movement operations of a character: the collision test, grid steps in eight directions with
// wall sliding, facing and turning, random steps and steps toward or away from a target, jumps and
// free movement by pixels (see GameCharacter.h). Steps change the grid position at once; the drawn
// position follows in UpdateFrame.
#include "data/GameSettings.h"
#include "data/MapData.h"
#include "data/ParkMillerRandom.h"
#include "data/ScreenState.h"
#include "scene/GameCharacter.h"
#include "scene/GamePlayer.h"
#include "scene/MapState.h"
#include "scene/MapUnits.h"

#include <cmath>
#include <cstdlib>

namespace {

// The remainder of a by m keeping a's sign (a map of no cells leaves a as it is); positions already
// on the map skip the division.
inline int64_t Rem(int64_t a, int64_t m) { return m > 0 && (a < 0 || a >= m) ? a % m : a; }

// The shortest of d, d - span and d + span (d, then d - span, first on ties); `preferred` stands
// for d unless a wrap candidate is shorter.
int64_t ShortestAcrossWrap(int64_t preferred, int64_t plain, int64_t span) {
    // For example, with a span of 40 and a difference of 38, the candidates are -2 and 78, and -2
    // wins: the short way leads across the map's edge.
    int64_t best = preferred;
    for (int64_t candidate : {plain - span, plain + span})
        if (std::llabs(candidate) < std::llabs(best)) best = candidate;
    return best;
}

int RandomDirectionSetting() { return GetGameSettings().MoveDirectionMode(); }

void StepCharacter(Game_Character &c, int dir, bool turnFirst) { c.StepInDirection(dir, turnFirst); }

// The diagonal of a vertical (2, 8) and a horizontal (4, 6) component.
int Diagonal(int vertical, int horizontal) { return vertical == 2 ? (horizontal == 4 ? 1 : 3) : (horizontal == 4 ? 7 : 9); }

}  // namespace

// ---- Collision ------------------------------------------------------------------------------------------

bool Game_Character::CanMove(int cx, int cy, int dir) const {
    const MapState &map = GetMapState();
    // Grid positions count half tiles, so a lap around the map is twice its size in tiles.
    const int64_t spanX = 2 * int64_t(map.GetWidth()), spanY = 2 * int64_t(map.GetHeight());
    const Game_Player &player = GetGamePlayer();
    const bool party = isPlayer || isFollower;
    const bool extendedUnit = moveUnit == 1 && extendedHitArea;

    // Tests one step from the given cell, cheapest checks first: map bounds, then tiles, then
    // events, then the player. It is a lambda because an extended hit area runs it from two rows.
    auto pass = [&](int64_t fromX, int64_t fromY) {
        int64_t tx = fromX + int64_t(moveUnit) * DirectionOffsetX(dir);
        int64_t ty = fromY + int64_t(moveUnit) * DirectionOffsetY(dir);
        const int64_t testY = extendedUnit ? ty + 1 : ty;
        // Must come before the casts below: near the ends of the 32-bit range the target would not
        // fit an int.
        if (tx < INT32_MIN || tx > INT32_MAX || testY < INT32_MIN || testY > INT32_MAX) return false;
        if (!map.IsInsideMap(static_cast<int>(tx), static_cast<int>(testY))) return false;
        // The span is added first because Rem keeps the sign: on a span of 40, column -1 becomes
        // 39 instead of staying -1.
        if (map.loopX) tx = Rem(tx + spanX, spanX);
        if (map.loopY) ty = Rem(ty + spanY, spanY);
        // Placed after the bounds test, so a character passing through everything still cannot
        // leave the map.
        if (passThrough) return true;
        if (fromY < INT32_MIN || fromY > INT32_MAX) return false;
        if (!map.IsPassable(static_cast<int>(fromX), static_cast<int>(fromY), dir, moveUnit)) return false;
        // The tile entered is asked for the opposite side: a step down (2) leaves through side 2
        // and enters through side 8.
        if (!map.IsPassable(static_cast<int>(tx), static_cast<int>(ty), 10 - dir, moveUnit)) return false;

        // Characters collide when their columns differ by at most one half tile: for a target
        // column of 10, events at 9, 10 and 11 block and one at 12 does not.
        const int64_t left = Rem(tx - 1, spanX), right = Rem(tx + 1, spanX), below = Rem(ty + 1, spanY);
        for (const Game_Event &e : map.events) {
            // The row is compared first to discard most events early. An event with an extended
            // hit area also blocks the row above its own.
            const int64_t row = Rem(e.y, spanY);
            if (row != ty && !(e.extendedHitArea && row == below)) continue;
            const int64_t col = Rem(e.x, spanX);
            if (col != left && col != tx && col != right) continue;
            if (e.id == id || e.passThrough) continue;
            // Invisible events let the player and followers through but still block other
            // characters.
            if (!party || e.IsVisible()) return false;
        }
        // Visibility here is the moving character's own: an invisible one may step onto the
        // player.
        if (!isPlayer && !player.passThrough && IsVisible()) {
            const int64_t col = Rem(player.x, spanX);
            if (col == right || col == tx || col == left) {
                if (Rem(player.y, spanY) == ty || (player.extendedHitArea && Rem(int64_t(player.y) - 1, spanY) == ty))
                    return false;
            }
        }
        return true;
    };
    if (!pass(cx, cy)) return false;
    // An extended hit area stepping half tiles is tested again from the row above.
    return extendedUnit ? pass(cx, int64_t(cy) - 1) : true;
}

bool IsCellFreeOfEvents(int cx, int cy) {
    const MapState &map = GetMapState();
    const int64_t spanX = 2 * int64_t(map.GetWidth()), spanY = 2 * int64_t(map.GetHeight());
    const int64_t left = Rem(int64_t(cx) - 1, spanX), here = Rem(cx, spanX);
    const int64_t row = Rem(cy, spanY), rowAbove = Rem(int64_t(cy) - 1, spanY);
    for (const Game_Event &e : map.events) {
        if (e.passThrough || !e.IsVisible()) continue;
        const int64_t col = Rem(e.x, spanX), erow = Rem(e.y, spanY);
        // An event counts for its own column and the one to its right, so for cell column 6 the
        // events at 5 and 6 matter.
        if (col != left && col != here) continue;
        if (erow == row || (e.extendedHitArea && erow == rowAbove)) return false;
    }
    return true;
}

// ---- Grid steps ------------------------------------------------------------------------------------------

void Game_Character::AfterStep(int dir) {
    ResetStopCount();
    if (isPlayer)
        if (auto *player = dynamic_cast<Game_Player *>(this)) player->RecordPlayerStep(dir);
    // StepDiagonal reads this at the next step to choose which axis to slide along first.
    lastStepDirection = dir;
}

// Runs when the grid position has already changed. A positive offset means the character reaches
// into the next cell down or right, so it is dropped when that cell is closed.
void Game_Character::CheckOffsetAfterStep(int dir) {
    int32_t &offset = dir == 2 ? pixelOffsetY : pixelOffsetX;
    if (offset >= 1 && !CanMove(x, y, dir)) offset = 0;
}

bool Game_Character::TryStraightStep(int dir, bool turnFirst) {
    // With turnFirst the character turns even if the step is then blocked; without it a blocked
    // step keeps the facing.
    if (turnFirst) FaceDirection(dir);
    if (!CanMove(x, y, dir)) {
        // A blocked step left or up falls back onto the cell; the drawn position glides back.
        if (dir == 4) pixelOffsetX = 0;
        if (dir == 8) pixelOffsetY = 0;
        return false;
    }
    FaceDirection(dir);
    x = ClampToInt32(int64_t(x) + int64_t(moveUnit) * DirectionOffsetX(dir));
    y = ClampToInt32(int64_t(y) + int64_t(moveUnit) * DirectionOffsetY(dir));
    AfterStep(dir);
    if (dir == 2 || dir == 6) CheckOffsetAfterStep(dir);
    return true;
}

void Game_Character::StepDown(bool turnFirst) { TryStraightStep(2, turnFirst); }
void Game_Character::StepLeft(bool turnFirst) { TryStraightStep(4, turnFirst); }
void Game_Character::StepRight(bool turnFirst) { TryStraightStep(6, turnFirst); }
void Game_Character::StepUp(bool turnFirst) { TryStraightStep(8, turnFirst); }
void Game_Character::StepDownLeft(bool turnFirst) { StepDiagonal(1, turnFirst); }
void Game_Character::StepDownRight(bool turnFirst) { StepDiagonal(3, turnFirst); }
void Game_Character::StepUpLeft(bool turnFirst) { StepDiagonal(7, turnFirst); }
void Game_Character::StepUpRight(bool turnFirst) { StepDiagonal(9, turnFirst); }

void Game_Character::StepInDirection(int dir, bool turnFirst) {
    switch (dir) {
    case 2: case 4: case 6: case 8: TryStraightStep(dir, turnFirst); break;
    case 1: case 3: case 7: case 9: StepDiagonal(dir, turnFirst); break;
    default: break;
    }
}

void Game_Character::StepDiagonal(int dir, bool turnFirst) {
    // The diagonal is split into its two axes: direction 7 gives v = 8 and h = 4.
    const int v = DirectionOffsetY(dir) > 0 ? 2 : 8, h = DirectionOffsetX(dir) > 0 ? 6 : 4;
    const int u = moveUnit;
    if (turnFirst) FaceDirection(dir);
    // Both ways around the corner must be open, vertical then horizontal and horizontal then
    // vertical, so a diagonal step never cuts a blocked corner.
    const bool full = CanMove(x, y, v) && CanMove(x, ClampToInt32(int64_t(y) + int64_t(u) * DirectionOffsetY(v)), h) &&
                      CanMove(x, y, h) && CanMove(ClampToInt32(int64_t(x) + int64_t(u) * DirectionOffsetX(h)), y, v);
    // When sliding, the vertical axis is tried first unless the last step was along it. Going 7
    // after a step 8, the order is 4, then 8. Zero means that nothing moved.
    int moved = 0;  // the direction moved in: the diagonal, v or h
    if (full) {
        lastStepDirection = dir;
        FaceDirection(dir);
        x = ClampToInt32(int64_t(x) + int64_t(u) * DirectionOffsetX(h));
        y = ClampToInt32(int64_t(y) + int64_t(u) * DirectionOffsetY(v));
        moved = dir;
    } else if (slideAlongWalls || slideThisStep) {
        // Alternating the axis by the last step zig-zags along a wall; the diagonal facing stays.
        if (lastStepDirection != v && CanMove(x, y, v))
            moved = v;
        else if (CanMove(x, y, h))
            moved = h;
        else if (CanMove(x, y, v))
            moved = v;
        if (moved == v) y = ClampToInt32(int64_t(y) + int64_t(u) * DirectionOffsetY(v));
        if (moved == h) x = ClampToInt32(int64_t(x) + int64_t(u) * DirectionOffsetX(h));
    }
    if (moved == 0) return;
    AfterStep(moved);
    // The pixel offsets of the axes the step left behind, by step and kind of move.
    const bool vertical = moved == v, horizontal = moved == h;
    // After a full diagonal both flags are false, so case 1 checks downward, case 9 rightward,
    // case 3 both and case 7 neither: a step left or up moves away from the side a positive offset
    // reaches into.
    switch (dir) {
    case 1:
        if (vertical) pixelOffsetX = 0;
        if (horizontal) pixelOffsetY = 0;
        else CheckOffsetAfterStep(2);
        break;
    case 3:
        if (!vertical) CheckOffsetAfterStep(6);
        if (!horizontal) CheckOffsetAfterStep(2);
        break;
    case 7:
        if (vertical) pixelOffsetX = 0;
        if (horizontal) pixelOffsetY = 0;
        break;
    case 9:
        if (vertical) pixelOffsetX = 0;
        if (horizontal) pixelOffsetY = 0;
        if (!vertical) CheckOffsetAfterStep(6);
        break;
    default: break;
    }
}

// ---- Facing --------------------------------------------------------------------------------------------

void Game_Character::FaceDirection(int dir) {
    if (directionFixed) return;
    int to = dir;
    // A four-way graphic shows a diagonal by its vertical part, unless the character faces
    // horizontally the opposite way. Facing 6, direction 7 gives 4; facing 2, it gives 8.
    if (!eightDirectionGraphic) {
        switch (dir) {
        case 1: to = direction == 6 ? 4 : 2; break;
        case 7: to = direction == 6 ? 4 : 8; break;
        case 9: to = direction == 4 ? 6 : 8; break;
        case 3: to = direction == 4 ? 6 : 2; break;
        default: break;
        }
    }
    // Keeps `direction` a usable keypad value: 0, 5 and anything beyond 9 leave it unchanged.
    if (to < 1 || to > 9 || to == 5) return;
    direction = static_cast<int16_t>(to);
    stopCount = 0;
}

void Game_Character::FaceDown() { FaceDirection(2); }
void Game_Character::FaceLeft() { FaceDirection(4); }
void Game_Character::FaceRight() { FaceDirection(6); }
void Game_Character::FaceUp() { FaceDirection(8); }
void Game_Character::FaceDownLeft() { FaceDirection(1); }
void Game_Character::FaceDownRight() { FaceDirection(3); }
void Game_Character::FaceUpLeft() { FaceDirection(7); }
void Game_Character::FaceUpRight() { FaceDirection(9); }

void Game_Character::TurnRight() {
    //                               facing: 0  1  2  3  4  5  6  7  8  9
    static const int kEight[10] = {0, 4, 1, 2, 7, 0, 3, 8, 9, 6};
    // The tables are indexed by the current facing, and 0 means no turn. Eight-way graphics turn
    // by 45 degrees (8 to 9), four-way ones by 90 (8 to 6); a four-way character with a diagonal
    // facing does not turn.
    static const int kFour[10] = {0, 0, 4, 0, 8, 0, 2, 0, 6, 0};
    if (direction < 0 || direction > 9) return;
    const int to = (eightDirectionGraphic ? kEight : kFour)[direction];
    if (to) FaceDirection(to);
}

void Game_Character::TurnLeft() {
    // The inverse of the tables in TurnRight: 9 goes back to 8 here. Change both together.
    static const int kEight[10] = {0, 2, 3, 6, 1, 0, 9, 4, 7, 8};
    static const int kFour[10] = {0, 0, 6, 0, 2, 0, 8, 0, 4, 0};
    if (direction < 0 || direction > 9) return;
    const int to = (eightDirectionGraphic ? kEight : kFour)[direction];
    if (to) FaceDirection(to);
}

void Game_Character::TurnRandom() {
    if (RandomParkMiller(0) % 2 == 0)
        TurnRight();
    else
        TurnLeft();
}

void Game_Character::FaceRandom() {
    // The straight directions come first, so masking with 3 picks only them and masking with 7
    // picks from all eight. A setting other than 4 or 8 leaves the facing alone.
    static const int kEight[8] = {8, 6, 4, 2, 1, 3, 7, 9};
    const int setting = RandomDirectionSetting();
    if (setting == 8)
        FaceDirection(kEight[RandomParkMiller(0) & 7]);
    else if (setting == 4)
        FaceDirection(kEight[RandomParkMiller(0) & 3]);
}

void Game_Character::FaceAngle(int dx, int dy) {
    if (directionFixed || !eightDirectionGraphic) return;
    static const double kPi = 3.14159265358979323846;
    // Tenths of degrees clockwise from up; a zero vector faces up.
    const double ny = -static_cast<double>(dy);
    // Adding 3600 makes the angle positive before the remainder is taken. Negative zero is
    // replaced by plain zero, because atan2(0, -0.0) is half a turn and would face a zero vector
    // down.
    const int64_t t = static_cast<int64_t>(std::atan2(static_cast<double>(dx), ny == 0.0 ? 0.0 : ny) / kPi * 1800 + 3600);
    // Adding 225, half a sector, centres each sector on its direction. Straight right is 900, (900
    // + 225) / 450 = 2, which is 6; angles from 3375 up land in sector 8, which is up again.
    const int sector = static_cast<int>(((t % 3600) + 225) / 450);
    static const int kSectors[9] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
    FaceDirection(kSectors[sector < 0 ? 0 : sector > 8 ? 8 : sector]);
}

// Wrap candidates are built from the plain difference, so a pixel adjustment counts only while the
// direct way is no longer than the way across the edge. On an axis that does not loop, the
// adjusted value is returned as it is.
void Game_Character::WrappedDifference(int64_t plainX, int64_t plainY, int64_t adjustedX, int64_t adjustedY,
                                       int &dx, int &dy) const {
    const MapState &map = GetMapState();
    int64_t rx = adjustedX, ry = adjustedY;
    if (map.loopX) rx = ShortestAcrossWrap(adjustedX, plainX, 2 * int64_t(map.GetWidth()));
    if (map.loopY) ry = ShortestAcrossWrap(adjustedY, plainY, 2 * int64_t(map.GetHeight()));
    dx = ClampToInt32(rx);
    dy = ClampToInt32(ry);
}

void Game_Character::DifferenceToPlayer(int &dx, int &dy, bool pixelAdjusted) const {
    const Game_Player &player = GetGamePlayer();
    // Own position minus the player's: a positive dx means the player is to the left, a positive
    // dy that the player is above. The callers depend on these signs.
    const int64_t plainX = int64_t(x) - player.x, plainY = int64_t(y) - player.y;
    int64_t adjustedX = plainX, adjustedY = plainY;
    if (pixelAdjusted) {
        // A grid cell is half a tile, so a quarter tile is half a cell: from there on the player
        // counts as standing in the next cell right or down. With 32-pixel tiles that begins at an
        // offset of 8.
        const int quarterTile = ChipSize() / 4;
        if (player.pixelOffsetX >= quarterTile) adjustedX -= 1;
        if (player.pixelOffsetY >= quarterTile) adjustedY -= 1;
    }
    WrappedDifference(plainX, plainY, adjustedX, adjustedY, dx, dy);
}

namespace {

// Within the 3:1 band around a diagonal.
bool InDiagonalBand(int64_t ax, int64_t ay) { return ax > 0 && ay > 0 && 3 * ax >= ay && ax <= 3 * ay; }

}  // namespace

void Game_Character::FaceTowardPlayer() {
    int dx = 0, dy = 0;
    DifferenceToPlayer(dx, dy, true);
    if (dx == 0 && dy == 0) return;
    // Distances of 2 and 5 are in the diagonal band, since 3 * 2 >= 5; distances of 1 and 4 are
    // not, since 3 < 4, and give a straight facing along the longer axis.
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    if (InDiagonalBand(ax, ay))
        FaceDirection(dx > 0 ? (dy > 0 ? 7 : 1) : (dy > 0 ? 9 : 3));
    else if (ax > ay)
        FaceDirection(dx > 0 ? 4 : 6);
    else
        FaceDirection(dy > 0 ? 8 : 2);
}

void Game_Character::FaceAwayFromPlayer() {
    int dx = 0, dy = 0;
    DifferenceToPlayer(dx, dy, true);
    if (dx == 0 && dy == 0) return;
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    const GameSettings &s = GetGameSettings();
    // Unlike facing toward the player, a diagonal facing away needs the eight-direction mode and
    // data version 220 or later; otherwise the longer axis decides, with ties going vertical.
    if (s.MoveDirectionMode() == 8 && s.VersionNumber() >= 220 && InDiagonalBand(ax, ay))
        FaceDirection(dx > 0 ? (dy > 0 ? 3 : 9) : (dy > 0 ? 1 : 7));
    else if (ax > ay)
        FaceDirection(dx > 0 ? 6 : 4);
    else
        FaceDirection(dy > 0 ? 2 : 8);
}

// ---- Steps by choice -------------------------------------------------------------------------------------

void Game_Character::StepRandomUsing(StepFunction step) {
    // Same layout as in FaceRandom, straight directions first. The step is asked not to turn
    // first, so for StepInDirection a blocked try keeps the facing.
    static const int kDirections[8] = {2, 4, 6, 8, 1, 3, 7, 9};
    const int setting = RandomDirectionSetting();
    if (setting == 8)
        step(*this, kDirections[RandomParkMiller(0) & 7], false);
    else if (setting == 4)
        step(*this, kDirections[RandomParkMiller(0) & 3], false);
}

void Game_Character::StepTowardOrAway(int dx, int dy, bool toward, StepFunction step) {
    if (dx == 0 && dy == 0) return;
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    // The directions toward the target on each axis, and away from it.
    const int towardX = dx > 0 ? 4 : 6, towardY = dy > 0 ? 8 : 2;
    // On the keypad, 10 minus a direction is its opposite: 4 and 6, 8 and 2.
    const int stepX = toward ? towardX : 10 - towardX, stepY = toward ? towardY : 10 - towardY;
    const GameSettings &s = GetGameSettings();
    if (s.MoveDirectionMode() == 8 && toward) {
        // Lets StepDiagonal slide along one axis when the diagonal is blocked, even if
        // slideAlongWalls is off. Moving toward a target goes diagonally whenever both axes
        // differ, without the band test used for moving away.
        slideThisStep = 1;
        if (dx != 0 && dy != 0)
            step(*this, Diagonal(stepY, stepX), true);
        else
            step(*this, dx != 0 ? stepX : stepY, true);
        return;
    }
    // Moving away with older data in eight-direction mode falls through to the four-direction rule
    // below.
    if (s.MoveDirectionMode() == 8 && s.VersionNumber() >= 220) {
        slideThisStep = 1;
        if (dx == 0 || dy == 0)
            step(*this, dx == 0 ? stepY : stepX, true);
        else if (InDiagonalBand(ax, ay))
            step(*this, Diagonal(stepY, stepX), true);
        else
            step(*this, ax > ay ? stepX : stepY, true);
        return;
    }
    // Four directions: the longer axis first (a tie decided at random), the other when blocked.
    int64_t bx = ax, by = ay;
    // Only the copies are nudged, to settle the order. At distances 3 and 3 an odd draw makes by
    // 4, so the vertical step goes first.
    if (bx == by) {
        if (RandomParkMiller(0) & 1)
            ++by;
        else
            ++bx;
    }
    // CheckMoving still false after the first step is taken as blocked, and the other axis is
    // tried, unless the target is already level on it.
    if (bx > by) {
        step(*this, stepX, true);
        if (!CheckMoving() && dy != 0) step(*this, stepY, true);
    } else {
        step(*this, stepY, true);
        if (!CheckMoving() && dx != 0) step(*this, stepX, true);
    }
}

void Game_Character::StepTowardPlayerUsing(StepFunction step) {
    int dx = 0, dy = 0;
    // Steps compare whole cells, while facing also takes the player's pixel offset into account.
    DifferenceToPlayer(dx, dy, false);
    StepTowardOrAway(dx, dy, true, step);
}

void Game_Character::StepForwardUsing(StepFunction step) {
    if (direction != 5) step(*this, direction, false);
}

void Game_Character::StepRandom() { StepRandomUsing(StepCharacter); }
void Game_Character::StepTowardPlayer() { StepTowardPlayerUsing(StepCharacter); }
void Game_Character::StepForward() { StepForwardUsing(StepCharacter); }

void Game_Character::StepAwayFromPlayer() {
    int dx = 0, dy = 0;
    // This always steps with StepCharacter, so an event's own route also moves away without its
    // event-specific step.
    DifferenceToPlayer(dx, dy, false);
    StepTowardOrAway(dx, dy, false, StepCharacter);
}

void Game_Character::StepBackward() {
    if (direction < 1 || direction > 9 || direction == 5) return;
    const uint8_t fixed = directionFixed;
    // Locking the facing stops the step from turning the character: facing 2 it moves toward 8 and
    // still looks down. The old value is restored, so a facing that was fixed before stays fixed.
    directionFixed = 1;
    StepInDirection(10 - direction, false);
    directionFixed = fixed;
}

void Game_Character::StepToward(bool byCharacter, int a, int b) {
    const MapState &map = GetMapState();
    int64_t targetX = 0, targetY = 0;
    if (byCharacter) {
        if (map.events.empty()) return;
        const Game_Character *target = FindMapCharacter(a);
        if (!target) return;
        const int quarterTile = ChipSize() / 4;
        // The same quarter-tile rule as in DifferenceToPlayer, here added to the target instead of
        // subtracted from the difference.
        targetX = int64_t(target->x) + (target->pixelOffsetX >= quarterTile ? 1 : 0);
        targetY = int64_t(target->y) + (target->pixelOffsetY >= quarterTile ? 1 : 0);
    } else {
        // Arguments are in tiles and positions in half tiles: tile (5, 3) is position (10, 6).
        targetX = 2 * int64_t(a);
        targetY = 2 * int64_t(b);
    }
    int dx = 0, dy = 0;
    // Both pairs are equal because the target already includes its pixel offset.
    WrappedDifference(int64_t(x) - targetX, int64_t(y) - targetY, int64_t(x) - targetX, int64_t(y) - targetY, dx, dy);
    StepTowardOrAway(dx, dy, true, StepCharacter);
}

// ---- Jump -------------------------------------------------------------------------------------------------

void Game_Character::Jump(int dx, int dy) {
    const int64_t ex = int64_t(moveUnit) * dx, ey = int64_t(moveUnit) * dy;
    const int64_t landX = int64_t(x) + ex, landY = int64_t(y) + ey;
    // A jump with no distance skips the turn and the collision test and hops in place. For the
    // others the facing changes before the tests, so a refused jump may still turn the character.
    if (ex != 0 || ey != 0) {
        if (std::llabs(ex) > std::llabs(ey))
            FaceDirection(ex > 0 ? 6 : 4);
        else
            FaceDirection(ey > 0 ? 2 : 8);
        if (landX < INT32_MIN || landX > INT32_MAX || landY < INT32_MIN || landY > INT32_MAX) return;
        // The test is made at the landing cell alone, so whatever stands between does not stop the
        // jump.
        if (!CanMove(static_cast<int>(landX), static_cast<int>(landY), 0)) return;
    }
    ResetStepAnimation();
    x = ClampToInt32(landX);
    y = ClampToInt32(landY);
    stopCount = 0;
    const double distance = std::sqrt(static_cast<double>(ex) * ex + static_cast<double>(ey) * ey);
    // Longer jumps rise higher and faster characters lower: distance 4 at speed 3 gives (4 - 3 +
    // 15) / 2 = 8 and a count of 16. The distance is capped before the conversion so that it fits
    // the integer.
    const int64_t peak = (static_cast<int64_t>(std::min(distance, 1e9)) - moveSpeed + 15) / 2;
    // Limited to half the 32-bit maximum so that doubling it for jumpCount cannot overflow.
    jumpPeak = ClampToInt32(std::min<int64_t>(peak, INT32_MAX / 2));
    jumpCount = 2 * jumpPeak;
}

// ---- Pixel movement ----------------------------------------------------------------------------------------

void Game_Character::MovePixelsAlong(bool horizontal, int d, int h) {
    // Horizontally: right (6) and left (4), the side test downward (2); vertically: down (2) and
    // up (8), the side test rightward (6).
    int32_t &cell = horizontal ? x : y;
    // `fine` counts quarter pixels along the whole map, `offset` whole pixels inside the current
    // cell of h pixels. Each move must change them together, or the drawn and the grid position
    // drift apart.
    int32_t &fine = horizontal ? fineX : fineY;
    int32_t &offset = horizontal ? pixelOffsetX : pixelOffsetY;
    const int32_t crossOffset = horizontal ? pixelOffsetY : pixelOffsetX;
    const int forward = horizontal ? 6 : 2, backward = horizontal ? 4 : 8, side = horizontal ? 2 : 6;
    // With an offset on the other axis the character also reaches into the neighbouring row or
    // column, so the cell diagonally ahead must be open as well.
    auto sideOpen = [&](int step) {
        return horizontal ? CanMove(x + step, y, side) : CanMove(x, y + step, side);
    };
    if (d > 0) {
        for (;;) {
            if (!(CanMove(x, y, forward) && (sideOpen(1) || crossOffset == 0))) {
                // Blocked: the offset is dropped at once.
                fine -= 4 * offset;
                offset = 0;
                return;
            }
            const int p = offset + d;
            if (p < h) {
                offset = p;
                fine += 4 * d;
                return;
            }
            // The offset stays while a whole cell is used up. With h = 16, offset 10 and d = 20,
            // the cell advances and d becomes 4, then the offset ends at 14; fine grows by 64 + 16
            // = 80, four times 20.
            cell += 1;
            fine += 4 * h;
            pixelCellCrossed = 1;
            d -= h;
            if (d == 0) return;
        }
    }
    if (d < 0) {
        for (;;) {
            if (!(CanMove(x, y, backward) && (sideOpen(-1) || crossOffset == 0))) {
                // Blocked: only as far as the cell's own edge.
                const int k = std::max(-offset, d);
                // Both values are at most 0, so the larger is the shorter move: offset 5 with d =
                // -8 moves by -5, with d = -3 by -3.
                fine += 4 * k;
                offset += k;
                return;
            }
            const int p = offset + d;
            if (p >= 0) {
                offset = p;
                fine += 4 * d;
                return;
            }
            // Going back takes a whole cell and then gives the excess forward again. With h = 16,
            // offset 3 and d = -10, the cell drops by one, d becomes 6 and the offset ends at 9;
            // fine changes by -64 + 24 = -40.
            cell -= 1;
            pixelCellCrossed = 1;
            fine -= 4 * h;
            d += h;
            if (d == 0) return;
        }
    }
}

void Game_Character::MoveByPixels(int dx, int dy) {
    MapState &map = GetMapState();
    const int c = ChipSize();
    // At least 1, because the crossing loops shrink the distance by h each time and would never
    // end with 0.
    const int h = std::max(1, c / 2);
    // A move longer than one lap around the map is cut to one lap, so the crossing loops end.
    const int64_t lapX = (2 * int64_t(std::max(0, map.GetWidth())) + 2) * h;
    const int64_t lapY = (2 * int64_t(std::max(0, map.GetHeight())) + 2) * h;
    dx = static_cast<int>(std::max(-lapX, std::min<int64_t>(lapX, dx)));
    dy = static_cast<int>(std::max(-lapY, std::min<int64_t>(lapY, dy)));
    pixelRequestX = ClampToInt32(int64_t(pixelRequestX) + dx);
    pixelRequestY = ClampToInt32(int64_t(pixelRequestY) + dy);
    const int32_t oldFineX = fineX, oldFineY = fineY;
    // Pixel movement crosses one half-tile cell at a time, and CanMove looks moveUnit cells ahead,
    // so the unit is 1 for both axes and is put back afterwards. The vertical pass starts from the
    // column the horizontal one reached.
    const int32_t savedUnit = moveUnit;
    moveUnit = 1;
    if (dx != 0) {
        pixelMoving = 1;
        MovePixelsAlong(true, dx, h);
    }
    if (dy != 0) {
        pixelMoving = 1;
        MovePixelsAlong(false, dy, h);
    }
    moveUnit = savedUnit;
    // The request totals above grow by what was asked, these by what the walls allowed: a move
    // that changed fineX by 48 quarter pixels adds 12.
    pixelMovedX = ClampToInt32(int64_t(pixelMovedX) + (int64_t(fineX) - oldFineX) / 4);
    pixelMovedY = ClampToInt32(int64_t(pixelMovedY) + (int64_t(fineY) - oldFineY) / 4);

    if (isPlayer && GetScreenState().scrollLock == 0) FollowWithCamera(oldFineX, oldFineY);
}

void Game_Character::FollowWithCamera(int32_t oldFineX, int32_t oldFineY) {
    // The camera follows once the character passes the centre line (the screen's centre plus the
    // camera offset, less half a tile).
    MapState &map = GetMapState();
    const ScreenState &screen = GetScreenState();
    const int c = ChipSize();
    const int64_t mapWidth = int64_t(map.GetWidth()) * c, mapHeight = int64_t(map.GetHeight()) * c;
    // The character's place on the screen in pixels; both fine and display positions are in
    // quarter pixels.
    int64_t sx = fineX / 4 - map.displayX / 4, sy = fineY / 4 - map.displayY / 4;
    // Adds the fewest whole map widths that make the position non-negative: -10 on a 640-pixel map
    // becomes 630. A width of 0 is excluded because it is the divisor.
    if (map.loopX && sx < 0 && mapWidth > 0) sx += ((-sx + mapWidth - 1) / mapWidth) * mapWidth;
    if (map.loopY && sy < 0 && mapHeight > 0) sy += ((-sy + mapHeight - 1) / mapHeight) * mapHeight;
    // The line is in quarter pixels, hence the comparison with 4 * sx. For a 640-pixel screen,
    // 32-pixel tiles and no correction it is 2 * (640 - 32) = 1216, that is 304 pixels.
    const int64_t lineX = 2 * (int64_t(LogicalScreenWidth()) + 2 * int64_t(screen.playerCentreCorrections[0]) - c);
    const int64_t lineY = 2 * (int64_t(LogicalScreenHeight()) + 2 * int64_t(screen.playerCentreCorrections[1]) - c);
    // The camera moves by exactly the character's own change, and only when the character moves
    // away from the line on the side it has passed; walking back toward the line leaves the camera
    // still.
    if (fineY > oldFineY && 4 * sy > lineY) map.ScrollDown(ClampToInt32(int64_t(fineY) - oldFineY));
    if (fineX < oldFineX && 4 * sx < lineX) map.ScrollLeft(ClampToInt32(int64_t(oldFineX) - fineX));
    if (fineX > oldFineX && 4 * sx > lineX) map.ScrollRight(ClampToInt32(int64_t(fineX) - oldFineX));
    if (fineY < oldFineY && 4 * sy < lineY) map.ScrollUp(ClampToInt32(int64_t(oldFineY) - fineY));
}
