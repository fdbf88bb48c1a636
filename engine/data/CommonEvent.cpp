/*
 * Parses common events from binary data into one process-wide list and tests whether an event's
 * start condition holds. Both loaders put a whole file in the shared data buffer and parse it
 * through the shared DataReader, one event at a time by way of ReadCommonEvent, then free the
 * buffer on their way out. LoadCommonEventData replaces the live list in place, while
 * LoadCommonEventFile reads into a side vector and merges it at a given slot. In both, an event's
 * id ends up as its index in the list, whatever id the file holds.
 */
#include "data/CommonEvent.h"

#include "data/DataReader.h"
#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/GameSettings.h"
#include "data/MapData.h"

namespace {

// start, id, trigger, variable, value, two option bytes, name, C, n, section byte
constexpr size_t kMinCommonEventBytes = 29;
// The most common events a ".common" file may take the list to (the variable IDs and the save
// files reach 10,000 common events).
constexpr int64_t kMaxCommonEvents = 10000;

// Only ever lengthens the list, so entries past n keep what they held. n must not be negative: the
// cast would turn it into a huge size.
template <class T> void GrowTo(std::vector<T> &list, int32_t n) {
    if (list.size() < static_cast<size_t>(n)) list.resize(static_cast<size_t>(n));
}

void ShowSectionMessage() {
    const DataServices &s = GetDataServices();
    if (s.messageBox)
        s.messageBox(DataMessageText("コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可能性があり"
                                     "ます、最新ツールでロードしてください。"),
                     DataMessageText("読み込み失敗"), kDataMsgOk);
}

// Ends means the event is complete and valid; Malformed makes the whole event fail.
enum class Section { Malformed, Ends, More };

// A section byte: `more` (and `more2`, when not 0) continue, `ends` ends the event, 0 is
// malformed, anything else shows the message and then does what `otherContinues` says.
Section ReadSection(DataReader &r, uint8_t ends, uint8_t more, uint8_t more2, bool otherContinues) {
    uint8_t b = r.ReadByte();
    if (b == 0) return Section::Malformed;
    if (b == ends) return Section::Ends;
    if (b == more || (more2 && b == more2)) return Section::More;
    ShowSectionMessage();
    return otherContinues ? Section::More : Section::Ends;
}

// Strings past the count in the file stay as they were: with 11 defaults and a count of 3, entries
// 3 to 10 remain empty.
void ReadStrings(DataReader &r, std::vector<std::string> &list) {
    int32_t k = r.ReadCount(4);
    GrowTo(list, k);
    for (int32_t i = 0; i < k; ++i) list[static_cast<size_t>(i)] = r.ReadString();
}

// Returns false only for a zero start or section byte; a reader failure leaves as an exception.
// Fields that the event does not reach, such as the memo when n is 0, keep the value the caller
// passed in.
bool ReadCommonEventBody(DataReader &r, CommonEvent &e) {
    // The lists of the first further section start from their defaults in every event.
    e.texts.assign(11, std::string());
    e.bytes.assign(10, 0);
    e.textLists.assign(10, std::vector<std::string>());
    e.intLists.assign(10, std::vector<int32_t>());
    e.ints.assign(5, 0);

    if (r.ReadByte() == 0) return false;
    e.id = r.ReadInt32();
    e.trigger = r.ReadByte();
    e.conditionVariable = r.ReadInt32();
    e.conditionValue = r.ReadInt32();
    e.optionByte1 = r.ReadByte();
    e.optionByte2 = r.ReadByte();
    e.name = r.ReadString();
    ReadCommandList(r.ReadInt32(), e.commands);
    int32_t n = r.ReadCount(1);
    GrowTo(e.optionBytes, n);
    for (int32_t i = 0; i < n; ++i) e.optionBytes[static_cast<size_t>(i)] = r.ReadByte();
    if (n >= 1) e.memo = r.ReadString();

    // The same marker opens a section here and closes one further on. An event with just the first
    // further section has kCommonSection1 or kCommonSection2 here and kCommonSection1 after its
    // lists, so the order of these calls is part of the format.
    Section s = ReadSection(r, kCommonSectionEnd1, kCommonSection1, kCommonSection2, true);
    if (s != Section::More) return s == Section::Ends;
    ReadStrings(r, e.texts);
    int32_t k = r.ReadCount(1);
    // Unlike the neighbouring lists, this one takes exactly the length in the file, so a count of
    // 4 leaves 4 bytes and not 10.
    e.bytes.assign(static_cast<size_t>(k), 0);
    for (uint8_t &b : e.bytes) b = r.ReadByte();
    k = r.ReadCount(4);
    GrowTo(e.textLists, k);
    for (int32_t i = 0; i < k; ++i) ReadStrings(r, e.textLists[static_cast<size_t>(i)]);
    k = r.ReadCount(4);
    GrowTo(e.intLists, k);
    for (int32_t i = 0; i < k; ++i) {
        std::vector<int32_t> &list = e.intLists[static_cast<size_t>(i)];
        int32_t j = r.ReadCount(4);
        GrowTo(list, j);
        for (int32_t v = 0; v < j; ++v) list[static_cast<size_t>(v)] = r.ReadInt32();
    }
    k = r.ReadCount(4);
    GrowTo(e.ints, k);
    for (int32_t i = 0; i < k; ++i) e.ints[static_cast<size_t>(i)] = r.ReadInt32();

    s = ReadSection(r, kCommonSection1, kCommonSection2, 0, false);
    if (s != Section::More) return s == Section::Ends;
    e.extraInt = r.ReadInt32();
    // The number of names is fixed by the format, with no count in front of them.
    e.selfVariableNames.resize(kCommonSelfVariableNames);
    for (std::string &name : e.selfVariableNames) name = r.ReadString();

    s = ReadSection(r, kCommonSection2, kCommonSection3, 0, false);
    if (s != Section::More) return s == Section::Ends;
    e.extraText1 = r.ReadString();

    s = ReadSection(r, kCommonSection3, kCommonSection4, 0, false);
    if (s != Section::More) return s == Section::Ends;
    e.extraText2 = r.ReadString();
    e.returnSlot = r.ReadInt32();

    // The last section byte ends the event whatever it holds.
    if (r.ReadByte() != kCommonSection4) ShowSectionMessage();
    return true;
}

} // namespace

CommonEventList &GetCommonEventList() {
    static CommonEventList list(1);
    return list;
}

void InitCommonEventList() {
    CommonEventList &list = GetCommonEventList();
    list.assign(1, CommonEvent());
}

void EnsureCommonEventListNotEmpty() {
    CommonEventList &list = GetCommonEventList();
    if (list.empty()) list.emplace_back(); // id 0
}

// Surviving events keep their contents and are renumbered. Resizing may move the elements, so
// references to events taken earlier must not be used afterwards.
void ResizeCommonEventList(size_t n) {
    CommonEventList &list = GetCommonEventList();
    list.resize(n);
    for (size_t i = 0; i < list.size(); ++i) list[i].id = static_cast<int32_t>(i);
}

// Turns the reader's int exceptions into false, so callers get one failure result; the event may
// then be partly overwritten.
bool ReadCommonEvent(CommonEvent &event) {
    try {
        return ReadCommonEventBody(GetDataReader(), event);
    } catch (int) {
        return false;
    }
}

// Only game versions 20000 to 24399 insist on the byte 0xC9: 22000 with 0x90 is refused, 24400
// with 0x90 is accepted.
bool CommonEventVersionFitsGame(int versionByte, int gameVersionNumber) {
    return gameVersionNumber < 20000 || gameVersionNumber > 24399 || versionByte == 0xC9;
}

// Returns 1 when the file was read and its body verified, otherwise 0. Events are parsed straight
// into the live list, so a failure midway leaves it already resized and partly replaced.
int LoadCommonEventData(const std::string &fileName) {
    const DataServices &services = GetDataServices();
    std::string path = GetDataFolderText() + fileName;
    if (!ReadWholeDataFile(path)) {
        if (services.messageBox)
            services.messageBox(DataMessageText("コモンイベントデータの読み込みに失敗しました"),
                                DataMessageText("読み込みエラー"), kDataMsgOk);
        return 0;
    }
    auto malformed = [&]() {
        EnsureCommonEventListNotEmpty();
        FreeDataFileBuffer();
        if (services.messageBox)
            services.messageBox(FormatDataText(DataMessageText("コモンイベントファイル \"%s\"が破損しています。"), {path}),
                                "Error", kDataMsgOk | kDataMsgSystemModal);
        return 0;
    };
    auto fail = [&]() {
        EnsureCommonEventListNotEmpty();
        FreeDataFileBuffer();
        return 0;
    };

    DataReader &r = GetDataReader();
    DataFileHeader header;
    if (!BeginDataFile(DataFileKind::CommonEvent, header)) return malformed();
    try {
        // A version or end byte the format does not have is a damaged file (cut short or
        // overwritten): the program ends on it, so it is named like a malformed one.
        uint8_t version = r.ReadByte();
        if (version != 0x8F && version != 0x90 && version != 0xC9) return malformed();
        if (!CommonEventVersionFitsGame(version, GetGameSettings().VersionNumber())) {
            if (services.messageBox)
                services.messageBox(DataMessageTextWide("ゲーム基本設定とコモンイベントの編集時バージョンの整合性がとれませんでした。"
                                                        "\r\nコモンイベントファイルが読み込めません、起動を中止します。"),
                                    "Error", kDataMsgOk | kDataMsgSystemModal);
            return fail();
        }
        int32_t n = r.ReadCount(kMinCommonEventBytes);
        ResizeCommonEventList(static_cast<size_t>(n));
        CommonEventList &list = GetCommonEventList();
        for (int32_t i = 0; i < n; ++i) {
            bool ok = ReadCommonEvent(list[static_cast<size_t>(i)]);
            // Overwrites the id just read from the file, even for an event that failed.
            list[static_cast<size_t>(i)].id = i;
            if (!ok) return malformed();
        }
    } catch (int) {
        return malformed();
    }
    // A missing end byte counts as a wrong one.
    uint8_t endByte = r.Remaining() ? r.ReadByte() : 0;
    if (endByte != 0x8F && endByte != 0x90) return malformed();
    EnsureCommonEventListNotEmpty();
    // Runs before the buffer is freed, with the position just past the end byte.
    bool intact = VerifyDataBody(header, r.position, path);
    FreeDataFileBuffer();
    return intact ? 1 : 0;
}

// Returns the number of events read, or one of the kCommonFile codes.
int32_t LoadCommonEventFile(const std::string &path, int32_t firstSlot) {
    if (firstSlot < 0) return kCommonFileNotRead;
    if (!ReadWholeDataFile(path)) return kCommonFileNotRead;
    DataReader &r = GetDataReader();
    CommonEventList &list = GetCommonEventList();
    // The events are read into copies of their slots (new slots start as default events) and the
    // list takes them only when every one was whole: a damaged file changes nothing.
    std::vector<CommonEvent> read;
    try {
        int32_t code = r.ReadInt32();
        if (code != kCommonFileCodePage && code != kCommonFileUtf8) {
            FreeDataFileBuffer();
            return kCommonFileNotRead;
        }
        // Must be set before the first string is read.
        r.utf8 = code == kCommonFileUtf8 ? 1 : 0;
        const int32_t n = r.ReadCount(kMinCommonEventBytes);
        // Added in 64 bits so that a large firstSlot cannot overflow. Slot 9990 with 10 events
        // just fits; with 11 it is refused.
        if (static_cast<int64_t>(firstSlot) + n > kMaxCommonEvents) {
            FreeDataFileBuffer();
            return kCommonFileNotRead;
        }
        read.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            const size_t slot = static_cast<size_t>(firstSlot) + static_cast<size_t>(i);
            CommonEvent &e = read[static_cast<size_t>(i)];
            // Starting from the slot's present event matters because the parser leaves fields of
            // absent sections untouched.
            if (slot < list.size()) e = list[slot];
            if (!ReadCommonEvent(e)) throw kDataFileMalformed;
        }
    } catch (int) {
        FreeDataFileBuffer();
        return kCommonFileDamaged;
    }
    FreeDataFileBuffer();
    const size_t needed = static_cast<size_t>(firstSlot) + read.size();
    // A firstSlot past the end leaves default events in the gap: a list of 5 taking 2 events at
    // slot 8 grows to 10, with slots 5 to 7 default.
    if (needed > list.size()) ResizeCommonEventList(needed);
    for (size_t i = 0; i < read.size(); ++i) {
        CommonEvent &e = list[static_cast<size_t>(firstSlot) + i];
        e = std::move(read[i]);
        e.id = firstSlot + static_cast<int32_t>(i);
    }
    return static_cast<int32_t>(read.size());
}

bool TestCommonEventStartCondition(const CommonEvent &event, const std::function<int32_t(int32_t)> &readInt) {
    int32_t left = event.conditionVariable;
    // Variables in this range are relative to the event and map to its own block of 100: event 7
    // with 1600012 reads 15000000 + 700 + 12 = 15000712. Only the last two digits of the variable
    // count.
    if (left >= 1600000 && left <= 1699999)
        left = static_cast<int32_t>(15000000 + int64_t(event.id) * 100 + left % 100);
    int32_t value = readInt(left);
    // The upper four bits of the trigger byte select the comparison, so 0x21 gives 2.
    return CompareConditionValues(event.trigger >> 4, value, event.conditionValue, event.conditionValue);
}

// Resets the event in place; it keeps its slot in whatever list holds it.
void DestroyCommonEvent(CommonEvent &event) { event = CommonEvent(); }

// Swapping with an empty temporary also releases the vector's storage, which clear() would keep.
void DestroyCommonEventVector(std::vector<CommonEvent> &events) { std::vector<CommonEvent>().swap(events); }
