// The character sprite and the sprite set (see CharacterSprite.h).
#include "scene/CharacterSprite.h"

#include "data/DataText.h"
#include "data/Database.h"
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"
#include "interpreter/InterpreterTexts.h"
#include "scene/GamePlayer.h"
#include "scene/MapState.h"
#include "scene/MapUnits.h"
#include "scene/SceneGraphics.h"
#include "scene/SceneLinks.h"

#include "MdGfx.h"
#include "MdGraph.h"
#include "MdHandle.h"

#include <algorithm>

// Turns a character's state into pictures on the map: a tile or sheet cell, its overlays, its
// shadow, and its colour change or flash. CharacterSpriteSet keeps one sprite for the player, one
// per follower and one per map event, finds the sprite for a depth id and binds it to its
// character again before drawing. CharacterSprite::Draw must run LoadChips first, then
// ChoosePieces, since the piece number depends on the loaded columns; position, opacity and the
// passes follow. While the flag below is set, LoadChips loads the base image again even when
// nothing about the character has changed.
bool ChipReloadRequest = false;

namespace {

// The system database's shadow images (field 0: the file).
constexpr int kShadowType = 9;
constexpr uint8_t kNoShadow = 255;
// Rows of facings in a sheet.
constexpr int kSheetRows = 4;

// Patterns per facing (basic byte setting 7); a setting of 0 or less counts as 3.
int PatternsPerFacing() {
    const int b7 = GetGameSettings().bytes[7];
    return b7 <= 0 ? 3 : b7;
}

// Works in 64 bits and drops the fraction: 33 pixels at 150 percent give 49.
int32_t Zoomed(int64_t size, int64_t percent) { return ClampToInt32(size * percent / 100); }

int Clamp255(int64_t v) { return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(255, v))); }

int Channel(int32_t packed, int shift) { return (packed >> shift) & 0xFF; }

}  // namespace

// Where and how big a draw lands: the zoomed screen position, the screen scale and whether cells
// are drawn stretched.
struct CharacterSprite::Placement {
    // x is the middle of the cell and y its bottom edge; baseY is the ground line on which the
    // shadow rests.
    int32_t x = 0, y = 0, baseY = 0;
    int64_t zoom = 100;
    int scale = 1;
    bool stretched = false;
    int bushRows = 0;  // the cell rows of the bush part, zoomed
};

// Making a sprite also draws it at once. A null character leaves it unbound and draws nothing,
// which Build uses to fill a list during a frame.
CharacterSprite::CharacterSprite(Game_Character *c) : character(c) {
    if (character) character->sprite = this;
    Draw();
}

// Answers 0 with the columns, 1 with the rows and 2 with the current piece, counted from 1. A tile
// counts as a sheet of one cell, although columns holds 8 for it.
int32_t CharacterSprite::GetChipInfo(int what) const {
    const bool tile = tileGraphic >= 0;
    switch (what) {
    case 0: return tile ? 1 : columns;
    case 1: return tile ? 1 : kSheetRows;
    case 2: return pieceIndex;
    default: return 0;
    }
}

// ---- Loading ------------------------------------------------------------------------------------------

void CharacterSprite::LoadChips() {
    // A sprite whose image failed stays empty until it is made again.
    if (!character || loadFailed) return;
    Game_Character &ch = *character;
    const int c = ChipSize();
    const int b7 = PatternsPerFacing();
    const bool eight = ch.eightDirectionGraphic != 0;
    bool sheetFromFile = false;
    // The base is loaded only when the request flag is set or the tile number, file name or sheet
    // kind differs from what was loaded last, so calling this every frame stays cheap.
    if (ChipReloadRequest || tileGraphic != ch.graphicNumber || fileName != ch.graphicName || loadedChipKind != ch.chipKind) {
        tileGraphic = ch.graphicNumber;
        fileName = ch.graphicName;
        if (ch.graphicNumber >= 0) {
            // A tile of the map's tile set, cut into tile-sized pieces.
            graphicIndex = LoadSceneGraphic(c, c, 1, GetMapState().tilesetImageName);
            // Entry 0 of a graphic's list is the whole image, so pieces count from 1: tile 0 is
            // piece 1. ChoosePieces leaves this number alone for tiles.
            pieceIndex = ClampToInt32(int64_t(ch.graphicNumber) + 1);
            cellWidth = cellHeight = drawHeight = c;
            halfWidth = c / 2;
            // The tile set is 8 tiles wide; DrawBushParts relies on the same width to find a tile
            // in the whole image.
            columns = 8;
        } else {
            loadedChipKind = 0;
            columns = 2 * b7;
            if (ch.graphicName.empty()) {
                graphicIndex = shadowGraphicIndex = -1;
            } else {
                loadedChipKind = ch.chipKind;
                // With 3 patterns, kind 1 has 8 columns, kind 2 has 12 and the others 6. These
                // widths include the diagonal half; without eight directions they are halved to 4,
                // 6 and 3.
                columns = loadedChipKind == 1 ? 2 * b7 + 2 : loadedChipKind == 2 ? 4 * b7 : 2 * b7;
                if (!eight) columns = std::max(1, columns / 2);
                int width = 0, height = 0;
                // Kind -1 uses the whole image as a single cell, with no facings or patterns.
                if (loadedChipKind == -1) {
                    columns = 1;
                    graphicIndex = LoadSceneGraphic(1, 1, 0, ch.graphicName);
                    SceneGraphicSize(graphicIndex, &width, &height);
                    cellWidth = width;
                    cellHeight = height;
                } else {
                    graphicIndex = LoadSceneGraphic(columns, kSheetRows, 0, ch.graphicName);
                    if (graphicIndex < 0) {
                        loadFailed = 1;
                        return;
                    }
                    SceneGraphicSize(graphicIndex, &width, &height);
                    cellWidth = width / columns;
                    cellHeight = height / kSheetRows;
                }
                halfWidth = cellWidth / 2;
                drawHeight = cellHeight;
                sheetFromFile = true;
            }
        }
    }
    // Handed to the character on each call that gets this far, even when no image was loaded.
    ch.sheetCellWidth = cellWidth;
    ch.sheetCellHeight = cellHeight;

    // The shadow, when the sheet was loaded anew or the shadow number changed.
    if (ch.optionBytes.empty()) ch.optionBytes.push_back(0);
    const uint8_t shadow = ch.optionBytes[0];
    if (sheetFromFile || (ch.appliedShadowNumber != shadow && !ch.graphicName.empty())) {
        ch.appliedShadowNumber = shadow;
        // Shadow sheets have only the plain pattern columns, without the extra standing or moving
        // columns of kinds 1 and 2. That is why they keep a column count and a piece number of
        // their own.
        shadowColumns = eight ? 2 * b7 : b7;
        shadowGraphicIndex = -1;
        if (shadow != kNoShadow && GetGameSettings().bytes[5] == 1) {
            const std::string file = GetSystemDatabase().GetDatabaseFileName(kShadowType, shadow, 0);
            int width = 0, height = 0;
            if (!file.empty()) shadowGraphicIndex = LoadSceneGraphic(shadowColumns, kSheetRows, 0, file);
            if (SceneGraphicSize(shadowGraphicIndex, &width, &height)) {
                shadowHalfWidth = (width / shadowColumns) / 2;
                shadowHeight = height / kSheetRows;
            }
        }
    }

    if (ch.overlayChanged) {
        const size_t count = ch.overlayGraphics.size();
        // Must be worked out before the resize below, which makes the two counts equal and would
        // hide the change.
        const bool all = loadedChipKind != ch.chipKind || ChipReloadRequest || overlayFileNames.size() != count;
        if (overlayFileNames.size() != count) {
            // New slots start at -1, the mark for an overlay that is not drawn. The six lists are
            // resized together because one slot number indexes them all.
            overlayGraphicIndexes.resize(count, -1);
            overlayFileNames.resize(count);
            overlayHalfWidths.resize(count, 0);
            overlayHeights.resize(count, 0);
            overlayCellWidths.resize(count, 0);
            overlayCellHeights.resize(count, 0);
        }
        for (size_t i = 0; i < count; ++i) {
            if (!all && overlayFileNames[i] == ch.overlayGraphics[i]) continue;
            // A failed sheet stops the work here with overlayChanged still set; loadFailed then
            // keeps later calls from trying again.
            if (!LoadOverlay(i, ch.overlayGraphics[i])) return;
        }
    }
    ch.overlayChanged = 0;
}

// Loads one overlay with the same column and row split as the base, so that the body's piece
// number fits both. LoadChips must have set cellWidth, cellHeight and columns before. False means
// a sheet could not be loaded; an empty name or a wrong size gives true and an empty slot.
bool CharacterSprite::LoadOverlay(size_t slot, const std::string &name) {
    Game_Character &ch = *character;
    overlayFileNames[slot] = name;
    // Cleared first, so that each early return leaves the slot undrawn.
    overlayGraphicIndexes[slot] = -1;
    if (name.empty()) return true;
    const bool single = loadedChipKind == -1;
    const int32_t entry = single ? LoadSceneGraphic(1, 1, 0, name) : LoadSceneGraphic(columns, kSheetRows, 0, name);
    if (entry < 0 && !single) {
        loadFailed = 1;
        return false;
    }
    int width = 0, height = 0;
    SceneGraphicSize(entry, &width, &height);
    const int rows = single ? 1 : kSheetRows;
    const int across = single ? 1 : std::max(1, columns);
    // The overlay must match the base cells exactly: cells of 32 x 48 in 3 columns and 4 rows ask
    // for an image of 96 x 192.
    const int64_t baseWidth = int64_t(cellWidth) * across, baseHeight = int64_t(cellHeight) * rows;
    if (width != baseWidth || height != baseHeight) {
        ReportInterpreterError(FormatDataText(DataMessageText("重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)"),
                                              {width, height, static_cast<long long>(baseWidth), static_cast<long long>(baseHeight)}),
                               FormatExecutionLocation(), name);
        // In the call from LoadChips, name refers to this very string, so it may be cleared only
        // after the message has used it. With the name gone, the slot loads as empty next time.
        if (slot < ch.overlayGraphics.size()) ch.overlayGraphics[slot].clear();
        return true;
    }
    overlayGraphicIndexes[slot] = entry;
    overlayCellWidths[slot] = width / across;
    overlayCellHeights[slot] = height / rows;
    overlayHalfWidths[slot] = overlayCellWidths[slot] / 2;
    overlayHeights[slot] = overlayCellHeights[slot];
    return true;
}

// ---- Drawing ------------------------------------------------------------------------------------------

void CharacterSprite::ChoosePieces() {
    const Game_Character &ch = *character;
    if (tileGraphic >= 0) return;
    if (loadedChipKind == -1) {
        pieceIndex = 1;
        return;
    }
    const int b7 = PatternsPerFacing();
    const int d = ch.direction, p = ch.pattern;
    const bool diagonalHalf = ch.eightDirectionGraphic && d % 2 != 0;
    // Directions 2, 4, 6, 8 give rows 0 to 3; on eight-direction sheets the diagonals 1, 3, 7, 9
    // give the same rows 0 to 3 in the right half of the sheet.
    const int row = diagonalHalf ? (d < 5 ? (d - 1) / 2 : (d - 3) / 2) : (d - 2) / 2;
    const int64_t first = diagonalHalf ? columns / 2 : 0, shadowFirst = diagonalHalf ? shadowColumns / 2 : 0;
    const bool moving = ch.IsInMotion() || ch.stepInPlace == 1;
    int64_t k = int64_t(p) + 1;
    // Kind 1 keeps column 1 for standing and starts its moving patterns at column 2.
    if (loadedChipKind == 1) k = moving ? int64_t(p) + 2 : 1;
    // Kind 2 has the standing patterns first and the moving ones after them. With 3 patterns and 6
    // columns, direction 4, pattern 1 and moving give k = 5 and piece 1 * 6 + 5 = 11.
    if (loadedChipKind == 2) k = (moving ? b7 : 0) + int64_t(p) + 1;
    shadowPieceIndex = ClampToInt32(int64_t(row) * shadowColumns + shadowFirst + p + 1);
    pieceIndex = ClampToInt32(int64_t(row) * columns + first + k);
    const std::vector<int32_t> *list = SceneGraphicList(graphicIndex);
    // A sprite effect that names an existing piece replaces the choice for the body; the shadow
    // keeps its own piece. Entry 0, the whole image, cannot be chosen this way.
    if (list && ch.spriteEffect >= 1 && static_cast<size_t>(ch.spriteEffect) < list->size()) pieceIndex = ch.spriteEffect;
}

void CharacterSprite::Draw() {
    if (!character) return;
    LoadChips();
    Game_Character &ch = *character;
    // Points the character back at this sprite on each draw, as Build can bind a sprite without
    // doing so.
    ch.sprite = this;
    if (loadFailed) return;
    const SceneLinks &links = GetSceneLinks();
    if (links.setMaskScreenUse) links.setMaskScreenUse(ch.spriteDrawSwitch);
    ChoosePieces();

    const MapState &map = GetMapState();
    // Position and priority are stored before the later exits, so they are up to date even when
    // the character is fully transparent or off the screen.
    screenX = ClampToInt32(int64_t(ch.GetScreenX(true)) + map.shakeOffsetX);
    screenY = ClampToInt32(int64_t(ch.GetScreenY(true)) + map.shakeOffsetY);
    screenBaseY = ClampToInt32(int64_t(ch.GetScreenBaseY(true)) + map.shakeOffsetY);
    priority = ch.GetDrawPriority();

    const int softMode = links.softModeFlag ? links.softModeFlag() : 0;
    // Moves from opacityStart to opacityTarget as opacityRemaining falls to 0. With start 0,
    // target -100 and 5 of 20 steps left, the offset is -100 + 25 = -75. The lower bound of 1
    // prevents a division by zero.
    const int64_t offset = int64_t(ch.opacityTarget) -
                           (int64_t(ch.opacityTarget) - ch.opacityStart) * ch.opacityRemaining / std::max(ch.opacityTotal, 1);
    // The soft mode limits the character's own opacity before the offset is added; the sum is then
    // held to 0..255.
    drawOpacity = Clamp255(std::min<int64_t>(ch.opacity, 255 - softMode) + offset);
    drawBlendMode = ch.blendMode;
    if (drawOpacity == 0) return;

    // Only a character on the ground sinks into a bush: a jump or any height above 0 lifts it out.
    const bool bush = map.IsBushAt(ch.x, ch.y) && ch.jumpCount == 0 && ch.heightOffset < 1;
    // In a bush the blend set first serves the sunken part, so 255 becomes 85. The shadow is drawn
    // under this same setting; the upper part gets the full opacity back later.
    const int k = bush ? 3 : 1;
    // The blend of the body's step: 0 alpha (none when opaque outside a bush), 1 additive,
    // 2 subtractive, 3 the media layer's blend 11; other values leave the blend as it is.
    auto blendFor = [](int blend) { return blend == 0 ? 1 : blend == 1 ? 2 : blend == 2 ? 3 : blend == 3 ? 11 : -1; };
    const int media = blendFor(drawBlendMode);
    if (drawBlendMode == 0 && drawOpacity == 255 && !bush)
        ApplyBlendMode(0, 255);
    else if (media >= 0)
        ApplyBlendMode(media, drawOpacity / k);

    if (SceneGraphicPiece(graphicIndex, pieceIndex) < 0) return;

    const GameStateSetup &setup = GetGameStateSetup();
    const int c = ChipSize();
    Placement at;
    at.zoom = map.zoomPercent;
    at.scale = setup.scale >= 1 ? setup.scale : 1;
    at.stretched = at.scale != 1 || at.zoom != 100;
    // Moves a point away from the zoom centre or towards it: point 200 with centre 160 at 150
    // percent lands at 200 + 40 * 50 / 100 = 220.
    auto zoomPoint = [&at](int64_t p, int64_t centre) { return ClampToInt32(p + (p - centre) * (at.zoom - 100) / 100); };
    at.x = zoomPoint(screenX, map.zoomCenterX);
    at.y = zoomPoint(screenY, map.zoomCenterY);
    at.baseY = zoomPoint(screenBaseY, map.zoomCenterY);
    const int32_t hw = Zoomed(halfWidth, at.zoom), h = Zoomed(drawHeight, at.zoom);
    const int32_t cw = Zoomed(cellWidth, at.zoom), chh = Zoomed(cellHeight, at.zoom);
    const int64_t logicalWidth = LogicalScreenWidth(), logicalHeight = LogicalScreenHeight();
    // Skips a character lying wholly outside the screen, with one tile to spare at the left, right
    // and bottom and four tiles at the top. The test comes before the vertical offset is added.
    if (int64_t(at.x) + cw < -c || int64_t(at.x) - cw > logicalWidth + c || at.baseY < -4 * int64_t(c) ||
        int64_t(at.y) - chh > logicalHeight + c)
        return;
    const int32_t yOffset = GetScreenState().characterYOffset;
    at.y = ClampToInt32(int64_t(at.y) + yOffset);
    at.baseY = ClampToInt32(int64_t(at.baseY) + yOffset);

    const int64_t s = at.scale;
    // The setting is checked again here, so switching shadows off hides one that is already
    // loaded.
    if (shadowGraphicIndex != -1 && GetGameSettings().bytes[5] == 1) {
        const std::vector<int32_t> *list = SceneGraphicList(shadowGraphicIndex);
        if (list && list->size() >= 2) {
            // The shadow sheet may have fewer pieces than the number asks for; the nearest valid
            // piece is taken, and never entry 0.
            const int32_t piece = std::max<int32_t>(1, std::min<int32_t>(shadowPieceIndex, static_cast<int32_t>(list->size()) - 1));
            const int64_t shw = Zoomed(shadowHalfWidth, at.zoom), sh = Zoomed(shadowHeight, at.zoom);
            // The higher the figure, the smaller its shadow.
            const int64_t j = std::max(ch.heightOffset, 0);
            // For a half width of 16 and a height of 40, a = min(8, 5) = 5 and b = min(12, 10) =
            // 10: the half width shrinks to 6, and top and bottom each move in by 5. The limits
            // keep some width at any height.
            const int64_t a = std::min(shw / 2, j / 8), b = std::min(4 * shw / 5, j / 4);
            BlitGraphStretched(ClampToInt32((at.x - shw + b) * s), ClampToInt32((at.baseY - sh + a) * s),
                               ClampToInt32((at.x + shw - b) * s), ClampToInt32((at.baseY - a) * s),
                               (*list)[static_cast<size_t>(piece)], 1);
        }
    }

    // The colour change and the flash: offsets per channel, added in a second additive pass.
    const bool active = ch.colourRemaining > 0 || ch.flashPeriod > 0;
    int delta[3] = {0, 0, 0};
    if (active) {
        // Thousandths of the colour change still to go: the tint is strongest at the start and
        // fades to nothing.
        const int64_t f = int64_t(ch.colourRemaining) * 1000 / std::max(ch.colourTotal, 1);
        const int64_t period = std::max(ch.flashPeriod, 1);
        // Mode 0 falls from 1000 at phase 0 to 0 at phase flashPeriod and climbs again beyond it;
        // mode 1 only falls. Other modes add no flash.
        const int64_t g = ch.flashMode == 0   ? std::llabs(int64_t(ch.flashPhase) - ch.flashPeriod) * 1000 / period
                          : ch.flashMode == 1 ? (int64_t(ch.flashPeriod) - ch.flashPhase) * 1000 / period
                                              : 0;
        for (int i = 0; i < 3; ++i) {
            const int shift = 16 - 8 * i;
            const int64_t tint = static_cast<int64_t>(static_cast<double>((Channel(ch.colourTarget, shift) - 100) * f / 1000) * 2.55);
            // A channel value of 100 is neutral, 0 takes away 255 and 200 adds 255. For example,
            // 150 with half the change left gives 50 * 500 / 1000 = 25, then 63 after the factor
            // 2.55.
            delta[i] = ClampToInt32(static_cast<int64_t>(
                static_cast<double>((Channel(ch.flashColour, shift) - 100) * g / 1000) * 2.55 + static_cast<double>(tint)));
        }
        // The first pass can only darken, because brightness stops at 255. What lies above neutral
        // comes from the second pass: an offset of -63 gives 192 and then 0, an offset of 63 gives
        // 255 and then 63.
        ApplyDrawBright(Clamp255(255 + int64_t(delta[0])), Clamp255(255 + int64_t(delta[1])), Clamp255(255 + int64_t(delta[2])));
    }
    auto secondPassBright = [&delta] { ApplyDrawBright(Clamp255(delta[0]), Clamp255(delta[1]), Clamp255(delta[2])); };

    if (!bush) {
        // The base comes first and the overlays cover it in slot order, all with the same piece
        // number.
        auto body = [&] {
            DrawCell(at, graphicIndex, hw, h);
            for (size_t i = 0; i < overlayGraphicIndexes.size(); ++i)
                if (overlayGraphicIndexes[i] != -1)
                    DrawCell(at, overlayGraphicIndexes[i], Zoomed(overlayHalfWidths[i], at.zoom), Zoomed(overlayHeights[i], at.zoom));
        };
        body();
        if (active) {
            ApplyBlendMode(2, 255);
            secondPassBright();
            body();
        }
    } else {
        // The lowest half tile of the cell stands in the bush at a third of the opacity.
        at.bushRows = std::max(0, std::min(c / 2, cellHeight));
        auto parts = [&](bool bushPart) {
            DrawBushParts(at, graphicIndex, hw, h, cellWidth, cellHeight, bushPart);
            for (size_t i = 0; i < overlayGraphicIndexes.size(); ++i)
                if (overlayGraphicIndexes[i] != -1)
                    DrawBushParts(at, overlayGraphicIndexes[i], Zoomed(overlayHalfWidths[i], at.zoom),
                                  Zoomed(overlayHeights[i], at.zoom), overlayCellWidths[i], overlayCellHeights[i], bushPart);
        };
        parts(true);
        // The sunken part was drawn with the reduced opacity set earlier, so the full value may be
        // set only now, between the two parts.
        if (media >= 0) ApplyBlendMode(media, drawOpacity);
        parts(false);
        if (active) {
            secondPassBright();
            ApplyBlendMode(2, 255);
            parts(true);
            ApplyBlendMode(2, drawOpacity);
            parts(false);
        }
    }
    GetScreenState().ApplyScreenTone(false, false);
}

// Draws the current piece of one graphic, centred on x with its bottom edge at y. A graphic
// without that piece is skipped. The zoom is already in the sizes; the screen scale is multiplied
// in here.
void CharacterSprite::DrawCell(const Placement &at, int32_t entry, int32_t hw, int32_t h) const {
    const int32_t graph = SceneGraphicPiece(entry, pieceIndex);
    if (graph < 0) return;
    const int64_t s = at.scale;
    if (!at.stretched) {
        BlitGraph(ClampToInt32(int64_t(at.x) - hw), ClampToInt32(int64_t(at.y) - h), graph, 1);
        return;
    }
    BlitGraphStretched(ClampToInt32((int64_t(at.x) - hw) * s), ClampToInt32((int64_t(at.y) - h) * s),
                       ClampToInt32((int64_t(at.x) + hw) * s), ClampToInt32(int64_t(at.y) * s), graph, 1);
}

// Draws either the sunken or the upper part of the current cell. The list holds only complete
// cells, so the part is cut from the whole image in entry 0.
void CharacterSprite::DrawBushParts(const Placement &at, int32_t entry, int32_t hw, int32_t h, int32_t cw, int32_t ch,
                                    bool bushPart) const {
    const std::vector<int32_t> *list = SceneGraphicList(entry);
    if (!list || list->empty() || SceneGraphicPiece(entry, pieceIndex) < 0 || cw <= 0 || ch <= 0) return;
    const int32_t whole = (*list)[0];
    const int across = tileGraphic >= 0 ? 8 : std::max(1, columns);
    // Back to counting from 0: piece 11 in 6 columns is cell 10, thus column 4 of row 1.
    const int64_t cell = int64_t(pieceIndex) - 1;
    const int64_t sx = (cell % across) * cw, sy = (cell / across) * ch;
    const int32_t bush = std::min(at.bushRows, ch);
    // The source rows and the drawn rows of the part.
    const int64_t srcY = bushPart ? sy + ch - bush : sy, srcH = bushPart ? bush : ch - bush;
    // A cell no higher than the bush has no upper part.
    if (srcH <= 0) return;
    const int64_t bushDrawn = Zoomed(bush, at.zoom);
    // Both parts use y - bushDrawn as their common edge, so they meet without a gap or an overlap.
    const int64_t top = bushPart ? int64_t(at.y) - bushDrawn : int64_t(at.y) - h;
    const int64_t bottom = bushPart ? int64_t(at.y) : int64_t(at.y) - bushDrawn;
    if (!at.stretched) {
        BlitGraphRegion(ClampToInt32(int64_t(at.x) - hw), ClampToInt32(top), ClampToInt32(sx), ClampToInt32(srcY), cw,
                        static_cast<int>(srcH), whole, 1, 0, 0);
        return;
    }
    // Made for this one draw and released below; without the release, every stretched draw in a
    // bush would leave a handle behind.
    const int sub = CreateSubGraph(ClampToInt32(sx), ClampToInt32(srcY), cw, static_cast<int>(srcH), whole);
    if (sub < 0) return;
    const int64_t s = at.scale;
    BlitGraphStretched(ClampToInt32((int64_t(at.x) - hw) * s), ClampToInt32(top * s), ClampToInt32((int64_t(at.x) + hw) * s),
                       ClampToInt32(bottom * s), sub, 1);
    ReleaseHandle(sub);
}

// ---- The sprite set -------------------------------------------------------------------------------------

void CharacterSpriteSet::Rebuild() { Build(true); }

// Makes both lists anew. All images are loaded again as the new sprites are drawn, either here or
// at their next turn.
void CharacterSpriteSet::Build(bool drawEach) {
    Game_Player &player = GetGamePlayer();
    MapState &map = GetMapState();
    party_.clear();
    events_.clear();
    // Reserved in full because a sprite drawn while being made leaves its address in the
    // character; a list that grew by moving its sprites would make that address stale.
    party_.reserve(1 + player.followers.size());
    events_.reserve(map.events.size());
    // A sprite made during the frame's drawing is only bound: drawing it now would break the order.
    auto add = [drawEach](std::vector<CharacterSprite> &list, Game_Character *c) {
        list.emplace_back(drawEach ? c : nullptr);
        list.back().character = c;
    };
    // The player must come first and the followers after in their own order, since Find uses this
    // position as the member number.
    add(party_, &player);
    for (Game_Character &f : player.followers) add(party_, &f);
    for (Game_Event &e : map.events) add(events_, &e);
}

// Ids from 0 up are event indexes, -10 is the player, -11 the first follower, -12 the second and
// so on. For other ids, such as -1 to -9, the result is null and character is not written. The
// pointer holds only until the next Build.
CharacterSprite *CharacterSpriteSet::Find(int depthId, Game_Character **character) {
    Game_Player &player = GetGamePlayer();
    MapState &map = GetMapState();
    if (depthId >= 0) {
        const size_t i = static_cast<size_t>(depthId);
        if (i >= map.events.size()) return nullptr;
        // A list that changed size since the last build (a loaded save) is built again.
        if (events_.size() != map.events.size()) Build(false);
        *character = &map.events[i];
        return &events_[i];
    }
    const int64_t member = depthId == -10 ? 0 : -10 - int64_t(depthId);
    if (member < 0 || member > static_cast<int64_t>(player.followers.size())) return nullptr;
    // This rebuilds the event sprites too, so pointers to them obtained earlier no longer hold.
    if (party_.size() != 1 + player.followers.size()) Build(false);
    *character = member == 0 ? static_cast<Game_Character *>(&player) : &player.followers[static_cast<size_t>(member - 1)];
    return &party_[static_cast<size_t>(member)];
}

void CharacterSpriteSet::Draw(int depthId) {
    Game_Character *character = nullptr;
    CharacterSprite *sprite = Find(depthId, &character);
    if (!sprite) return;
    // The characters are values that may have moved since the last frame: the sprite follows them.
    sprite->character = character;
    sprite->Draw();
}

// Brings the images of the event sprites up to date without drawing them; the party is not
// touched. LoadChips still decides what needs loading, so a full reload needs ChipReloadRequest
// set beforehand.
void CharacterSpriteSet::ReloadEventChips() {
    MapState &map = GetMapState();
    if (events_.size() != map.events.size()) Build(false);
    for (size_t i = 0; i < events_.size(); ++i) {
        // Bound again before loading, because LoadChips reads the names and numbers through this
        // pointer.
        events_[i].character = &map.events[i];
        events_[i].LoadChips();
    }
}

// The one shared set, made empty at the first call; its lists are filled by Rebuild or by the
// first lookup that finds a different count.
CharacterSpriteSet &GetCharacterSpriteSet() {
    static CharacterSpriteSet set;
    return set;
}
