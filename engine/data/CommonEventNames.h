// The common events by name: the index the title pass rebuilds from the list, and the ".common"
// files the call-by-name command has loaded.
#pragma once

#include "data/CommonEvent.h"

#include <map>
#include <string>

// Name to number of every named common event (a later event with the same name wins).
std::map<std::string, int> &CommonEventNameIndex();
// The ".common" files loaded by the call-by-name command: file name to the number of the first
// common event the file added.
std::map<std::string, int> &CommonEventCallCache();

// Rebuilds the name index from the events in order.
void RebuildCommonEventNameIndex(const CommonEventList &events);

// Reads "BasicData/CommonEvent.dat" again over the list: both name maps emptied, an empty list given
// its one entry, the file loaded and the name index rebuilt. LoadCommonEventData's result.
int ReloadCommonEventData();
