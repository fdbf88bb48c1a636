/*
 * Keeps two process-wide name maps beside the common event list; a reload empties both before
 * loading, then refills only the name index, so the call cache starts out empty.
 */
#include "data/CommonEventNames.h"

#include "data/CommonEvent.h"

std::map<std::string, int> &CommonEventNameIndex() {
    static std::map<std::string, int> index;
    return index;
}

std::map<std::string, int> &CommonEventCallCache() {
    static std::map<std::string, int> cache;
    return cache;
}

void RebuildCommonEventNameIndex(const CommonEventList &events) {
    std::map<std::string, int> &index = CommonEventNameIndex();
    index.clear();
    for (size_t i = 0; i < events.size(); ++i)
        if (!events[i].name.empty()) index[events[i].name] = static_cast<int>(i);
}

int ReloadCommonEventData() {
    CommonEventCallCache().clear();
    CommonEventNameIndex().clear();
    EnsureCommonEventListNotEmpty();
    const int loaded = LoadCommonEventData("BasicData/CommonEvent.dat");
    // Runs whatever the load returned, so the index matches the list as it now stands.
    RebuildCommonEventNameIndex(GetCommonEventList());
    return loaded;
}
