// The renderer bases with the test clock: samples held and drawn at their times, state changes,
// the end of the stream and its 50 ms rule, the draw, wait or drop decision, quality messages and
// the statistics, against values the test works out from what was drawn.
#include "unit/FilterRendererTestParts.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

constexpr MD_REFERENCE_TIME kFrame = 333333; // 30 frames a second

bool HasEvent(const TestGraph &graph, int32_t code) {
    for (const std::string &e : graph.events)
        if (e.rfind(std::to_string(code) + " ", 0) == 0) return true;
    return false;
}

// Quality messages as the upstream filter would see them.
class QualityRecorder final : public MD_IQualityControl {
public:
    std::vector<MD_Quality> messages;
    int references = 1;
    MD_HRESULT answer = MD_E_NOTIMPL; // not handled: the renderer decides alone
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &, void **out) override {
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return ++references; }
    MD_ULONG MD_COMCALL Release() override { return --references; }
    MD_HRESULT MD_COMCALL Notify(MD_IBaseFilter *, MD_Quality quality) override {
        messages.push_back(quality);
        return answer;
    }
    MD_HRESULT MD_COMCALL SetSink(MD_IQualityControl *) override { return MD_E_NOTIMPL; }
};

} // namespace

TEST(FilterRenderer, ThreeHundredFramesDrawnAtTheirTimesLateOnesDropped) {
    TestClock clock;
    clock.jumps = true;
    TestClock::SystemTime systemTime(&clock);
    QualityRecorder upstream;
    {
        TestRenderer renderer;
        RendererRig rig(&renderer);
        ASSERT_EQ(rig.connected, MD_S_OK);
        renderer.SetSyncSource(&clock);
        renderer.SetSink(&upstream);
        // Each draw takes 15 ms; frames 100 and 200 take 200 ms more, so those after them are late.
        renderer.onDraw = [&](MD_IMediaSample *sample) {
            MD_REFERENCE_TIME start = 0, stop = 0;
            sample->GetTime(&start, &stop);
            const int64_t frame = start / kFrame;
            clock.Advance(150000 + (frame == 100 || frame == 200 ? 2000000 : 0));
        };
        ASSERT_EQ(renderer.Run(0), MD_S_OK);
        for (int i = 0; i < 300; ++i) ASSERT_EQ(rig.Send(i * kFrame, (i + 1) * kFrame), MD_S_OK) << i;

        // Until the first slow draw every frame is drawn at its start less 8 ms exactly. After it,
        // late frames are drawn at once or dropped, and the frames that follow a drop may be drawn
        // up to a frame early, by how early the samples then came.
        std::vector<bool> drawn(300, false);
        for (const TestRenderer::Draw &d : renderer.draws) {
            const int64_t frame = d.start / kFrame;
            drawn[frame] = true;
            const MD_REFERENCE_TIME due = d.start >= 80000 ? d.start - 80000 : d.start;
            if (frame <= 100)
                EXPECT_EQ(d.at, due) << "frame " << frame;
            else
                EXPECT_GE(d.at, due - kFrame) << "frame " << frame;
        }
        int dropped = 0;
        for (int i = 0; i < 300; ++i) dropped += drawn[i] ? 0 : 1;
        EXPECT_GT(dropped, 0);
        EXPECT_LT(dropped, 20);
        for (int i : {0, 1, 50, 99, 100, 150, 199, 200, 250, 299}) EXPECT_TRUE(drawn[i]) << i;

        int32_t value = -1;
        EXPECT_EQ(renderer.get_FramesDrawn(&value), MD_S_OK);
        EXPECT_EQ(value, static_cast<int32_t>(renderer.draws.size()));
        EXPECT_EQ(renderer.get_FramesDroppedInRenderer(&value), MD_S_OK);
        EXPECT_EQ(value, dropped);

        // The statistics from the draws: lateness against the shifted start from the third draw,
        // intervals between draws from the fourth.
        int64_t sumLate = 0, sumLateSq = 0, sumInterval = 0, sumIntervalSq = 0;
        MD_REFERENCE_TIME previous = -1000;
        const int n = static_cast<int>(renderer.draws.size());
        for (int k = 0; k < n; ++k) {
            const TestRenderer::Draw &d = renderer.draws[k];
            const MD_REFERENCE_TIME due = d.start >= 80000 ? d.start - 80000 : d.start;
            const int64_t lateMs = (d.at - due) / 10000;
            int64_t intervalMs = (d.at - previous) / 10000;
            if (intervalMs > 1000 || intervalMs < 0) intervalMs = 1000;
            previous = d.at;
            if (k > 1) sumLate += lateMs, sumLateSq += lateMs * lateMs;
            if (k > 2) sumInterval += intervalMs, sumIntervalSq += intervalMs * intervalMs;
        }
        EXPECT_EQ(renderer.get_AvgSyncOffset(&value), MD_S_OK);
        EXPECT_EQ(value, sumLate / (n - 1));
        const auto deviation = [](int64_t count, int64_t sumSq, int64_t sum) {
            return std::sqrt(double(sumSq - sum * sum / count) / double(count - 1));
        };
        EXPECT_EQ(renderer.get_DevSyncOffset(&value), MD_S_OK);
        EXPECT_NEAR(value, deviation(n - 1, sumLateSq, sumLate), 1.0);
        EXPECT_EQ(renderer.get_Jitter(&value), MD_S_OK);
        EXPECT_NEAR(value, deviation(n - 2, sumIntervalSq, sumInterval), 1.0);
        EXPECT_EQ(renderer.get_AvgFrameRate(&value), MD_S_OK);
        const double elapsedMs = double(clock.Now() / 10000);
        EXPECT_NEAR(value, 100000.0 * n / elapsedMs, 1.0);

        // Quality messages reached the source: the first a Famine at 1000, the late ones below 1000.
        ASSERT_FALSE(upstream.messages.empty());
        EXPECT_EQ(upstream.messages.front().Type, MD_Famine);
        EXPECT_EQ(upstream.messages.front().Proportion, 1000);
        int lateMessages = 0;
        for (const MD_Quality &q : upstream.messages) lateMessages += q.Proportion < 1000 ? 1 : 0;
        EXPECT_GT(lateMessages, 0);
        renderer.SetSink(nullptr);
    }
    EXPECT_EQ(upstream.references, 1);
}

TEST(FilterRenderer, SamplePathStatesAndEndOfStream) {
    TestClock clock;
    TestClock::SystemTime systemTime(&clock);
    {
        // Without times, and without a clock, a sample is drawn at once.
        TestRenderer renderer;
        RendererRig rig(&renderer);
        ASSERT_EQ(renderer.Run(0), MD_S_OK);
        EXPECT_EQ(rig.Send(-1, -1), MD_S_OK);
        EXPECT_EQ(rig.Send(5 * kFrame, 6 * kFrame), MD_S_OK);
        EXPECT_EQ(renderer.draws.size(), 2u);
        int32_t value = -1;
        renderer.get_AvgSyncOffset(&value);
        EXPECT_EQ(value, 0) << "no clock: no sync offset";
        renderer.get_Jitter(&value);
        EXPECT_EQ(value, 0);

        // A stop before the start is refused upstream, reported to the graph once.
        EXPECT_EQ(rig.Send(kFrame, 0), MD_VFW_E_START_TIME_AFTER_END);
        EXPECT_TRUE(HasEvent(rig.graph, MD_EC_ERRORABORT));
        EXPECT_TRUE(HasEvent(rig.graph, MD_EC_COMPLETE));
        EXPECT_EQ(rig.Send(kFrame, 0), MD_E_FAIL) << "a pin with a run-time error refuses samples";
    }
    {
        // A connected renderer paused without a sample completes the pause with its first one.
        TestRenderer renderer;
        RendererRig rig(&renderer);
        renderer.SetSyncSource(&clock);
        EXPECT_EQ(renderer.Pause(), MD_S_FALSE);
        MD_FILTER_STATE state = MD_State_Stopped;
        EXPECT_EQ(renderer.GetState(0, &state), MD_VFW_S_STATE_INTERMEDIATE);
        EXPECT_EQ(state, MD_State_Paused);
        std::thread streaming([&] { EXPECT_EQ(rig.Send(kFrame, 2 * kFrame), MD_S_OK); });
        EXPECT_EQ(renderer.GetState(zvwait::kOutcomeCapMs, &state), MD_S_OK);
        EXPECT_TRUE(renderer.HasPendingSample());
        EXPECT_TRUE(renderer.draws.empty()) << "paused: held, not drawn";
        // Running draws the held sample at its time (less 8 ms).
        clock.Set(1000000);
        EXPECT_EQ(renderer.Run(1000000), MD_S_OK);
        EXPECT_EQ(clock.PendingAdvises(), 1u);
        clock.Set(1000000 + kFrame - 80000);
        streaming.join();
        ASSERT_EQ(renderer.draws.size(), 1u);
        EXPECT_EQ(renderer.draws[0].at, 1000000 + kFrame - 80000);
        // Stop breaks a wait for a sample's time.
        std::thread waiting([&] { EXPECT_EQ(rig.Send(100 * kFrame, 101 * kFrame), MD_S_OK); });
        while (clock.PendingAdvises() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(renderer.Stop(), MD_S_OK);
        waiting.join();
        EXPECT_EQ(renderer.draws.size(), 1u);
        EXPECT_EQ(clock.PendingAdvises(), 0u) << "the wake-up was cancelled";
    }
    {
        // The end of the stream 49 ms before the last stop is sent at once; 51 ms waits on a timer.
        static uint32_t s_delay;
        static MD_TIMECALLBACK s_callback;
        static uintptr_t s_user;
        for (const int64_t earlyMs : {49, 51}) {
            TestRenderer renderer;
            RendererRig rig(&renderer);
            g_FilterGraphWinApi.timeSetEvent = [](uint32_t delay, uint32_t, MD_TIMECALLBACK callback, uintptr_t user,
                                                  uint32_t) -> uint32_t {
                s_delay = delay, s_callback = callback, s_user = user;
                return 77;
            };
            g_FilterGraphWinApi.timeKillEvent = [](uint32_t) -> uint32_t { return 0; };
            s_delay = 0;
            renderer.SetSyncSource(&clock);
            clock.Set(0);
            clock.jumps = true;
            ASSERT_EQ(renderer.Run(0), MD_S_OK);
            ASSERT_EQ(rig.Send(0, 10000000), MD_S_OK);
            clock.jumps = false;
            clock.Set(10000000 - earlyMs * 10000);
            EXPECT_EQ(renderer.InputPin()->EndOfStream(), MD_S_OK);
            if (earlyMs < 50) {
                EXPECT_TRUE(HasEvent(rig.graph, MD_EC_COMPLETE)) << earlyMs;
                EXPECT_EQ(s_delay, 0u);
            } else {
                EXPECT_FALSE(HasEvent(rig.graph, MD_EC_COMPLETE)) << earlyMs;
                EXPECT_EQ(s_delay, 51u);
                EXPECT_EQ(renderer.EndOfStreamTimer(), 77u);
                clock.Set(10000000);
                s_callback(77, 0, s_user, 0, 0);
                EXPECT_TRUE(HasEvent(rig.graph, MD_EC_COMPLETE));
                EXPECT_EQ(renderer.EndOfStreamTimer(), 0u);
            }
            EXPECT_TRUE(renderer.EndOfStreamSent());
            // A sample after the end of the stream is refused.
            EXPECT_EQ(rig.Send(20000000, 20000001), MD_E_UNEXPECTED);
        }
    }
    {
        // Run unconnected: EC_COMPLETE at once. FindPin knows "In" only, and not when it cannot be made.
        TestRenderer renderer;
        TestGraph graph;
        renderer.JoinFilterGraph(&graph, u"alone");
        EXPECT_EQ(renderer.Run(0), MD_S_OK);
        EXPECT_TRUE(HasEvent(graph, MD_EC_COMPLETE));
        MD_IPin *pin = reinterpret_cast<MD_IPin *>(&pin);
        EXPECT_EQ(renderer.FindPin(u"Out", &pin), MD_VFW_E_NOT_FOUND);
        EXPECT_EQ(pin, nullptr);
        EXPECT_EQ(renderer.FindPin(u"In", &pin), MD_S_OK);
        EXPECT_EQ(pin, renderer.InputPin()->PinInterface());
        pin->Release();
        renderer.noPin = true;
        EXPECT_EQ(renderer.FindPin(u"In", &pin), MD_E_OUTOFMEMORY);
        EXPECT_EQ(renderer.FindPin(u"In", nullptr), MD_E_POINTER);
        renderer.noPin = false;
        renderer.Stop();
        renderer.JoinFilterGraph(nullptr, nullptr);
        EXPECT_TRUE(HasEvent(graph, MD_EC_WINDOW_DESTROYED));

        // Seeking through the renderer: its pass-through, asked upstream (nothing connected here).
        void *seeking = nullptr;
        EXPECT_EQ(renderer.QueryInterface(MD_IID_IMediaSeeking, &seeking), MD_S_OK);
        ASSERT_NE(renderer.PositionPassThrough(), nullptr);
        EXPECT_EQ(seeking, renderer.PositionPassThrough()->SeekingInterface());
        int64_t duration = 0;
        EXPECT_EQ(static_cast<MD_IMediaSeeking *>(seeking)->GetDuration(&duration), MD_E_NOTIMPL);
        void *out = nullptr;
        EXPECT_EQ(renderer.QueryInterface(MD_IID_IQualProp, &out), MD_S_OK);
        EXPECT_EQ(out, renderer.QualPropInterface());
        EXPECT_EQ(renderer.QueryInterface(MD_IID_IQualityControl, &out), MD_S_OK);
        EXPECT_EQ(out, renderer.QualityControlInterface());
    }
}

TEST(FilterRenderer, DrawWaitOrDropAndTheThrottle) {
    TestClock clock;
    TestClock::SystemTime systemTime(&clock);
    TestRenderer renderer;
    RendererRig rig(&renderer);
    renderer.SetSyncSource(&clock);
    ASSERT_EQ(renderer.Run(0), MD_S_OK);
    MD_IMediaSample *sample = nullptr;
    ASSERT_EQ(rig.allocator.GetBuffer(&sample, nullptr, nullptr, 0), MD_S_OK);
    const auto decide = [&](MD_REFERENCE_TIME now, MD_REFERENCE_TIME start, MD_REFERENCE_TIME duration) {
        clock.Set(now);
        MD_REFERENCE_TIME s = start, e = start + duration;
        return renderer.DecideDrawTime(sample, &s, &e);
    };
    // 0.9 s early or more is never drawn at once, not even after a drop.
    EXPECT_EQ(decide(0, 20000000, kFrame), MD_S_FALSE);
    EXPECT_EQ(decide(0, 9000000 + 80000 + 1, kFrame), MD_S_FALSE);
    // A drop: draws slow against the frame interval and the sample late.
    renderer.ResetQualityStats();
    for (int i = 0; i < 8; ++i) {
        clock.Set(i * 1000000);
        renderer.BeforeRender(sample);
        clock.Advance(300000);
        renderer.AfterRender(sample);
    }
    EXPECT_GT(3 * renderer.AvgRenderTime(), kFrame);
    EXPECT_EQ(decide(20000000, 10000000, kFrame), MD_S_OK) << "drawn at once first (no interval estimate)";
    EXPECT_EQ(decide(20000000 + kFrame, 19000000, kFrame), MD_E_FAIL);
    EXPECT_EQ(renderer.FramesSinceDraw(), -1);
    EXPECT_EQ(decide(20000000 + kFrame, 20000000 + kFrame + 80000 + 9000000, kFrame), MD_S_OK)
        << "after a drop: drawn at once up to 0.9 s early";
    EXPECT_EQ(decide(20000000 + kFrame, 20000000 + kFrame + 80000 + 9000001, kFrame), MD_S_FALSE);
    sample->Release();

    // The throttle from quality notices: 500 gives 25 ms a frame, 1000 none, -167 is ignored.
    const struct {
        int32_t proportion;
        int32_t throttle;
    } notices[] = {{500, 253028}, {999, 3516}, {-167, 3516}, {-1000, 3516}, {1000, 0}, {2000, 0}};
    for (const auto &n : notices) {
        MD_Quality quality{MD_Famine, n.proportion, 0, 0};
        EXPECT_EQ(renderer.Notify(nullptr, quality), MD_S_OK) << n.proportion;
        EXPECT_EQ(renderer.Throttle(), n.throttle) << n.proportion;
    }
    // The throttle is slept after each draw.
    MD_Quality slow{MD_Famine, 500, 0, 0};
    renderer.Notify(nullptr, slow);
    clock.Set(0);
    renderer.BeforeRender(nullptr);
    renderer.AfterRender(nullptr);
    EXPECT_EQ(clock.Now(), 250000);
}

TEST(FilterRenderer, MulDivSaturatingOnA128BitProduct) {
    const struct {
        int64_t a, b, c, d, expected;
    } cases[] = {
        {7, 3, 2, 0, 10},
        {-7, 3, 2, 0, -10},
        {7, -3, -2, 1, 10},
        {INT64_MAX, INT64_MAX, INT64_MAX, 0, INT64_MAX},
        {INT64_MAX, 4, 8, 0, INT64_MAX / 2},
        {INT64_MAX, INT64_MAX, 1, 0, INT64_MAX},
        {INT64_MIN, INT64_MAX, 1, 0, INT64_MIN},
        {INT64_MIN, 2, 2, 0, INT64_MIN},
        {3000000000LL, 3000000000LL, 4, 0, 2250000000000000000LL},
        {5, 5, 10, -30, 0},
        {0, 5, 10, -30, -3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MD_CBaseVideoRenderer::MulDivSaturating(c.a, c.b, c.c, c.d), c.expected)
            << c.a << " " << c.b << " " << c.c << " " << c.d;
}
