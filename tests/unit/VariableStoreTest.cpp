// The variable store and the variable-ID space, over every ID range.
#include "GameWriter.h"
#include "data/CommonEvent.h"
#include "data/MapData.h"
#include "data/VariableStore.h"
#include "unit/DataTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using zvtools::AddDatabaseType;

namespace {

// Reads and writes the global variable store through numeric IDs and checks the returned values,
// the fakes' public fields and the collected reports. Each test starts with a StoreFixture, which
// fills the databases, sizes the common event list and only then builds the store, because the
// store takes its array sizes from both. Character and system IDs reach the registered host, which
// hands out plain in-memory characters by pointer, so a test can change a character directly and
// then read it through an ID, or the reverse.
struct FakeCharacter : VariableCharacter {
    // The odd half-tile positions show the rounding of tile reads: 7 reads as 3, and -3 as -1,
    // where rounding down would give -2.
    int hx = 7, hy = -3, height = 4, direction = 2, ox = 0, oy = 0, refreshes = 0;
    bool eight = false;
    std::vector<uint8_t> shadow{1};
    std::string graphic = "chara.png";
    int HalfTileX() const override { return hx; }
    int HalfTileY() const override { return hy; }
    void SetHalfTileX(int v) override { hx = v; }
    void SetHalfTileY(int v) override { hy = v; }
    int Height() const override { return height; }
    void SetHeight(int v) override { height = v; }
    // Handed out by reference so that the store can write into the list, and also extend it when
    // it is empty.
    std::vector<uint8_t> &ShadowList() override { return shadow; }
    int Direction() const override { return direction; }
    void SetDirection(int v) override { direction = v; }
    bool WalksInEightDirections() const override { return eight; }
    int PixelOffsetX() const override { return ox; }
    int PixelOffsetY() const override { return oy; }
    // Moves by a difference, while the store's IDs carry an absolute offset. Writing 10 with ox at
    // 4 must therefore arrive here as a total of +6.
    void MoveByPixels(int dx, int dy) override {
        ox += dx;
        oy += dy;
    }
    std::string GraphicFile() const override { return graphic; }
    void SetGraphic(const std::string &file) override { graphic = file; }
    void Refresh() override { ++refreshes; }
};

// Answers the store from plain containers. A missing character is a null pointer, and a system
// index that was never set reads as 0 or "", since operator[] inserts an empty entry.
struct FakeHost : VariableHost {
    int map = 2;
    // Map nodes stay where they are, so references taken by the tests remain valid when further
    // events are added.
    std::map<int, FakeCharacter> events;
    std::vector<FakeCharacter> party = std::vector<FakeCharacter>(2); // the player and one follower
    std::map<int, int> shadows;
    std::map<int, int32_t> systemValues{{5, 55}};
    std::map<int, std::string> systemStrings{{1, "sys"}};
    bool graphicsChanged = false;
    uint32_t random = 0;
    int CurrentMapNumber() override { return map; }
    VariableCharacter *FindMapEventCharacter(int id) override {
        auto it = events.find(id);
        return it == events.end() ? nullptr : &it->second;
    }
    // Member 0 is the player. ID 9180064 asks for member 6, which is outside the two entries, and
    // so gets null.
    VariableCharacter *FindPartyMember(int member) override {
        return member >= 0 && member < static_cast<int>(party.size()) ? &party[static_cast<size_t>(member)] : nullptr;
    }
    // The shadow of a party member is recorded here and not in the character's own shadow list, so
    // tests check it in a different place from an event's.
    void SetPartyShadowNumber(int member, int value) override { shadows[member] = value; }
    void SetCharacterGraphicsChanged() override { graphicsChanged = true; }
    int32_t ReadSystemValue(VariableStore &, int index) override { return systemValues[index]; }
    void WriteSystemValue(VariableStore &, int index, int32_t value) override { systemValues[index] = value; }
    std::string ReadSystemString(int index) override { return systemStrings[index]; }
    void WriteSystemString(int index, const std::string &value) override { systemStrings[index] = value; }
    // Returns the same chosen number on every call, which makes the random IDs predictable.
    uint32_t NextRandom() override { return random; }
};

// The global databases, common events and store of one test, restored after it.
struct StoreFixture {
    FakeDataHost data;
    FakeHost host;
    // Member initialisers run before the constructor body, so these copies are taken before the
    // body clears the databases.
    Database savedUser = GetUserDatabase(), savedVariable = GetVariableDatabase(), savedSystem = GetSystemDatabase();
    StoreFixture() {
        Database &system = GetSystemDatabase();
        system = Database();
        system.kind = kSystemDatabase;
        // Types 14 to 23 give the sizes of the ten variable arrays: type 14 has 10 rows for array
        // 0, type 17 has 5 rows for array 3, and the others have 1. In each field the flag marks a
        // string and the last value is the default.
        for (int t = 0; t < 24; ++t)
            AddDatabaseType(system, "S" + std::to_string(t), {{"V", false, 0}, {"T", true, 0}},
                            t == 14 ? 10 : t == 17 ? 5 : 1);
        Database &user = GetUserDatabase();
        user = Database();
        user.kind = kUserDatabase;
        AddDatabaseType(user, "U", {{"Name", true, 0}, {"HP", false, 40}}, 2);
        Database &variable = GetVariableDatabase();
        variable = Database();
        AddDatabaseType(variable, "V", {{"I", false, 6}, {"S", true, 0}}, 1);
        InitCommonEventList();
        ResizeCommonEventList(4);
        // Must come after the databases and the common event list are filled, because a new store
        // sizes itself from them at once.
        GetVariableStore() = VariableStore();
        // The bare index expression creates event 3 with the default character values.
        host.events[3];
        SetVariableHost(&host);
    }
    ~StoreFixture() {
        // Unregistered first, since the host is a member of this fixture and dies with it. The
        // databases go back before the store is rebuilt, so that the new store is sized from the
        // restored data.
        SetVariableHost(nullptr);
        GetUserDatabase() = savedUser;
        GetVariableDatabase() = savedVariable;
        GetSystemDatabase() = savedSystem;
        InitCommonEventList();
        GetVariableStore() = VariableStore();
    }
};

// Bases of the database IDs. A cell is base + type * 1,000,000 + row * 100 + field, so 1314000900
// is system type 14, row 9, field 0.
constexpr int32_t kUser = 1000000000, kVar = 1100000000, kSys = 1300000000;

} // namespace

TEST(VariableStore, ResetSizesArraysAndCommonSelfVariables) {
    StoreFixture f;
    VariableStore &s = GetVariableStore();
    ASSERT_EQ(s.variableArrays.size(), 10u);
    EXPECT_EQ(s.variableArrays[0].size(), 10u);
    EXPECT_EQ(s.variableArrays[3].size(), 5u);
    EXPECT_EQ(s.variableArrays[9].size(), 1u);
    // One list for each of the four common events. An event has 100 ints and five strings; slots 5
    // and 7 are used as strings in these tests, slots 10 to 12 as ints.
    EXPECT_EQ(s.commonSelfInts.size(), 4u);
    EXPECT_EQ(s.commonSelfInts[0].size(), 100u);
    EXPECT_EQ(s.commonSelfStrings[3].size(), 5u);
    // With fewer than 16 system types the arrays stay empty.
    GetSystemDatabase().ResizeDatabaseTypes(15);
    s.ResetVariableStore();
    EXPECT_TRUE(s.variableArrays[0].empty());
}

// Runs one table over all ranges: the optional writes, then an int read and a string read of the
// same ID. The cases share one store, so what a case writes is still there for later ones and for
// the checks after the loop.
TEST(VariableStore, EveryIdRange) {
    StoreFixture f;
    VariableStore &s = GetVariableStore();
    FakeCharacter &event3 = f.host.events[3];
    struct Case {
        const char *name;
        int32_t id;
        int32_t writeInt; // written first unless kNoWrite
        // An empty text means no string write.
        std::string writeString;
        int32_t intRead;
        std::string stringRead;
        size_t reports; // reports of the write and both reads
    };
    // A marker that no case uses as a value to write.
    const int32_t kNoWrite = INT32_MIN;
    const std::string kErr = "<<ERROR>>";
    // Boundary rows follow the fixture's sizes: 2000009 is the last of 10 normal variables and
    // 2000010 the first beyond them; 2300004 is the last of 5 in reserve array 3. Beyond the size
    // only the write reports, the reads stay silent. For string variables the single report comes
    // from the int read, which gives -1.
    const Case cases[] = {
        {"negative literal", -5, 9, "", -5, kErr, 0},
        {"literal", 999999, kNoWrite, "", 999999, kErr, 0},
        {"map self variable", 1000123, 17, "", 17, kErr, 0},
        {"map self variable, any prefix", 1234567, 3, "", 3, kErr, 0},
        {"old common self variable", 1500000, 1, "", 0, kErr, 2},
        {"unlisted 1,600,000", 1600005, 1, "", 0, kErr, 0},
        {"normal variable", 2000009, 12, "", 12, kErr, 0},
        {"normal variable beyond its size", 2000010, 12, "", 0, kErr, 1},
        {"reserve variable 3", 2300004, -8, "", -8, kErr, 0},
        {"reserve beyond size", 2345678, 1, "", 0, kErr, 1},
        {"string variable", 3000002, kNoWrite, "text", -1, "text", 1},
        {"string variable never written", 3999999, kNoWrite, "", -1, "", 1},
        {"unlisted 4,000,000", 4000000, 1, "", 0, kErr, 0},
        {"random 8,000,000", 8000000, 1, "", 0, kErr, 0},
        {"system value", 9000005, 66, "", 66, kErr, 0},
        {"map event X", 9100030, 5, "", 5, kErr, 0},
        {"map event graphic", 9100039, kNoWrite, "new.png", 0, "new.png", 0},
        {"missing map event", 9100040, 5, "", 0, kErr, 0},
        {"player Y in half tiles", 9180003, 11, "", 11, kErr, 0},
        {"follower 1 height", 9180014, 6, "", 6, kErr, 0},
        {"missing follower", 9180064, 1, "", -1, kErr, 0},
        {"running-event information is unlisted", 9190001, 1, "", 0, kErr, 0},
        {"system string", 9900001, kNoWrite, "hello", 0, "hello", 0},
        {"common self int slot 12 of event 3", 15000312, 21, "", 21, kErr, 0},
        {"common self string slot 7 reads 0 as an int", 15000307, kNoWrite, "s7", 0, "s7", 0},
        {"common self string slot 5 of event 3", 15000305, kNoWrite, "s5", 0, "s5", 0},
        {"common self of a missing event", 15009912, 21, "", 0, kErr, 0},
        {"user database int", kUser + 0 * 1000000 + 1 * 100 + 1, 90, "", 90, kErr, 0},
        {"user database string", kUser + 1 * 100 + 0, kNoWrite, "Bob", 0, "Bob", 0},
        {"variable database int", kVar + 0 * 1000000 + 0 * 100 + 0, 5, "", 5, kErr, 0},
        {"system database int", kSys + 14 * 1000000 + 9 * 100 + 0, 8, "", 8, kErr, 0},
        {"no database at 1,200,000,000", 1200000000, 3, "", 0, kErr, 1},
        {"no database above 1,400,000,000", 1400000000, 3, "", 0, kErr, 1},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so the count covers only its own writes and reads.
        f.data.reports.clear();
        if (c.writeInt != kNoWrite) s.WriteIntVariable(c.id, c.writeInt);
        if (!c.writeString.empty()) s.WriteStringVariable(c.id, nullptr, c.writeString);
        EXPECT_EQ(s.ReadIntVariable(c.id), c.intRead) << c.name;
        EXPECT_EQ(s.ReadStringVariable(c.id), c.stringRead) << c.name;
        EXPECT_EQ(f.data.reports.size(), c.reports) << c.name;
    }
    // Left by the "map event X" case: 5 tiles are stored as 10 half tiles.
    EXPECT_EQ(event3.hx, 10);
    EXPECT_TRUE(f.host.graphicsChanged);
}

TEST(VariableStore, SelfVariablesOfMapsAndTheOneShotMap) {
    StoreFixture f;
    VariableStore &s = GetVariableStore();
    // Event 12, slot 3, on the host's current map 2.
    s.WriteIntVariable(1000123, 4);
    // Each level grows just far enough for the written index: map 2 needs 3 entries, event 12
    // needs 13, slot 3 needs 4. Reading beyond that gives 0.
    ASSERT_EQ(s.mapSelfVariables.size(), 3u);
    ASSERT_EQ(s.mapSelfVariables[2].size(), 13u);
    EXPECT_EQ(s.mapSelfVariables[2][12].size(), 4u);
    EXPECT_EQ(s.ReadIntVariable(1000129), 0) << "slot 9 of that event reads 0 until written";
    // Redirects the next self-variable access to map 7. That access uses it up and sets it back to
    // -1, so it has to be set again before the read below.
    s.selfVariableMap = 7;
    s.WriteIntVariable(1000011, 5);
    EXPECT_EQ(s.selfVariableMap, -1);
    EXPECT_EQ(s.ReadIntVariable(1000011), 0) << "the current map has no such value";
    s.selfVariableMap = 7;
    EXPECT_EQ(s.ReadIntVariable(1000011), 5);
    // No current map: reads 0, writes store nothing.
    f.host.map = -1;
    s.WriteIntVariable(1000001, 3);
    EXPECT_EQ(s.ReadIntVariable(1000001), 0);
    // Database IDs leave the one-shot map alone.
    s.selfVariableMap = 7;
    s.ReadIntVariable(kUser + 101);
    EXPECT_EQ(s.selfVariableMap, 7);
}

// The reports accumulate over the whole test and are checked by index, so a call added in the
// middle that reports shifts all later indexes.
TEST(VariableStore, ReportsAndRandomNumbers) {
    StoreFixture f;
    VariableStore &s = GetVariableStore();
    // Reserve array 3, index 45678, so the message asks for a size of 45679.
    s.WriteIntVariable(2345678, 1);
    ASSERT_EQ(f.data.reports.size(), 1u);
    EXPECT_EQ(f.data.reports[0].line2, "エラー：以下の変数の保存領域が確保されていません、予備変数3のサイズを45679個に増やしてください");
    EXPECT_EQ(f.data.reports[0].line3, "2345678");
    EXPECT_EQ(f.data.reports[0].line1, "処理地点:【行 0 】");
    s.WriteIntVariable(2000010, 1);
    EXPECT_EQ(f.data.reports[1].line2, "エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを11個に増やしてください");
    s.WriteIntVariable(15000305, 1);
    EXPECT_EQ(f.data.reports[2].line1, "整数をコモンセルフの文字列域に代入しようとしました");
    s.WriteStringVariable(15000312, nullptr, "x");
    EXPECT_EQ(f.data.reports[3].line1, "文字列をコモンセルフの整数域に代入しようとしました");
    EXPECT_EQ(f.data.reports[3].line3, "格納先 15000312");
    // 12 lies below the variable ranges and counts as a literal, which cannot be a target.
    s.WriteStringVariable(12, nullptr, "v");
    EXPECT_EQ(f.data.reports[4].line1, "格納先 12 代入値「v」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました");
    s.WriteStringVariable(kUser + 1, nullptr, "into an int field");
    EXPECT_EQ(f.data.reports[5].line1, "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました");
    s.WriteIntVariable(kSys + 1, 1); // field 1 is a string field
    EXPECT_EQ(f.data.reports[6].line1, "システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました");
    s.ReadIntVariable(3000000);
    EXPECT_EQ(f.data.reports[7].line1, "「変数」呼び出し時の呼び出しIDが不適切です => ID 3000000");

    f.host.random = 7;
    // The upper limit is included: 8000001 gives 7 % 2 = 1, and 8000000 gives 7 % 1 = 0.
    EXPECT_EQ(s.ReadIntVariable(8000001), 1);
    EXPECT_EQ(s.ReadIntVariable(8000000), 0);
    f.host.random = 0xFFFFFFFFu;
    // The remainder is 967295. Taken as a signed number, the same bits would be -1 and give -1.
    EXPECT_EQ(s.ReadIntVariable(8999999), static_cast<int32_t>(0xFFFFFFFFu % 1000000u)) << "an unsigned remainder";
}

TEST(VariableStore, CommonSelfStringsGrowOnWrite) {
    StoreFixture f;
    VariableStore &s = GetVariableStore();
    // Event 9999, slot 5, far beyond the four events of the fixture. The string lists grow to
    // 10000 entries, whereas the int write below is dropped.
    s.WriteStringVariable(15999905, nullptr, "far");
    EXPECT_EQ(s.commonSelfStrings.size(), 10000u);
    EXPECT_EQ(s.ReadStringVariable(15999905), "far");
    s.WriteIntVariable(15999900, 1);
    EXPECT_EQ(s.ReadIntVariable(15999900), 0) << "the int lists do not grow";
}

TEST(VariableStore, DatabaseCellsGrowTheVariableDatabaseButNotACopy) {
    StoreFixture f;
    VariableStore &s = GetVariableStore();
    // Row 4 of a type that has one row, so the read itself must add rows 1 to 4.
    const int32_t id = kVar + 0 * 1000000 + 4 * 100 + 0;
    EXPECT_EQ(s.ReadIntVariable(id), 6) << "grown to row 4 with the default value";
    EXPECT_EQ(GetVariableDatabase().GetDatabaseDataCount(0), 5);
    Database copy = GetVariableDatabase();
    // A read of row 9 in a passed database returns the default but adds no rows; a write does add
    // them, as row 7 below brings the copy to 8 rows.
    EXPECT_EQ(s.ReadIntVariable(kVar + 9 * 100, &copy), 6) << "a copy reports the missing row instead";
    EXPECT_EQ(copy.GetDatabaseDataCount(0), 5);
    // The one report is from the copy's missing row; growing the global database reported nothing.
    ASSERT_EQ(f.data.reports.size(), 1u);
    s.WriteIntVariable(kVar + 7 * 100, 3, &copy);
    EXPECT_EQ(copy.GetDatabaseDataCount(0), 8);
    EXPECT_EQ(GetVariableDatabase().GetDatabaseDataCount(0), 5);
    s.WriteStringVariable(kVar + 7 * 100 + 1, &copy, "in copy");
    EXPECT_EQ(s.ReadStringVariable(kVar + 7 * 100 + 1, &copy), "in copy");
}

TEST(VariableStore, CharacterFields) {
    StoreFixture f;
    VariableStore &s = GetVariableStore();
    FakeCharacter &ev = f.host.events[3];
    FakeCharacter &player = f.host.party[0];
    EXPECT_EQ(s.ReadIntVariable(9100030), 3) << "X in tiles from 7 half tiles";
    EXPECT_EQ(s.ReadIntVariable(9100031), -1) << "truncated toward zero";
    EXPECT_EQ(s.ReadIntVariable(9100035), 1) << "the shadow number";
    ev.shadow.clear();
    EXPECT_EQ(s.ReadIntVariable(9100035), 0);
    // The list was just emptied, so the write has to create the entry. An event's shadow is a
    // byte: 0x1FF is kept as 0xFF.
    s.WriteIntVariable(9100035, 0x1FF);
    EXPECT_EQ(ev.shadow[0], 0xFF);
    EXPECT_EQ(ev.refreshes, 1);
    // A party shadow keeps 16 bits, so 0x12345 becomes 0x2345 and 300 passes unchanged.
    s.WriteIntVariable(9180005, 0x12345);
    EXPECT_EQ(f.host.shadows[0], 0x2345);
    s.WriteIntVariable(9180015, 300);
    EXPECT_EQ(f.host.shadows[1], 300);
    struct Dir {
        bool party, eight;
        int32_t value;
        int expected;
    };
    // The value 7 becomes 8 for a four-way walker but stays 7 for an eight-way one. The characters
    // keep their direction from row to row: the fourth row turns the player from 8 back to 2.
    const Dir dirs[] = {{true, false, 0, 2},  {true, false, 12, 8}, {true, false, 7, 8}, {true, false, 3, 2},
                        {false, false, 0, 2}, {false, false, 9, 2}, {false, false, 4, 4}, {true, true, 5, 2},
                        {true, true, 7, 7}};
    for (const Dir &d : dirs) {
        FakeCharacter &c = d.party ? player : ev;
        c.eight = d.eight;
        s.WriteIntVariable(d.party ? 9180006 : 9100036, d.value);
        EXPECT_EQ(c.direction, d.expected) << d.party << d.eight << d.value;
    }
    ev.ox = 4;
    s.WriteIntVariable(9100037, 10);
    EXPECT_EQ(ev.ox, 10);
    s.WriteIntVariable(9100038, -2);
    EXPECT_EQ(ev.oy, -2);
    s.WriteIntVariable(9100030, 6);
    EXPECT_EQ(ev.hx, 12);
    EXPECT_EQ(s.ReadStringVariable(9180009), "chara.png");
    // Field 8 is the vertical pixel offset, a number, so a string read gives the error text; field
    // 9 is the graphic.
    EXPECT_EQ(s.ReadStringVariable(9180008), "<<ERROR>>");
}

TEST(VariableStore, IsIntVariableId) {
    StoreFixture f;
    // Database IDs are judged by the fixture's fields: user field 1 is an int and field 0 a
    // string, while a missing field 5 or type 9 gives false. The IDs that belong to no database
    // still count as int.
    const struct {
        int32_t id;
        bool isInt;
    } cases[] = {{5, true},           {1600005, false},         {1600010, true},        {15000305, false},
                 {15000310, true},    {3000000, false},         {9100009, false},       {9199999, false},
                 {9100008, true},     {9900000, false},         {kUser + 1, true},      {kUser + 0, false},
                 {kUser + 5, false},  {kUser + 9000000, false}, {1200000000, true},     {1400000000, true}};
    for (const auto &c : cases) EXPECT_EQ(IsIntVariableID(c.id), c.isInt) << c.id;
}

TEST(VariableStore, IntPointersAndBindingsNeverDangle) {
    StoreFixture f;
    VariableStore &s = GetVariableStore();
    EXPECT_EQ(GetIntVariablePointer(2000003, -1), &s.variableArrays[0][3]);
    EXPECT_EQ(GetIntVariablePointer(2000010, -1), nullptr);
    // The second argument is the common event that 1,600,000 IDs refer to, here event 2, slot 11.
    // With -1 there is no such event and the result is null. An ID such as 15000312 names event 3
    // itself.
    EXPECT_EQ(GetIntVariablePointer(1600011, 2), &s.commonSelfInts[2][11]);
    EXPECT_EQ(GetIntVariablePointer(1600011, -1), nullptr);
    EXPECT_EQ(GetIntVariablePointer(1600005, 2), nullptr);
    EXPECT_EQ(GetIntVariablePointer(15000312, 0), &s.commonSelfInts[3][12]);
    EXPECT_EQ(GetIntVariablePointer(15000307, 0), nullptr) << "a string slot";
    EXPECT_EQ(GetIntVariablePointer(3000000, 0), nullptr);

    const int32_t cell = kVar + 0 * 100 + 0;
    // Bound to an ID, not to an address. Get has to be called again after each change of the data,
    // because a pointer from an earlier call may no longer be valid.
    IntVariableBinding binding(cell, -1);
    ASSERT_NE(binding.Get(), nullptr);
    *binding.Get() = 41;
    EXPECT_EQ(s.ReadIntVariable(cell), 41);
    // Rows inserted before it, the type grown, a CSV import, a replaced database: the binding
    // follows every time (ASan would catch a stale address).
    InsertDatabaseRows(0, 0, 3);
    // The binding follows the position, not the old content: row 0 now holds the default 6 and not
    // the 41 written before.
    EXPECT_EQ(*binding.Get(), 6) << "row 0 is now a new row";
    GetVariableDatabase().ResizeDatabaseData(0, 2000);
    *binding.Get() = 5;
    EXPECT_EQ(GetVariableDatabase().GetDatabaseInt(0, 0, 0), 5);
    GetVariableDatabase().ParseDatabaseCsv("h\n" + std::string(3000, '\n'), 0, 0, 10000, false);
    GetVariableDatabase().ResizeDatabaseData(0, 5000);
    *binding.Get() = 6;
    EXPECT_EQ(GetVariableDatabase().GetDatabaseInt(0, 0, 0), 6);
    EraseDatabaseRows(0, 0, 5000);
    EXPECT_EQ(binding.Get(), nullptr) << "no row 0 any more";
    GetVariableDatabase() = Database();
    EXPECT_EQ(binding.Get(), nullptr);

    IntVariableBinding array(2000003, -1);
    *array.Get() = 9;
    GetVariableStore() = VariableStore();
    ASSERT_NE(array.Get(), nullptr);
    EXPECT_EQ(*array.Get(), 0) << "a new store";
}

TEST(VariableStore, ConditionsThroughTheGlobalStore) {
    StoreFixture f;
    // Event 12 needs a list of 13, and the store has to be reset afterwards to get self variables
    // for it.
    ResizeCommonEventList(13);
    GetVariableStore().ResetVariableStore();
    GetVariableStore().WriteIntVariable(15001211, 3);
    CommonEvent e;
    e.id = 12;
    e.conditionVariable = 1600011; // its own self variable 11
    e.trigger = 0x20;
    e.conditionValue = 3;
    EXPECT_TRUE(TestCommonEventStartCondition(e));
    EventPageConditions c;
    c.operators[0] = 0x21;
    // Tested for map event 12, this means that event's own slot 3 on the current map, the same
    // value as ID 1000123.
    c.variableIds[0] = 1100003;
    c.values[0] = 4;
    GetVariableStore().WriteIntVariable(1000123, 4);
    EXPECT_TRUE(TestEventPageConditions(c, 12));
}

TEST(VariableStore, ExecutionLocation) {
    StoreFixture f;
    struct Host : FakeHost {
        bool running = true;
        bool GetExecutionLocation(ExecutionLocation &l) override {
            l.mapEvent = 12;
            l.commonEvent = -1;
            l.line = 40;
            l.calledByAnother = running;
            // The line break is dropped in the formatted text, which is why "3" and "line" are
            // joined below.
            l.callerChain = "Common 3\r\nline 2";
            return running;
        }
    } host;
    SetVariableHost(&host);
    // The common event is -1 and is left out of the text; only the map event and the line appear.
    EXPECT_EQ(FormatExecutionLocation(), "処理地点:【マップEv 12 行 40 】       <=[ Common 3line 2 ]");
    host.running = false;
    EXPECT_EQ(FormatExecutionLocation(), "処理地点:【マップEv 12 行 40 】");
    // The local host is destroyed before the fixture, so the global pointer must stop referring to
    // it here.
    SetVariableHost(&f.host);
}
