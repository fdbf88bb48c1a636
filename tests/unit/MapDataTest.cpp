// Map files: round trips, the layer layout, the event order, the page conditions and the failure
// paths.
#include "GameWriter.h"
#include "data/MapData.h"
#include "unit/DataTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The trailing slash matters, because file names are appended to this text directly.
const char kFolder[] = "G/Data/";

// Points the loader at the fake folder for the life of one test and clears the setting afterwards.
// The host is a member, so it exists before the folder is set and outlives the reset.
struct MapFixture {
    FakeDataHost host;
    MapFixture() { SetGameFolderText(kFolder); }
    ~MapFixture() { SetGameFolderText(""); }
    // Stores the bytes under the full path the loader asks for. A second call with the same name
    // replaces the first file.
    void Put(const std::string &name, const std::vector<uint8_t> &bytes) { host.files[kFolder + name] = bytes; }
};

// Everything but id and name keeps its default, including the one page a new event starts with,
// which is why SampleMap can write to pages[0] without adding it.
MapEvent MakeEvent(int32_t id, const std::string &name) {
    MapEvent e;
    e.id = id;
    e.name = name;
    return e;
}

// A 2 x 3 map with one event of two pages. It leaves eventCount, pageCount and commandCount unset,
// so the counts checked after a load come from the lists themselves.
MapData SampleMap() {
    MapData m;
    m.header.name = "Field";
    m.header.tilesetNumber = 2;
    m.header.width = 2;
    m.header.height = 3;
    // Needs the width and height set first: 3 layers of 2 x 3 give the 18 cells that the next loop
    // fills.
    m.ResizeMapLayers();
    // Each cell gets its own value, 0, 11, 22 up to 187, so a swapped or shifted cell shows up in
    // a comparison.
    for (size_t i = 0; i < m.layers.size(); ++i) m.layers[i] = static_cast<int32_t>(i * 11);
    MapEvent e = MakeEvent(7, "Guard");
    e.x = 1;
    e.y = 2;
    e.optionBytes = {9, 8};
    EventPage &p = e.pages[0];
    p.graphicNumber = 12;
    p.graphicFile = "CharaChip/guard.png";
    p.direction = 8;
    p.opacity = 128;
    p.conditions.startType = 1;
    // The low hex digit marks the condition as in use and the high one picks the comparison; 2 is
    // equality.
    p.conditions.operators[0] = 0x21;
    p.conditions.variableIds[0] = 2000005;
    p.conditions.values[0] = 3;
    p.moveRoute.moveType = 1;
    p.commands.resize(2);
    p.commands[0].intArgs = {101, 0};
    p.commands[0].stringArgs = {"Halt!"};
    p.commands[1].intArgs = {0};
    p.pageOptionBytes = {1, 2, 3, 4};
    EventPage second;
    second.graphicFile = "second";
    e.pages.push_back(second);
    m.events.push_back(e);
    return m;
}

} // namespace

TEST(MapData, RoundTripsPlainAndScrambled) {
    for (bool scramble : {false, true}) {
        // A fresh fixture for each pass keeps files and messages of the plain pass out of the
        // scrambled one.
        MapFixture f;
        zvtools::MapFileOptions o;
        o.file.scramble = scramble;
        o.file.seeds = {{scramble ? uint8_t(4) : uint8_t(0), 5, 6}};
        const MapData written = SampleMap();
        f.Put("MapData/Map001.mps", zvtools::BuildMapFile(written, o));
        MapData read;
        ASSERT_TRUE(read.LoadMapFile("MapData/Map001.mps")) << scramble;
        EXPECT_EQ(read.header.name, "Field");
        EXPECT_EQ(read.header.tilesetNumber, 2);
        EXPECT_EQ(read.header.eventCount, 1);
        EXPECT_EQ(read.layers, written.layers);
        ASSERT_EQ(read.events.size(), 1u);
        const MapEvent &e = read.events[0];
        EXPECT_EQ(e.id, 7);
        EXPECT_EQ(e.name, "Guard");
        EXPECT_EQ(e.y, 2);
        EXPECT_EQ(e.pageCount, 2);
        EXPECT_EQ(e.optionBytes, (std::vector<uint8_t>{9, 8}));
        ASSERT_EQ(e.pages.size(), 2u);
        const EventPage &p = e.pages[0];
        EXPECT_EQ(p.graphicNumber, 12);
        EXPECT_EQ(p.graphicFile, "CharaChip/guard.png");
        EXPECT_EQ(p.direction, 8);
        EXPECT_EQ(p.opacity, 128);
        EXPECT_EQ(p.conditions.operators[0], 0x21);
        // SampleMap fills only slot 0, so this is the default of an unused slot: its low digit is
        // 0.
        EXPECT_EQ(p.conditions.operators[1], 0x20);
        EXPECT_EQ(p.conditions.variableIds[0], 2000005);
        EXPECT_EQ(p.moveRoute.moveType, 1);
        EXPECT_EQ(p.commandCount, 2);
        ASSERT_EQ(p.commands.size(), 2u);
        EXPECT_EQ(p.commands[0].stringArgs, std::vector<std::string>{"Halt!"});
        // The second command holds the single integer 0, and Code() reports -1 for it, not 0.
        EXPECT_EQ(p.commands[1].Code(), -1);
        EXPECT_EQ(p.pageOptionBytes, (std::vector<uint8_t>{1, 2, 3, 4}));
        EXPECT_EQ(e.pages[1].graphicFile, "second");
        EXPECT_EQ(e.pages[1].pageOptionBytes.size(), 3u) << "a page keeps its three default bytes";
        EXPECT_TRUE(f.host.messages.empty());
        EXPECT_TRUE(f.host.exitCodes.empty());
    }
}

TEST(MapData, TilesAreStoredColumnByColumn) {
    MapFixture f;
    MapData m = SampleMap();
    m.events.clear();
    // With every other tile at 0, the two values set below can only be found where they were
    // written.
    for (int32_t &t : m.layers) t = 0;
    // The arguments are layer, x, y. With height 3 this tile has index 0 * 3 + 1 = 1; stored row
    // by row with width 2 it would have index 2. The next tile, (2, 1, 2), is the last layer's far
    // corner.
    m.Tile(0, 0, 1) = 55;
    m.Tile(2, 1, 2) = 66;
    std::vector<uint8_t> bytes = zvtools::BuildMapFile(m);
    f.Put("m.mps", bytes);
    MapData read;
    ASSERT_TRUE(read.LoadMapFile("m.mps"));
    EXPECT_EQ(read.Tile(0, 0, 1), 55);
    EXPECT_EQ(read.Tile(2, 1, 2), 66);
    EXPECT_EQ(read.layers[1], 55) << "the second int32 of a layer is the tile at x 0, y 1";
}

TEST(MapData, AMapWithoutLayerDataIsEmptyTiles) {
    MapFixture f;
    MapData m = SampleMap();
    zvtools::MapFileOptions o;
    // The sample's tiles are left out and a -1 marker stands in their place, while the header
    // still gives the size.
    o.writeLayers = false;
    f.Put("m.mps", zvtools::BuildMapFile(m, o));
    MapData read;
    ASSERT_TRUE(read.LoadMapFile("m.mps"));
    ASSERT_EQ(read.layers.size(), 18u);
    for (int32_t t : read.layers) EXPECT_EQ(t, kEmptyTile);
    // The event comes after the layer marker, so finding it shows that reading went on from the
    // right place.
    EXPECT_EQ(read.events.size(), 1u);
}

TEST(MapData, EventsAreSortedByIdKeepingFileOrderForEqualIds) {
    MapFixture f;
    MapData m;
    m.header.width = m.header.height = 1;
    m.ResizeMapLayers();
    // Ids 5, 2, 2, 9 sort to 2, 2, 5, 9. "b" precedes "c" in the file and must stay ahead of it,
    // which gives "bcad".
    m.events = {MakeEvent(5, "a"), MakeEvent(2, "b"), MakeEvent(2, "c"), MakeEvent(9, "d")};
    m.events[1].pages.clear(); // pageCount 0: the event keeps its default page
    f.Put("m.mps", zvtools::BuildMapFile(m));
    MapData read;
    ASSERT_TRUE(read.LoadMapFile("m.mps"));
    std::string order;
    for (const MapEvent &e : read.events) order += e.name;
    EXPECT_EQ(order, "bcad");
    // Two events share id 2; the lookup returns the first of them.
    EXPECT_EQ(read.FindMapEventIndex(2), 0);
    EXPECT_EQ(read.FindMapEventIndex(9), 3);
    // Id 4 would fall between 2 and 5, but the result is -1 and not a neighbour or an insertion
    // point.
    EXPECT_EQ(read.FindMapEventIndex(4), -1);
    // This is "b", whose pages were cleared before writing; sorting moved it from index 1 to 0.
    EXPECT_EQ(read.events[0].pageCount, 0);
    EXPECT_EQ(read.events[0].pages.size(), 1u);
    EXPECT_EQ(read.events[0].pages[0].graphicNumber, -1);
}

TEST(MapData, MissingBadAndTruncatedFiles) {
    MapFixture f;
    // One object takes all the failed loads and must still load the whole file at the end.
    MapData read;
    EXPECT_FALSE(read.LoadMapFile(""));
    // Messages pile up, one per failed load, so the indexes 0, 1 and 2 below depend on the order
    // of these steps.
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_EQ(f.host.messages[0].text, "マップファイル名が設定されていないマップに移動しようとしました。");
    EXPECT_EQ(f.host.messages[0].style, kDataMsgOkCancel);
    EXPECT_FALSE(read.LoadMapFile("none.mps"));
    EXPECT_EQ(f.host.messages[1].text, "マップファイル G/Data/none.mps がありません");
    EXPECT_EQ(f.host.messages[1].caption, "読み込みエラー");

    zvtools::MapFileOptions o;
    o.version = 'g';
    f.Put("bad.mps", zvtools::BuildMapFile(SampleMap(), o));
    EXPECT_FALSE(read.LoadMapFile("bad.mps"));
    EXPECT_EQ(f.host.messages[2].caption, "マップ移動エラー");
    EXPECT_NE(f.host.messages[2].text.find("bad.mps"), std::string::npos);
    EXPECT_EQ(f.host.messages[2].style, kDataMsgOk);

    // Every cut of a file is a corrupt map, the one without its end byte too (its value is not
    // tested, but a file that ends before it was cut short), and each names the file.
    const std::vector<uint8_t> whole = zvtools::BuildMapFile(SampleMap());
    for (size_t n = 0; n < whole.size(); ++n) {
        // Emptied for each cut, so that exactly one message, at index 0, belongs to the current
        // length.
        f.host.messages.clear();
        f.Put("cut.mps", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_FALSE(read.LoadMapFile("cut.mps")) << n;
        ASSERT_EQ(f.host.messages.size(), 1u) << n;
        EXPECT_EQ(f.host.messages[0].caption, "マップ移動エラー") << n;
        EXPECT_NE(f.host.messages[0].text.find("cut.mps"), std::string::npos) << n;
    }
    // The same bytes uncut do load, so the refusals above come from the cutting alone.
    f.Put("whole.mps", whole);
    EXPECT_TRUE(read.LoadMapFile("whole.mps"));
}

TEST(MapData, HostileSizesAreRefusedWithoutHugeAllocations) {
    MapFixture f;
    struct Case {
        const char *name;
        int32_t width, height;
        bool layers;
    };
    // 40000 x 40000 is 1.6 billion cells, which still fits an int32, but three layers of them do
    // not. 100 x 100 needs 30000 tiles, or 120000 bytes, far more than the short file holds.
    const Case cases[] = {
        {"negative width", -1, 5, false},
        {"cells beyond the limit without tiles", 40000, 40000, false},
        {"layer block longer than the file", 100, 100, true},
    };
    for (const Case &c : cases) {
        // The layers are never resized to the claimed size, so the test itself makes no huge
        // allocation either.
        MapData m;
        m.header.width = c.width;
        m.header.height = c.height;
        zvtools::MapFileOptions o;
        o.writeLayers = false;
        std::vector<uint8_t> bytes = zvtools::BuildMapFile(m, o);
        // Without events the file ends in the marker's four bytes and one end byte, so size - 5 is
        // the marker's first byte. Clearing it is enough to make the value something other than
        // -1.
        if (c.layers) bytes[bytes.size() - 5] = 0; // the -1 marker becomes a first tile
        f.Put("h.mps", bytes);
        MapData read;
        EXPECT_FALSE(read.LoadMapFile("h.mps")) << c.name;
    }
}

TEST(MapData, AChangedByteOfAScrambledMapIsDetected) {
    MapFixture f;
    zvtools::MapFileOptions o;
    o.file.scramble = true;
    o.file.seeds = {{1, 2, 3}};
    std::vector<uint8_t> bytes = zvtools::BuildMapFile(SampleMap(), o);
    // The offset depends on what SampleMap puts before the layers; a longer header text there
    // could move the block away from byte 60.
    bytes[60] ^= 0x01; // inside the layer block
    f.Put("s.mps", bytes);
    MapData read;
    EXPECT_FALSE(read.LoadMapFile("s.mps"));
    // Unlike the cut plain files, which are checked for a message, this damage asks the host to
    // exit with code 1 and leaves a ".broken" file beside the map.
    EXPECT_EQ(f.host.exitCodes, std::vector<int>{1});
    EXPECT_TRUE(f.host.files.count(std::string(kFolder) + "s.mps.broken"));
}

TEST(EventPageConditions, TestsUpToTheFirstUnusedCondition) {
    std::map<int32_t, int32_t> vars = {{1000123, 4}, {2000000, 0x0F}, {9100125, 77}};
    // Ids below 1000000 are plain numbers and come back as they are. An unknown id reads as 0, so
    // an id that was not rebased to the running event fails its case.
    auto read = [&](int32_t id) -> int32_t {
        if (id < 1000000) return id;
        auto it = vars.find(id);
        return it == vars.end() ? 0 : it->second;
    };
    struct Case {
        const char *name;
        uint8_t op;
        int32_t id, value;
        bool holds;
    };
    // The running event is 12, so 1100003 and 1000003 both become 1000000 + 12 * 10 + 3 = 1000123,
    // and 9190005 becomes 9100125. Variable 2000000 holds 15: it has all bits of 0x05 but lacks
    // 0x10 of 0x15. Codes 7 and 15 are given the equal value 15, so treating them as equality
    // would wrongly hold.
    const Case cases[] = {
        {"self variable of the running event is rebased", 0x21, 1100003, 4, true},
        {"any map event's self variable is rebased too", 0x21, 1000003, 4, true},
        {"running-event information is rebased", 0x21, 9190005, 77, true},
        {"greater", 0x01, 2000000, 14, true},
        {"greater fails", 0x01, 2000000, 15, false},
        {"at least", 0x11, 2000000, 15, true},
        {"at most", 0x31, 2000000, 14, false},
        {"less", 0x41, 2000000, 16, true},
        {"not equal", 0x51, 2000000, 15, false},
        {"all bits set", 0x61, 2000000, 0x05, true},
        {"not all bits set", 0x61, 2000000, 0x15, false},
        {"code 7 never holds", 0x71, 2000000, 15, false},
        {"code 15 never holds", 0xF1, 2000000, 15, false},
    };
    for (const Case &c : cases) {
        // A new object per case leaves the other slots unused, so slot 0 alone decides.
        EventPageConditions cond;
        cond.operators[0] = c.op;
        cond.variableIds[0] = c.id;
        cond.values[0] = c.value;
        EXPECT_EQ(TestEventPageConditions(cond, 12, read), c.holds) << c.name;
    }
    // A first condition not in use holds whatever the others say.
    EventPageConditions cond;
    cond.operators[0] = 0x20;
    // Code 7 never holds, so a true result shows that testing stopped at slot 0 and did not skip
    // on to this one.
    cond.operators[1] = 0x71;
    EXPECT_TRUE(TestEventPageConditions(cond, 12, read));
}
