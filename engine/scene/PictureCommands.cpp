// The picture command (150) and the effect command (290): they decode their arguments, read the
// operands through the interpreter and hand the values to the picture list, the characters, the
// map, the screen state and the screen mask (see PictureCommands.h).
#include "scene/PictureCommands.h"

#include "data/ScreenState.h"
#include "interpreter/CommandDispatch.h"
#include "interpreter/ControlCodes.h"
#include "interpreter/DebugTextCommands.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"
#include "scene/CharacterEffects.h"
#include "scene/MapState.h"
#include "scene/MaskScreen.h"
#include "scene/PictureLinks.h"
#include "scene/PictureList.h"
#include "text/MessageCatalogue.h"

#include <algorithm>
#include <string>

namespace {

// Picture command: the flags word's fields.
enum PictureOperation : int32_t { kShow = 0, kMove = 1, kErase = 2, kClearDelays = 3 };
// Their names in the watch lines.
const char *const kOperationNames[] = {"New", "Move", "Delete", "Delay Reset"};
// These values come from bits 4..7 of the flags word. Their order matters: sources up to
// kFileInVariable may be placed by four corners, and those from kShapeInText on are shown as
// shapes.
enum ShowSource : int32_t { kFileInText = 0, kFileInVariable = 1, kText = 2, kShapeInText = 3, kShapeInVariable = 4 };
constexpr int32_t kRangeBit = 1 << 24;
constexpr int32_t kMapLinkedBit = 1 << 25;
constexpr int32_t kCornersBit = 1 << 26;
// Bit 27 wins over bit 25 when a show has both set.
constexpr int32_t kNotMapLinkedBit = 1 << 27;
// The colour argument's bit that takes red, green and blue from arguments 16..18.
constexpr int32_t kColorFromOperandsBit = 1 << 25;
// The show operation's flags: map-linked and the keeping of bit 27.
constexpr int32_t kShowMapLinked = 0x100, kShowNotMapLinked = 0x200;
// 100 in each of red, green and blue, the level that gives no colour offset when drawn. It stands
// when the command has fewer than 14 arguments.
constexpr int32_t kNeutralColor = 0x646464;

// Effect command targets.
enum EffectTarget : int32_t { kPictures = 0, kCharacter = 1, kScreen = 2, kMask = 3 };
// The mask effects are passed to the picture list as effect numbers above 255. The command's own
// effect field holds only 8 bits, so it can never produce them itself.
constexpr int32_t kMaskOn = 1001, kMaskOff = 1002;
constexpr int32_t kMapZoom = 0, kResetScreenEffects = 10;

size_t ArgCount(const EventInterpreter &in) { return in.current->intArgs.size(); }

// Records which event and command line is running. The handlers call it before they change the
// picture list; the character and screen branches of the effect command return without it.
void SetLocation(const EventInterpreter &in) {
    SetPictureCommandLocation(in.mapId, in.mapEventId, in.commonEventId, in.pc);
}

ControlCodeContext PictureContextOf(const EventInterpreter &in) {
    ControlCodeContext context;
    context.mapEventId = in.mapEventId;
    context.commonEventId = in.commonEventId;
    context.mapId = in.mapId;
    return context;
}

// The watch lines of the numbers lo..hi: the operation's name, and for a delayed operation
// "(D" delay ")".
void LogWatch(int32_t lo, int32_t hi, const char *operation, int32_t delay) {
    // With a delay of 5 an untranslated erase reads "Delete(D5)"; a delay of 0 or less adds
    // nothing.
    std::string name = TranslateText(operation);
    if (delay >= 1) name += "(D" + std::to_string(delay) + ")";
    LogPictureWatchRange(std::min(lo, hi), std::max(lo, hi), name);
}

// Decodes operation, colour, delay, zoom and range first, since these decide which later arguments
// exist and what they mean, then reads the operands the operation needs and makes a single call on
// the picture list. It returns true on every path, also when it ignores the command.
bool ExecPictureCommand(EventInterpreter &in) {
    const EventCommand &c = *in.current;
    const size_t n = ArgCount(in);
    const int32_t flags = CurrentArg(in, 1);
    const int32_t operation = flags & 15;
    // Values 4..15 are ignored here, which also keeps the index into kOperationNames within its
    // four entries.
    if (operation > kClearDelays) return true;
    SetLocation(in);

    int32_t color = kNeutralColor, delay = 0, zoomX = 100, zoomY = 100;
    if (operation == kShow || operation == kMove) {
        if (n >= 14) {
            // The colour is taken raw, not through ReadInt, because the word itself carries the
            // bit tested next.
            const int32_t packed = CurrentArg(in, 13);
            if (packed & kColorFromOperandsBit) {
                // The clamp keeps each channel within its own byte, so none can carry into the
                // next one.
                auto part = [&](size_t i) { return std::clamp(in.ReadInt(CurrentArg(in, i)), 0, 200); };
                const int32_t r = part(16), g = part(17), b = part(18);
                // Red 200, green 100 and blue 0 give 13107200 + 25600 + 0 = 0xC86400.
                color = r * 65536 + g * 256 + b;
            } else {
                color = packed;
            }
        }
        if (n >= 15) delay = in.ReadInt(CurrentArg(in, 14));
        const int32_t zoom = in.ReadInt(CurrentArg(in, 10));
        // Bits 20..23 choose the zoom mode. Modes 1 and 2 set one axis and leave the other at 100,
        // mode 3 takes the height from argument 19, mode 4 keeps the picture's zoom, and higher
        // modes leave both at 100.
        switch ((flags >> 20) & 15) {
        case 0: zoomX = zoomY = zoom; break;
        case 1: zoomY = zoom; break;
        case 2: zoomX = zoom; break;
        case 3:
            zoomX = zoom;
            zoomY = in.ReadInt(CurrentArg(in, 19));
            break;
        case 4: zoomX = zoomY = kPictureKeepValue; break;
        default: break;
        }
    } else if (operation == kErase) {
        if (n >= 5) delay = in.ReadInt(CurrentArg(in, 4));
        // An erase carries no colour argument, so the keep bit is passed in its place.
        color = kPictureKeepColorBit;
    }

    // The range: a single number, or with bit 24 the number and the range end in either order.
    const int32_t number = in.ReadInt(CurrentArg(in, 2));
    int32_t first = number, last = number;
    if (flags & kRangeBit) {
        // Index 0 means that no range end was found, as no operation keeps its end there. A
        // command too short to hold the end then works on the single number even with bit 24 set.
        size_t endArg = 0;
        if ((operation == kShow || operation == kMove) && n > 15) endArg = 15;
        else if (operation == kErase && n > 6) endArg = 6;
        else if (operation == kClearDelays && n > 3) endArg = 3;
        if (endArg) {
            const int32_t end = in.ReadInt(CurrentArg(in, endArg));
            // Number 8 with end 3 gives the range 3..8.
            first = std::min(number, end);
            last = std::max(number, end);
        }
    }

    LogWatch(first, last, kOperationNames[operation], operation == kClearDelays ? 0 : delay);

    PictureList &list = GetPictureList();
    if (operation == kErase) {
        list.ErasePictures(first, last, in.ReadInt(CurrentArg(in, 3)), delay, color);
        return true;
    }
    // This must return before the reads below: for a delay reset, argument 3 is the range end, not
    // a frame count.
    if (operation == kClearDelays) {
        list.ClearPictureDelays(first, last);
        return true;
    }

    const int32_t frames = in.ReadInt(CurrentArg(in, 3));
    const int32_t pattern = in.ReadInt(CurrentArg(in, 6)), opacity = in.ReadInt(CurrentArg(in, 7));
    const int32_t x = in.ReadInt(CurrentArg(in, 8)), y = in.ReadInt(CurrentArg(in, 9));
    const int32_t angle = in.ReadInt(CurrentArg(in, 11));
    // Bits 8..11 reach the operation's flags word (its blend, 15 keeps); bits 12..15 its anchor.
    const int32_t blendFlags = (flags >> 8) & 15;
    const int32_t anchor = (flags >> 12) & 15;
    const int32_t relative = ((flags >> 16) & 15) == 1 ? 1 : 0;
    const bool corners = (flags & kCornersBit) != 0;
    // The first corner is the ordinary position; arguments 20..25 fill the other three, and are
    // read only with the corners bit set.
    int32_t corner[8] = {x, y};
    if (corners)
        for (size_t i = 0; i < 6; ++i) corner[2 + i] = in.ReadInt(CurrentArg(in, 20 + i));

    // A move needs neither source, split nor anchor. With corners, keep values go in place of both
    // zooms and the angle, although those operands have already been read.
    if (operation == kMove) {
        if (corners)
            list.MovePicturesFreeTransform(first, last, corner, pattern, opacity, blendFlags, frames, kPictureKeepValue,
                                           kPictureKeepValue, kPictureKeepValue, color, delay, relative);
        else
            list.MovePictures(first, last, x, y, pattern, opacity, blendFlags, frames, zoomX, zoomY, angle, color,
                              delay, relative);
        return true;
    }

    // The blend fills only the low four bits, so the map-link flags cannot overlap it: blend 2
    // with bit 25 gives 0x102.
    const int32_t showFlags = blendFlags | ((flags & kNotMapLinkedBit)  ? kShowNotMapLinked
                                            : (flags & kMapLinkedBit) ? kShowMapLinked
                                                                      : 0);
    const int32_t source = (flags >> 4) & 15;
    std::string name;
    switch (source) {
    case kFileInText:
    case kShapeInText:
    case kText: name = CommandText(c, 0); break;
    case kFileInVariable: name = EscapeNewlines(in.ReadString(CurrentArg(in, 12))); break;
    case kShapeInVariable: name = DecodeControlCodesToText(in.ReadString(CurrentArg(in, 12))); break;
    // An unknown source shows nothing, though its watch line has already been logged.
    default: return true;
    }
    const int32_t splitX = in.ReadInt(CurrentArg(in, 4)), splitY = in.ReadInt(CurrentArg(in, 5));
    // Text is always placed by its anchor: the corners bit has no effect on it, and the split
    // values are not passed.
    if (source == kText) {
        list.ShowStringPictures(first, last, ExpandControlCodes(name, PictureContextOf(in), false), x, y, pattern, opacity,
                                showFlags, frames, zoomX, zoomY, angle, anchor, color, delay, relative);
    } else if (corners && source <= kFileInVariable) {
        list.ShowPicturesFreeTransform(first, last, name, splitX, splitY, corner, pattern, opacity, showFlags, frames,
                                       kPictureKeepValue, kPictureKeepValue, kPictureKeepValue, anchor, color, delay,
                                       relative);
    } else {
        // Shapes end up here even with the corners bit set; the last argument tells the list that
        // the name describes a shape.
        list.ShowPictures(first, last, name, splitX, splitY, x, y, pattern, opacity, showFlags, frames, zoomX, zoomY,
                          angle, anchor, color, delay, relative, source >= kShapeInText);
    }
    return true;
}

// Does nothing until a setScreenEffect link has been installed.
void ScreenEffect(int32_t kind, int32_t v1, int32_t v2, int32_t v3, int32_t frames) {
    const PictureLinks &links = GetPictureLinks();
    if (links.setScreenEffect) links.setScreenEffect(kind, v1, v2, v3, frames);
}

// The low four bits of the flags word choose the target and the next eight the effect. Arguments
// 5..7 usually hold the effect's values, but are read inside each branch because their use
// differs.
bool ExecPictureEffectCommand(EventInterpreter &in) {
    const int32_t flags = CurrentArg(in, 1);
    const int32_t target = flags & 15;
    const int32_t effect = (flags >> 4) & 0xFF;
    if (target > kMask) return true;
    auto value = [&in](int i) { return in.ReadInt(CurrentArg(in, static_cast<size_t>(i))); };
    const int32_t frames = value(2);

    if (target == kCharacter) {
        InterpreterCharacter *character = in.FindCharacterById(CurrentArg(in, 3));
        std::string file;
        // Only effects 50 and 51 take a text; for the others the file name stays empty.
        if (effect == 50 || effect == 51) file = ExpandControlCodes(CommandText(*in.current, 0), PictureContextOf(in), false);
        ApplyCharacterEffect(character, effect, frames, value, CurrentArg(in, 5), file);
        return true;
    }
    if (target == kScreen) {
        if (effect == kMapZoom) {
            // A zoom of 0 or less is raised to 1 percent.
            const int32_t cx = value(5), cy = value(6), percent = std::max(value(7), 1);
            GetMapState().StartZoom(cx, cy, percent, frames);
        } else if (effect == kResetScreenEffects) {
            ScreenEffect(-1, 0, 0, 0, 0);
        } else if ((effect >= 11 && effect <= 13) || (effect >= 16 && effect <= 18)) {
            const int32_t v5 = value(5), v6 = value(6), v7 = value(7);
            // Effects 11..13 become kinds 1..3 and 16..18 become 6..8; 14 and 15 are skipped, and
            // kind -1 above is the reset.
            ScreenEffect(effect - 10, v5, v6, v7, frames);
        }
        return true;
    }

    // The range lo..hi of arguments 3 and 4 in either order, read only by the effects that use it.
    int32_t lo = 0, hi = 0;
    auto readRange = [&] {
        const int32_t a = value(3), b = value(4);
        lo = std::min(a, b);
        hi = std::max(a, b);
    };
    PictureList &list = GetPictureList();
    SetLocation(in);
    if (target == kPictures) {
        readRange();
        const int32_t v5 = value(5), v6 = value(6), v7 = value(7);
        list.ApplyPictureEffects(lo, hi, effect, v5, v6, v7, frames);
        LogWatch(lo, hi, "Effect", 0);
        return true;
    }

    // The screen mask.
    switch (effect) {
    case 0: {
        const int32_t v5 = value(5), v6 = value(6), v7 = value(7);
        // Takes the mask off pictures across nearly the whole int32 range, negative numbers
        // included, stopping one short of each limit, before the mask itself is cleared.
        list.ApplyPictureEffects(INT32_MIN + 1, INT32_MAX - 1, kMaskOff, v5, v6, v7, frames);
        ClearMaskScreen();
        break;
    }
    case 1:
    case 2: {
        readRange();
        const int32_t v5 = value(5), v6 = value(6), v7 = value(7);
        list.ApplyPictureEffects(lo, hi, effect == 1 ? kMaskOn : kMaskOff, v5, v6, v7, frames);
        break;
    }
    case 3: FillMaskScreen(0); break;
    case 4: FillMaskScreen(1); break;
    case 5:
    case 6: {
        const int32_t x = value(5), y = value(6);
        // Effect 5 passes mode 0 and effect 6 mode 1. Argument 7 is handed over raw, not read as
        // an operand.
        DrawMaskImage(x, y, effect - 5, CurrentArg(in, 7), ExpandControlCodes(CommandText(*in.current, 0), PictureContextOf(in), true));
        break;
    }
    case 7:
    case 8:
        readRange();
        // Effect 7 passes true and effect 8 false, with the running event's id alongside the
        // range.
        SetCharactersThroughMask(lo, hi, effect == 7, in.mapEventId);
        break;
    case 9:
    case 10: GetScreenState().mapMaskUse = effect == 9 ? 1 : 0; break;
    default: break;
    }
    return true;
}

// The watch line a queued operation prints when it runs: its name (0 show, 1 move, 2 erase, any
// other none) and "/D".
std::string QueuedWatchLine(const Picture &picture, int kind) {
    // The check keeps the table index valid; any other kind prints just "/D" after the number.
    const std::string name = kind >= kShow && kind <= kErase ? TranslateText(kOperationNames[kind]) : std::string();
    return FormatPictureWatchLine(picture.Number, name + "/D");
}

}  // namespace

// Must run before commands 150 and 290 can be dispatched to these handlers. It also fills the
// picture links for watch lines and debug text, but leaves setScreenEffect, which the screen
// effects depend on, to be set elsewhere.
void InstallPictureCommands() {
    SetCommandHandler(150, ExecPictureCommand);
    SetCommandHandler(290, ExecPictureEffectCommand);
    GetInterpreterLinks().pictureSourceName = [](int32_t picture) { return GetPictureList().GetPictureSourceName(picture); };
    PictureLinks &links = GetPictureLinks();
    links.formatWatchLine = QueuedWatchLine;
    links.debugWindowOpen = IsDebugWindowOpen;
    links.appendDebugText = AppendDebugWatchLine;
}
