// Map files: the map header, three layers of tiles and the map events with their pages.
#pragma once

#include "data/EventCommand.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MapHeader {
    std::string name;
    int32_t tilesetNumber = 0;
    int32_t width = 20;
    int32_t height = 15;
    int32_t eventCount = 0;
    MapHeader();
};

struct EventPageConditions {
    uint8_t startType = 0;
    uint8_t operators[4] = {0x20, 0x20, 0x20, 0x20};
    int32_t variableIds[4] = {0, 0, 0, 0};
    int32_t values[4] = {0, 0, 0, 0};
};

struct EventPage {
    int32_t graphicNumber = -1;
    std::string graphicFile;
    uint8_t direction = 2;
    uint8_t pattern = 1;
    uint8_t opacity = 255;
    uint8_t blendMode = 0;
    EventPageConditions conditions;
    MoveRoute moveRoute;
    int32_t commandCount = 0;
    CommandList commands{EventCommand()};
    std::vector<uint8_t> pageOptionBytes{0, 0, 0};
};

struct MapEvent {
    int32_t id = -1;
    std::string name;
    int32_t x = 0;
    int32_t y = 0;
    int32_t pageCount = 1;
    std::vector<uint8_t> optionBytes;
    std::vector<EventPage> pages{EventPage()};
};

// The tile value of a cell the file gives no tile for.
constexpr int32_t kEmptyTile = 100000;
// The most cells (width x height) a map may have; a larger size belongs to a corrupt file.
constexpr int64_t kMaxMapCells = 4 * 1024 * 1024;

struct MapData {
    MapHeader header;
    std::vector<int32_t> layers; // [layer][x][y], 3 x width x height
    std::vector<MapEvent> events; // sorted by ascending id

    int32_t &Tile(int layer, int x, int y) {
        return layers[(static_cast<size_t>(layer) * static_cast<size_t>(header.width) + static_cast<size_t>(x)) *
                          static_cast<size_t>(header.height) +
                      static_cast<size_t>(y)];
    }
    int32_t Tile(int layer, int x, int y) const { return const_cast<MapData *>(this)->Tile(layer, x, y); }

    // Reads the map file at game folder + fileName. False after a message box.
    bool LoadMapFile(const std::string &fileName);
    // Index of the first event with this id, -1 when none.
    int32_t FindMapEventIndex(int32_t eventId) const;
    // Sizes the layers to 3 x width x height and fills them with kEmptyTile.
    void ResizeMapLayers();
};

void InitMapData(MapData &map);
void InitMapEvent(MapEvent &event);
void InitEventPage(EventPage &page);
void DestroyEventPageHead(EventPage &page);
void DestroyEventPage(EventPage &page);
void DestroyMapEventHead(MapEvent &event);
void DestroyMapEvent(MapEvent &event);

// Tests a page's four start conditions for the map event `eventId`, reading the operands through
// `readInt` (the variable access).
bool TestEventPageConditions(const EventPageConditions &conditions, int32_t eventId,
                             const std::function<int32_t(int32_t)> &readInt);
// The comparison of a page or common-event condition: code 0 >, 1 >=, 2 ==, 3 <=, 4 <, 5 !=,
// 6 (left AND right) == value; 7..15 never hold.
bool CompareConditionValues(int code, int32_t left, int32_t right, int32_t value);
