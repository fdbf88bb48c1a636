// A walk over the live handles of one type for the graphics back ends, as their restarts need it.
#pragma once

#include "MdGraph.h"
#include "MdHandle.h"

// Calls fn with the record of every live handle of a type, from the lowest index to the highest,
// after its pending asynchronous load has finished (the wait may end the handle: it is looked up
// again).
template <class Fn> void ForEachLiveGfxHandle(int type, Fn fn) {
    const HANDLE_TYPE_RECORD &t = g_HandleTypes[type];
    if (!t.registered) return;
    for (int i = t.lowestIndex; t.count > 0 && i <= t.highestIndex; ++i) {
        const HANDLE_RECORD *record = t.slots[i];
        if (!record) continue;
        AwaitHandleLoad(record->handle);
        if (HANDLE_RECORD *now = t.slots[i]) fn(now);
    }
}
