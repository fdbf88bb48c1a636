// The characters' side of the picture effect command (code 290): target 1, one character's
// effect, and target 3's effects 7 and 8, characters drawn through the screen mask or not. The
// command decodes its arguments; these apply them to the map's characters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class InterpreterCharacter;

// Reads value 5, 6 or 7 of the command (an operand) when the effect uses it.
using CharacterEffectValue = std::function<int32_t(int value)>;

// Effect 0 colour change, 1 shake, 2 flash once, 3 repeating flash, 4 opacity change, 5 the fixed
// cell (0: the animated one), 6 height in pixels, 7 a move by pixels, 8 step in place (argument 5
// as given, limited to 0..1), 50 the graphic, 51 an overlay graphic (slot value 5). False, and
// nothing done, for a character the interpreter did not find or an effect without a meaning.
bool ApplyCharacterEffect(InterpreterCharacter *character, int effect, int32_t frames, const CharacterEffectValue &value,
                          int32_t plainArgument5, const std::string &file);

// The packed colour of a colour change or flash: red, green and blue limited to -100..100, each
// channel the value plus 100.
int32_t PackEffectColour(int32_t red, int32_t green, int32_t blue);

// The characters with an ID in lo..hi drawn through the screen mask (or not): the followers
// (-3..-7), the player (-2), the running map event (-1, when there is one on the map) and the map
// events (0 and up).
void SetCharactersThroughMask(int32_t lo, int32_t hi, bool throughMask, int32_t runningMapEventId);
