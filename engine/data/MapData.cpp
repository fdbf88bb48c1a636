/*
 * Loads a map file into a MapData and tests the start conditions of event pages. LoadMapFile
 * brings the whole file into a shared buffer, parses it in file order through the shared reader,
 * sorts the events by id, verifies the body and frees the buffer. A read failure inside the parse
 * arrives as a thrown int and ends in the same clean-up as a bad header or size. The condition
 * tests do not touch the file; they get variable values through a callback.
 */
#include "data/MapData.h"

#include "data/DataReader.h"
#include "data/DataServices.h"
#include "data/GamePaths.h"
#include "data/DataText.h"

#include <algorithm>

namespace {

// The smallest encodings, for checking counts against what remains of a file.
constexpr size_t kMinMapEventBytes = 30; // start, int, id, name, x, y, pageCount, n, end
// A lower bound for one page: a value above the true minimum would refuse good files, a smaller
// one just loosens the check.
constexpr size_t kMinEventPageBytes = 69;

void ReadEventPage(DataReader &r, EventPage &page) {
    r.ReadByte(); // page start
    page.graphicNumber = r.ReadInt32();
    page.graphicFile = r.ReadString();
    page.direction = r.ReadByte();
    page.pattern = r.ReadByte();
    page.opacity = r.ReadByte();
    page.blendMode = r.ReadByte();
    EventPageConditions &c = page.conditions;
    c.startType = r.ReadByte();
    // The file groups the conditions by field: four operators, then four variable ids, then four
    // values.
    for (uint8_t &op : c.operators) op = r.ReadByte();
    for (int32_t &id : c.variableIds) id = r.ReadInt32();
    for (int32_t &v : c.values) v = r.ReadInt32();
    ReadMoveRoute(page.moveRoute, false);
    page.commandCount = r.ReadInt32();
    ReadCommandList(page.commandCount, page.commands);
    int32_t n = r.ReadCount(1);
    // The list only grows. A new page starts with three zero bytes, so a file that gives one byte
    // sets the first and leaves the other two at 0.
    if (page.pageOptionBytes.size() < static_cast<size_t>(n)) page.pageOptionBytes.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) page.pageOptionBytes[static_cast<size_t>(i)] = r.ReadByte();
    r.ReadByte(); // page end
}

void ReadMapEvent(DataReader &r, MapEvent &event) {
    r.ReadByte();  // event start
    r.ReadInt32(); // not used
    event.id = r.ReadInt32();
    event.name = r.ReadString();
    event.x = r.ReadInt32();
    event.y = r.ReadInt32();
    event.pageCount = r.ReadInt32();
    r.CheckCount(event.pageCount, kMinEventPageBytes);
    event.optionBytes = r.ReadByteBlock();
    for (int32_t p = 0; p < event.pageCount; ++p) {
        // A new event already owns one page, which takes page 0; later pages are appended. With a
        // pageCount of 0 that default page stays in the list.
        if (p > 0) event.pages.emplace_back();
        ReadEventPage(r, event.pages[static_cast<size_t>(p)]);
    }
    r.ReadByte(); // event end
}

// Stable, so events with the same id keep their file order and FindMapEventIndex finds the one
// that came first in the file.
void SortEventsById(std::vector<MapEvent> &events) {
    std::stable_sort(events.begin(), events.end(), [](const MapEvent &a, const MapEvent &b) { return a.id < b.id; });
}

} // namespace

MapHeader::MapHeader() : name(DataMessageText("なし")) {}

void InitMapData(MapData &map) { map = MapData(); }
void InitMapEvent(MapEvent &event) { event = MapEvent(); }
void InitEventPage(EventPage &page) { page = EventPage(); }

// Swapping with an empty string gives up the storage as well, which clear() need not do.
void DestroyEventPageHead(EventPage &page) { std::string().swap(page.graphicFile); }

// Leaves the command list empty and the plain fields, commandCount among them, as they were;
// InitEventPage restores a usable page.
void DestroyEventPage(EventPage &page) {
    for (EventCommand &c : page.commands) DestroyEventCommand(c);
    CommandList().swap(page.commands);
    std::vector<uint8_t>().swap(page.pageOptionBytes);
    DestroyMoveRoute(page.moveRoute);
    DestroyEventPageHead(page);
}

void DestroyMapEventHead(MapEvent &event) {
    std::string().swap(event.name);
    std::vector<uint8_t>().swap(event.optionBytes);
}

void DestroyMapEvent(MapEvent &event) {
    for (EventPage &p : event.pages) DestroyEventPage(p);
    std::vector<EventPage>().swap(event.pages);
    DestroyMapEventHead(event);
}

void MapData::ResizeMapLayers() {
    // Multiplied in 64 bits, since 65536 x 65536 would not fit 32. The signs are tested apart
    // because -20 x -15 also gives 300. A refused size leaves the layers empty; 20 x 15 gives 900
    // entries.
    int64_t cells = static_cast<int64_t>(header.width) * header.height;
    if (header.width < 0 || header.height < 0 || cells > kMaxMapCells) cells = 0;
    layers.assign(static_cast<size_t>(cells) * 3, kEmptyTile);
}

int32_t MapData::FindMapEventIndex(int32_t eventId) const {
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].id == eventId) return static_cast<int32_t>(i);
    return -1;
}

bool MapData::LoadMapFile(const std::string &fileName) {
    const DataServices &services = GetDataServices();
    std::string path = PathInGameFolder(fileName);
    // A missing file returns before the map is touched, so the previous map stays loaded.
    if (!ReadWholeDataFile(path)) {
        std::string text = fileName.empty()
                               ? DataMessageText("マップファイル名が設定されていないマップに移動しようとしました。")
                               : FormatDataText(DataMessageText("マップファイル %s がありません"), {path});
        if (services.messageBox) services.messageBox(text, DataMessageText("読み込みエラー"), kDataMsgOkCancel);
        return false;
    }
    header = MapHeader();
    layers.clear();
    events.clear();

    // What was read so far stays in the map, so it is sorted here too to keep the order by id.
    // header.eventCount can then exceed the number of events.
    auto corrupt = [&]() {
        SortEventsById(events);
        FreeDataFileBuffer();
        if (services.messageBox)
            services.messageBox(
                FormatDataText(DataMessageText("エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。"),
                               {fileName}),
                DataMessageText("マップ移動エラー"), kDataMsgOk);
        return false;
    };

    DataReader &r = GetDataReader();
    DataFileHeader fileHeader;
    if (!BeginDataFile(DataFileKind::Map, fileHeader)) return corrupt();
    try {
        r.ReadInt32();
        uint8_t version = r.ReadByte();
        if (version != 'e' && version != 'f') return corrupt();
        header.name = r.ReadString();
        header.tilesetNumber = r.ReadInt32();
        header.width = r.ReadInt32();
        header.height = r.ReadInt32();
        header.eventCount = r.ReadInt32();
        int64_t cells = static_cast<int64_t>(header.width) * header.height;
        // Tested before ResizeMapLayers, which would quietly turn a bad size into empty layers.
        if (header.width < 0 || header.height < 0 || cells > kMaxMapCells) return corrupt();
        r.CheckCount(header.eventCount, kMinMapEventBytes);
        ResizeMapLayers();
        // A -1 in place of the tiles means none are stored, and the cells keep the kEmptyTile just
        // filled in. Otherwise the peeked number is the first tile and is read again with the
        // block.
        if (r.PeekInt32() == -1) {
            r.Skip(4);
        } else {
            r.ReadInt32Block(layers.data(), layers.size());
        }
        events.reserve(static_cast<size_t>(header.eventCount));
        for (int32_t i = 0; i < header.eventCount; ++i) {
            events.emplace_back();
            ReadMapEvent(r, events.back());
        }
    } catch (int) {
        return corrupt();
    }
    // The end byte's value is not tested, but a file that ends before it was cut short.
    if (r.Remaining() == 0) return corrupt();
    SortEventsById(events);
    // Steps over the end byte so that the position handed to the verification is the end of the
    // body.
    r.Skip(1);
    bool intact = VerifyDataBody(fileHeader, r.position, path);
    FreeDataFileBuffer();
    return intact;
}

bool CompareConditionValues(int code, int32_t left, int32_t right, int32_t value) {
    switch (code) {
    case 0: return left > right;
    case 1: return left >= right;
    case 2: return left == right;
    case 3: return left <= right;
    case 4: return left < right;
    case 5: return left != right;
    // With right and value both 4, a left of 6 holds (6 AND 4 is 4) and a left of 3 does not.
    case 6: return (left & right) == value;
    default: return false;
    }
}

namespace {

// Keeps the last digit of an id in either range and puts the tested event in place of the rest:
// for event 12, 1000053 becomes 1000123 and 9190004 becomes 9100124. Other ids pass unchanged.
int32_t RebaseConditionId(int32_t id, int32_t eventId) {
    // Computed wide: a hostile event id must not overflow (the result wraps like the int it is).
    if (id >= 1000000 && id <= 1199999) id = static_cast<int32_t>(1000000 + int64_t(eventId) * 10 + id % 10);
    if (id >= 9190000 && id <= 9199999) id = static_cast<int32_t>(9100000 + int64_t(eventId) * 10 + id % 10);
    return id;
}

} // namespace

bool TestEventPageConditions(const EventPageConditions &conditions, int32_t eventId,
                             const std::function<int32_t(int32_t)> &readInt) {
    for (int i = 0; i < 4; ++i) {
        uint8_t op = conditions.operators[i];
        // Bit 0 switches a condition on, and the first one that is off ends the test as passed,
        // without looking at those after it. The default 0x20 is off, so a new page passes without
        // a read.
        if (!(op & 1)) return true;
        int32_t left = readInt(RebaseConditionId(conditions.variableIds[i], eventId));
        int32_t right = readInt(RebaseConditionId(conditions.values[i], eventId));
        // The high four bits choose the comparison: 0x21 is an active "==". The last argument is
        // the value as stored, neither rebased nor read through readInt.
        if (!CompareConditionValues(op >> 4, left, right, conditions.values[i])) return false;
    }
    return true;
}
