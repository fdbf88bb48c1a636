/*
 * Resolves a single integer ID to the place a game value lives: self variables, arrays, strings,
 * random numbers, system values, characters or database cells. The store's read and write methods
 * test ID ranges in order, handle their own storage directly and pass the rest to the current
 * VariableHost or to a database. Each kind of storage has its own answer for an ID that is out of
 * place, from a silent 0 to a reported error. The selfVariableMap field redirects one access to
 * another map and is then reset. Addresses of integers can be cached through IntVariableBinding,
 * which depends on the storage generation being raised when that storage may move.
 */
#include "data/VariableStore.h"

#include "data/CommonEvent.h"
#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/MapData.h"
#include "data/ParkMillerRandom.h"
#include "data/SystemValues.h"

#include <algorithm>

namespace {

// A host that exists from the start means the pointer below is never null, so callers use
// GetVariableHost() without a check.
VariableHost g_defaultHost;
VariableHost *g_host = &g_defaultHost;

// The most maps whose self variables a store keeps (a larger map number stores nothing).
constexpr int kMaxSelfVariableMaps = 100000;

// The First and Last bounds are both inclusive. The database blocks have no Last, as each ends one
// below the start of the next.
enum : int32_t {
    kMapSelfFirst = 1000000,
    kMapSelfLast = 1499999,
    kOldCommonSelfFirst = 1500000,
    kOldCommonSelfLast = 1599999,
    kArraysFirst = 2000000,
    kArraysLast = 2999999,
    kStringsFirst = 3000000,
    kStringsLast = 3999999,
    kRandomFirst = 8000000,
    kRandomLast = 8999999,
    kSystemValuesFirst = 9000000,
    kSystemValuesLast = 9099999,
    kMapEventInfoFirst = 9100000,
    kMapEventInfoLast = 9179999,
    kPartyInfoFirst = 9180000,
    kPartyInfoLast = 9189999,
    kSystemStringsFirst = 9900000,
    kSystemStringsLast = 9999999,
    kCommonSelfFirst = 15000000,
    kCommonSelfLast = 15999999,
    kUserDbFirst = 1000000000,
    kVariableDbFirst = 1100000000,
    kNoPlaceDbFirst = 1200000000,
    kSystemDbFirst = 1300000000,
    kBeyondDbFirst = 1400000000,
};

bool In(int32_t id, int32_t first, int32_t last) { return id >= first && id <= last; }
// Slots 5 to 9 of a common event's 100 self variables hold text. They live in a separate list at
// slot - 5, so slot 7 is entry 2.
bool IsCommonStringSlot(int32_t slot) { return slot >= 5 && slot <= 9; }

// Does nothing when no reporter is installed, so an error path must still return a usable value by
// itself.
void Report(const std::string &line1, const std::string &line2, const std::string &line3) {
    const DataServices &s = GetDataServices();
    if (s.reportError) s.reportError(true, line1, line2, line3);
}

// A database cell ID: its database and its type, data and field.
struct DatabaseCell {
    Database *db = nullptr; // nullptr: not a cell (or the places no database has)
    bool variable = false;
    int type = 0, data = 0, field = 0;
};

// Splits the digits after the block base into type, data and field. ID 1102034507 is the variable
// database with type 2, data 345 and field 7. Nothing here checks that the cell exists.
DatabaseCell DecodeCell(int32_t id, Database *variableDatabase) {
    DatabaseCell cell;
    int32_t base = 0;
    if (In(id, kUserDbFirst, kVariableDbFirst - 1)) {
        cell.db = &GetUserDatabase();
        base = kUserDbFirst;
    } else if (In(id, kVariableDbFirst, kNoPlaceDbFirst - 1)) {
        // A database passed by the caller stands in for the variable database only; user and
        // system cells use the shared ones regardless.
        cell.db = variableDatabase ? variableDatabase : &GetVariableDatabase();
        cell.variable = true;
        base = kVariableDbFirst;
    } else if (In(id, kSystemDbFirst, kBeyondDbFirst - 1)) {
        cell.db = &GetSystemDatabase();
        base = kSystemDbFirst;
    } else {
        // Reached for IDs below the database range, for the block from 1200000000 and for those
        // from 1400000000 on. The null db is how callers recognise them.
        return cell;
    }
    // Each ID is below twice its base, so the remainder is the same as subtracting the base.
    cell.type = (id % base) / 1000000;
    cell.data = (id % 1000000) / 100;
    cell.field = id % 100;
    return cell;
}

// Grows the type to data + 1 rows when it has data or fewer (the growth of reads and writes).
void GrowForCell(const DatabaseCell &cell) {
    // Calls with a null db are not allowed, so callers test it first. A type with 3 rows asked for
    // data 5 grows to 6; a type that is large enough is left alone.
    if (cell.db->GetDatabaseDataCount(cell.type) <= cell.data) cell.db->ResizeDatabaseData(cell.type, cell.data + 1);
}

std::string DatabaseLabel(const Database &db) {
    switch (db.kind) {
    case kUserDatabase: return "ユーザDB";
    case kSystemDatabase: return "システムDB";
    default: return "可変DB";
    }
}

// Expects an ID within 9100000..9189999. The last digit is the field and the rest the number:
// 9100123 is map event 12, field 3, and 9180021 is party member 2, field 1.
VariableCharacter *FindCharacter(int32_t id, bool &exists) {
    VariableHost &host = GetVariableHost();
    VariableCharacter *c = id <= kMapEventInfoLast ? host.FindMapEventCharacter((id - kMapEventInfoFirst) / 10)
                                                   : host.FindPartyMember((id - kPartyInfoFirst) / 10);
    exists = c != nullptr;
    return c;
}

int32_t ReadCharacterField(VariableCharacter &c, int field) {
    switch (field) {
    // Positions are held in half tiles, so whole tiles are half of that with the fraction dropped:
    // 7 reads as 3. Fields 2 and 3 give the unrounded number.
    case 0: return c.HalfTileX() / 2;
    case 1: return c.HalfTileY() / 2;
    case 2: return c.HalfTileX();
    case 3: return c.HalfTileY();
    case 4: return c.Height();
    case 5: return c.ShadowList().empty() ? 0 : c.ShadowList()[0];
    case 6: return c.Direction();
    case 7: return c.PixelOffsetX();
    case 8: return c.PixelOffsetY();
    // Field 9 is the graphic file name, which only the string functions handle, so as an integer
    // it reads 0.
    default: return 0;
    }
}

void WriteCharacterField(VariableCharacter &c, bool mapEvent, int member, int field, int32_t value) {
    VariableHost &host = GetVariableHost();
    switch (field) {
    // The doubling is done in 64 bits, because a value such as 1500000000 would overflow a signed
    // 32-bit product; the result is then narrowed to 32 bits.
    case 0: c.SetHalfTileX(static_cast<int32_t>(int64_t(value) * 2)); break;
    case 1: c.SetHalfTileY(static_cast<int32_t>(int64_t(value) * 2)); break;
    case 2: c.SetHalfTileX(value); break;
    case 3: c.SetHalfTileY(value); break;
    case 4: c.SetHeight(value); break;
    case 5: {
        // A map event is refreshed before its entry is set, so the written value is applied after
        // whatever the refresh changes.
        if (mapEvent) c.Refresh();
        std::vector<uint8_t> &shadow = c.ShadowList();
        if (shadow.empty()) shadow.push_back(0);
        // The list holds bytes, so only the low 8 bits remain: 300 is stored as 44.
        shadow[0] = static_cast<uint8_t>(value);
        // The party's own record is updated alongside the character. Member 0 keeps the low 16
        // bits of the value and members 1 to 5 the whole of it; higher members change only their
        // list.
        if (!mapEvent && member == 0) host.SetPartyShadowNumber(0, value & 0xFFFF);
        if (!mapEvent && member >= 1 && member <= 5) host.SetPartyShadowNumber(member, value);
        break;
    }
    case 6: {
        // Out-of-range directions are pulled to the nearest end, so 0 becomes 1 and 12 becomes 9,
        // before the odd ones are dealt with.
        int d = std::max(1, std::min(9, value));
        if (mapEvent) c.Refresh();
        if (!c.WalksInEightDirections()) {
            // A four-way walker has only the even directions. An odd one becomes 2 for a map
            // event; for a party member 1, 3 and 5 become 2, while 7 and 9 become 8.
            if (d % 2 == 1) d = mapEvent ? 2 : (d < 7 ? 2 : 8);
        } else if (d == 5) {
            // 5 is the one value in 1..9 that is no direction for an eight-way walker, so it is
            // replaced by 2.
            d = 2;
        }
        c.SetDirection(d);
        break;
    }
    // The row holds an absolute offset, but the character is moved by a difference: from 3 to 10
    // is a move of 7. The subtraction is done in 64 bits so that it cannot overflow.
    case 7: c.MoveByPixels(static_cast<int32_t>(int64_t(value) - c.PixelOffsetX()), 0); break;
    case 8: c.MoveByPixels(0, static_cast<int32_t>(int64_t(value) - c.PixelOffsetY())); break;
    default: break;
    }
}

} // namespace

// ---- Host ------------------------------------------------------------------------------------

uint32_t VariableHost::NextRandom() { return RandomParkMiller(0); }

// A row that the switch does not know reads -1, unlike a known row without a screen state, which
// reads 0.
int32_t VariableHost::ReadSystemValue(VariableStore &store, int index) {
    int32_t value = 0;
    return ReadStoredSystemValue(store, index, value) ? value : -1;
}

void VariableHost::WriteSystemValue(VariableStore &store, int index, int32_t value) {
    WriteStoredSystemValue(store, index, value);
}

std::string VariableHost::ReadSystemString(int index) {
    std::string value;
    return ReadStoredSystemString(index, value) ? value : std::string();
}

void VariableHost::WriteSystemString(int index, const std::string &value) { WriteStoredSystemString(index, value); }

// The default host runs no events. The location is still reset, so the caller never formats old
// values.
bool VariableHost::GetExecutionLocation(ExecutionLocation &location) {
    location = ExecutionLocation();
    return false;
}

VariableHost &GetVariableHost() { return *g_host; }
// The pointer is kept and not owned, so a host must outlive its use here. Passing null puts the
// default host back.
void SetVariableHost(VariableHost *host) { g_host = host ? host : &g_defaultHost; }

std::string FormatExecutionLocation() {
    ExecutionLocation loc;
    // The result decides only whether the caller chain may be added. The event numbers are skipped
    // when they are -1, and the line number is added in either case.
    bool running = GetVariableHost().GetExecutionLocation(loc);
    std::string text = DataMessageText("処理地点:【");
    if (loc.mapEvent != -1) text += FormatDataText(DataMessageText("マップEv %d "), {loc.mapEvent});
    if (loc.commonEvent != -1) text += FormatDataText(DataMessageText("コモンEv %d "), {loc.commonEvent});
    text += FormatDataText(DataMessageText("行 %d 】"), {loc.line});
    if (running && loc.calledByAnother) {
        std::string chain = loc.callerChain;
        // Line breaks are taken out so that the chain fits on one line of the report.
        for (size_t p; (p = chain.find("\r\n")) != std::string::npos;) chain.erase(p, 2);
        text += "       <=[ " + chain + " ]";
    }
    return text;
}

// ---- The store -------------------------------------------------------------------------------

VariableStore::VariableStore() { ResetVariableStore(); }

// Built at the first call, when the constructor sizes it from the common events and system
// database loaded by then. Data loaded later needs ResetVariableStore or GrowCommonSelfVariables
// to take effect.
VariableStore &GetVariableStore() {
    static VariableStore store;
    return store;
}

// Rebuilds the variables with sizes taken from the loaded data, so common events and the system
// database must be loaded first. The systemState pointer is not touched.
void VariableStore::ResetVariableStore() {
    // Raised because the assignments below can move or free integers whose addresses are held by
    // bindings; the next Get() then looks them up again.
    BumpIntStorageGeneration();
    selfVariableMap = -1;
    mapSelfVariables.clear();
    stringVariables.clear();
    const size_t commons = GetCommonEventList().size();
    // Each common event gets 100 integers, so a slot number is used as the index directly. Entries
    // 5 to 9 go unused, as those slots are text held in the list below.
    commonSelfInts.assign(commons, std::vector<int32_t>(100, 0));
    commonSelfStrings.assign(commons, std::vector<std::string>(5));
    variableArrays.assign(10, std::vector<int32_t>());
    const Database &system = GetSystemDatabase();
    // Array k takes its length from the row count of system database type 14 + k, so types 14 to
    // 23 size arrays 0 to 9. With fewer than 16 types all ten stay empty.
    if (system.GetDatabaseTypeCount() >= 16) {
        for (int k = 0; k < 10; ++k) {
            // A type the system database lacks (it has 16 to 23 types) gives an empty array.
            int rows = std::max(0, system.GetDatabaseDataCount(14 + k));
            variableArrays[static_cast<size_t>(k)].assign(static_cast<size_t>(rows), 0);
        }
    }
}

// Extends the lists for added common events and keeps existing values. It never shrinks them, and
// it returns before raising the generation when there is nothing to do, so cached addresses stay
// valid.
void VariableStore::GrowCommonSelfVariables(size_t commons) {
    if (commonSelfInts.size() >= commons && commonSelfStrings.size() >= commons) return;
    BumpIntStorageGeneration();
    if (commonSelfInts.size() < commons) commonSelfInts.resize(commons, std::vector<int32_t>(100, 0));
    if (commonSelfStrings.size() < commons) commonSelfStrings.resize(commons, std::vector<std::string>(5));
}

int32_t VariableStore::ReadIntVariable(int32_t id, Database *variableDatabase) {
    // Database IDs are handled before the one-shot map is taken, so reading a cell leaves
    // selfVariableMap set for the next access.
    if (id >= kUserDbFirst) {
        DatabaseCell cell = DecodeCell(id, variableDatabase);
        if (!cell.db) return 0;
        // Only the shared variable database grows on a read. User and system databases, and one
        // passed in by the caller, are read at their present size.
        if (cell.variable && !variableDatabase) GrowForCell(cell);
        return cell.db->GetDatabaseInt(cell.type, cell.data, cell.field);
    }
    VariableHost &host = GetVariableHost();
    // The one-shot map is taken by every read below the database range; the current map is
    // asked for only when a map self variable needs it.
    const int oneShotMap = selfVariableMap;
    selfVariableMap = -1;
    if (In(id, kOldCommonSelfFirst, kOldCommonSelfLast)) {
        Report(DataMessageText("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"), FormatExecutionLocation(),
               std::string());
        return 0;
    }
    // An ID below 1000000 stands for itself, negatives included, so event commands can pass 25 or
    // -3 where a variable is allowed.
    if (id < kMapSelfFirst) return id;
    if (id <= kMapSelfLast) {
        const int m = oneShotMap >= 0 ? oneShotMap : host.CurrentMapNumber();
        // ID 1002034 is event 203, slot 4. The hundred-thousands digit is ignored, so 1102034
        // names the same variable.
        const size_t event = static_cast<size_t>((id % 100000) / 10), slot = static_cast<size_t>(id % 10);
        // Lists are only as long as past writes made them. A variable never written reads 0, and
        // the read allocates nothing.
        if (m >= 0 && static_cast<size_t>(m) < mapSelfVariables.size()) {
            const auto &events = mapSelfVariables[static_cast<size_t>(m)];
            if (event < events.size() && slot < events[event].size()) return events[event][slot];
        }
        return 0;
    }
    if (In(id, kCommonSelfFirst, kCommonSelfLast)) {
        // ID 15012034 gives common event 120 and slot 34. The text slots and unknown common events
        // read 0 without a report.
        const size_t common = static_cast<size_t>((id % 1000000) / 100), slot = static_cast<size_t>(id % 100);
        if (IsCommonStringSlot(static_cast<int32_t>(slot)) || common >= commonSelfInts.size()) return 0;
        return slot < commonSelfInts[common].size() ? commonSelfInts[common][slot] : 0;
    }
    if (id < kArraysFirst) return 0;
    if (id <= kArraysLast) {
        // ID 2300042 is entry 42 of array 3. An entry beyond the array's size reads 0, while a
        // write to it is reported.
        const size_t array = static_cast<size_t>((id - kArraysFirst) / 100000), index = static_cast<size_t>(id % 100000);
        if (array < variableArrays.size() && index < variableArrays[array].size()) return variableArrays[array][index];
        return 0;
    }
    if (id <= kStringsLast) {
        // A string variable read as an integer is reported and gives -1, unlike the unused ranges
        // around it, which give 0 silently.
        Report(FormatDataText(DataMessageText("「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), {id}),
               FormatExecutionLocation(), std::string());
        return -1;
    }
    if (id < kRandomFirst) return 0;
    // The ID carries the upper limit, which is included: 8000006 gives a number from 0 to 6, and
    // 8000000 gives 0.
    if (id <= kRandomLast) return static_cast<int32_t>(host.NextRandom() % static_cast<uint32_t>(id - kRandomFirst + 1));
    if (id <= kSystemValuesLast) return host.ReadSystemValue(*this, id - kSystemValuesFirst);
    if (In(id, kMapEventInfoFirst, kPartyInfoLast)) {
        bool exists = false;
        VariableCharacter *c = FindCharacter(id, exists);
        // A missing map event reads 0 and a missing party member -1, so events can test whether a
        // party place is filled.
        if (!c) return id <= kMapEventInfoLast ? 0 : -1;
        return ReadCharacterField(*c, id % 10);
    }
    return 0;
}

// Wrong kinds of ID give a visible error text, while a valid string that has no storage yet gives
// an empty one. Unlike the integer read, this leaves selfVariableMap alone.
std::string VariableStore::ReadStringVariable(int32_t id, Database *variableDatabase) {
    static const char kError[] = "<<ERROR>>";
    if (In(id, kOldCommonSelfFirst, kOldCommonSelfLast)) {
        Report(DataMessageText("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"), FormatExecutionLocation(),
               std::string());
        return kError;
    }
    if (In(id, 0, 999999)) return kError;
    if (In(id, kCommonSelfFirst, kCommonSelfLast)) {
        const int32_t slot = id % 100;
        if (!IsCommonStringSlot(slot)) return kError;
        const size_t common = static_cast<size_t>((id % 1000000) / 100), entry = static_cast<size_t>(slot - 5);
        if (common < commonSelfStrings.size() && entry < commonSelfStrings[common].size())
            return commonSelfStrings[common][entry];
        return std::string();
    }
    if (In(id, kStringsFirst, kStringsLast)) {
        const size_t index = static_cast<size_t>(id % 1000000);
        return index < stringVariables.size() ? stringVariables[index] : std::string();
    }
    if (In(id, kSystemStringsFirst, kSystemStringsLast)) return GetVariableHost().ReadSystemString(id - kSystemStringsFirst);
    if (id >= kUserDbFirst) {
        DatabaseCell cell = DecodeCell(id, variableDatabase);
        if (!cell.db) return kError;
        if (cell.variable && !variableDatabase) GrowForCell(cell);
        return cell.db->GetDatabaseString(cell.type, cell.data, cell.field);
    }
    if (In(id, kMapEventInfoFirst, kPartyInfoLast)) {
        bool exists = false;
        VariableCharacter *c = FindCharacter(id, exists);
        // The last digit must be 9, the graphic file. Other fields are integers and give the error
        // text here, as does a missing character.
        if (!c || id % 10 != 9) return kError;
        return c->GraphicFile();
    }
    return kError;
}

// Storage differs in how it treats a new index: database types and map self variables grow, while
// common event variables and arrays keep their size.
void VariableStore::WriteIntVariable(int32_t id, int32_t value, Database *variableDatabase) {
    if (id >= kUserDbFirst) {
        DatabaseCell cell = DecodeCell(id, variableDatabase);
        if (!cell.db) {
            Report(FormatDataText(DataMessageText("格納先 %d 代入値 %d  変数処理:エラー、代入できません"), {id, value}),
                   FormatExecutionLocation(), std::string());
            return;
        }
        // A write grows the type in whichever database the ID names, including one passed by the
        // caller. This has to come before the store, so that the row exists.
        GrowForCell(cell);
        if (!cell.db->SetDatabaseInt(cell.type, cell.data, cell.field, value))
            Report(DataMessageText((DatabaseLabel(*cell.db) + "の「変数」を格納すべき場所に「文字列変数」を代入しようとしました").c_str()),
                   FormatExecutionLocation(), FormatDataText(DataMessageText("格納先 %d"), {id}));
        return;
    }
    VariableHost &host = GetVariableHost();
    const int oneShotMap = selfVariableMap;
    selfVariableMap = -1;
    if (In(id, kMapSelfFirst, kMapSelfLast)) {
        const int m = oneShotMap >= 0 ? oneShotMap : host.CurrentMapNumber();
        // The limit is checked before the resize below, so a huge map number cannot make the store
        // allocate a list of that length.
        if (m < 0 || m >= kMaxSelfVariableMaps) return;
        const size_t event = static_cast<size_t>((id % 100000) / 10), slot = static_cast<size_t>(id % 10);
        // Grows map, event and slot in turn, each just far enough. The generation is not raised,
        // because GetIntVariablePointer hands out no addresses of map self variables.
        if (mapSelfVariables.size() <= static_cast<size_t>(m)) mapSelfVariables.resize(static_cast<size_t>(m) + 1);
        auto &events = mapSelfVariables[static_cast<size_t>(m)];
        if (events.size() <= event) events.resize(event + 1);
        if (events[event].size() <= slot) events[event].resize(slot + 1, 0);
        events[event][slot] = value;
        return;
    }
    if (In(id, kCommonSelfFirst, kCommonSelfLast)) {
        const int32_t slot = id % 100;
        if (IsCommonStringSlot(slot)) {
            Report(DataMessageText("整数をコモンセルフの文字列域に代入しようとしました"), FormatExecutionLocation(),
                   std::to_string(id));
            return;
        }
        const size_t common = static_cast<size_t>((id % 1000000) / 100);
        // A common event the store has no room for loses the write silently.
        if (common < commonSelfInts.size() && static_cast<size_t>(slot) < commonSelfInts[common].size())
            commonSelfInts[common][static_cast<size_t>(slot)] = value;
        return;
    }
    if (In(id, kArraysFirst, kArraysLast)) {
        const int array = (id - kArraysFirst) / 100000;
        const size_t index = static_cast<size_t>(id % 100000);
        // Indexing is direct: the range allows only 0 to 9, and ResetVariableStore makes ten
        // arrays. Code that replaces variableArrays must keep that count.
        std::vector<int32_t> &values = variableArrays[static_cast<size_t>(array)];
        if (index < values.size()) {
            values[index] = value;
            return;
        }
        // Arrays are sized by the system database and do not grow here. Writing entry 150 of an
        // array of 100 stores nothing and reports that 151 entries are needed.
        const int needed = static_cast<int>(index) + 1;
        Report(FormatExecutionLocation(),
               array == 0 ? FormatDataText(DataMessageText("エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください"),
                                           {needed})
                          : FormatDataText(DataMessageText("エラー：以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください"),
                                           {array, needed}),
               std::to_string(id));
        return;
    }
    // Plain numbers, string IDs and random IDs are dropped without a report.
    if (id < kSystemValuesFirst) return;
    if (id <= kSystemValuesLast) {
        host.WriteSystemValue(*this, id - kSystemValuesFirst, value);
        return;
    }
    if (In(id, kMapEventInfoFirst, kPartyInfoLast)) {
        bool exists = false;
        VariableCharacter *c = FindCharacter(id, exists);
        // For a map event the computed member number is negative and means nothing;
        // WriteCharacterField looks at it only when mapEvent is false.
        if (c) WriteCharacterField(*c, id <= kMapEventInfoLast, (id - kPartyInfoFirst) / 10, id % 10, value);
    }
}

void VariableStore::WriteStringVariable(int32_t id, Database *variableDatabase, const std::string &value) {
    // No string is kept per map, but the one-shot map is cleared at each string write all the
    // same, so it does not carry over to a later integer access.
    selfVariableMap = -1;
    if (In(id, kOldCommonSelfFirst, kOldCommonSelfLast)) {
        Report(DataMessageText("格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"), FormatExecutionLocation(),
               std::string());
        return;
    }
    if (In(id, kCommonSelfFirst, kCommonSelfLast)) {
        const int32_t slot = id % 100;
        if (!IsCommonStringSlot(slot)) {
            Report(DataMessageText("文字列をコモンセルフの整数域に代入しようとしました"), FormatExecutionLocation(),
                   FormatDataText(DataMessageText("格納先 %d"), {id}));
            return;
        }
        const size_t common = static_cast<size_t>((id % 1000000) / 100);
        // Text slots grow on a write, unlike the integer slots. Bindings hold only integer
        // addresses, so the generation need not be raised.
        if (commonSelfStrings.size() <= common) commonSelfStrings.resize(common + 1);
        std::vector<std::string> &list = commonSelfStrings[common];
        // Slot 5 needs one entry and slot 9 five, hence slot - 4 for the length and slot - 5 for
        // the index.
        if (list.size() < static_cast<size_t>(slot - 4)) list.resize(static_cast<size_t>(slot - 4));
        list[static_cast<size_t>(slot - 5)] = value;
        return;
    }
    if (In(id, kStringsFirst, kStringsLast)) {
        const size_t index = static_cast<size_t>(id % 1000000);
        // The list grows to the highest index written, so ID 3000012 makes at least 13 entries,
        // the new ones before it empty.
        if (stringVariables.size() <= index) stringVariables.resize(index + 1);
        stringVariables[index] = value;
        return;
    }
    if (In(id, kSystemStringsFirst, kSystemStringsLast)) {
        GetVariableHost().WriteSystemString(id - kSystemStringsFirst, value);
        return;
    }
    // No range test is needed first: DecodeCell leaves db null for IDs that are not cells, and
    // those go on to the checks below.
    DatabaseCell cell = DecodeCell(id, variableDatabase);
    if (cell.db) {
        GrowForCell(cell);
        if (!cell.db->SetDatabaseString(cell.type, cell.data, cell.field, value))
            Report(DataMessageText((DatabaseLabel(*cell.db) + "の「変数」を格納すべき場所に「文字列」を代入しようとしました").c_str()),
                   FormatExecutionLocation(), FormatDataText(DataMessageText("格納先 %d"), {id}));
        return;
    }
    if (In(id, kMapEventInfoFirst, kPartyInfoLast)) {
        bool exists = false;
        VariableCharacter *c = FindCharacter(id, exists);
        if (c && id % 10 == 9) {
            c->SetGraphic(value);
            // The host is told after the new graphic is set, and only when a character was found
            // and field 9 was addressed.
            GetVariableHost().SetCharacterGraphicsChanged();
        }
        return;
    }
    Report(FormatDataText(DataMessageText("格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました"),
                          {id, value}),
           FormatExecutionLocation(), std::string());
}

// ---- IDs and addresses -----------------------------------------------------------------------

bool IsIntVariableID(int32_t id) {
    // These are the text slots in the range for the running common event's own variables, the same
    // slots 5 to 9 as in the 15000000 range.
    if (In(id, 1600005, 1600009)) return false;
    if (In(id, kCommonSelfFirst, kCommonSelfLast) && IsCommonStringSlot(id % 100)) return false;
    if (In(id, kStringsFirst, kStringsLast)) return false;
    if (In(id, kMapEventInfoFirst, 9199999) && id % 10 == 9) return false;
    if (In(id, kSystemStringsFirst, kSystemStringsLast)) return false;
    DatabaseCell cell = DecodeCell(id, nullptr);
    // For a cell the ID alone does not tell the kind, so the field's class in the database
    // decides, with 1 meaning integer.
    if (cell.db) return cell.db->GetDatabaseFieldClass(cell.type, cell.field) == 1;
    // IDs left over count as integers, plain numbers and unused ranges among them, so true does
    // not mean the variable exists.
    return true;
}

// Gives an address only where an integer lies in memory: arrays, common event slots and database
// cells. Map self variables, random numbers, system values and characters give nullptr and must go
// through ReadIntVariable. The address holds until the storage moves, so keep it in an
// IntVariableBinding and not as a bare pointer.
int32_t *GetIntVariablePointer(int32_t id, int32_t commonEventIndex) {
    VariableStore &store = GetVariableStore();
    if (In(id, kArraysFirst, kArraysLast)) {
        const size_t array = static_cast<size_t>((id - kArraysFirst) / 100000), index = static_cast<size_t>(id % 100000);
        if (array < store.variableArrays.size() && index < store.variableArrays[array].size())
            return &store.variableArrays[array][index];
        return nullptr;
    }
    int64_t common = -1;
    int32_t slot = 0;
    // This range belongs to the event whose index the caller passes: 1600012 with index 3 is slot
    // 12 of common event 3, the same integer as 15000312.
    if (In(id, 1600000, 1600099)) {
        common = commonEventIndex;
        slot = id % 100;
    } else if (In(id, kCommonSelfFirst, kCommonSelfLast)) {
        common = (id % 1000000) / 100;
        slot = id % 100;
    }
    // The second test catches an own-variable ID passed with a negative event index, which must
    // end in nullptr and not be looked up as a database cell.
    if (common >= 0 || In(id, 1600000, 1600099)) {
        if (common < 0 || static_cast<size_t>(common) >= store.commonSelfInts.size() || IsCommonStringSlot(slot))
            return nullptr;
        std::vector<int32_t> &list = store.commonSelfInts[static_cast<size_t>(common)];
        return static_cast<size_t>(slot) < list.size() ? &list[static_cast<size_t>(slot)] : nullptr;
    }
    DatabaseCell cell = DecodeCell(id, nullptr);
    if (cell.db) return cell.db->GetDatabaseIntPointer(cell.type, cell.data, cell.field);
    return nullptr;
}

// Looks the address up again only when the storage generation has changed. A null result is cached
// as well, so a variable that had no storage is not looked for again until then. Callers must
// check for null.
int32_t *IntVariableBinding::Get() const {
    const uint64_t now = GetIntStorageGeneration();
    if (generation_ != now) {
        address_ = GetIntVariablePointer(id_, commonEventIndex_);
        generation_ = now;
    }
    return address_;
}

// ---- Conditions read through the global store ------------------------------------------------

bool TestEventPageConditions(const EventPageConditions &conditions, int32_t eventId) {
    // The overload taking a reader does the testing; this one supplies the ordinary variable read,
    // so the same rules can also run against another source of values.
    return TestEventPageConditions(conditions, eventId, [](int32_t id) { return ReadIntVariable(id); });
}

bool TestCommonEventStartCondition(const CommonEvent &event) {
    // Same arrangement for common events: only the source of the values is chosen here.
    return TestCommonEventStartCondition(event, [](int32_t id) { return ReadIntVariable(id); });
}
