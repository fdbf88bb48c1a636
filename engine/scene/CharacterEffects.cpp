// The characters' side of the picture effect command (see CharacterEffects.h).
#include "scene/CharacterEffects.h"

#include "scene/GamePlayer.h"
#include "scene/MapSceneLinks.h"
#include "scene/MapState.h"

#include <algorithm>

int32_t PackEffectColour(int32_t red, int32_t green, int32_t blue) {
    // Each channel ends up in 0..200 and so fits its own byte: (0, -100, 250) gives 100 * 65536 +
    // 0 * 256 + 200 = 6,553,800.
    auto channel = [](int32_t v) { return std::max(-100, std::min(100, v)) + 100; };
    return channel(red) * 65536 + channel(green) * 256 + channel(blue);
}

bool ApplyCharacterEffect(InterpreterCharacter *target, int effect, int32_t frames, const CharacterEffectValue &value,
                          int32_t plainArgument5, const std::string &file) {
    Game_Character *c = GameCharacterOf(target);
    if (!c) return false;
    // A lambda, so the three operands are read only by the effects that need a colour.
    auto colour = [&value] { return PackEffectColour(value(5), value(6), value(7)); };
    switch (effect) {
    case 0: c->StartColorChange(colour(), frames); break;
    case 1: {
        // Read into locals first because the order in which call arguments are evaluated is not
        // fixed in C++; this keeps operands 5, 6, 7 in order.
        const int32_t x = value(5), y = value(6), swings = value(7);
        c->StartShake(x, y, swings, frames);
        break;
    }
    case 2: c->StartFlash(colour(), 0, frames); break;
    case 3: c->StartFlash(colour(), 1, frames); break;
    case 4: c->StartOpacityChange(value(5), frames); break;
    case 5: c->spriteEffect = value(5); break;
    case 6: c->heightOffset = value(5); break;
    case 7: {
        const int32_t x = value(5), y = value(6);
        c->MoveByPixels(x, y);
        break;
    }
    case 8: c->stepInPlace = std::max(0, std::min(1, plainArgument5)); break;
    case 50: c->SetGraphic(file); break;
    case 51: c->SetOverlayGraphic(file, value(5)); break;
    default: return false;
    }
    return true;
}

void SetCharactersThroughMask(int32_t lo, int32_t hi, bool throughMask, int32_t runningMapEventId) {
    const uint8_t m = throughMask ? 1 : 0;
    Game_Player &player = GetGamePlayer();
    // The range is cut to the followers' IDs: -10..100 visits -7..-3, while 0..50 starts at 0,
    // above the end of -3, and visits nobody.
    for (int64_t id = std::max<int64_t>(lo, -7); id <= std::min<int64_t>(hi, -3); ++id)
        if (Game_Character *f = FindMapCharacter(static_cast<int32_t>(id))) f->spriteDrawSwitch = m;
    if (lo <= -2 && -2 <= hi) player.spriteDrawSwitch = m;
    MapState &map = GetMapState();
    // An ID of -1 for the running event means there is none, so nothing is looked up.
    if (lo <= -1 && -1 <= hi && runningMapEventId != -1)
        if (Game_Event *e = map.FindEvent(runningMapEventId)) e->spriteDrawSwitch = m;
    for (Game_Event &e : map.events)
        if (e.id >= lo && e.id <= hi) e.spriteDrawSwitch = m;
}
