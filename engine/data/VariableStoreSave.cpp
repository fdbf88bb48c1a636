// Save section 3: the variable store. Every count read is bounded by the bytes left, so a damaged
// file cannot make the reader allocate beyond the file's own size.
#include "data/VariableStore.h"

#include "data/CommonEvent.h"
#include "data/ParkMillerRandom.h"
#include "data/SaveStream.h"

namespace {

constexpr int32_t kMaxSavedArrays = 9999;
constexpr int32_t kMaxSavedCommonEvents = 10000;
constexpr size_t kCommonSelfInts = 100;
constexpr size_t kCommonSelfStrings = 5;

void WriteIntList(SaveStream &s, const std::vector<int32_t> &values, bool byteCount) {
    if (byteCount)
        s.WriteByte(static_cast<uint8_t>(values.size()));
    else
        s.WriteInt32(static_cast<int32_t>(values.size()));
    // A byte count keeps only as many values as it can name.
    size_t n = byteCount ? (values.size() & 0xFF) : values.size();
    for (size_t i = 0; i < n; ++i) s.WriteInt32(values[i]);
}

bool ReadIntValues(SaveStream &s, std::vector<int32_t> &values, size_t n, bool growOnly) {
    if (!s.CountFits(static_cast<int32_t>(n), 4)) return false;
    if (!growOnly || values.size() < n) values.resize(n);
    for (size_t i = 0; i < n; ++i)
        if (!s.ReadInt32(values[i])) return false;
    return true;
}

// The size of a common-event list read with `count` saved entries: at least the number of common
// events, new entries holding `perEntry` values.
template <class T> void SizeCommonList(std::vector<std::vector<T>> &list, int32_t count, size_t perEntry) {
    size_t commons = GetCommonEventList().size();
    if (static_cast<size_t>(count) < commons) {
        size_t old = list.size();
        list.resize(commons);
        for (size_t i = static_cast<size_t>(count); i < commons; ++i)
            if (i >= old || list[i].size() != perEntry) list[i].assign(perEntry, T());
    } else {
        list.resize(static_cast<size_t>(count));
    }
}

// The saved number of common events: 0..10,000, and no more than the bytes left can hold.
bool ReadCommonCount(SaveStream &s, int32_t &count) {
    if (!s.ReadInt32(count)) return false;
    if (count < 0 || count > kMaxSavedCommonEvents || !s.CountFits(count, 1)) {
        s.overrun = 1;
        return false;
    }
    return true;
}

} // namespace

bool WriteVariableStoreSection(const VariableStore &store) {
    SaveStream &s = GetSaveStream();
    s.WriteInt32(static_cast<int32_t>(RandomParkMiller(1)));
    s.WriteInt32(static_cast<int32_t>(store.mapSelfVariables.size()));
    for (const auto &events : store.mapSelfVariables) {
        s.WriteInt32(static_cast<int32_t>(events.size()));
        for (const auto &values : events) WriteIntList(s, values, true);
    }
    s.WriteInt32(static_cast<int32_t>(store.variableArrays.size()));
    for (const auto &values : store.variableArrays) WriteIntList(s, values, false);
    s.WriteInt32(static_cast<int32_t>(store.stringVariables.size()));
    for (const auto &text : store.stringVariables) s.WriteString(text);
    s.WriteInt32(static_cast<int32_t>(store.commonSelfInts.size()));
    for (const auto &values : store.commonSelfInts) WriteIntList(s, values, true);
    s.WriteInt32(static_cast<int32_t>(store.commonSelfStrings.size()));
    for (const auto &texts : store.commonSelfStrings) {
        size_t n = texts.size() & 0xFF;
        s.WriteByte(static_cast<uint8_t>(n));
        for (size_t i = 0; i < n; ++i) s.WriteString(texts[i]);
    }
    return true;
}

bool ReadVariableStoreSection(VariableStore &store, bool live) {
    SaveStream &s = GetSaveStream();
    int32_t seed = 0, count = 0;
    if (!s.ReadInt32(seed)) return false;
    if (live) RandomParkMiller(2, static_cast<uint32_t>(seed));

    // Map-event self variables: every event takes at least its count byte.
    if (!s.ReadInt32(count) || !s.CountFits(count, 4)) return false;
    store.mapSelfVariables.resize(static_cast<size_t>(count));
    for (auto &events : store.mapSelfVariables) {
        int32_t eventCount = 0;
        if (!s.ReadInt32(eventCount) || !s.CountFits(eventCount, 1)) return false;
        events.resize(static_cast<size_t>(eventCount));
        for (auto &values : events) {
            uint8_t n = 0;
            if (!s.ReadByte(n) || !ReadIntValues(s, values, n, false)) return false;
        }
    }

    // Variable arrays grow to the saved count and never shrink.
    if (!s.ReadInt32(count)) return false;
    if (count < 0 || count > kMaxSavedArrays || !s.CountFits(count, 4)) {
        s.overrun = 1;
        return false;
    }
    store.variableArrays.resize(static_cast<size_t>(count));
    for (auto &values : store.variableArrays) {
        int32_t n = 0;
        if (!s.ReadInt32(n) || !s.CountFits(n, 4) || !ReadIntValues(s, values, static_cast<size_t>(n), true))
            return false;
    }

    // String variables; those beyond the saved count become empty.
    if (!s.ReadInt32(count) || !s.CountFits(count, 4)) return false;
    if (store.stringVariables.size() < static_cast<size_t>(count)) store.stringVariables.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        if (!s.ReadString(store.stringVariables[static_cast<size_t>(i)])) return false;
    for (size_t i = static_cast<size_t>(count); i < store.stringVariables.size(); ++i) store.stringVariables[i].clear();

    // Common-event self variables: integers, then strings.
    if (!ReadCommonCount(s, count)) return false;
    SizeCommonList(store.commonSelfInts, count, kCommonSelfInts);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t n = 0;
        if (!s.ReadByte(n) || !ReadIntValues(s, store.commonSelfInts[static_cast<size_t>(i)], n, false)) return false;
    }
    if (!ReadCommonCount(s, count)) return false;
    SizeCommonList(store.commonSelfStrings, count, kCommonSelfStrings);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t n = 0;
        if (!s.ReadByte(n) || !s.CountFits(n, 4)) return false;
        auto &texts = store.commonSelfStrings[static_cast<size_t>(i)];
        texts.resize(n);
        for (auto &text : texts)
            if (!s.ReadString(text)) return false;
    }
    BumpIntStorageGeneration();
    return true;
}
