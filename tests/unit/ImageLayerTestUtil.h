// The image layer's state for tests that share a process with other suites: many start the layer
// for its conversion tables (starting it again is refused and changes nothing).
#pragma once

#include "MdImageLayer.h"

// Ends a layer that an earlier suite of the process left running, for a test of the layer's start.
inline void EndImageLayerLeftRunning() {
    if (IsBaseImageLayerInitialised()) TerminateBaseImageLayer();
}

// The layer started for its tables, and ended again at the end of the scope where this started it.
class ImageLayerScope {
public:
    ImageLayerScope() : started_(InitBaseImageLayer() == 0) {}
    ~ImageLayerScope() {
        if (started_) TerminateBaseImageLayer();
    }
    ImageLayerScope(const ImageLayerScope &) = delete;
    ImageLayerScope &operator=(const ImageLayerScope &) = delete;

private:
    bool started_;
};
