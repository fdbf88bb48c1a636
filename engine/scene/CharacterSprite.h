// CharacterSprite: draws one map character (the player, a follower or a map event). It loads the
// character's sheet, its shadow and up to five overlay images through the graphic cache, picks the
// cell for the character's direction and step, and draws it at the character's screen position
// with the map's shake and zoom and the character's opacity, blend, bush cut, colour change and
// flash. CharacterSpriteSet keeps one sprite per character and draws them in the map scene's
// depth order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Game_Character;

// Raised by string-variable writes of a graphic and by the tileset command: every event sprite
// loads its images again this frame and every sprite at its next draw; the frame clears it.
extern bool ChipReloadRequest;

class CharacterSprite {
public:
    // Points the character's sprite at this one and draws it once (a null character: an unbound
    // sprite that draws nothing).
    explicit CharacterSprite(Game_Character *character);

    // Draws the character (after LoadChips).
    void Draw();
    // Brings the cached images in line with the character's graphic, shadow and overlays.
    void LoadChips();
    // 0: cells across (1 for a tile graphic); 1: rows (4; 1 for a tile graphic); 2: the piece drawn.
    int32_t GetChipInfo(int what) const;

    int32_t graphicIndex = -1;       // graphic cache entry of the sheet; -1 none
    int32_t pieceIndex = 0;          // piece of the sheet drawn; 1 is the first cell
    int32_t shadowPieceIndex = 0;
    int32_t shadowGraphicIndex = -1;
    Game_Character *character = nullptr;  // not owned
    int32_t screenX = 0, screenY = 0;     // pixels, the jump arc and the map shake included
    int32_t priority = 0;
    int32_t screenBaseY = 0;
    int32_t drawOpacity = 0;
    int32_t drawBlendMode = 0;
    int32_t tileGraphic = -1;        // graphic number the image was loaded for; -1 a sheet from a file
    int32_t halfWidth = 0;
    int32_t drawHeight = 0;
    int32_t shadowHalfWidth = 0, shadowHeight = 0;
    std::string fileName;
    uint8_t loadFailed = 0;          // an image failed: the sprite draws nothing from then on
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t loadedChipKind = 0;      // -1 one image, 0 plain, 1 "T.png", 2 "TX.png"
    int32_t columns = 6;
    int32_t shadowColumns = 0;
    std::vector<int32_t> overlayGraphicIndexes;
    std::vector<std::string> overlayFileNames;
    std::vector<int32_t> overlayHalfWidths, overlayHeights;
    std::vector<int32_t> overlayCellWidths, overlayCellHeights;

private:
    struct Placement;
    bool LoadOverlay(size_t slot, const std::string &name);
    void ChoosePieces();
    void DrawCell(const Placement &at, int32_t entry, int32_t hw, int32_t h) const;
    void DrawBushParts(const Placement &at, int32_t entry, int32_t hw, int32_t h, int32_t cw, int32_t ch, bool bushPart) const;
};

// The sprites of the map's characters: the player, the five followers and every map event.
class CharacterSpriteSet {
public:
    // One sprite per character of the current map and party; each is drawn once.
    void Rebuild();
    // Draws the character of a depth-order id: 0 and up an event, -10 the player, -11 .. -15 the
    // followers. Each draw takes the character from its current place in the map and the party.
    void Draw(int depthId);
    // LoadChips of every event sprite (the chip reload request).
    void ReloadEventChips();
    size_t EventSpriteCount() const { return events_.size(); }

private:
    void Build(bool drawEach);
    CharacterSprite *Find(int depthId, Game_Character **character);
    std::vector<CharacterSprite> party_;   // the player, then the followers
    std::vector<CharacterSprite> events_;  // in map-event order
};

CharacterSpriteSet &GetCharacterSpriteSet();
