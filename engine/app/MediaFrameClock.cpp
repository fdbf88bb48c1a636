/*
 * Adapts the media layer's time, wait and message calls to the FrameClock interface through one
 * shared object.
 */
#include "app/MediaFrameClock.h"

#include "MdSystem.h"

namespace {

class MediaLayerClock final : public FrameClock {
public:
    int Milliseconds() override { return GetMillisecondCount(); }
    uint64_t Microseconds() override { return GetSystemMicroseconds(); }
    void Wait(int milliseconds) override { WaitMilliseconds(milliseconds); }
    int Pump() override { return PumpWindowMessages(); }
    // Zero from the media layer becomes true here, any other result false.
    bool WaitUntil(uint64_t microseconds) override { return WaitUntilSystemMicroseconds(microseconds) == 0; }
};

}  // namespace

FrameClock &MediaLayerFrameClock() {
    static MediaLayerClock clock;
    return clock;
}
