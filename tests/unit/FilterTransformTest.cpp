// The transform filters: pin lookup, the connection rules between the two pins, the copy path with
// its timing, flags and drops, streaming start and stop, flushes, segments, end of stream and
// quality messages passed on; and the in-place path: allocator sharing, the copy when the upstream
// buffers are read-only, reconnection requests and the type questions passed to the other side.
#include "unit/FilterTransformTestParts.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <string>
#include <thread>

namespace {

// Hands the caller a counted sample, which the caller must release. The check is EXPECT and not
// ASSERT because an ASSERT macro can only stand in a function that returns void; after a failure
// the result is null, so callers test it before use.
MD_IMediaSample *TakeBuffer(TestOutputPin *out) {
    MD_IMediaSample *sample = nullptr;
    EXPECT_EQ(out->GetOutputBuffer(&sample, nullptr, nullptr, 0), MD_S_OK);
    return sample;
}

// A committed memory allocator of the media layer (its samples answer IMediaSample2).
struct LayerAllocator {
    MD_CMemAllocator allocator;
    // Only the sizes are set here, by default 2 buffers of 4096 bytes with alignment 1 and no
    // prefix. GetBuffer needs a commit first, which OtherStreamSample or the test itself makes
    // later.
    explicit LayerAllocator(MD_ALLOCATOR_PROPERTIES props = {2, 4096, 1, 0}) {
        MD_ALLOCATOR_PROPERTIES actual{};
        EXPECT_EQ(allocator.SetProperties(&props, &actual), MD_S_OK);
    }
    MD_IMemAllocator *Interface() { return allocator.AllocatorInterface(); }
    // A sample of 10 bytes of the stream `streamId` (not the media stream 0), or null.
    MD_IMediaSample *OtherStreamSample(uint32_t streamId) {
        MD_IMediaSample *sample = nullptr;
        // Commit has to come before GetBuffer. The sample comes back with one reference that
        // belongs to the caller.
        if (allocator.Commit() != MD_S_OK || allocator.GetBuffer(&sample, nullptr, nullptr, 0) != MD_S_OK) return nullptr;
        MD_AM_SAMPLE2_PROPERTIES props{};
        // The size stops just before pMediaType, so SetProperties sees the length and the stream
        // id but not the null media type and buffer pointer that follow them in the zeroed block.
        props.cbData = offsetof(MD_AM_SAMPLE2_PROPERTIES, pMediaType);
        props.lActual = 10;
        props.dwStreamId = streamId;
        // The downcast holds only because this allocator's samples implement IMediaSample2; a
        // TestSample must not be passed through such a cast. It adds no reference, so there is
        // nothing extra to release.
        static_cast<MD_IMediaSample2 *>(sample)->SetProperties(props.cbData, reinterpret_cast<uint8_t *>(&props));
        return sample;
    }
};

// QueryId returns a string in COM task memory that the caller frees, so the text is copied before
// the free. A failed call gives "?", which matches none of the ids the tests expect.
std::u16string Id(MD_CBasePin *pin) {
    char16_t *id = nullptr;
    if (pin->QueryId(&id) != MD_S_OK) return u"?";
    std::u16string text(id);
    g_FilterGraphWinApi.CoTaskMemFree(id);
    return text;
}

} // namespace

// ---- The copy transform ------------------------------------------------------------------------

TEST(FilterTransform, PinsAndFindPinById) {
    CopyTransform filter;
    ASSERT_EQ(filter.PinTotal(), 2);
    MD_CBasePin *input = filter.PinByIndex(0), *output = filter.PinByIndex(1);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(filter.PinByIndex(2), nullptr);
    EXPECT_EQ(std::u16string(input->Name()), u"XForm In");
    EXPECT_EQ(std::u16string(output->Name()), u"XForm Out");
    EXPECT_EQ(Id(input), u"In");
    EXPECT_EQ(Id(output), u"Out");
    // Pins are found by the id that QueryId returns, not by their names: "Out" is found, while
    // "XForm In", the input's name, is not. "Input" shows that an id which merely begins with a
    // real one does not match, and a null id is answered as not found rather than as a bad
    // pointer.
    const struct {
        const char16_t *id;
        MD_HRESULT result;
        MD_CBasePin *pin;
    } cases[] = {
        {u"In", MD_S_OK, input},
        {u"Out", MD_S_OK, output},
        {u"Input", MD_VFW_E_NOT_FOUND, nullptr},
        {u"XForm In", MD_VFW_E_NOT_FOUND, nullptr},
        {nullptr, MD_VFW_E_NOT_FOUND, nullptr},
    };
    for (const auto &c : cases) {
        // The out pointer starts as a non-null junk value, so the three not-found rows prove that
        // FindPin writes null instead of leaving the argument alone.
        MD_IPin *found = reinterpret_cast<MD_IPin *>(&filter);
        EXPECT_EQ(filter.FindPin(c.id, &found), c.result);
        EXPECT_EQ(found, c.pin ? c.pin->PinInterface() : nullptr);
        // A pin that was found comes with a reference of its own.
        if (found) found->Release();
    }
    EXPECT_EQ(filter.FindPin(u"In", nullptr), MD_E_POINTER);
}

TEST(FilterTransform, OutputSideWaitsForTheInput) {
    CopyTransform filter;
    TransformRig<CopyTransform> rig(filter);
    auto *output = static_cast<MD_CTransformOutputPin *>(rig.Output());
    TestType pcm(PcmType());
    OwnedMediaType proposed;
    // CopyTransform would answer position 0 with a copy of the input's connection type, which
    // means nothing yet. The end-of-list code therefore shows that the pin answers by itself while
    // the input is unconnected, without asking the filter.
    EXPECT_EQ(output->ProposedType(0, &proposed.type), MD_VFW_S_NO_MORE_ITEMS);
    MD_IEnumMediaTypes *types = nullptr;
    ASSERT_EQ(output->EnumMediaTypes(&types), MD_S_OK);
    MD_AM_MEDIA_TYPE *next = nullptr;
    // Starts at 9 so that the 0 checked below must have been written by Next, even though Next
    // returns S_FALSE.
    MD_ULONG fetched = 9;
    EXPECT_EQ(types->Next(1, &next, &fetched), MD_S_FALSE);
    EXPECT_EQ(fetched, 0u);
    types->Release();
    EXPECT_EQ(output->CheckType(&pcm.type), MD_E_INVALIDARG);
    EXPECT_EQ(output->Connect(rig.in->PinInterface(), &pcm.type), MD_E_UNEXPECTED);
    EXPECT_FALSE(output->IsConnected());
    // A peer of the same direction.
    EXPECT_EQ(rig.Input()->Connect(rig.in->PinInterface(), &pcm.type), MD_VFW_E_INVALID_DIRECTION);

    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    EXPECT_EQ(output->ConnectionType().subtype, MD_MEDIASUBTYPE_PCM);
    // The input refuses what the filter does not take, and what it cannot turn into the output type.
    TestType video(TestTypeSpec{TestGuid(1), TestGuid(11), TestGuid(21)});
    // AcceptInputType says S_FALSE for anything but audio, and the pin passes that on unchanged.
    // S_FALSE is a success code, so a refusal of this kind is only seen by comparing with S_OK,
    // not by testing for failure.
    EXPECT_EQ(filter.InputPin()->CheckType(&video.type), MD_S_FALSE);
    EXPECT_EQ(filter.InputPin()->CheckType(&pcm.type), MD_S_OK);
}

// Runs the same two samples through both kinds of output sample, because the filter hands over the
// properties by a different route for each. What both kinds must agree on is checked without a
// condition; the rest depends on `layerSamples`.
TEST(FilterTransform, CopiesTimingFlagsAndMediaTimesByTheOutputSampleKind) {
    // Samples without IMediaSample2 from the source; the output samples come from the sink's
    // allocator (with IMediaSample2) or from the system allocator (test samples, without).
    for (bool layerSamples : {true, false}) {
        SCOPED_TRACE(layerSamples ? "output samples with IMediaSample2" : "output samples without");
        LayerAllocator layer; // outlives the pins that hold it
        CopyTransform filter;
        TransformRig<CopyTransform> rig(filter);
        if (layerSamples)
            rig.in->Offer(layer.Interface());
        else
            rig.in->allocatorRefusal = MD_VFW_E_NO_ALLOCATOR;
        struct Seen {
            MD_HRESULT time, mediaTime, sync, discontinuity;
            MD_REFERENCE_TIME start, stop;
            int64_t mediaStart;
            std::vector<uint8_t> bytes;
        };
        std::vector<Seen> seen;
        // Everything is read and copied inside the callback, since a pooled output sample may be
        // reused for the next delivery once this one is over.
        rig.in->onReceive = [&seen](MD_IMediaSample *s) {
            Seen v{};
            v.time = s->GetTime(&v.start, &v.stop);
            int64_t mediaStop = 0;
            v.mediaTime = s->GetMediaTime(&v.mediaStart, &mediaStop);
            v.sync = s->IsSyncPoint();
            v.discontinuity = s->IsDiscontinuity();
            uint8_t *data = nullptr;
            s->GetPointer(&data);
            v.bytes.assign(data, data + s->GetActualDataLength());
            seen.push_back(v);
        };
        ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
        ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
        ASSERT_EQ(rig.Run(), MD_S_OK);

        TestSample timed(64);
        // Only 3 of the 64 bytes count as data, so the comparison of `bytes` also proves that the
        // length is carried over and not the buffer size.
        timed.actual = 3;
        timed.start = 100, timed.stop = 200;
        int64_t mediaStart = 7, mediaStop = 9;
        timed.SetMediaTime(&mediaStart, &mediaStop);
        uint8_t *data = nullptr;
        timed.GetPointer(&data);
        data[0] = 1, data[1] = 2, data[2] = 3;
        TestSample untimed(64);
        // The second sample has no time, is no sync point and is a discontinuity, the reverse of
        // what the first is checked for. Values that were left at their defaults or carried over
        // from the first sample would show up here.
        untimed.timeValid = false, untimed.syncPoint = false, untimed.discontinuity = true;
        ASSERT_EQ(filter.InputPin()->Receive(&timed), MD_S_OK);
        ASSERT_EQ(filter.InputPin()->Receive(&untimed), MD_S_OK);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].time, MD_S_OK);
        EXPECT_EQ(seen[0].start, 100);
        EXPECT_EQ(seen[0].stop, 200);
        EXPECT_EQ(seen[0].sync, MD_S_OK);
        EXPECT_EQ(seen[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
        // Media times are copied only onto samples without IMediaSample2.
        EXPECT_EQ(seen[0].mediaTime == MD_S_OK, !layerSamples);
        if (!layerSamples) {
            EXPECT_EQ(seen[0].mediaStart, 7);
        }
        if (layerSamples) { // the test samples start out timed and at a sync point
            EXPECT_NE(seen[1].time, MD_S_OK);
            EXPECT_EQ(seen[1].sync, MD_S_FALSE);
        }
        EXPECT_EQ(seen[1].discontinuity, MD_S_OK);
    }
}

TEST(FilterTransform, DroppedSamplesGiveOneQualityEventUntilTheNextPause) {
    CopyTransform filter;
    TransformRig<CopyTransform> rig(filter);
    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    ASSERT_EQ(rig.Run(), MD_S_OK);
    // Three drops and then a normal copy. CopyTransform takes one result per sample from the front
    // and copies normally when the queue is empty.
    filter.transformResults = {MD_S_FALSE, MD_S_FALSE, MD_S_FALSE, MD_S_OK};
    // Upstream gets S_OK for a dropped sample too: S_FALSE from the transform is no reason for the
    // source to stop sending.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.out->Deliver(100), MD_S_OK) << i;
    EXPECT_EQ(rig.in->received, 1);
    EXPECT_EQ(rig.Events(MD_EC_QUALITY_CHANGE), 1);
    EXPECT_FALSE(filter.SampleSkipped());
    // The stored text is the event code followed by its two parameters, so 11 is
    // MD_EC_QUALITY_CHANGE with both parameters 0. Events() counts by the same leading code and
    // space.
    EXPECT_EQ(rig.graph.events.front(), "11 0 0");

    // Two separate flags are at work. The copied sample cleared the skipped flag, and this drop
    // sets it again, but the note that the event was already sent survives a good sample, so the
    // count stays at 1.
    filter.transformResults = {MD_S_FALSE};
    EXPECT_EQ(rig.out->Deliver(100), MD_S_OK);
    EXPECT_EQ(rig.Events(MD_EC_QUALITY_CHANGE), 1);
    EXPECT_TRUE(filter.SampleSkipped());
    ASSERT_EQ(filter.Pause(), MD_S_OK); // running -> paused clears both flags
    EXPECT_FALSE(filter.SampleSkipped());
    filter.transformResults = {MD_S_FALSE};
    EXPECT_EQ(rig.out->Deliver(100), MD_S_OK);
    EXPECT_EQ(rig.Events(MD_EC_QUALITY_CHANGE), 2);

    // An error is returned upstream and nothing is delivered.
    filter.transformResults = {MD_E_OUTOFMEMORY};
    EXPECT_EQ(rig.out->Deliver(100), MD_E_OUTOFMEMORY);
    EXPECT_EQ(rig.in->received, 1);
}

TEST(FilterTransform, OtherStreamsPassUntouched) {
    LayerAllocator layer;
    CopyTransform filter;
    TransformRig<CopyTransform> rig(filter);
    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    ASSERT_EQ(rig.Run(), MD_S_OK);
    // Only a sample with IMediaSample2 can carry a stream id, hence the layer's allocator. The
    // sample goes straight into the input pin's Receive, not through the source's own allocator.
    MD_IMediaSample *sample = layer.OtherStreamSample(1);
    ASSERT_NE(sample, nullptr);
    MD_IMediaSample *arrived = nullptr;
    rig.in->onReceive = [&arrived](MD_IMediaSample *s) { arrived = s; };
    EXPECT_EQ(filter.InputPin()->Receive(sample), MD_S_OK);
    EXPECT_EQ(arrived, sample);
    EXPECT_EQ(filter.transforms, 0);
    sample->Release();
}

TEST(FilterTransform, EndOfStreamOnceWhilePausedWithoutInput) {
    CopyTransform filter;
    TransformRig<CopyTransform> rig(filter);
    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    // Disconnect works on one pin only, so both ends of the input connection are taken apart. The
    // output stays connected, which gives the end of stream somewhere to go.
    ASSERT_EQ(rig.out->Disconnect(), MD_S_OK);
    ASSERT_EQ(filter.InputPin()->Disconnect(), MD_S_OK);
    // The rows run in order on one filter and the counts are running totals. The first pause from
    // stopped sends the end of stream; pausing again, running and pausing from running add
    // nothing. After the stop, the next pause sends it once more, which makes 2.
    const struct {
        const char *step;
        MD_HRESULT (*call)(CopyTransform &);
        int endOfStreams;
    } steps[] = {
        {"pause", [](CopyTransform &f) { return f.Pause(); }, 1},
        {"pause again", [](CopyTransform &f) { return f.Pause(); }, 1},
        {"run", [](CopyTransform &f) { return f.Run(0); }, 1},
        {"pause from running", [](CopyTransform &f) { return f.Pause(); }, 1},
        {"stop", [](CopyTransform &f) { return f.Stop(); }, 1},
        {"pause after the stop", [](CopyTransform &f) { return f.Pause(); }, 2},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(s.call(filter), MD_S_OK) << s.step;
        EXPECT_EQ(rig.in->endOfStreams, s.endOfStreams) << s.step;
    }
    EXPECT_EQ(filter.starts, 0);
    EXPECT_EQ(filter.stops, 0); // a stop with an unconnected pin does not stop streaming
}

// A renderer asks the output pin for IMediaSeeking on the streaming thread at the end of the
// stream, while that thread holds the receive lock; Stop holds the filter lock and waits for the
// receive lock. The request must not wait for the filter lock, or both threads wait for ever.
TEST(FilterTransform, SeekingRequestDoesNotWaitForTheFilterLock) {
    CopyTransform filter;
    TransformRig<CopyTransform> rig(filter);
    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    std::promise<void> answered; // whatever the answer: natively the system has no pass-through
    std::future<void> answer = answered.get_future();
    filter.FilterLock()->Enter(); // as Stop holds it
    // The request needs a thread of its own: a critical section lets its owner enter again, so a
    // call from this thread would succeed whether or not the pin takes the filter lock.
    std::thread streaming([&] {
        void *seeking = nullptr;
        if (MdSucceeded(rig.Output()->PinInterface()->QueryInterface(MD_IID_IMediaSeeking, &seeking)) && seeking)
            static_cast<MD_IUnknown *>(seeking)->Release();
        answered.set_value();
    });
    // The wait has a limit, so a request that blocks ends in a failed check and not in a test that
    // hangs.
    const bool inTime = answer.wait_for(std::chrono::milliseconds(zvwait::kOutcomeCapMs)) == std::future_status::ready;
    // The lock is released before the join. If the request did block on it, the streaming thread
    // can now finish; joining first would then wait for ever.
    filter.FilterLock()->Leave();
    streaming.join();
    EXPECT_TRUE(inTime) << "the request waited for the filter lock";
}

TEST(FilterTransform, StreamingStartAndStopFailuresKeepTheState) {
    CopyTransform filter;
    TransformRig<CopyTransform> rig(filter);
    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    filter.startResult = MD_E_OUTOFMEMORY;
    EXPECT_EQ(filter.Pause(), MD_E_OUTOFMEMORY);
    EXPECT_EQ(filter.State(), MD_State_Stopped);
    filter.startResult = MD_S_OK;
    ASSERT_EQ(filter.Pause(), MD_S_OK);
    // The failed attempt counts as well, because OnStreamingStart adds to `starts` before it
    // returns its scripted result: one failure and one success make 2. `stops` reaches 2 further
    // down in the same way.
    EXPECT_EQ(filter.starts, 2);
    EXPECT_EQ(filter.Pause(), MD_S_OK);
    EXPECT_EQ(filter.starts, 2); // only stopped -> paused starts streaming
    filter.stopResult = MD_E_FAIL;
    EXPECT_EQ(filter.Stop(), MD_E_FAIL);
    // A failed stop leaves the filter paused and not half stopped, so the second Stop below still
    // finds streaming to end and calls OnStreamingStop again.
    EXPECT_EQ(filter.State(), MD_State_Paused);
    filter.stopResult = MD_S_OK;
    EXPECT_EQ(filter.Stop(), MD_S_OK);
    EXPECT_EQ(filter.State(), MD_State_Stopped);
    EXPECT_EQ(filter.stops, 2);
}

TEST(FilterTransform, StreamCallsAndTheirChecksInOrder) {
    CopyTransform filter;
    TransformRig<CopyTransform> rig(filter);
    MD_CTransformInputPin *input = static_cast<MD_CTransformInputPin *>(rig.Input());
    TestSample sample(16);
    // Unconnected output: every stream call says so, whatever the state.
    EXPECT_EQ(input->Receive(&sample), MD_VFW_E_NOT_CONNECTED);
    EXPECT_EQ(input->EndOfStream(), MD_VFW_E_NOT_CONNECTED);
    EXPECT_EQ(input->BeginFlush(), MD_VFW_E_NOT_CONNECTED);
    EXPECT_EQ(input->EndFlush(), MD_VFW_E_NOT_CONNECTED);

    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    // Both pins are connected but the filter is stopped, so the state is now the reason for the
    // refusal. Together with the steps below this fixes the order of the checks: connection, then
    // flushing, then state.
    EXPECT_EQ(input->StreamingCheck(), MD_VFW_E_WRONG_STATE);
    ASSERT_EQ(input->BeginFlush(), MD_S_OK);
    EXPECT_EQ(rig.in->beginFlushes, 1);
    EXPECT_EQ(input->StreamingCheck(), MD_S_FALSE); // flushing comes before the state
    EXPECT_EQ(input->Receive(&sample), MD_S_FALSE);
    EXPECT_EQ(input->EndOfStream(), MD_S_FALSE);
    ASSERT_EQ(input->EndFlush(), MD_S_OK);
    EXPECT_EQ(rig.in->endFlushes, 1);
    ASSERT_EQ(rig.Run(), MD_S_OK);
    EXPECT_EQ(input->StreamingCheck(), MD_S_OK);

    // The segment is both kept on the input pin and passed downstream, so the same start of 10 is
    // looked for on the input and on the sink's pin.
    EXPECT_EQ(input->NewSegment(10, 20, 1.5), MD_S_OK);
    EXPECT_EQ(input->SegmentStart(), 10);
    EXPECT_EQ(rig.in->SegmentStart(), 10);
    EXPECT_EQ(rig.in->SegmentStop(), 20);
    EXPECT_EQ(rig.in->SegmentRate(), 1.5);
    EXPECT_EQ(input->EndOfStream(), MD_S_OK);
    EXPECT_EQ(rig.in->endOfStreams, 1);
}

TEST(FilterTransform, QualityMessagesGoUpstreamWhenTheFilterPassesThem) {
    CopyTransform filter;
    TransformRig<CopyTransform> rig(filter);
    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    const MD_Quality late{MD_Famine, 800, 5000, 100};
    MD_IQualityControl *control = rig.Output()->QualityInterface();
    // The filter's hook answers S_FALSE by default, meaning that it did not handle the message.
    // The message then goes to the pin connected to the input, and whatever that pin returns comes
    // back to the caller.
    EXPECT_EQ(control->Notify(rig.sink.FilterInterface(), late), MD_E_NOTIMPL); // the source pin's answer
    ASSERT_EQ(rig.out->qualityNotices.size(), 1u);
    EXPECT_EQ(rig.out->qualityNotices[0].Proportion, 800);
    filter.qualityResult = MD_S_OK; // the filter acts on it itself
    EXPECT_EQ(control->Notify(rig.sink.FilterInterface(), late), MD_S_OK);
    EXPECT_EQ(rig.out->qualityNotices.size(), 1u);
    // The hook is asked both times; only its answer decides whether the message travels on.
    EXPECT_EQ(filter.qualityMessages, 2);
}

TEST(FilterTransform, OutputAllocatorFallsBackToTheSystemsAndFailsWithTheLastCode) {
    // The last row shows which code wins. The sink answers MD_VFW_E_NO_ALLOCATOR, then the system
    // answers MD_E_OUTOFMEMORY, and the connection returns the second. In the row with refused
    // sizes, SizeOutputBuffers hands back the error of SetProperties, which rules out the sink's
    // allocator although it was offered.
    const struct {
        const char *what;
        bool sinkRefuses, sinkRefusesSizes, systemFails;
        MD_HRESULT result;
    } cases[] = {
        {"the sink's allocator", false, false, false, MD_S_OK},
        {"no allocator downstream", true, false, false, MD_S_OK},
        {"sizes refused downstream", false, true, false, MD_S_OK},
        {"no allocator anywhere", true, false, true, MD_E_OUTOFMEMORY},
    };
    for (const auto &c : cases) {
        CopyTransform filter;
        TransformRig<CopyTransform> rig(filter);
        ASSERT_EQ(rig.ConnectInput(), MD_S_OK) << c.what;
        TestAllocator *offered = new TestAllocator;
        if (c.sinkRefusesSizes) offered->setPropertiesResult = MD_E_INVALIDARG;
        rig.in->Offer(offered);
        // The test gives up its own reference here. From now on `offered` is only compared as an
        // address and never called.
        offered->Release();
        if (c.sinkRefuses) rig.in->allocatorRefusal = MD_VFW_E_NO_ALLOCATOR;
        FilterGraphWinApiOverride scope;
        if (c.systemFails)
            g_FilterGraphWinApi.CoCreateInstance = [](const MD_GUID &, MD_IUnknown *, uint32_t, const MD_GUID &,
                                                      void **out) -> MD_HRESULT {
                *out = nullptr;
                return MD_E_OUTOFMEMORY;
            };
        // Read after the input is connected, so an allocator made for that connection is not
        // counted. The fallback must then add exactly one.
        const int created = rig.allocators.created();
        EXPECT_EQ(rig.ConnectOutput(), c.result) << c.what;
        MD_IMemAllocator *held = filter.OutputPin()->Allocator();
        if (c.result != MD_S_OK) {
            EXPECT_EQ(held, nullptr) << c.what;
            EXPECT_FALSE(filter.OutputPin()->IsConnected()) << c.what;
        } else if (c.sinkRefuses || c.sinkRefusesSizes) {
            EXPECT_EQ(rig.allocators.created(), created + 1) << c.what;
            EXPECT_NE(held, offered) << c.what;
        } else {
            EXPECT_EQ(held, offered) << c.what;
        }
    }
}

// ---- The in-place transform --------------------------------------------------------------------

TEST(FilterTransInPlace, SharedAllocatorPassesTheSameSamplesWithoutACopy) {
    InPlaceTransform filter;
    TransformRig<InPlaceTransform> rig(filter);
    rig.graph.answersGraph2 = true;
    EXPECT_EQ(std::u16string(rig.Input()->Name()), u"Input");
    EXPECT_EQ(std::u16string(rig.Output()->Name()), u"Output");
    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    EXPECT_TRUE(filter.AllocatorsDiffer()); // until the graph reconnects the input
    // The test graph only records the request; it does not act on it. The test plays the graph's
    // part with ReconnectInput, and until then the input and the output hold different allocators.
    ASSERT_EQ(rig.graph.reconnections.size(), 1u);
    ASSERT_EQ(rig.ReconnectInput(), MD_S_OK);
    EXPECT_EQ(rig.graph.reconnections.size(), 1u); // the same type on both sides: nothing more
    EXPECT_EQ(rig.out->Allocator(), filter.OutputPin()->Allocator());
    EXPECT_EQ(filter.InputPin()->Allocator(), filter.OutputPin()->Allocator());
    EXPECT_FALSE(filter.AllocatorsDiffer());
    ASSERT_EQ(rig.Run(), MD_S_OK);

    std::vector<MD_IMediaSample *> arrived;
    rig.in->onReceive = [&arrived](MD_IMediaSample *s) { arrived.push_back(s); };
    // Each round checks that one address is seen by the source, the filter and the sink. `arrived`
    // and `filter.seen` hold bare pointers without references, which is enough for comparing them.
    // The release at the end of the round returns the buffer; without it the pool would run dry
    // and TakeBuffer would wait.
    for (int i = 0; i < 1000; ++i) {
        MD_IMediaSample *sample = TakeBuffer(rig.out);
        ASSERT_NE(sample, nullptr);
        sample->SetActualDataLength(100);
        ASSERT_EQ(rig.out->SendSample(sample), MD_S_OK);
        ASSERT_EQ(arrived.back(), sample) << i;
        ASSERT_EQ(filter.seen.back(), sample) << i;
        sample->Release();
    }
    EXPECT_EQ(arrived.size(), 1000u);
    // Dropped or refused by the filter: nothing is delivered, the code goes back.
    filter.results = {MD_S_FALSE, MD_E_OUTOFMEMORY};
    EXPECT_EQ(rig.out->Deliver(10), MD_S_FALSE);
    EXPECT_EQ(rig.out->Deliver(10), MD_E_OUTOFMEMORY);
    EXPECT_EQ(arrived.size(), 1000u);
    EXPECT_EQ(rig.Events(MD_EC_QUALITY_CHANGE), 0);
}

TEST(FilterTransInPlace, ReadOnlyBuffersOfAModifyingFilterAreCopied) {
    LayerAllocator upstream({3, 2048, 16, 0}); // outlives the pin that holds it
    InPlaceTransform filter(true);
    TransformRig<InPlaceTransform> rig(filter);
    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    MD_CTransInPlaceInputPin *input = static_cast<MD_CTransInPlaceInputPin *>(filter.InputPin());
    MD_IMemAllocator *downstream = filter.OutputPin()->Allocator();
    // The upstream filter declares the downstream allocator read-only: it cannot be shared.
    EXPECT_EQ(input->NotifyAllocator(downstream, 1), MD_E_FAIL);

    // Its own allocator instead: the output keeps the downstream one, set at least as large.
    ASSERT_EQ(input->NotifyAllocator(upstream.Interface(), 1), MD_S_OK);
    EXPECT_EQ(input->Allocator(), upstream.Interface());
    EXPECT_EQ(filter.OutputPin()->Allocator(), downstream);
    EXPECT_TRUE(filter.AllocatorsDiffer());
    MD_ALLOCATOR_PROPERTIES props{};
    downstream->GetProperties(&props);
    // The upstream allocator has 3 buffers of 2048 bytes aligned to 16. The downstream one must
    // reach at least these figures so that a full upstream sample fits into an output buffer; it
    // may have been larger already, hence the lower bounds.
    EXPECT_GE(props.cBuffers, 3);
    EXPECT_GE(props.cbBuffer, 2048);
    EXPECT_GE(props.cbAlign, 16);

    ASSERT_EQ(rig.Run(), MD_S_OK);
    ASSERT_EQ(upstream.allocator.Commit(), MD_S_OK);
    MD_IMediaSample *sample = nullptr;
    ASSERT_EQ(upstream.allocator.GetBuffer(&sample, nullptr, nullptr, 0), MD_S_OK);
    uint8_t *bytes = nullptr;
    sample->GetPointer(&bytes);
    // The buffer holds 0 to 7 and the filter adds 1 to every byte, so the sink must see 1 to 8. If
    // the filter worked on the original, bytes[0] would be 1 instead of 0 afterwards.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(i);
    sample->SetActualDataLength(8);
    MD_REFERENCE_TIME start = 5, stop = 6;
    sample->SetTime(&start, &stop);
    std::vector<uint8_t> delivered;
    MD_IMediaSample *arrived = nullptr;
    rig.in->onReceive = [&](MD_IMediaSample *s) {
        arrived = s;
        uint8_t *d = nullptr;
        s->GetPointer(&d);
        delivered.assign(d, d + s->GetActualDataLength());
    };
    ASSERT_EQ(input->Receive(sample), MD_S_OK);
    EXPECT_NE(arrived, sample);
    ASSERT_EQ(filter.seen.size(), 1u);
    EXPECT_EQ(filter.seen[0], arrived); // the filter worked on the copy
    EXPECT_EQ(delivered, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(bytes[0], 0); // the read-only buffer is untouched
    // The copy takes over the time as well as the bytes: 5 is the start set on the upstream
    // sample.
    EXPECT_EQ(rig.in->SampleProperties().tStart, 5);

    // Streaming on two allocators, the output takes no other type.
    TestType other(PcmType(PcmFormat(1, 8000, 8)));
    // This type is PCM audio too, so the filter's own test would accept it. The refusal comes from
    // the allocators being different while streaming.
    EXPECT_EQ(filter.OutputPin()->CheckType(&other.type), MD_VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(filter.OutputPin()->CheckType(&filter.OutputPin()->ConnectionType()), MD_S_OK);

    // A copy longer than the output buffer is refused, and nothing is delivered.
    MD_CMemAllocator large;
    // One buffer of 100000 bytes, from an allocator that never took part in the connection, so the
    // output's allocator was not sized for it.
    MD_ALLOCATOR_PROPERTIES want{1, 100000, 1, 0}, actual{};
    ASSERT_EQ(large.SetProperties(&want, &actual), MD_S_OK);
    ASSERT_EQ(large.Commit(), MD_S_OK);
    MD_IMediaSample *big = nullptr;
    ASSERT_EQ(large.GetBuffer(&big, nullptr, nullptr, 0), MD_S_OK);
    // Cleared so that the null check after Receive speaks for this sample and not for the earlier
    // one.
    arrived = nullptr;
    EXPECT_EQ(input->Receive(big), MD_VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(arrived, nullptr);
    // Samples go back before their allocators are destroyed at the end of the test.
    big->Release();
    sample->Release();
    filter.Stop();
}

TEST(FilterTransInPlace, ReadOnlyBuffersOfAFilterThatLeavesThemAloneAreShared) {
    InPlaceTransform filter(false);
    TransformRig<InPlaceTransform> rig(filter);
    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    MD_IMemAllocator *downstream = filter.OutputPin()->Allocator();
    // The same call fails with MD_E_FAIL when the filter modifies data. Here the read-only flag is
    // accepted and remembered on the input pin, and both pins stay on the one allocator, because
    // nothing will write to the buffers.
    EXPECT_EQ(filter.InputPin()->NotifyAllocator(downstream, 1), MD_S_OK);
    EXPECT_FALSE(filter.AllocatorsDiffer());
    EXPECT_TRUE(filter.InputPin()->ReadOnly());
}

TEST(FilterTransInPlace, OtherStreamsPassUntouchedEvenWithoutAnOutput) {
    LayerAllocator layer;
    InPlaceTransform filter;
    TransformRig<InPlaceTransform> rig(filter);
    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    ASSERT_EQ(rig.Run(), MD_S_OK);
    MD_IMediaSample *sample = layer.OtherStreamSample(2);
    ASSERT_NE(sample, nullptr);
    MD_IMediaSample *arrived = nullptr;
    rig.in->onReceive = [&arrived](MD_IMediaSample *s) { arrived = s; };
    EXPECT_EQ(filter.InputPin()->Receive(sample), MD_S_OK);
    EXPECT_EQ(arrived, sample);
    EXPECT_TRUE(filter.seen.empty());

    // The same sample once the output is gone: nothing to deliver to, and no failure.
    for (MD_CBaseFilter *f : {static_cast<MD_CBaseFilter *>(&rig.sink), static_cast<MD_CBaseFilter *>(&filter)})
        f->Stop();
    // The sink and the filter were stopped first, since pins refuse to disconnect while their
    // filter is active. The input stays connected to the source.
    rig.Disconnect(rig.Output(), rig.in);
    // Calls the filter directly and not the input pin, whose own checks would turn the sample away
    // now that the filter is stopped.
    EXPECT_EQ(filter.ReceiveSample(sample), MD_S_OK);
    EXPECT_TRUE(filter.seen.empty());
    EXPECT_EQ(filter.ReceiveSample(nullptr), MD_E_POINTER);
    sample->Release();
}

TEST(FilterTransInPlace, ConnectionsAskTheGraphToReconnectTheOtherSide) {
    // Both are 16-bit PCM and differ only in the format block, 44100 Hz with two channels against
    // 22050 Hz with one, so only a comparison that includes the format can tell them apart.
    const TestTypeSpec stereo = PcmType(), mono = PcmType(PcmFormat(1, 22050, 16));
    const struct {
        const char *what;
        bool graph2;
        bool inputAgain;             // the input reconnected after the output (with `again`)
        TestTypeSpec again;
        bool ofInput, withType;
    } cases[] = {
        // The output connected second: the input is reconnected with the output's type, equal or not.
        {"output after input", true, false, stereo, true, true},
        {"output after input, graph without IFilterGraph2", false, false, stereo, true, false},
        // The input connected again second: the output only when the types differ.
        {"input again, same type", true, true, stereo, true, true},
        {"input again, other type", true, true, mono, false, true},
    };
    for (const auto &c : cases) {
        InPlaceTransform filter;
        TransformRig<InPlaceTransform> rig(filter);
        rig.graph.answersGraph2 = c.graph2;
        ASSERT_EQ(rig.ConnectInput(), MD_S_OK) << c.what;
        ASSERT_EQ(rig.ConnectOutput(), MD_S_OK) << c.what;
        if (c.inputAgain) {
            // The input offers the downstream types first: both sides propose the new one.
            rig.out->script.proposed = rig.in->script.proposed = {c.again};
            ASSERT_EQ(rig.ReconnectInput(), MD_S_OK) << c.what;
        }
        const std::vector<TestGraph::Reconnection> &made = rig.graph.reconnections;
        // Connecting the output always leaves one request, for the input. Connecting the input
        // again with the same type adds none, so that first request is still the last one. The
        // mono row adds a second, for the output.
        ASSERT_EQ(made.size(), c.ofInput ? 1u : 2u) << c.what;
        const TestGraph::Reconnection &r = made.back();
        EXPECT_EQ(r.pin, c.ofInput ? rig.Input()->PinInterface() : rig.Output()->PinInterface()) << c.what;
        // IFilterGraph::Reconnect takes only a pin; the type can be passed only through
        // IFilterGraph2, so without it the request arrives with no type.
        EXPECT_EQ(r.withType, c.withType) << c.what;
        if (r.withType) {
            EXPECT_EQ(r.subtype, MD_MEDIASUBTYPE_PCM) << c.what;
        }
    }
}

TEST(FilterTransInPlace, OutsideAGraphConnectionsAndReconnectionsAreRefused) {
    InPlaceTransform filter;
    TransformRig<InPlaceTransform> rig(filter);
    // The rig's constructor has put the filter into the test graph, so it is taken out again
    // before connecting. The refusal must leave neither end connected.
    filter.JoinFilterGraph(nullptr, nullptr);
    EXPECT_EQ(rig.ConnectInput(), MD_VFW_E_NOT_IN_GRAPH);
    EXPECT_FALSE(rig.Input()->IsConnected());
    EXPECT_FALSE(rig.out->IsConnected());
    TestType pcm(PcmType());
    EXPECT_EQ(filter.ReconnectPinWithType(rig.Input()->PinInterface(), &pcm.type), MD_E_NOINTERFACE);
}

TEST(FilterTransInPlace, TypeQuestionsGoToTheOtherSide) {
    InPlaceTransform filter;
    TransformRig<InPlaceTransform> rig(filter);
    // Junk again, so that the null check proves the failing call cleared it.
    MD_IEnumMediaTypes *types = reinterpret_cast<MD_IEnumMediaTypes *>(&filter);
    EXPECT_EQ(rig.Input()->EnumMediaTypes(&types), MD_VFW_E_NOT_CONNECTED);
    EXPECT_EQ(types, nullptr);
    EXPECT_EQ(rig.Output()->EnumMediaTypes(&types), MD_VFW_E_NOT_CONNECTED);
    MD_ALLOCATOR_PROPERTIES props{};
    EXPECT_EQ(filter.InputPin()->GetAllocatorRequirements(&props), MD_E_NOTIMPL);
    TestType pcm(PcmType()), video(TestTypeSpec{TestGuid(1), TestGuid(11), TestGuid(21)});
    TestType otherAudio(TestTypeSpec{MD_MEDIATYPE_Audio, TestGuid(77), MD_FORMAT_WaveFormatEx});
    // With nothing connected only the filter's own test.
    EXPECT_EQ(rig.Input()->CheckType(&otherAudio.type), MD_S_OK);
    EXPECT_EQ(rig.Output()->CheckType(&video.type), MD_S_FALSE);

    ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
    ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
    // Each side lists the other side's types and asks it whether a type would do.
    const auto pcmOnly = [](const MD_AM_MEDIA_TYPE *t) {
        return t->subtype == MD_MEDIASUBTYPE_PCM ? MD_S_OK : MD_E_FAIL;
    };
    // Set only after both connections exist, so that it shapes the questions below and not the
    // connecting. The input asks the sink's pin and the output asks the source's pin, so both need
    // the script.
    rig.in->script.check = pcmOnly;
    rig.out->script.check = pcmOnly;
    for (MD_CBasePin *pin : {rig.Input(), rig.Output()}) {
        ASSERT_EQ(pin->EnumMediaTypes(&types), MD_S_OK);
        MD_AM_MEDIA_TYPE *first = nullptr;
        ASSERT_EQ(types->Next(1, &first, nullptr), MD_S_OK);
        EXPECT_EQ(first->subtype, MD_MEDIASUBTYPE_PCM);
        // The enumerator hands out a type record that the caller owns, including its format block.
        DestroyTypeRecord(first);
        types->Release();
        // The filter alone accepted this audio type before the connections. Now the peer's refusal
        // decides, and its MD_E_FAIL comes out as S_FALSE.
        EXPECT_EQ(pin->CheckType(&otherAudio.type), MD_S_FALSE);
        EXPECT_EQ(pin->CheckType(&pcm.type), MD_S_OK);
    }
}
