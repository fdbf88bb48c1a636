/*
 * Times video samples against the reference clock and decides whether each is drawn at once, held
 * until its time or dropped. DecideDrawTime measures a sample's lateness, reports it upstream
 * through SendQuality and weighs running averages of frame interval, earliness and render time.
 * BeforeRender and AfterRender bracket the draw: they add to the statistics and measure the render
 * time that later decisions use. lastLateness_ and lastInterval_ carry a decision's figures to
 * RecordFrameStats, so the decision has to come before the draw it describes. Stream times are in
 * 100 ns units, Ms figures in milliseconds.
 */
#include "MdBaseRenderer.h"

namespace {

// Small enough for an int32_t, so a lateness clamped to it can be cast down without loss.
constexpr int64_t kLatenessClamp = 500000000;  // every time difference is kept within ±50 s
constexpr int64_t kDrawShift = 80000;          // samples are drawn up to 8 ms before their time
constexpr int64_t kLongestInterval = 10000000; // 1 s
constexpr int64_t kEarliestAtOnce = -9000000;  // a sample more than 0.9 s early always waits

int64_t Clamp(int64_t value, int64_t bound) { return value < -bound ? -bound : value > bound ? bound : value; }
// Saturates at plus or minus INT32_MAX, so INT32_MIN is never returned.
int32_t ToInt32(int64_t value) { return static_cast<int32_t>(Clamp(value, INT32_MAX)); }

// The system's MulDiv: a x b / c rounded half away from zero with a 64-bit product; -1 for c = 0.
int32_t MulDivRounded(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    const int64_t product = int64_t(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const uint64_t magnitude = product < 0 ? uint64_t(-product) : uint64_t(product);
    const uint64_t divisor = c < 0 ? uint64_t(-int64_t(c)) : uint64_t(c);
    // Adding half the divisor to the magnitude rounds halves away from zero: 7 x 1 / 2 gives (7 +
    // 1) / 2 = 4, and -7 gives -4. A result outside 32 bits also returns -1.
    const uint64_t quotient = (magnitude + divisor / 2) / divisor;
    if (quotient > uint64_t(INT32_MAX) + (negative ? 1 : 0)) return -1;
    return negative ? static_cast<int32_t>(-int64_t(quotient)) : static_cast<int32_t>(quotient);
}

// 128-bit magnitudes for MulDivSaturating (no native 128-bit type on 32-bit targets).
struct U128 {
    uint64_t high, low;
};

// Schoolbook product of 32-bit halves. `middle` sums three values below 2^32, so it cannot
// overflow, and its upper half is the carry into the high word.
U128 Multiply(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
}
bool Less(U128 a, U128 b) { return a.high < b.high || (a.high == b.high && a.low < b.low); }
U128 Add(U128 a, uint64_t b) {
    // An unsigned sum smaller than one of its operands has wrapped, which is the carry.
    const uint64_t low = a.low + b;
    return {a.high + (low < a.low ? 1 : 0), low};
}
// Needs a >= b; MulDivSaturating orders the operands with Less first.
U128 Subtract(U128 a, U128 b) { return {a.high - b.high - (a.low < b.low ? 1 : 0), a.low - b.low}; }
// Negates in unsigned arithmetic, so INT64_MIN gives 2^63 instead of overflowing.
uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - uint64_t(v) : uint64_t(v); }

} // namespace

// Computes (a x b + d) / c with a 128-bit intermediate, truncated toward zero: -7 x 1 / 2 gives
// -3. Results beyond 64 bits saturate to INT64_MIN or INT64_MAX, and so does c = 0, by the sign of
// the numerator.
int64_t MD_CBaseVideoRenderer::MulDivSaturating(int64_t a, int64_t b, int64_t c, int64_t d) {
    // Sign and magnitude of a x b + d.
    bool negative = (a < 0) != (b < 0);
    U128 value = Multiply(Magnitude(a), Magnitude(b));
    // A zero product has no sign. Without this, 0 x -5 with d = 0 and c = 0 would saturate to
    // INT64_MIN instead of INT64_MAX.
    if (value.high == 0 && value.low == 0) negative = false;
    const U128 addend{0, Magnitude(d)};
    if (d != 0) {
        // Equal signs add the magnitudes; otherwise the smaller is taken from the larger, and the
        // result has the larger one's sign.
        if ((d < 0) == negative) {
            value = Add(value, addend.low);
        } else if (Less(value, addend)) {
            value = Subtract(addend, value);
            negative = d < 0;
        } else {
            value = Subtract(value, addend);
        }
    }
    if (c == 0) return negative ? INT64_MIN : INT64_MAX;
    if (c < 0) negative = !negative;
    // Long division of the magnitude: truncates toward zero.
    const uint64_t divisor = Magnitude(c);
    U128 quotient{0, 0};
    uint64_t remainder = 0;
    // One quotient bit per step, highest first. The remainder stays below the divisor between
    // steps, so one subtraction per step is enough. For 7 / 2 the last three steps yield 0, 1, 1,
    // which is 3.
    for (int bit = 127; bit >= 0; --bit) {
        const uint64_t next = bit >= 64 ? (value.high >> (bit - 64)) & 1 : (value.low >> bit) & 1;
        const bool carry = remainder >> 63;
        remainder = remainder << 1 | next;
        if (carry || remainder >= divisor) {
            remainder -= divisor;
            if (bit >= 64)
                quotient.high |= uint64_t(1) << (bit - 64);
            else
                quotient.low |= uint64_t(1) << bit;
        }
    }
    // The negative range reaches one further: a magnitude of exactly 2^63 is still valid as
    // INT64_MIN.
    const uint64_t limit = negative ? uint64_t(1) << 63 : uint64_t(INT64_MAX);
    if (quotient.high != 0 || quotient.low > limit) return negative ? INT64_MIN : INT64_MAX;
    return negative ? static_cast<int64_t>(0 - quotient.low) : static_cast<int64_t>(quotient.low);
}

MD_CBaseVideoRenderer::MD_CBaseVideoRenderer(const MD_GUID &classId, const char *objectName, MD_IUnknown *outer,
                                             MD_HRESULT *result)
    : MD_CBaseRenderer(classId, objectName, outer, result) {
    ResetQualityStats();
}

MD_CBaseVideoRenderer::~MD_CBaseVideoRenderer() = default;

MD_HRESULT MD_COMCALL MD_CBaseVideoRenderer::InnerQueryInterface(const MD_GUID &iid, void **out) {
    if (iid == MD_IID_IQualProp) return AnswerInterface(QualPropInterface(), out);
    if (iid == MD_IID_IQualityControl) return AnswerInterface(QualityControlInterface(), out);
    return MD_CBaseRenderer::InnerQueryInterface(iid, out);
}

// Returns S_OK to draw now, S_FALSE to wait until the adjusted *start, and E_FAIL to drop the
// sample. Needs a clock, as clock_ is used without a test.
MD_HRESULT MD_CBaseVideoRenderer::DecideDrawTime(MD_IMediaSample *sample, MD_REFERENCE_TIME *start,
                                                 MD_REFERENCE_TIME *stop) {
    // Start and stop move together, which keeps the duration; a start below 8 ms stays put so that
    // it cannot become negative.
    if (*start >= kDrawShift) {
        *start -= kDrawShift;
        *stop -= kDrawShift;
    }
    sampleStart_ = *start;
    MD_REFERENCE_TIME clockTime = 0;
    clock_->GetTime(&clockTime);
    const int64_t now = clockTime - startTime_;
    // Positive when the sample is late, negative when it is early.
    const int64_t late = Clamp(now - *start, kLatenessClamp);
    supplierHandled_ = SendQuality(late, now) == MD_S_OK;

    const int32_t duration = static_cast<int32_t>(static_cast<uint32_t>(*stop - *start));
    // A duration more than 1/32 away from the last one restarts the interval estimate. After
    // 400000 (40 ms), anything from 387500 to 412500 keeps it.
    if (duration < lastFrameDuration_ - lastFrameDuration_ / 32 || duration > lastFrameDuration_ + lastFrameDuration_ / 32)
        frameIntervalEst_ = lastFrameDuration_ = duration;
    // Holds after a dropped sample, which leaves framesSinceDraw_ at -1, or at a discontinuity
    // when upstream handled the quality message.
    const bool forced = (supplierHandled_ && sample->IsDiscontinuity() == MD_S_OK) || framesSinceDraw_ == -1;

    // lateEstimate_ is zero or negative. It follows a less early sample at once, but for an
    // earlier one it only shrinks by an eighth, for example from -80000 to -70000.
    if (late > 0)
        lateEstimate_ = 0;
    else if (late >= lateEstimate_ || forced)
        lateEstimate_ = static_cast<int32_t>(late);
    else
        lateEstimate_ -= lateEstimate_ / 8;
    // Three parts old average, one part this sample's earliness; a late sample counts as zero.
    const int32_t earlyAvgNew = static_cast<int32_t>((3 * int64_t(avgEarly_) + (late < 0 ? -late : 0)) / 4);
    const int64_t sinceDraw = now - lastDrawTime_;
    const int64_t interval = sinceDraw > kLongestInterval ? kLongestInterval : sinceDraw;

    // An upstream filter that handles quality messages gets time to catch up: a 40 ms frame is
    // dropped only beyond 160 ms late, against 20 ms otherwise.
    const bool lateEnough = supplierHandled_ ? late > 4 * int64_t(duration) : 2 * late >= duration;
    // Dropping also requires that rendering takes over a third of the frame interval and that
    // samples have not been arriving early. The one-second limit keeps the picture from freezing
    // when every sample is late.
    if (3 * int64_t(avgRenderTime_) > frameIntervalEst_ && lateEnough && avgEarly_ <= kDrawShift &&
        sinceDraw <= kLongestInterval) {
        avgEarly_ = earlyAvgNew;
        framesSinceDraw_ = -1;
        return MD_E_FAIL;
    }
    // Frames reaching the screen more than 1/16 slower than their duration (over 42.5 ms for 40 ms
    // frames) are drawn without waiting, so the display catches up.
    if ((forced || (frameIntervalEst_ > duration + duration / 16 && late > -10 * int64_t(duration))) &&
        late >= kEarliestAtOnce) {
        framesSinceDraw_ = 0;
        lastLateness_ = static_cast<int32_t>(late);
        lastInterval_ = ToInt32(interval);
        avgEarly_ = 3 * avgEarly_ / 4;
        frameIntervalEst_ = static_cast<int32_t>((interval + 3 * int64_t(frameIntervalEst_)) / 4);
        lastDrawTime_ = now;
        if (late < lateEstimate_) lateEstimate_ = static_cast<int32_t>(late);
        return MD_S_OK;
    }
    // Normal pace: the start moves earlier by lateEstimate_, but by one frame duration at most.
    framesSinceDraw_ += 1;
    frameIntervalEst_ = duration;
    *start += lateEstimate_ > -duration ? lateEstimate_ : -duration;
    avgEarly_ = earlyAvgNew;
    if (late < 0) {
        // The draw lies ahead, so the planned time stands in for the clock in both figures and in
        // lastDrawTime_.
        lastInterval_ = static_cast<int32_t>(Clamp(*start - lastDrawTime_, kLatenessClamp));
        lastLateness_ = static_cast<int32_t>(Clamp(*start - sampleStart_, kLatenessClamp));
        lastDrawTime_ = *start;
        return MD_S_FALSE;
    }
    lastDrawTime_ = now;
    lastLateness_ = static_cast<int32_t>(late);
    lastInterval_ = ToInt32(interval);
    return MD_S_OK;
}

// Reports lateness upstream. The result is S_OK only if the sink returns that, and S_FALSE without
// a sink; DecideDrawTime picks its drop threshold from it.
MD_HRESULT MD_CBaseVideoRenderer::SendQuality(MD_REFERENCE_TIME late, MD_REFERENCE_TIME now) {
    MD_Quality quality;
    quality.Type = (frameIntervalEst_ >= 0 && frameIntervalEst_ <= 2 * int64_t(avgRenderTime_)) ? MD_Flood : MD_Famine;
    int64_t proportion = 1000;
    if (frameIntervalEst_ >= 0) {
        if (late > 0) {
            // One part in a thousand less per millisecond late, down to 500: 120 ms late asks for
            // 880.
            proportion = 1000 - late / 10000;
            if (proportion < 500) proportion = 500;
        } else if (avgEarly_ > 20000 && late < -20000) {
            if (avgEarly_ < frameIntervalEst_) {
                // The division is on whole numbers, so the result is 1000 or 2000. With a 400000
                // interval, an average earliness of 100000 gives 1000, and 220000 gives 2000.
                proportion = 1000 * (int64_t(frameIntervalEst_) / (int64_t(frameIntervalEst_) - avgEarly_ + 20000));
                if (proportion > 2000) proportion = 2000;
            } else {
                proportion = 2000;
            }
        }
    }
    quality.Proportion = static_cast<int32_t>(proportion);
    quality.Late = late + avgRenderTime_ / 2;
    quality.TimeStamp = now;
    // Without a sink set through SetSink, the connected upstream pin is asked, and the reference
    // it returns is kept for later samples.
    if (!qualitySink_ && inputPin_ && inputPin_->Peer()) {
        MD_IQualityControl *sink = nullptr;
        if (MdSucceeded(inputPin_->Peer()->QueryInterface(MD_IID_IQualityControl, reinterpret_cast<void **>(&sink))))
            qualitySink_ = sink;
    }
    if (!qualitySink_) return MD_S_FALSE;
    return qualitySink_->Notify(FilterInterface(), quality);
}

bool MD_CBaseVideoRenderer::PlanSample(MD_IMediaSample *sample) {
    const bool planned = MD_CBaseRenderer::PlanSample(sample);
    if (!planned) ++framesDropped_;
    return planned;
}

// framesDrawn_ still excludes this frame, so lateness is summed from the third frame on and
// intervals from the fourth; start-up frames would distort both.
int32_t MD_CBaseVideoRenderer::RecordFrameStats(int32_t lateness, int32_t interval) {
    int32_t lateMs = lateness / 10000;
    if (lateMs < -1000 || lateMs > 1000) lateMs = framesDrawn_ <= 1 ? 0 : (lateMs > 0 ? 1000 : -1000);
    if (framesDrawn_ > 1) {
        sumLateMs_ += lateMs;
        sumLateSqMs_ += int64_t(lateMs) * lateMs;
    }
    if (framesDrawn_ > 2) {
        int32_t intervalMs = interval / 10000;
        if (intervalMs > 1000 || intervalMs < 0) intervalMs = 1000;
        sumIntervalSqMs_ += int64_t(intervalMs) * intervalMs;
        sumIntervalMs_ += intervalMs;
    }
    return ++framesDrawn_;
}

void MD_CBaseVideoRenderer::BeforeRender(MD_IMediaSample *) {
    RecordFrameStats(lastLateness_, lastInterval_);
    renderStartMs_ = g_FilterGraphWinApi.timeGetTime();
}

void MD_CBaseVideoRenderer::AfterRender(MD_IMediaSample *) {
    // The unsigned subtraction stays right when the millisecond counter wraps around.
    const int32_t t = ToInt32(int64_t(g_FilterGraphWinApi.timeGetTime() - renderStartMs_) * 10000);
    // A single draw that takes more than twice both averages is left out of the average.
    if (t < 2 * int64_t(avgRenderTime_) || t < 2 * int64_t(lastRenderTime_))
        avgRenderTime_ = static_cast<int32_t>((t + 3 * int64_t(avgRenderTime_)) / 4);
    lastRenderTime_ = t;
    const int32_t throttle = throttle_.load();
    if (throttle > 0) g_FilterGraphWinApi.Sleep(static_cast<uint32_t>(throttle / 10000));
}

// With a zero render average, the drop test fails for any interval estimate that is not negative.
// The 500 ms last time lets the next measured draw under one second into the average.
MD_HRESULT MD_CBaseVideoRenderer::CountExternalDraw() {
    avgRenderTime_ = 0;
    lastRenderTime_ = 5000000;
    RecordFrameStats(lastLateness_, lastInterval_);
    const int32_t throttle = throttle_.load();
    if (throttle > 0) g_FilterGraphWinApi.Sleep(static_cast<uint32_t>(throttle / 10000));
    return MD_S_OK;
}

MD_HRESULT MD_CBaseVideoRenderer::OnStreamingStarted() {
    ResetQualityStats();
    return MD_S_OK;
}

MD_HRESULT MD_CBaseVideoRenderer::OnStreamingStopped() {
    // From here the field holds the elapsed time instead of the start time; get_AvgFrameRate tells
    // the two apart by streaming_.
    streamingMs_ = g_FilterGraphWinApi.timeGetTime() - streamingMs_;
    return MD_S_OK;
}

void MD_CBaseVideoRenderer::ResetQualityStats() {
    lastDrawTime_ = -1000;
    streamingMs_ = g_FilterGraphWinApi.timeGetTime();
    // -1 marks that there is no estimate yet; SendQuality then reports a proportion of 1000.
    frameIntervalEst_ = -1;
    avgRenderTime_ = lastRenderTime_ = 0;
    renderStartMs_ = 0;
    lateEstimate_ = avgEarly_ = lastFrameDuration_ = 0;
    framesDrawn_ = framesDropped_ = 0;
    sumLateMs_ = sumLateSqMs_ = sumIntervalSqMs_ = sumIntervalMs_ = 0;
    lastLateness_ = lastInterval_ = framesSinceDraw_ = 0;
    throttle_ = 0;
    sampleStart_ = 0;
}

MD_HRESULT MD_COMCALL MD_CBaseVideoRenderer::JoinFilterGraph(MD_IFilterGraph *graph, const char16_t *name) {
    // Sent only when leaving a graph, and before the base class handles the null graph.
    if (!graph && graph_ && eventSink_)
        eventSink_->Notify(MD_EC_WINDOW_DESTROYED, reinterpret_cast<intptr_t>(FilterInterface()), 0);
    return MD_CBaseRenderer::JoinFilterGraph(graph, name);
}

int32_t MD_CBaseVideoRenderer::StandardDeviation(int32_t n, int64_t sumSquares, int64_t sum) const {
    if (!clock_ || n <= 1) return 0;
    // Sample variance from running sums: for 1, 2 and 3 it is (14 - 36 / 3) / 2 = 1. The 128-bit
    // helper keeps the square of the sum from overflowing.
    const int64_t variance = (sumSquares - MulDivSaturating(sum, sum, n, 0)) / (n - 1);
    return IntegerSquareRoot(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(variance))));
}

// `value` is evaluated under interfaceLock_, after the null check.
#define MD_QUALPROP_GETTER(Name, value)                                                                        \
    MD_HRESULT MD_COMCALL MD_CBaseVideoRenderer::Name(int32_t *out) {                                          \
        if (!out) return MD_E_POINTER;                                                                         \
        ScopedLock hold(&interfaceLock_);                                                                      \
        *out = (value);                                                                                        \
        return MD_S_OK;                                                                                        \
    }

MD_QUALPROP_GETTER(get_FramesDroppedInRenderer, framesDropped_)
MD_QUALPROP_GETTER(get_FramesDrawn, framesDrawn_)
MD_QUALPROP_GETTER(get_AvgFrameRate, [this] {
    const uint32_t elapsed = streaming_ ? g_FilterGraphWinApi.timeGetTime() - streamingMs_ : streamingMs_;
    // Frames per second times 100: 250 frames in 10000 ms give 2500.
    return static_cast<int32_t>(elapsed) > 0 ? MulDivRounded(100000, framesDrawn_, static_cast<int32_t>(elapsed)) : 0;
}())
MD_QUALPROP_GETTER(get_Jitter, StandardDeviation(framesDrawn_ - 2, sumIntervalSqMs_, sumIntervalMs_))
MD_QUALPROP_GETTER(get_AvgSyncOffset,
                   clock_ && framesDrawn_ > 1 ? static_cast<int32_t>(sumLateMs_ / (framesDrawn_ - 1)) : 0)
MD_QUALPROP_GETTER(get_DevSyncOffset, StandardDeviation(framesDrawn_ - 1, sumLateSqMs_, sumLateMs_))

#undef MD_QUALPROP_GETTER

MD_HRESULT MD_COMCALL MD_CBaseVideoRenderer::Notify(MD_IBaseFilter *, MD_Quality quality) {
    // A Proportion of -167 would divide by zero, and one below it would give a negative throttle.
    if (int64_t(quality.Proportion) + 167 <= 0) return MD_S_OK;
    // Lower proportions give a longer pause after each draw: 500 gives 253028, a sleep of 25 ms,
    // while 1000 and above switch it off.
    throttle_ = quality.Proportion < 1000
                    ? static_cast<int32_t>(388880000 / (int64_t(quality.Proportion) + 167) - 330000)
                    : 0;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseVideoRenderer::SetSink(MD_IQualityControl *sink) {
    // Held with a reference: the sink is released when the connection breaks.
    if (sink) sink->AddRef();
    // Released after the AddRef above, so setting the same sink again cannot free it. A null sink
    // makes SendQuality ask the upstream pin again.
    if (qualitySink_) qualitySink_->Release();
    qualitySink_ = sink;
    return MD_S_OK;
}
