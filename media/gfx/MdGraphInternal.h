// Helpers shared by the graph loading, restoring, saving and movie files of the front end.
#pragma once

#include "MdGraph.h"

#include <cstddef>

// A name in the layer's current character code as 16-bit text: in a local buffer, or in an
// allocation when the name does not fit it. get() is null when the conversion failed.
class GraphWideName {
public:
    explicit GraphWideName(const char *name);
    ~GraphWideName();
    GraphWideName(const GraphWideName &) = delete;
    GraphWideName &operator=(const GraphWideName &) = delete;
    const char16_t *get() const { return text_; }

private:
    char16_t local_[256]; // 512 bytes
    char16_t *heap_ = nullptr;
    const char16_t *text_ = nullptr;
};

// The graph record without waiting for a pending load when asyncData is set (the loads themselves
// run inside one), else after it.
GRAPH_RECORD *GraphRecordFor(int handle, void *asyncData);
