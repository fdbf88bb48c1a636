// Save section 1: one map state (see MapState.h). Integers are little-endian int32, texts the save
// stream's strings. In order: the map id, the display origin, the map size and its three tile
// layers (or -1 when the no-tile-layers switch is on), the tile-set image name, the autotile image
// names, the tile attributes, the events' character records, the zoom and the reserved values.
// The layout follows the save's format version: the size and layers came with 105, 15 autotile
// names with 115 and 31 with 138, word-sized attributes with 100, the zoom with 114.
#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/SaveStream.h"
#include "data/ScreenState.h"
#include "scene/MapState.h"

#include <algorithm>

namespace {

// Attribute words an older save keeps (the rest come from the tile set).
constexpr size_t kOldSaveAttributeWords = 16;

int AutotileNameCount(int version) { return version < 115 ? 7 : version < 138 ? 15 : 31; }

void ReportFewerEvents() {
    const DataServices &services = GetDataServices();
    if (!services.reportError) return;
    services.reportError(
        true,
        DataMessageText("【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！"),
        DataMessageText("安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
        DataMessageText("このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
}

}  // namespace

bool MapState::WriteSave() const {
    SaveStream &s = GetSaveStream();
    const int v = s.formatVersion;
    s.WriteInt32(mapId);
    s.WriteInt32(displayX);
    s.WriteInt32(displayY);
    if (v >= 105) {
        const int32_t w = std::max(0, GetWidth()), h = std::max(0, GetHeight());
        s.WriteInt32(w);
        s.WriteInt32(h);
        if (GetScreenState().mapTilesNotSaved == 1) {
            s.WriteInt32(-1);
        } else {
            const size_t cells = static_cast<size_t>(kTileLayers) * static_cast<size_t>(w) * static_cast<size_t>(h);
            for (size_t i = 0; i < cells; ++i) s.WriteInt32(i < mapData.layers.size() ? mapData.layers[i] : kEmptyTile);
        }
    }
    s.WriteString(tilesetImageName);
    const int names = AutotileNameCount(v);
    for (int i = 0; i < names; ++i)
        s.WriteString(static_cast<size_t>(i) < autotileImageNames.size() ? autotileImageNames[static_cast<size_t>(i)] : std::string());
    s.WriteInt32(static_cast<int32_t>(tileAttributes.size()));
    for (int32_t a : tileAttributes) {
        if (v <= 99)
            s.WriteByte(static_cast<uint8_t>(a));
        else
            s.WriteInt32(a);
    }
    s.WriteInt32(static_cast<int32_t>(events.size()));
    for (const Game_Event &e : events) e.WriteSaveRecord();
    if (v >= 114)
        for (int32_t value : {zoomTargetX, zoomStartX, zoomTargetY, zoomStartY, zoomTargetPercent, zoomStartPercent,
                              zoomTotalFrames, zoomFramesLeft, zoomCenterX, zoomCenterY, zoomPercent})
            s.WriteInt32(value);
    s.WriteInt32(static_cast<int32_t>(reservedValues.size()));
    for (int32_t value : reservedValues) s.WriteInt32(value);
    return true;
}

bool MapState::ReadSave(bool live) {
    SaveStream &s = GetSaveStream();
    const int v = s.formatVersion;
    if (!s.ReadInt32(mapId)) return false;
    // The events, tile set and tables come from the map file before the saved values apply.
    if (live) LoadMap(mapId);
    if (!s.ReadInt32(displayX) || !s.ReadInt32(displayY)) return false;

    if (v >= 105) {
        int32_t w = 0, h = 0;
        if (!s.ReadInt32(w) || !s.ReadInt32(h)) return false;
        if (w < 0 || h < 0 || int64_t(w) * h > kMaxMapCells) {
            s.overrun = 1;
            return false;
        }
        const size_t cells = static_cast<size_t>(kTileLayers) * static_cast<size_t>(w) * static_cast<size_t>(h);
        int32_t first = 0;
        if (s.Remaining() >= 4) {
            const uint8_t *p = s.buffer.data() + s.position;
            first = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24));
        }
        const bool tilesSaved = first != -1;
        // The tiles a size claims must be in the section before room is made for them; a damaged
        // size is refused here, the header and layers left as they were and still agreeing.
        if (tilesSaved && !s.CountFits(static_cast<int32_t>(std::min<size_t>(cells, INT32_MAX)), 4)) return false;
        mapData.header.width = w;
        mapData.header.height = h;
        mapData.layers.assign(cells, 0);
        if (!tilesSaved) {
            // The map's tiles were not saved: ReloadTiles brings them from the map file.
            s.ReadInt32(first);
            TileLayersMissingFlag = true;
        } else {
            TileLayersMissingFlag = false;
            for (int32_t &tile : mapData.layers) s.ReadInt32(tile);
        }
    }

    // The section's texts carry an int32 length in every version.
    if (!s.ReadText(tilesetImageName, 4, false)) return false;
    autotileImageNames.resize(kAutotileImageSlots);
    const int names = AutotileNameCount(v);
    for (int i = 0; i < names; ++i)
        if (!s.ReadText(autotileImageNames[static_cast<size_t>(i)], 4, false)) return false;

    int32_t words = 0;
    if (!s.ReadInt32(words)) return false;
    if (!s.CountFits(words, v <= 99 ? 1 : 4)) return false;
    tileAttributes.assign(static_cast<size_t>(words), 0);
    for (int32_t &a : tileAttributes) {
        if (v <= 99) {
            uint8_t low = 0;
            s.ReadByte(low);
            a = low;
        } else {
            s.ReadInt32(a);
        }
    }
    if (tileAttributes.size() > kOldSaveAttributeWords && v < 138) {
        // An older save keeps 16 words; the tile set gives the rest, so no tile is left without one.
        tileAttributes.resize(kOldSaveAttributeWords);
        for (size_t i = kOldSaveAttributeWords; i < tileset.tileFlags.size(); ++i) tileAttributes.push_back(tileset.tileFlags[i]);
    }

    int32_t count = 0;
    if (!s.ReadInt32(count)) return false;
    if (!s.CountFits(count, kMinCharacterRecordBytes)) return false;
    if (events.size() < static_cast<size_t>(count)) {
        std::vector<Game_Event> grown = events;
        grown.reserve(static_cast<size_t>(count));
        const MapEvent blank;
        while (grown.size() < static_cast<size_t>(count)) grown.emplace_back(blank);
        ReplaceEvents(std::move(grown));
        if (live) ReportFewerEvents();
    }
    for (int32_t i = 0; i < count; ++i)
        if (!events[static_cast<size_t>(i)].ReadSaveRecord()) return false;

    if (v >= 114) {
        for (int32_t *value : {&zoomTargetX, &zoomStartX, &zoomTargetY, &zoomStartY, &zoomTargetPercent, &zoomStartPercent,
                               &zoomTotalFrames, &zoomFramesLeft, &zoomCenterX, &zoomCenterY, &zoomPercent})
            if (!s.ReadInt32(*value)) return false;
    }

    int32_t reserved = 0;
    if (!s.ReadInt32(reserved)) return false;
    if (!s.CountFits(reserved, 4)) return false;
    reservedValues.assign(static_cast<size_t>(reserved), 0);
    for (int32_t &value : reservedValues) s.ReadInt32(value);

    if (v < 115) TakeTileset(mapData.header.tilesetNumber);
    return true;
}
