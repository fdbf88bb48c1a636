// The common events by name: the index the title pass rebuilds from the list, and the cache of the
// call-by-name command.
#pragma once

#include <map>
#include <string>
#include <vector>

struct CommonEvent;

// Name to number of every named common event (a later event with the same name wins).
std::map<std::string, int> &CommonEventNameIndex();
// Names already resolved by the call-by-name command.
std::map<std::string, int> &CommonEventCallCache();

// Rebuilds the name index from the events in order.
void RebuildCommonEventNameIndex(const std::vector<CommonEvent> &events);
