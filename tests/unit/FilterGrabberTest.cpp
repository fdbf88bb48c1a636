// The sample grabber: accepted types with wildcards, the connection type, the callback with its
// times, type-changed flag and answers, and the caller-buffer mode with its allocator's rules.
#include "unit/FilterGraphTestQuery.h"
#include "unit/FilterTransformTestParts.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The null format id is a wildcard, so any format type is let through as long as the major type
// and the subtype match.
const TestTypeSpec kAudioPcmAnyFormat{MD_MEDIATYPE_Audio, MD_MEDIASUBTYPE_PCM, MD_GUID_NULL};

struct Call {
    // Kept without a reference, so it must not be used once the callback has returned.
    MD_IMediaSample *sample;
    // Copies of the values, since the callback gets just pointers to them.
    MD_REFERENCE_TIME start, stop;
    int32_t typeChanged;
    void *user;
    uint8_t *buffer;
};

struct Recorder {
    std::vector<Call> calls;
    // Results for the coming calls, taken from the front. When none is left the callback answers
    // MD_S_OK, which lets the sample go on.
    std::deque<MD_HRESULT> answers;
    // Static, because the grabber takes a plain function pointer. The recorder itself comes back
    // through the user argument.
    static MD_HRESULT Callback(MD_IMediaSample *sample, MD_REFERENCE_TIME *start, MD_REFERENCE_TIME *stop,
                               int32_t typeChanged, void *user) {
        Recorder *self = static_cast<Recorder *>(user);
        uint8_t *buffer = nullptr;
        sample->GetPointer(&buffer);
        // Both times are read without a check, so the grabber has to pass valid pointers even for
        // a sample that has no times.
        self->calls.push_back({sample, *start, *stop, typeChanged, user, buffer});
        if (self->answers.empty()) return MD_S_OK;
        const MD_HRESULT hr = self->answers.front();
        self->answers.pop_front();
        return hr;
    }
};

// The source takes only complete PCM types, as a real one checks its formats.
MD_HRESULT SourceTakesPcm(const MD_AM_MEDIA_TYPE *type) {
    // The grabber's pin proposes a type with a null subtype, which is refused here. A connection
    // therefore has to use a complete type.
    return type->subtype == MD_MEDIASUBTYPE_PCM && type->formattype == MD_FORMAT_WaveFormatEx ? MD_S_OK : MD_E_FAIL;
}

} // namespace

// The major type, the subtype and the format type are compared one by one, and a null id in the
// accepted type matches anything. ADPCM passes "any audio" but fails "audio PCM" because of its
// subtype.
TEST(FilterGrabber, AcceptedTypesWithWildcards) {
    const TestTypeSpec pcm = PcmType(), pcmOtherBlock = PcmType(PcmFormat(1, 8000, 8));
    const TestTypeSpec adpcm{MD_MEDIATYPE_Audio, TestGuid(2), MD_FORMAT_WaveFormatEx, PcmFormat(2, 44100, 4)};
    const TestTypeSpec pcmOtherFormat{MD_MEDIATYPE_Audio, MD_MEDIASUBTYPE_PCM, TestGuid(21)};
    const TestTypeSpec video{TestGuid(1), TestGuid(11), TestGuid(21)};
    const TestTypeSpec audioAny{MD_MEDIATYPE_Audio};
    const struct {
        const char *what;
        // Empty means that SetAcceptedType is not called, which tests the state of a new grabber.
        std::optional<TestTypeSpec> accepted;
        TestTypeSpec candidate;
        MD_HRESULT result;
    } cases[] = {
        {"nothing set: video", std::nullopt, video, MD_S_OK},
        {"audio PCM any format: PCM", kAudioPcmAnyFormat, pcm, MD_S_OK},
        {"audio PCM any format: PCM, another block", kAudioPcmAnyFormat, pcmOtherBlock, MD_S_OK},
        {"audio PCM any format: another format type", kAudioPcmAnyFormat, pcmOtherFormat, MD_S_OK},
        {"audio PCM any format: ADPCM", kAudioPcmAnyFormat, adpcm, MD_VFW_E_INVALID_MEDIA_TYPE},
        {"audio PCM any format: video", kAudioPcmAnyFormat, video, MD_VFW_E_INVALID_MEDIA_TYPE},
        {"any audio: ADPCM", audioAny, adpcm, MD_S_OK},
        {"PCM in WAVEFORMATEX: another format type", pcm, pcmOtherFormat, MD_VFW_E_INVALID_MEDIA_TYPE},
        // The format block itself is never compared.
        {"PCM in WAVEFORMATEX: another block", pcm, pcmOtherBlock, MD_S_OK},
    };
    for (const auto &c : cases) {
        // The creator owns the grabber and deletes it. Each case gets a new one, so no accepted
        // type is carried over.
        std::unique_ptr<MD_CSampleGrabber> grabber(CreateSampleGrabber(nullptr, nullptr));
        if (c.accepted) {
            TestType accepted(*c.accepted);
            ASSERT_EQ(grabber->SetAcceptedType(&accepted.type), MD_S_OK) << c.what;
        }
        TestType candidate(c.candidate);
        EXPECT_EQ(grabber->AcceptInputType(&candidate.type), c.result) << c.what;
        // Null resets to accepting everything.
        EXPECT_EQ(grabber->SetAcceptedType(nullptr), MD_S_OK);
        // Asks again with the same candidate, so one that was refused above must now pass.
        EXPECT_EQ(grabber->AcceptInputType(&candidate.type), MD_S_OK) << c.what;
    }
    std::unique_ptr<MD_CSampleGrabber> grabber(CreateSampleGrabber(nullptr, nullptr));
    EXPECT_EQ(grabber->AcceptInputType(nullptr), MD_E_POINTER);
}

TEST(FilterGrabber, InputProposesTheAcceptedMajorTypeOnly) {
    std::unique_ptr<MD_CSampleGrabber> grabber(CreateSampleGrabber(nullptr, nullptr));
    TestType accepted(kAudioPcmAnyFormat);
    grabber->SetAcceptedType(&accepted.type);
    MD_CSampleGrabberInPin *pin = grabber->GrabberInputPin();
    EXPECT_EQ(std::u16string(pin->Name()), u"Input");
    TestType proposed(PcmType()); // its old format block is cleared
    EXPECT_EQ(pin->ProposedType(0, &proposed.type), MD_S_OK);
    EXPECT_EQ(proposed.type.majortype, MD_MEDIATYPE_Audio);
    // Null although the accepted type names PCM: the proposal carries the major type and leaves
    // the rest to the other side.
    EXPECT_EQ(proposed.type.subtype, MD_GUID_NULL);
    EXPECT_EQ(proposed.type.cbFormat, 0u);
    // The end of the list is a success code, while a negative position is an error.
    EXPECT_EQ(pin->ProposedType(1, &proposed.type), MD_VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin->ProposedType(-1, &proposed.type), MD_E_INVALIDARG);
    EXPECT_EQ(pin->ProposedType(0, nullptr), MD_E_POINTER);
}

TEST(FilterGrabber, AnswersItsInterfaceOnEveryWayIn) {
    std::unique_ptr<MD_CSampleGrabber> grabber(CreateSampleGrabber(nullptr, nullptr));
    MD_IGrabberSample *face = grabber->GrabberInterface();
    // The same ids are asked for at the grabber's own interface, at the filter interface and at
    // the inner unknown, and the answers must agree whichever way is used.
    ExpectQueryAnswers({Asking(face), Asking(grabber->FilterInterface()),
                        [&grabber](const MD_GUID &iid, void **out) { return grabber->InnerQueryInterface(iid, out); }},
                       {{"IGrabberSample", MD_IID_IGrabberSample, face},
                        {"IBaseFilter", MD_IID_IBaseFilter, grabber->FilterInterface()},
                        {"IStream", MD_IID_IStream, nullptr}});
    MD_GUID classId{};
    grabber->GetClassID(&classId);
    EXPECT_EQ(classId, MD_CLSID_SampleGrabber);
}

TEST(FilterGrabber, ConnectionTypeAndRefusedInput) {
    std::unique_ptr<MD_CSampleGrabber> grabber(CreateSampleGrabber(nullptr, nullptr));
    {
        // The rig works on a grabber it does not own, so it sits in an inner block and is gone
        // before the grabber is deleted.
        TransformRig<MD_CSampleGrabber> rig(*grabber);
        rig.out->script.check = SourceTakesPcm;
        OwnedMediaType connected;
        EXPECT_EQ(grabber->GetConnectionType(&connected.type), MD_VFW_E_NOT_CONNECTED);
        EXPECT_EQ(grabber->GetConnectionType(nullptr), MD_E_POINTER);
        // No type suits both sides now: the source takes just PCM audio and the grabber just this
        // other major type. The connection must fail and leave the pin unconnected.
        TestType video(TestTypeSpec{TestGuid(1)});
        grabber->SetAcceptedType(&video.type);
        EXPECT_EQ(rig.ConnectInput(), MD_VFW_E_INVALID_MEDIA_TYPE);
        EXPECT_FALSE(rig.Input()->IsConnected());

        TestType accepted(kAudioPcmAnyFormat);
        // The accepted type can be replaced after a failed attempt, and the next attempt uses the
        // new one.
        grabber->SetAcceptedType(&accepted.type);
        ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
        ASSERT_EQ(grabber->GetConnectionType(&connected.type), MD_S_OK);
        TestType pcm(PcmType());
        // The connection type is the complete PCM type and not the accepted type with its
        // wildcard.
        EXPECT_TRUE(TypesEqual(&connected.type, &pcm.type));
    }
}

TEST(FilterGrabber, CallbackSeesEachSampleWithItsTimesAndTheTypeChange) {
    std::unique_ptr<MD_CSampleGrabber> grabber(CreateSampleGrabber(nullptr, nullptr));
    Recorder recorder;
    {
        TransformRig<MD_CSampleGrabber> rig(*grabber);
        rig.out->script.check = SourceTakesPcm;
        TestType accepted(kAudioPcmAnyFormat);
        grabber->SetAcceptedType(&accepted.type);
        ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
        ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
        ASSERT_EQ(rig.ReconnectInput(), MD_S_OK); // as the graph does when asked
        ASSERT_EQ(grabber->SetGrabCallback(&Recorder::Callback, &recorder), MD_S_OK);
        ASSERT_EQ(rig.Run(), MD_S_OK);

        ASSERT_EQ(rig.out->Deliver(100), MD_S_OK); // stamped 0..400000
        ASSERT_EQ(rig.out->Deliver(100), MD_S_OK);
        // From here on the segment's start is added to the sample's own times.
        ASSERT_EQ(rig.Input()->NewSegment(10000000, 20000000, 1.0), MD_S_OK);
        ASSERT_EQ(rig.out->Deliver(100), MD_S_OK);
        EXPECT_EQ(rig.in->SegmentStart(), 10000000); // passed downstream too
        // Stops the test before the entries are read by position.
        ASSERT_EQ(recorder.calls.size(), 3u);
        // The flag is set for the first sample after the connection and is back to 0 for the
        // second.
        EXPECT_EQ(recorder.calls[0].typeChanged, 1);
        EXPECT_EQ(recorder.calls[1].typeChanged, 0);
        EXPECT_EQ(recorder.calls[1].start, 0);
        EXPECT_EQ(recorder.calls[1].stop, 400000);
        EXPECT_EQ(recorder.calls[2].start, 10000000);
        // The sample's own end of 400000 plus the segment's start of 10000000.
        EXPECT_EQ(recorder.calls[2].stop, 10400000);
        EXPECT_EQ(recorder.calls[2].user, &recorder);
        EXPECT_EQ(rig.in->received, 3);

        // A sample without times: both 0.
        MD_IMediaSample *untimed = nullptr;
        ASSERT_EQ(rig.out->GetOutputBuffer(&untimed, nullptr, nullptr, 0), MD_S_OK);
        // Takes away the stamps, which needs the test's own sample class because the flag is not
        // part of the interface.
        static_cast<TestSample *>(untimed)->timeValid = false;
        EXPECT_EQ(rig.out->SendSample(untimed), MD_S_OK);
        // GetOutputBuffer gave the test a reference, and sending the sample does not use it up.
        untimed->Release();
        // The segment still starts at 10000000, so a 0 here shows that the start is not added when
        // there is no time to add it to.
        EXPECT_EQ(recorder.calls.back().start, 0);
        EXPECT_EQ(recorder.calls.back().stop, 0);

        // S_FALSE drops the sample; an error goes back upstream; neither is delivered.
        recorder.answers = {MD_S_FALSE, MD_E_OUTOFMEMORY};
        // The two prepared answers are used in order, the first for this sample and the second for
        // the next.
        EXPECT_EQ(rig.out->Deliver(100), MD_S_FALSE);
        EXPECT_EQ(rig.out->Deliver(100), MD_E_OUTOFMEMORY);
        // Three samples with times and the one without. The two that the callback stopped are
        // missing.
        EXPECT_EQ(rig.in->received, 4);
        // Without a callback every sample goes on.
        grabber->SetGrabCallback(nullptr, nullptr);
        EXPECT_EQ(rig.out->Deliver(100), MD_S_OK);
        EXPECT_EQ(rig.in->received, 5);
        // Three calls, one for the untimed sample and two for the stopped ones. The last sample
        // went on without a call.
        EXPECT_EQ(recorder.calls.size(), 6u);
    }
}

TEST(FilterGrabber, CallerBufferRefusalsAndItsAllocatorsRules) {
    std::unique_ptr<MD_CSampleGrabber> grabber(CreateSampleGrabber(nullptr, nullptr));
    // Filled with a known byte, so the end of the test can tell which bytes the sample wrote. One
    // buffer of 1024 with its prefix of 32 takes 1056 of the 2048 bytes.
    std::vector<uint8_t> buffer(2048, 0xEE);
    // The first number is the count of buffers. The owner hands over a single block, so anything
    // but one buffer is refused.
    EXPECT_EQ(grabber->UseCallerBuffer({2, 1024, 16, 32}, buffer.data()), MD_E_INVALIDARG);
    EXPECT_EQ(grabber->UseCallerBuffer({1, 1024, 16, 32}, nullptr), MD_E_POINTER);
    ASSERT_EQ(grabber->UseCallerBuffer({1, 1024, 16, 32}, buffer.data()), MD_S_OK);
    MD_CSampleGrabberInPin *pin = grabber->GrabberInputPin();
    MD_IMemAllocator *allocator = nullptr;
    // Hands out a reference, which is released near the end of the test.
    ASSERT_EQ(pin->GetAllocator(&allocator), MD_S_OK);
    EXPECT_EQ(allocator, pin->CallerAllocator()->AllocatorInterface());
    EXPECT_EQ(pin->GetAllocator(nullptr), MD_E_POINTER);
    MD_ALLOCATOR_PROPERTIES required{};
    ASSERT_EQ(pin->GetAllocatorRequirements(&required), MD_S_OK);
    EXPECT_EQ(required.cbBuffer, 1024);
    EXPECT_EQ(required.cbPrefix, 32);

    // A request must name the same alignment and prefix and must not ask for more than there is.
    // Asking for less succeeds.
    const struct {
        const char *what;
        MD_ALLOCATOR_PROPERTIES request;
        MD_HRESULT result;
    } requests[] = {
        {"another alignment", {1, 1024, 8, 32}, MD_VFW_E_BADALIGN},
        {"another prefix", {1, 1024, 16, 0}, MD_E_FAIL},
        {"a larger buffer", {1, 1025, 16, 32}, MD_E_FAIL},
        {"more buffers", {2, 1024, 16, 32}, MD_E_FAIL},
        {"a smaller buffer", {1, 512, 16, 32}, MD_S_OK},
    };
    for (const auto &r : requests) {
        MD_ALLOCATOR_PROPERTIES request = r.request, actual{};
        EXPECT_EQ(allocator->SetProperties(&request, &actual), r.result) << r.what;
        MD_ALLOCATOR_PROPERTIES kept{};
        allocator->GetProperties(&kept);
        // The owner's buffer is all there is, whatever was asked.
        EXPECT_EQ(kept.cBuffers, 1) << r.what;
        EXPECT_EQ(kept.cbBuffer, 1024) << r.what;
        EXPECT_EQ(kept.cbPrefix, 32) << r.what;
        // After the request for 512 bytes the actual size is still 1024, so a caller has to read
        // it back instead of relying on what it asked for.
        if (r.result == MD_S_OK) {
            EXPECT_EQ(actual.cbBuffer, 1024) << r.what;
        }
    }
    // The one sample lies in the owner's buffer, after the prefix.
    ASSERT_EQ(allocator->Commit(), MD_S_OK);
    MD_IMediaSample *sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), MD_S_OK);
    uint8_t *data = nullptr;
    sample->GetPointer(&data);
    EXPECT_EQ(data, buffer.data() + 32);
    // The size leaves out the prefix, so the sample covers bytes 32 to 1055 of the owner's buffer.
    EXPECT_EQ(sample->GetSize(), 1024);
    std::memset(data, 0x11, 1024);
    // The sample goes back before Decommit, so no buffer is still out when the allocator closes.
    sample->Release();
    allocator->Decommit();

    TestAllocator *other = new TestAllocator;
    EXPECT_EQ(pin->NotifyAllocator(other, 0), MD_E_FAIL); // the upstream filter has to use the owner's
    other->Release();
    allocator->Release();

    // Deleting the grabber leaves the owner's buffer as the sample left it.
    grabber.reset();
    // Byte 0 lies in the prefix and byte 1056 just behind the sample, and both keep the old value.
    // Bytes 32 and 1055 are the first and the last that the sample wrote.
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(buffer[32], 0x11);
    EXPECT_EQ(buffer[32 + 1023], 0x11);
    EXPECT_EQ(buffer[32 + 1024], 0xEE);
}

// Each call to UseCallerBuffer makes a new allocator and must end the one before. The count of
// live objects shows a leftover that the pin itself would not.
TEST(FilterGrabber, SecondCallerBufferDestroysTheFirstAllocator) {
    const int32_t before = LiveObjectCount();
    {
        std::unique_ptr<MD_CSampleGrabber> grabber(CreateSampleGrabber(nullptr, nullptr));
        std::vector<uint8_t> first(256), second(256);
        ASSERT_EQ(grabber->UseCallerBuffer({1, 256, 1, 0}, first.data()), MD_S_OK);
        // Taken with one allocator in place, so it is the number that every later call must come
        // back to.
        const int32_t inMode = LiveObjectCount();
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(grabber->UseCallerBuffer({1, 256, 1, 0}, second.data()), MD_S_OK);
            EXPECT_EQ(LiveObjectCount(), inMode) << i; // one allocator alive, not one per call
        }
        MD_IMemAllocator *allocator = nullptr;
        ASSERT_EQ(grabber->GrabberInputPin()->GetAllocator(&allocator), MD_S_OK);
        MD_ALLOCATOR_PROPERTIES request{1, 256, 1, 0}, actual{};
        ASSERT_EQ(allocator->SetProperties(&request, &actual), MD_S_OK);
        ASSERT_EQ(allocator->Commit(), MD_S_OK);
        MD_IMediaSample *sample = nullptr;
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), MD_S_OK);
        uint8_t *data = nullptr;
        sample->GetPointer(&data);
        // The latest buffer is the one in use. With a prefix of 0 the data starts right at its
        // beginning.
        EXPECT_EQ(data, second.data());
        // The sample and then the allocator are given back before the block ends and the grabber
        // is deleted with its allocator.
        sample->Release();
        allocator->Release();
    }
    EXPECT_EQ(LiveObjectCount(), before);
}

TEST(FilterGrabber, CallerBufferOnlyWhileUnconnectedAndThroughAConnection) {
    std::unique_ptr<MD_CSampleGrabber> grabber(CreateSampleGrabber(nullptr, nullptr));
    std::vector<uint8_t> buffer(1024, 0);
    {
        TransformRig<MD_CSampleGrabber> rig(*grabber);
        rig.out->script.check = SourceTakesPcm;
        // The source asks for the same size as the caller's buffer, so its request can be met.
        rig.out->script.bufferBytes = 1024;
        ASSERT_EQ(grabber->UseCallerBuffer({1, 1024, 16, 0}, buffer.data()), MD_S_OK);
        ASSERT_EQ(rig.ConnectInput(), MD_S_OK);
        // Refused even with the same values as before, because the pin is connected by now.
        EXPECT_EQ(grabber->UseCallerBuffer({1, 1024, 16, 0}, buffer.data()), MD_E_INVALIDARG);
        ASSERT_EQ(rig.ConnectOutput(), MD_S_OK);
        ASSERT_EQ(rig.ReconnectInput(), MD_S_OK);
        MD_IMemAllocator *caller = grabber->GrabberInputPin()->CallerAllocator()->AllocatorInterface();
        // The input and the output share the caller's allocator, so the samples stay in the same
        // memory on both sides of the grabber.
        EXPECT_EQ(rig.out->Allocator(), caller);
        EXPECT_EQ(grabber->OutputPin()->Allocator(), caller);
        Recorder recorder;
        grabber->SetGrabCallback(&Recorder::Callback, &recorder);
        ASSERT_EQ(rig.Run(), MD_S_OK);
        // Fills the samples with 1, 2 and 3. There is one buffer, so each sample has to be given
        // back before the next can be filled.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(rig.out->Deliver(1000, static_cast<uint8_t>(i + 1)), MD_S_OK);
        ASSERT_EQ(recorder.calls.size(), 3u);
        for (const Call &c : recorder.calls) EXPECT_EQ(c.buffer, buffer.data());
        // Byte 999 is the last of the 1000 delivered. It holds 3 because each sample overwrites
        // the one before.
        EXPECT_EQ(buffer[999], 3);
    }
}
