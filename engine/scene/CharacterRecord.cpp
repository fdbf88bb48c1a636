// The character record of save sections 1 and 4 (see GameCharacter.h). All integers are little-
// endian. The fields after the reserved list came with later save versions: the animation flags
// with 112, the flash with 115, the move unit with 120, the opacity change with 133, the overlays,
// sprite values and pixel offsets with 138, the step in place with 139 and the standing pattern
// and page direction with 140.
#include "data/DataText.h"
#include "data/SaveStream.h"
#include "scene/GameCharacter.h"
#include "scene/MapUnits.h"

#include <algorithm>
#include <cstring>

namespace {

// The longest overlay name a record carries (its zero byte not counted).
constexpr size_t kMaxOverlayName = 255;

void WriteShortText(SaveStream &s, const std::string &text) {
    s.WriteInt16(static_cast<int16_t>(text.size() + 1));
    s.WriteBytes(text.data(), text.size());
    s.WriteByte(0);
}

// An int16 length with the zero byte, then the bytes; the text ends at its first zero byte.
bool ReadShortText(SaveStream &s, std::string &text) {
    int16_t length = 0;
    if (!s.ReadInt16(length)) return false;
    if (length < 0 || !s.Fits(static_cast<size_t>(length))) {
        s.overrun = 1;
        return false;
    }
    const char *p = reinterpret_cast<const char *>(s.buffer.data() + s.position);
    const void *nul = std::memchr(p, 0, static_cast<size_t>(length));
    text.assign(p, nul ? static_cast<size_t>(static_cast<const char *>(nul) - p) : static_cast<size_t>(length));
    s.position += length;
    return true;
}

// An overlay name as a record may carry it: at most 255 bytes, cut before a UTF-8 continuation.
std::string CutOverlayName(const std::string &name) {
    if (name.size() <= kMaxOverlayName) return name;
    size_t n = kMaxOverlayName;
    while (n > 0 && (static_cast<uint8_t>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

}  // namespace

bool Game_Character::WriteSaveRecord() const {
    SaveStream &s = GetSaveStream();
    const int v = s.formatVersion;
    for (int32_t value : {id, x, y, heightOffset}) s.WriteInt32(value);
    s.WriteByte(erased);
    s.WriteInt32(graphicNumber);
    WriteShortText(s, graphicName.substr(0, std::min<size_t>(graphicName.size(), INT16_MAX - 1)));
    for (int16_t value : {opacity, blendMode, direction, pattern}) s.WriteInt16(value);
    s.WriteByte(forcedRoute);
    s.WriteByte(passThrough);
    WriteMoveRoute(route);
    WriteMoveRoute(savedRoute);
    for (int16_t value : {moveType, moveSpeed, moveFrequency, animationSpeed, routeIndex, savedRouteIndex})
        s.WriteInt16(value);
    for (uint8_t value : {directionFixed, drawnOnTop, locked}) s.WriteByte(value);
    s.WriteInt32(static_cast<int32_t>(reservedList.size()));
    for (int32_t value : reservedList) s.WriteInt32(value);
    if (v >= 112) {
        s.WriteByte(animateWhileMoving);
        s.WriteByte(animateWhileStanding);
    }
    if (v >= 115)
        for (int32_t value : {flashColour, flashPeriod, flashPhase, flashMode}) s.WriteInt32(value);
    if (v >= 120) s.WriteInt32(moveUnit);
    if (v >= 133)
        for (int32_t value : {opacityTarget, opacityTotal, opacityRemaining}) s.WriteInt32(value);
    if (v >= 138) {
        s.WriteInt16(static_cast<int16_t>(overlayGraphics.size()));
        for (const std::string &name : overlayGraphics) WriteShortText(s, CutOverlayName(name));
        s.WriteInt32(spriteEffect);
        s.WriteByte(spriteDrawSwitch);
        s.WriteInt32(pixelOffsetX);
        s.WriteInt32(pixelOffsetY);
    }
    if (v >= 139) s.WriteInt32(stepInPlace);
    if (v >= 140) {
        s.WriteInt16(standingPattern);
        s.WriteInt16(pageDirection);
    }
    return true;
}

bool Game_Character::ReadSaveRecord() {
    SaveStream &s = GetSaveStream();
    const int v = s.formatVersion;
    const int64_t cell = 2 * int64_t(ChipSize());
    auto readInts = [&s](std::initializer_list<int32_t *> fields) {
        for (int32_t *f : fields)
            if (!s.ReadInt32(*f)) return false;
        return true;
    };
    auto readShorts = [&s](std::initializer_list<int16_t *> fields) {
        for (int16_t *f : fields)
            if (!s.ReadInt16(*f)) return false;
        return true;
    };
    auto readBytes = [&s](std::initializer_list<uint8_t *> fields) {
        for (uint8_t *f : fields)
            if (!s.ReadByte(*f)) return false;
        return true;
    };

    if (!readInts({&id, &x, &y, &heightOffset})) return false;
    // The character stands on its cell.
    fineX = ClampToInt32(cell * x);
    fineY = ClampToInt32(cell * y);
    std::string name;
    if (!s.ReadByte(erased) || !s.ReadInt32(graphicNumber) || !ReadShortText(s, name)) return false;
    SetGraphic(s.utf8 ? name : ConvertCodedDataTextToUtf8(name.data(), name.size()));
    if (!readShorts({&opacity, &blendMode, &direction, &pattern})) return false;
    if (!readBytes({&forcedRoute, &passThrough})) return false;
    if (!ReadMoveRoute(route, true) || !ReadMoveRoute(savedRoute, true)) return false;
    if (!readShorts({&moveType, &moveSpeed, &moveFrequency, &animationSpeed, &routeIndex, &savedRouteIndex})) return false;
    if (!readBytes({&directionFixed, &drawnOnTop, &locked})) return false;
    int32_t reserved = 0;
    if (!s.ReadInt32(reserved)) return false;
    // A count is bounded by the bytes left.
    if (reserved < 0 || !s.Fits(static_cast<size_t>(reserved) * 4)) {
        s.overrun = 1;
        return false;
    }
    reservedList.assign(static_cast<size_t>(reserved), 0);
    for (int32_t &value : reservedList) s.ReadInt32(value);

    if (v >= 112 && !readBytes({&animateWhileMoving, &animateWhileStanding})) return false;
    if (v >= 115 && !readInts({&flashColour, &flashPeriod, &flashPhase, &flashMode})) return false;
    if (v >= 120) {
        if (!s.ReadInt32(moveUnit)) return false;
        moveUnit = std::max(1, std::min(2, moveUnit));  // half or whole tiles
    }
    if (v >= 133 && !readInts({&opacityTarget, &opacityTotal, &opacityRemaining})) return false;
    if (v >= 138) {
        int16_t overlays = 0;
        if (!s.ReadInt16(overlays)) return false;
        if (overlays < 0 || !s.Fits(static_cast<size_t>(overlays) * 2)) {
            s.overrun = 1;
            return false;
        }
        for (int i = 0; i < overlays; ++i) {
            std::string overlay;
            if (!ReadShortText(s, overlay)) return false;
            SetOverlayGraphic(CutOverlayName(overlay), i + 1);
        }
        if (!s.ReadInt32(spriteEffect) || !s.ReadByte(spriteDrawSwitch)) return false;
        if (!readInts({&pixelOffsetX, &pixelOffsetY})) return false;
        // Offsets lie within the half tile: 0 .. C/2 - 1.
        const int32_t most = std::max(0, ChipSize() / 2 - 1);
        pixelOffsetX = std::max(0, std::min(most, pixelOffsetX));
        pixelOffsetY = std::max(0, std::min(most, pixelOffsetY));
        fineX = ClampToInt32(int64_t(fineX) + 4 * int64_t(pixelOffsetX));
        fineY = ClampToInt32(int64_t(fineY) + 4 * int64_t(pixelOffsetY));
    }
    if (v >= 139 && !s.ReadInt32(stepInPlace)) return false;
    if (v >= 140 && !readShorts({&standingPattern, &pageDirection})) return false;
    return true;
}
