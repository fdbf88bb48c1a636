// The base pins: connection negotiation with its order and codes, disconnection, pin information,
// the media-type enumerator, receiving samples with the streaming checks, the allocators and the
// quality messages.
#include "MdBaseFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/FilterGraphTestFilters.h"
#include "unit/FilterGraphTestQuery.h"

namespace {

// The ids are made up; the tests need nothing of them but that they differ from one another.
const MD_GUID kVideo = TestGuid(1), kAudio = TestGuid(2);
const MD_GUID kRgb = TestGuid(11), kYuv = TestGuid(12), kPcm = TestGuid(13);
const MD_GUID kVideoInfo = TestGuid(21), kWave = TestGuid(22);

// RGB and YUV share the major type and the format type, while PCM differs in both. A partial type
// that names only video therefore fits the first two and leaves PCM out.
const TestTypeSpec kRgbType{kVideo, kRgb, kVideoInfo, {1, 2, 3}};
const TestTypeSpec kYuvType{kVideo, kYuv, kVideoInfo, {4, 5, 6}};
const TestTypeSpec kPcmType{kAudio, kPcm, kWave, {7, 8}};

// Accepts only types of the given subtypes; refuses the rest with `refusal`.
std::function<MD_HRESULT(const MD_AM_MEDIA_TYPE *)> Accept(std::vector<MD_GUID> subtypes,
                                                             MD_HRESULT refusal = MD_E_FAIL) {
    // Captures by value, because the function is stored in a pin's script and called long after
    // the arguments are gone. An empty list refuses every type, which the cases use to force a
    // given failure.
    return [subtypes, refusal](const MD_AM_MEDIA_TYPE *type) {
        for (const MD_GUID &sub : subtypes)
            if (type->subtype == sub) return MD_S_OK;
        return refusal;
    };
}

// A source with one output pin and a sink with one input pin, and the test allocator class.
struct Pair {
    // Declared first, so it is ready before a pin asks for an allocator and ends after the filters
    // whose pins hold them.
    TestAllocator::Class allocators;
    TestFilter source{TestGuid(0x50)}, sink{TestGuid(0x51)};
    TestOutputPin *out = source.AddOutput(u"Out");
    TestInputPin *in = sink.AddInput(u"In");
    // Disconnect is refused while the pin's filter is not stopped, so a test that pauses or runs a
    // filter has to stop it before the pair ends.
    ~Pair() {
        // Both sides let go before the filters end.
        if (out->IsConnected()) out->Disconnect();
        if (in->IsConnected()) in->Disconnect();
    }
    MD_HRESULT Connect(const MD_AM_MEDIA_TYPE *type = nullptr) { return out->Connect(in->PinInterface(), type); }
    // Connected on the RGB type with the sink paused, so that it receives.
    bool ConnectAndPauseSink() {
        out->script.proposed = {kRgbType};
        // The order matters: the sink is paused after connecting, because pins refuse a connection
        // while their filter is active unless they are told otherwise.
        return Connect() == MD_S_OK && sink.Pause() == MD_S_OK;
    }
};

} // namespace

// The rows fix both the outcome and the route to it. The connecting pin checks a type before it
// offers it: where its own check refuses, the receiver's list of types seen stays empty. By
// default the receiver's proposals are tried first and the connecting pin's own after them.
TEST(FilterPin, ConnectNegotiatesInItsOrderWithItsCodes) {
    const MD_GUID none = MD_GUID_NULL;
    const struct {
        const char *what;
        std::vector<TestTypeSpec> outTypes, inTypes;
        // A null check accepts what it is asked. A refusal by MD_E_FAIL, MD_E_INVALIDARG or
        // MD_S_FALSE is replaced by a general code, while MD_E_OUTOFMEMORY is kept and returned
        // once the remaining types have been tried.
        std::function<MD_HRESULT(const MD_AM_MEDIA_TYPE *)> outCheck, inCheck;
        bool ownTypesFirst;
        // Empty leaves the choice to the pins. A complete type is tried alone, and a partial one
        // filters both lists: with only video given, PCM is passed over in each, RGB from the
        // receiver's list is refused by the receiver, and YUV from the connecting pin's list is
        // agreed.
        std::optional<TestTypeSpec> given;
        MD_HRESULT result;
        MD_GUID agreed;
        std::vector<MD_GUID> inSaw, outSaw; // the subtypes each CheckType was asked, in order
    } cases[] = {
        {"the receiver's types first", {kRgbType}, {kYuvType, kRgbType}, nullptr, nullptr, false, {}, MD_S_OK, kYuv,
         {kYuv}, {kYuv}},
        {"own types first when asked", {kRgbType}, {kYuvType, kRgbType}, nullptr, nullptr, true, {}, MD_S_OK, kRgb,
         {kRgb}, {kRgb}},
        {"the receiver refuses its own first type", {kRgbType}, {kYuvType, kRgbType}, nullptr, Accept({kRgb}), false,
         {}, MD_S_OK, kRgb, {kYuv, kRgb}, {kYuv, kRgb}},
        {"a complete type is the only one tried", {kRgbType}, {kYuvType, kRgbType}, nullptr, Accept({kRgb}), false,
         kYuvType, MD_VFW_E_TYPE_NOT_ACCEPTED, none, {kYuv}, {kYuv}},
        {"nothing acceptable, plain refusals", {kRgbType}, {kYuvType}, nullptr, Accept({kPcm}), false, {},
         MD_VFW_E_NO_ACCEPTABLE_TYPES, none, {kYuv, kRgb}, {kYuv, kRgb}},
        {"S_FALSE from CheckType refuses", {kRgbType}, {}, nullptr, Accept({kPcm}, MD_S_FALSE), false, kRgbType,
         MD_VFW_E_TYPE_NOT_ACCEPTED, none, {kRgb}, {kRgb}},
        {"the connecting pin's own refusal", {kRgbType}, {}, Accept({kPcm}, MD_E_INVALIDARG), nullptr, false,
         kRgbType, MD_VFW_E_TYPE_NOT_ACCEPTED, none, {}, {kRgb}},
        {"another failure is remembered", {kRgbType, kYuvType}, {}, nullptr, Accept({}, MD_E_OUTOFMEMORY), false, {},
         MD_E_OUTOFMEMORY, none, {kRgb, kYuv}, {kRgb, kYuv}},
        {"a partial type filters both passes", {kPcmType, kYuvType}, {kPcmType, kRgbType}, nullptr, Accept({kYuv}),
         false, TestTypeSpec{kVideo}, MD_S_OK, kYuv, {kRgb, kYuv}, {kRgb, kYuv}},
        {"a partial type no one fits", {kPcmType}, {kPcmType}, nullptr, nullptr, false, TestTypeSpec{kVideo},
         MD_VFW_E_NO_ACCEPTABLE_TYPES, none, {}, {}},
    };
    for (const auto &c : cases) {
        Pair p;
        p.out->script.proposed = c.outTypes;
        p.in->script.proposed = c.inTypes;
        p.out->script.check = c.outCheck;
        p.in->script.check = c.inCheck;
        p.out->SetOwnTypesFirst(c.ownTypesFirst);
        // Holds the type given to Connect, format block included, for the length of the call;
        // without one, a null pointer is passed.
        std::optional<TestType> given;
        if (c.given) given.emplace(*c.given);
        EXPECT_EQ(p.Connect(given ? &given->type : nullptr), c.result) << c.what;
        // Comparing the whole list also catches a type that was asked twice or in the wrong pass,
        // which the result alone would not show.
        EXPECT_EQ(p.in->checkedSubtypes, c.inSaw) << c.what;
        EXPECT_EQ(p.out->checkedSubtypes, c.outSaw) << c.what;
        // Both ends must agree with the result: a failed negotiation may not leave one pin
        // believing that it is connected.
        const bool connected = MdSucceeded(c.result);
        EXPECT_EQ(p.out->IsConnected(), connected) << c.what;
        EXPECT_EQ(p.in->IsConnected(), connected) << c.what;
        EXPECT_EQ(p.out->PeerInput() != nullptr, connected) << c.what;
        if (connected) {
            EXPECT_EQ(p.out->ConnectionType().subtype, c.agreed) << c.what;
            EXPECT_TRUE(TypesEqual(&p.out->ConnectionType(), &p.in->ConnectionType())) << c.what;
        }
    }
}

TEST(FilterPin, ConnectRefusesMisuse) {
    Pair p;
    p.out->script.proposed = {kRgbType};
    TestFilter other;
    TestOutputPin *secondOut = other.AddOutput(u"Out2");
    EXPECT_EQ(p.out->Connect(nullptr, nullptr), MD_E_POINTER);
    TestType rgb(kRgbType);
    // Two outputs: the direction check's failure is remembered through the negotiation.
    EXPECT_EQ(p.out->Connect(secondOut->PinInterface(), nullptr), MD_VFW_E_INVALID_DIRECTION);
    // With a complete type the same code comes back, so a wrong direction is not disguised as a
    // type that was not accepted.
    EXPECT_EQ(p.out->Connect(secondOut->PinInterface(), &rgb.type), MD_VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(p.in->ReceiveConnection(nullptr, &rgb.type), MD_E_POINTER);
    EXPECT_EQ(p.in->ReceiveConnection(p.out->PinInterface(), nullptr), MD_E_POINTER);

    // First the connecting pin's own filter is active. Further down, the receiving pin is called
    // directly, to show that it makes the same check for its own filter.
    p.source.Pause();
    EXPECT_EQ(p.Connect(), MD_VFW_E_NOT_STOPPED);
    p.sink.Pause();
    EXPECT_EQ(p.in->ReceiveConnection(p.out->PinInterface(), &rgb.type), MD_VFW_E_NOT_STOPPED);
    // Each pin looks at its own flag, so both need it before a connection between two paused
    // filters can succeed.
    p.out->SetReconnectWhileActive(true);
    p.in->SetReconnectWhileActive(true);
    EXPECT_EQ(p.Connect(), MD_S_OK); // both filters paused: allowed with the flag
    // Both filters are still paused with the flag set, so the existing connection is the one
    // remaining reason to refuse.
    EXPECT_EQ(p.Connect(), MD_VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(p.in->ReceiveConnection(p.out->PinInterface(), &rgb.type), MD_VFW_E_ALREADY_CONNECTED);
    // Disconnecting always needs the filter stopped.
    EXPECT_EQ(p.out->Disconnect(), MD_VFW_E_NOT_STOPPED);
    // Without these stops the pair could not disconnect its pins when it ends.
    p.source.Stop();
    p.sink.Stop();
}

TEST(FilterPin, ConnectAFailedFinishUndoesBothSides) {
    Pair p;
    p.out->script.proposed = {kRgbType};
    // The finish step comes after the receiver has already accepted, so this failure has two
    // connected sides to undo.
    p.out->script.finish = MD_E_FAIL;
    EXPECT_EQ(p.Connect(), MD_VFW_E_NO_ACCEPTABLE_TYPES); // E_FAIL is a plain refusal
    EXPECT_FALSE(p.out->IsConnected());
    EXPECT_FALSE(p.in->IsConnected()); // the receiving pin was disconnected again
    // The same pair is used again: had the first attempt left a pin connected, this one would
    // answer MD_VFW_E_ALREADY_CONNECTED instead.
    p.out->script.finish = MD_E_OUTOFMEMORY;
    EXPECT_EQ(p.Connect(), MD_E_OUTOFMEMORY);
    EXPECT_FALSE(p.in->IsConnected());

    // The receiving side's failure to finish undoes its peer.
    Pair q;
    q.out->script.proposed = {kRgbType};
    // Here the connecting pin has already noted its peer when the receiver fails, so it is the
    // connecting side that must be cleared.
    q.in->script.finish = MD_E_OUTOFMEMORY;
    EXPECT_EQ(q.Connect(), MD_E_OUTOFMEMORY);
    EXPECT_FALSE(q.out->IsConnected());
    EXPECT_FALSE(q.in->IsConnected());
}

TEST(FilterPin, ConnectChoosesTheReceiversAllocatorOrItsOwn) {
    Pair p;
    p.out->script.proposed = {kRgbType};
    p.out->script.bufferBytes = 1000;
    ASSERT_EQ(p.Connect(), MD_S_OK);
    // One creation in all: the output takes the allocator that the input made and creates none of
    // its own.
    EXPECT_EQ(p.allocators.created(), 1);
    ASSERT_NE(p.out->Allocator(), nullptr);
    EXPECT_EQ(p.out->Allocator(), p.in->Allocator()); // the input's, handed back by NotifyAllocator
    EXPECT_FALSE(p.in->ReadOnly());
    auto *allocator = static_cast<TestAllocator *>(p.out->Allocator());
    EXPECT_EQ(allocator->properties.cbBuffer, 1000);
    EXPECT_EQ(allocator->properties.cbAlign, 1); // an alignment of 0 asked becomes 1
    EXPECT_EQ(allocator->references.load(), 2);  // each pin holds it
    EXPECT_EQ(p.out->Disconnect(), MD_S_OK);
    EXPECT_EQ(p.out->Allocator(), nullptr);
    // The pointer is still good because the input holds the second reference. Once the input has
    // disconnected as well, it must not be followed.
    EXPECT_EQ(allocator->decommits, 1);
    EXPECT_EQ(p.in->Disconnect(), MD_S_OK);
    EXPECT_EQ(p.in->Allocator(), nullptr);
}

TEST(FilterPin, ConnectFallsBackToItsOwnAllocatorAndReportsTheLastFailure) {
    // The input's allocator cannot take the sizes: the output makes one of its own, which fails too.
    static int made;
    // Created before the override below, so the functions it replaces are put back while the pair
    // still exists.
    Pair p;
    FilterGraphWinApiOverride scope;
    made = 0;
    g_FilterGraphWinApi.CoCreateInstance = [](const MD_GUID &, MD_IUnknown *, uint32_t, const MD_GUID &iid,
                                              void **out) -> MD_HRESULT {
        auto *allocator = new TestAllocator;
        // The first allocator made, the input's, refuses its properties with MD_E_INVALIDARG; the
        // second, the output's own, with MD_VFW_E_BADALIGN. Two different codes show which failure
        // Connect returns.
        allocator->setPropertiesResult = ++made == 1 ? MD_E_INVALIDARG : MD_VFW_E_BADALIGN;
        const MD_HRESULT hr = allocator->QueryInterface(iid, out);
        // QueryInterface took a reference for the caller, so the one from creation is given up
        // here and the pin becomes the allocator's sole owner.
        allocator->Release();
        return hr;
    };
    p.out->script.proposed = {kRgbType};
    // The later failure is the one returned, and it is no plain refusal, so it is not turned into
    // MD_VFW_E_NO_ACCEPTABLE_TYPES.
    EXPECT_EQ(p.Connect(), MD_VFW_E_BADALIGN);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(p.out->Allocator(), nullptr);
    EXPECT_FALSE(p.in->IsConnected());
}

TEST(FilterPin, DisconnectDropsThePeerOnlyWhenStopped) {
    Pair p;
    p.out->script.proposed = {kRgbType};
    // Disconnecting a pin that has no peer is not an error, but MD_S_FALSE tells the caller that
    // nothing was done.
    EXPECT_EQ(p.out->Disconnect(), MD_S_FALSE); // not connected
    ASSERT_EQ(p.Connect(), MD_S_OK);
    p.source.Run(0);
    p.out->SetReconnectWhileActive(true);
    EXPECT_EQ(p.out->Disconnect(), MD_VFW_E_NOT_STOPPED); // the flag does not count here
    EXPECT_TRUE(p.out->IsConnected());
    p.source.Stop();
    // A peer that cannot release its allocator stays connected.
    static_cast<TestAllocator *>(p.in->Allocator())->decommitResult = MD_VFW_E_BUFFERS_OUTSTANDING;
    // The failure comes back before the connection is given up, so the caller can try again: once
    // the decommit succeeds, the same call disconnects the pin.
    EXPECT_EQ(p.in->Disconnect(), MD_VFW_E_BUFFERS_OUTSTANDING);
    EXPECT_TRUE(p.in->IsConnected());
    static_cast<TestAllocator *>(p.in->Allocator())->decommitResult = MD_S_OK;
    EXPECT_EQ(p.in->Disconnect(), MD_S_OK);
    EXPECT_EQ(p.out->Disconnect(), MD_S_OK);
    // Preset to a real pin, so that the null after the failed call is known to be written.
    MD_IPin *peer = p.in->PinInterface();
    EXPECT_EQ(p.out->ConnectedTo(&peer), MD_VFW_E_NOT_CONNECTED);
    EXPECT_EQ(peer, nullptr);
}

TEST(FilterPin, InfoReportsItselfAndItsConnection) {
    Pair p;
    MD_AM_MEDIA_TYPE type;
    // Filled with a pattern, so the fields checked below must have been written by the failed
    // call. It leaves an empty type that is fit to be cleared: no format block, a fixed sample
    // size of 1.
    std::memset(&type, 0xEE, sizeof type);
    EXPECT_EQ(p.out->ConnectionMediaType(&type), MD_VFW_E_NOT_CONNECTED);
    EXPECT_EQ(type.lSampleSize, 1u);
    EXPECT_EQ(type.bFixedSizeSamples, 1);
    EXPECT_EQ(type.majortype, MD_GUID_NULL);
    EXPECT_EQ(type.pbFormat, nullptr);
    EXPECT_EQ(p.out->ConnectionMediaType(nullptr), MD_E_POINTER);

    p.out->script.proposed = {kRgbType};
    ASSERT_EQ(p.Connect(), MD_S_OK);
    ASSERT_EQ(p.in->ConnectionMediaType(&type), MD_S_OK);
    TestType expected(kRgbType);
    EXPECT_TRUE(TypesEqual(&type, &expected.type));
    // ConnectionMediaType gives a copy, so its format block belongs to the caller and has to be
    // freed here.
    ClearTypeFormat(&type);
    MD_IPin *peer = nullptr;
    EXPECT_EQ(p.in->ConnectedTo(&peer), MD_S_OK);
    EXPECT_EQ(peer, p.out->PinInterface());
    EXPECT_EQ(p.in->ConnectedTo(nullptr), MD_E_POINTER);

    MD_PIN_INFO info;
    ASSERT_EQ(p.in->QueryPinInfo(&info), MD_S_OK);
    EXPECT_EQ(info.pFilter, p.sink.FilterInterface());
    EXPECT_EQ(info.dir, MD_PINDIR_INPUT);
    EXPECT_EQ(std::u16string(info.achName), u"In");
    EXPECT_EQ(p.in->QueryPinInfo(nullptr), MD_E_POINTER);
    MD_PIN_DIRECTION direction;
    EXPECT_EQ(p.out->QueryDirection(&direction), MD_S_OK);
    EXPECT_EQ(direction, MD_PINDIR_OUTPUT);
    EXPECT_EQ(p.out->QueryDirection(nullptr), MD_E_POINTER);

    const struct {
        // One signature for three ways to an id. The two stock functions are static and ignore the
        // pin; QueryId answers with the pin's own name.
        MD_HRESULT (*query)(MD_CBasePin *, char16_t **);
        const char16_t *id;
    } ids[] = {{[](MD_CBasePin *pin, char16_t **id) { return pin->QueryId(id); }, u"Out"},
               {[](MD_CBasePin *, char16_t **id) { return MD_CBasePin::StockInputId(id); }, u"In"},
               {[](MD_CBasePin *, char16_t **id) { return MD_CBasePin::StockOutputId(id); }, u"Out"}};
    for (const auto &c : ids) {
        char16_t *id = nullptr;
        ASSERT_EQ(c.query(p.out, &id), MD_S_OK);
        EXPECT_EQ(std::u16string(id), c.id);
        // The string is allocated as task memory for the caller, who frees it with the matching
        // function.
        g_FilterGraphWinApi.CoTaskMemFree(id);
    }
    EXPECT_EQ(p.out->QueryId(nullptr), MD_E_POINTER);
    EXPECT_EQ(p.out->QueryInternalConnections(nullptr, nullptr), MD_E_NOTIMPL);

    // Before a segment has been announced the values stand for an open one: no stop time, played
    // at normal rate.
    EXPECT_EQ(p.in->SegmentStop(), INT64_MAX);
    EXPECT_EQ(p.in->SegmentRate(), 1.0);
    EXPECT_EQ(p.in->NewSegment(10, 20, 0.5), MD_S_OK);
    EXPECT_EQ(p.in->SegmentStart(), 10);
    EXPECT_EQ(p.in->SegmentStop(), 20);
    EXPECT_EQ(p.in->SegmentRate(), 0.5);
}

TEST(FilterPin, InfoAnswersInterfacesAndCountsThroughItsFilter) {
    Pair p;
    // An input pin is reached through three interfaces, and each of them must give the same
    // answers. IUnknown is the pin's inner one, while IBaseFilter is refused even though the
    // filter owns the pin.
    ExpectQueryAnswers({Asking(p.in->PinInterface()), Asking(p.in->QualityInterface()),
                        Asking(p.in->MemInputInterface())},
                       {
                           {"IPin", MD_IID_IPin, p.in->PinInterface()},
                           {"IQualityControl", MD_IID_IQualityControl, p.in->QualityInterface()},
                           {"IMemInputPin", MD_IID_IMemInputPin, p.in->MemInputInterface()},
                           {"IUnknown: the pin's inner unknown", MD_IID_IUnknown,
                            static_cast<MD_INonDelegatingUnknown *>(p.in)},
                           {"no IBaseFilter", MD_IID_IBaseFilter, nullptr},
                       });
    ExpectQueryAnswers({Asking(p.out->PinInterface()), Asking(p.out->QualityInterface())},
                       {
                           {"IPin", MD_IID_IPin, p.out->PinInterface()},
                           {"no IMemInputPin on an output", MD_IID_IMemInputPin, nullptr},
                       });
    // The filter's count is compared with its own earlier value, so the test does not depend on
    // how many references are held at this point. The pin's interfaces share the life of the
    // filter, and its own count stays at 0.
    const int32_t before = p.sink.ReferenceCount();
    p.in->MemInputInterface()->Release();
    EXPECT_EQ(p.sink.ReferenceCount(), before - 1); // the filter's count, not the pin's
    EXPECT_EQ(p.in->ReferenceCount(), 0);
}

TEST(FilterPin, QueryAcceptTurnsFailuresIntoSFalse) {
    Pair p;
    TestType rgb(kRgbType);
    // Paired by index with the answers below: MD_S_OK is passed on, and every other code, even
    // MD_E_OUTOFMEMORY, becomes MD_S_FALSE, because the question has no more than a yes or a no.
    const MD_HRESULT checks[] = {MD_S_OK, MD_S_FALSE, MD_E_FAIL, MD_VFW_E_TYPE_NOT_ACCEPTED, MD_E_OUTOFMEMORY};
    const MD_HRESULT answers[] = {MD_S_OK, MD_S_FALSE, MD_S_FALSE, MD_S_FALSE, MD_S_FALSE};
    for (size_t i = 0; i < std::size(checks); ++i) {
        const MD_HRESULT check = checks[i];
        p.in->script.check = [check](const MD_AM_MEDIA_TYPE *) { return check; };
        EXPECT_EQ(p.in->QueryAccept(&rgb.type), answers[i]) << i;
    }
    EXPECT_EQ(p.in->QueryAccept(nullptr), MD_E_POINTER);
}

// ---- The media-type enumerator -----------------------------------------------------------------

TEST(FilterPin, EnumMediaTypesHandsOutCopiesOfTheProposedTypes) {
    // Counts the task memory still allocated. The inner scope ends the pair first, so that the
    // last check covers the pins as well.
    TaskMemoryCount blocks;
    {
        Pair p;
        p.in->script.proposed = {kRgbType, kYuvType};
        MD_IEnumMediaTypes *types = nullptr;
        ASSERT_EQ(p.in->EnumMediaTypes(&types), MD_S_OK);
        MD_AM_MEDIA_TYPE *got[3] = {};
        MD_ULONG fetched = 9;
        EXPECT_EQ(types->Next(3, got, &fetched), MD_S_FALSE);
        // Three were asked for and two exist, so the call answers MD_S_FALSE and the caller owns
        // just the first two entries.
        ASSERT_EQ(fetched, 2u);
        EXPECT_EQ(got[0]->subtype, kRgb);
        EXPECT_EQ(got[1]->subtype, kYuv);
        EXPECT_EQ(got[1]->cbFormat, 3u);
        for (int i = 0; i < 2; ++i) DestroyTypeRecord(got[i]);
        // The pair and the enumerator are still alive here, so neither keeps task memory of its
        // own for the types handed out.
        EXPECT_EQ(blocks.Blocks(), 0); // each record and block was the caller's

        EXPECT_EQ(types->Next(1, got, &fetched), MD_S_FALSE);
        EXPECT_EQ(fetched, 0u);
        EXPECT_EQ(types->Next(2, got, nullptr), MD_E_INVALIDARG);
        EXPECT_EQ(types->Next(1, nullptr, nullptr), MD_E_POINTER);
        types->Reset();
        EXPECT_EQ(types->Next(1, got, nullptr), MD_S_OK);
        DestroyTypeRecord(got[0]);

        // Each count is tried from the start of a list of two. Skipping 2 ends exactly behind the
        // last type and is a success; skipping 3 goes beyond it and answers MD_S_FALSE.
        const struct {
            MD_ULONG count;
            MD_HRESULT result;
        } skips[] = {{0, MD_S_OK}, {2, MD_S_OK}, {3, MD_S_FALSE}, {1, MD_S_OK}};
        for (const auto &s : skips) {
            types->Reset();
            EXPECT_EQ(types->Skip(s.count), s.result) << s.count;
        }
        // A huge skip stops at the largest position: no pin is ever asked for a negative one.
        types->Reset();
        EXPECT_EQ(types->Skip(0xFFFFFFFFu), MD_S_FALSE);
        // The position already stands at 2147483647, and adding as much again would not fit 32
        // signed bits. Unlike the pin enumerator, which stays where it was, this one does move
        // when a skip goes past the end.
        EXPECT_EQ(types->Skip(0x7FFFFFFFu), MD_S_FALSE);
        EXPECT_EQ(types->Next(1, got, &fetched), MD_S_FALSE);
        EXPECT_EQ(static_cast<MD_CEnumMediaTypes *>(types)->Position(), INT32_MAX);
        types->Release();
    }
    EXPECT_EQ(blocks.Blocks(), 0);
}

TEST(FilterPin, EnumMediaTypesIsOutOfSyncAfterTheTypeListChanges) {
    Pair p;
    p.in->script.proposed = {kRgbType, kYuvType};
    MD_IEnumMediaTypes *types = nullptr;
    ASSERT_EQ(p.in->EnumMediaTypes(&types), MD_S_OK);
    types->Skip(1);
    MD_IEnumMediaTypes *clone = nullptr;
    ASSERT_EQ(types->Clone(&clone), MD_S_OK);
    EXPECT_EQ(static_cast<MD_CEnumMediaTypes *>(clone)->Position(), 1);
    // Both enumerators were opened under the earlier version, and the clone took that version over
    // with the position.
    p.in->RaiseTypeListVersion();
    MD_AM_MEDIA_TYPE *got = nullptr;
    MD_ULONG fetched = 0;
    // Unlike the pin enumerator, Next does not restart here by itself. The caller has to call
    // Reset, which takes over the new version.
    EXPECT_EQ(types->Next(1, &got, &fetched), MD_VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(types->Skip(1), MD_VFW_E_ENUM_OUT_OF_SYNC);
    // Preset to a live enumerator, so that the null after the failed Clone is known to be written.
    MD_IEnumMediaTypes *second = types;
    EXPECT_EQ(types->Clone(&second), MD_VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(clone->Next(1, &got, &fetched), MD_VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(types->Reset(), MD_S_OK);
    EXPECT_EQ(types->Next(1, &got, &fetched), MD_S_OK);
    DestroyTypeRecord(got);
    void *unknown = nullptr;
    EXPECT_EQ(types->QueryInterface(MD_IID_IEnumMediaTypes, &unknown), MD_S_OK);
    EXPECT_EQ(unknown, types);
    EXPECT_EQ(types->QueryInterface(MD_IID_IEnumPins, &unknown), MD_E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);
    // The successful query added one reference to the first, and the refused one added none. The
    // clone is a separate object and needs its own Release.
    EXPECT_EQ(types->Release(), 1u);
    EXPECT_EQ(types->Release(), 0u);
    clone->Release();
}

// ---- Receiving -------------------------------------------------------------------------------

namespace {

// A sample with IMediaSample2: its properties carry its own type.
class Sample2 final : public MD_IMediaSample2 {
public:
    explicit Sample2(const TestTypeSpec &spec) : type_(spec) {}
    int references = 1;
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override {
        if (iid == MD_IID_IMediaSample2 || iid == MD_IID_IMediaSample || iid == MD_IID_IUnknown) {
            *out = this;
            ++references;
            return MD_S_OK;
        }
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return ++references; }
    // The sample lives on the stack, so the count is kept for the tests to read and frees nothing.
    MD_ULONG MD_COMCALL Release() override { return --references; }
    // The single getters fail or answer 0, so values found in the pin's properties can have come
    // from GetProperties alone.
    MD_HRESULT MD_COMCALL GetPointer(uint8_t **) override { return MD_E_NOTIMPL; }
    int32_t MD_COMCALL GetSize() override { return 0; }
    MD_HRESULT MD_COMCALL GetTime(MD_REFERENCE_TIME *, MD_REFERENCE_TIME *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL SetTime(MD_REFERENCE_TIME *, MD_REFERENCE_TIME *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL IsSyncPoint() override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL SetSyncPoint(int32_t) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL IsPreroll() override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL SetPreroll(int32_t) override { return MD_E_NOTIMPL; }
    int32_t MD_COMCALL GetActualDataLength() override { return 0; }
    MD_HRESULT MD_COMCALL SetActualDataLength(int32_t) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetMediaType(MD_AM_MEDIA_TYPE **) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL SetMediaType(MD_AM_MEDIA_TYPE *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL IsDiscontinuity() override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL SetDiscontinuity(int32_t) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetMediaTime(int64_t *, int64_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL SetMediaTime(int64_t *, int64_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetProperties(uint32_t bytes, uint8_t *properties) override {
        // The exact size is required, since the whole structure is copied into the caller's buffer
        // below.
        if (bytes != sizeof(MD_AM_SAMPLE2_PROPERTIES)) return MD_E_INVALIDARG;
        MD_AM_SAMPLE2_PROPERTIES props{};
        props.cbData = bytes;
        props.dwSampleFlags = MD_AM_SAMPLE_TYPECHANGED | MD_AM_SAMPLE_SPLICEPOINT;
        // Points at the sample's own type and not at a copy, so a receiver must neither free it
        // nor use it after the sample is gone.
        props.pMediaType = &type_.type;
        // Differs from the 0 of GetActualDataLength, which shows which of the two the pin has
        // read.
        props.lActual = 12;
        std::memcpy(properties, &props, bytes);
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL SetProperties(uint32_t, const uint8_t *) override { return MD_E_NOTIMPL; }
    const MD_AM_MEDIA_TYPE *Type() const { return &type_.type; }

private:
    TestType type_;
};

} // namespace

TEST(FilterPin, ReceiveStreamingChecksComeFirst) {
    Pair p;
    p.out->script.proposed = {kRgbType};
    ASSERT_EQ(p.Connect(), MD_S_OK);
    TestSample sample(16);
    MD_IMemInputPin *input = p.in->MemInputInterface();
    EXPECT_EQ(input->Receive(nullptr), MD_E_POINTER);
    // A stopped filter refuses with an error, while a flushing pin answers MD_S_FALSE further
    // down: samples that arrive during a flush are expected and dropped.
    EXPECT_EQ(input->Receive(&sample), MD_VFW_E_WRONG_STATE); // stopped
    p.sink.Pause();
    EXPECT_EQ(input->Receive(&sample), MD_S_OK);
    EXPECT_EQ(p.in->BeginFlush(), MD_S_OK);
    EXPECT_TRUE(p.in->Flushing());
    const int references = sample.references.load();
    EXPECT_EQ(input->Receive(&sample), MD_S_FALSE);
    EXPECT_EQ(sample.references.load(), references); // not looked at
    EXPECT_EQ(p.in->EndFlush(), MD_S_OK);
    EXPECT_EQ(input->Receive(&sample), MD_S_OK);
    // Of the four calls that passed a sample two got through, one before the flush and one after
    // it.
    EXPECT_EQ(p.in->received, 2);
    p.sink.Stop();
}

TEST(FilterPin, ReceiveBuildsThePropertiesOfASampleWithoutIMediaSample2) {
    const struct {
        const char *what;
        bool sync, preroll, discontinuity, timeValid, typed;
        // The last row sets everything, and its value is the union of the flags in the rows above
        // it. Valid times set two flags, one for the start and one for the stop.
        uint32_t flags;
    } cases[] = {
        {"plain", false, false, false, false, false, 0},
        {"sync point", true, false, false, false, false, MD_AM_SAMPLE_SPLICEPOINT},
        {"preroll", false, true, false, false, false, MD_AM_SAMPLE_PREROLL},
        {"discontinuity", false, false, true, false, false, MD_AM_SAMPLE_DATADISCONTINUITY},
        {"times", false, false, false, true, false, MD_AM_SAMPLE_TIMEVALID | MD_AM_SAMPLE_STOPVALID},
        {"new type", false, false, false, false, true, MD_AM_SAMPLE_TYPECHANGED},
        {"everything", true, true, true, true, true, 0x11F},
    };
    // One pin serves all the rows, so a flag or type left over from the row before would show up
    // as a mismatch.
    Pair p;
    ASSERT_TRUE(p.ConnectAndPauseSink());
    for (const auto &c : cases) {
        TestSample sample(64);
        sample.syncPoint = c.sync, sample.preroll = c.preroll, sample.discontinuity = c.discontinuity;
        // The times are set in each row, but the sample reports them as valid only where the row
        // says so; without the flag they are not compared.
        sample.timeValid = c.timeValid, sample.start = 100, sample.stop = 200;
        // 40 bytes used of 64 keep the data length and the buffer size apart in the checks below.
        sample.actual = 40;
        if (c.typed) sample.type = kYuvType;
        ASSERT_EQ(p.in->MemInputInterface()->Receive(&sample), MD_S_OK) << c.what;
        const MD_AM_SAMPLE2_PROPERTIES &props = p.in->SampleProperties();
        EXPECT_EQ(props.dwSampleFlags, c.flags) << c.what;
        EXPECT_EQ(props.cbData, sizeof props) << c.what;
        EXPECT_EQ(props.lActual, 40) << c.what;
        EXPECT_EQ(props.cbBuffer, 64) << c.what;
        uint8_t *buffer = nullptr;
        sample.GetPointer(&buffer);
        EXPECT_EQ(props.pbBuffer, buffer) << c.what;
        if (c.timeValid) {
            EXPECT_EQ(props.tStart, 100) << c.what;
            EXPECT_EQ(props.tStop, 200) << c.what;
        }
        EXPECT_EQ(props.pMediaType != nullptr, c.typed) << c.what;
        if (c.typed) {
            EXPECT_EQ(props.pMediaType->subtype, kYuv) << c.what;
        }
    }
    p.sink.Stop();
}

TEST(FilterPin, ReceiveTypeCopiesOfSamplesWithoutIMediaSample2AreDestroyed) {
    TaskMemoryCount blocks;
    {
        Pair p;
        ASSERT_TRUE(p.ConnectAndPauseSink());
        // Taken after connecting, so that the blocks of the connection types are not mistaken for
        // sample copies.
        const int connected = blocks.Blocks(); // the two connection types' blocks
        // Each sample ends with its turn of the loop while the pin still holds the type it copied.
        // The next typed sample replaces that copy, so the count stays at two blocks above the
        // start instead of growing by two each time.
        for (int i = 0; i < 50; ++i) {
            TestSample sample(8);
            sample.type = kYuvType;
            ASSERT_EQ(p.in->MemInputInterface()->Receive(&sample), MD_S_OK);
            // Only the last sample's copy (record and block) is held, for the pin's use.
            EXPECT_EQ(blocks.Blocks(), connected + 2) << i;
        }
        TestSample untyped(8);
        ASSERT_EQ(p.in->MemInputInterface()->Receive(&untyped), MD_S_OK);
        // A sample without a type also ends the copy kept from the one before it.
        EXPECT_EQ(blocks.Blocks(), connected);
        TestSample last(8);
        last.type = kYuvType;
        // Leaves one copy held on purpose, so that the check after the scope shows the pin freeing
        // it when it ends.
        p.in->MemInputInterface()->Receive(&last);
        p.sink.Stop();
    }
    EXPECT_EQ(blocks.Blocks(), 0); // the last copy went with the pin
}

TEST(FilterPin, ReceiveTheSamplesOwnTypeFromIMediaSample2StaysTheSamples) {
    TaskMemoryCount blocks;
    Pair p;
    ASSERT_TRUE(p.ConnectAndPauseSink());
    Sample2 sample(kYuvType);
    // Read after the sample was built, so that blocks belonging to its type are part of the count.
    const int before = blocks.Blocks();
    ASSERT_EQ(p.in->MemInputInterface()->Receive(&sample), MD_S_OK);
    EXPECT_EQ(p.in->SampleProperties().pMediaType, sample.Type());
    EXPECT_EQ(p.in->SampleProperties().lActual, 12);
    EXPECT_EQ(sample.references, 1); // its IMediaSample2 was let go
    // The next sample makes the pin replace its properties while the first one still exists. The
    // type in them belongs to that sample, so the pin has to forget it without freeing it: the
    // block count and the three format bytes stay as they were.
    TestSample plain(8);
    ASSERT_EQ(p.in->MemInputInterface()->Receive(&plain), MD_S_OK);
    EXPECT_EQ(blocks.Blocks(), before);
    EXPECT_EQ(sample.Type()->cbFormat, 3u); // untouched
    p.sink.Stop();
}

TEST(FilterPin, ReceiveARefusedTypeChangeLatchesARuntimeError) {
    Pair p;
    TestGraph graph;
    p.out->script.proposed = {kRgbType};
    // Allows the connection on RGB and refuses the change to PCM that a sample brings later.
    p.in->script.check = Accept({kRgb});
    ASSERT_EQ(p.Connect(), MD_S_OK);
    p.sink.JoinFilterGraph(&graph, u"Sink");
    p.sink.Pause();
    TestSample changed(8);
    changed.type = kPcmType;
    // The sender gets MD_VFW_E_INVALIDMEDIATYPE, while the graph's event carries the refusal
    // itself. The log prints that code as an unsigned decimal: 2147746346 is 0x8004022A.
    EXPECT_EQ(p.in->MemInputInterface()->Receive(&changed), MD_VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(p.in->endOfStreams, 1);
    EXPECT_EQ(graph.events, std::vector<std::string>{"3 2147746346 0"}); // EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED
    EXPECT_TRUE(p.in->RuntimeError());
    EXPECT_EQ(p.in->SampleProperties().pMediaType, nullptr); // the refused copy is gone at once
    TestSample plain(8);
    // The plain sample carries no new type and is refused all the same: once the error is set it
    // stops whatever follows, until a flush ends or the pin is deactivated.
    EXPECT_EQ(p.in->MemInputInterface()->Receive(&plain), MD_VFW_E_RUNTIME_ERROR);
    p.in->EndFlush();
    EXPECT_EQ(p.in->MemInputInterface()->Receive(&plain), MD_S_OK);
    // Sets the error a second time, so that the other way of clearing it, by stopping, can be
    // shown as well.
    EXPECT_EQ(p.in->MemInputInterface()->Receive(&changed), MD_VFW_E_INVALIDMEDIATYPE);
    p.sink.Stop(); // deactivation clears it too
    EXPECT_FALSE(p.in->RuntimeError());
    // The graph was declared after the pair and ends before it. The filter holds it without a
    // reference, so it has to leave first.
    p.sink.JoinFilterGraph(nullptr, nullptr);
}

TEST(FilterPin, ReceiveMultipleStopsAtTheFirstResultThatIsNotSOk) {
    const struct {
        // The scripted results stand in for the pin's own receiving, one for each sample in turn.
        // The sink is never paused here, so the real checks would answer MD_VFW_E_WRONG_STATE.
        std::vector<MD_HRESULT> results;
        // Processed counts the samples that answered MD_S_OK. With MD_S_OK, MD_S_FALSE, MD_S_OK
        // the loop stops at the second, so 1 is reported and the third is not offered.
        int32_t count, processed;
        MD_HRESULT result;
    } cases[] = {
        {{MD_S_OK, MD_S_FALSE, MD_S_OK}, 3, 1, MD_S_FALSE},
        {{MD_S_OK, MD_S_OK, MD_S_OK}, 3, 3, MD_S_OK},
        {{MD_E_FAIL}, 3, 0, MD_E_FAIL},
        {{}, 0, 0, MD_S_OK},
    };
    for (const auto &c : cases) {
        Pair p;
        p.in->script.receiveResults = c.results;
        TestSample a(1), b(1), d(1);
        MD_IMediaSample *samples[3] = {&a, &b, &d};
        // Preset to a value that is no count, so that the 0 of the empty batch and of the
        // immediate failure is known to be written.
        int32_t processed = -1;
        EXPECT_EQ(p.in->MemInputInterface()->ReceiveMultiple(samples, c.count, &processed), c.result);
        EXPECT_EQ(processed, c.processed);
    }
    Pair p;
    int32_t processed;
    EXPECT_EQ(p.in->MemInputInterface()->ReceiveMultiple(nullptr, 1, &processed), MD_E_POINTER);
}

TEST(FilterPin, ReceiveCanBlockAsksTheConnectedOutputs) {
    const struct {
        const char *what;
        bool output, connected, downstreamIsInput;
        // MD_S_OK means that the call may block and MD_S_FALSE that it never does. The answer is
        // MD_S_FALSE only where a connected input says so; a failure, a missing interface or no
        // connection gives the cautious MD_S_OK.
        MD_HRESULT downstream;
        MD_HRESULT result;
    } cases[] = {
        {"no output pins (a renderer)", false, false, true, MD_S_OK, MD_S_OK},
        {"an unconnected output", true, false, true, MD_S_OK, MD_S_OK},
        {"downstream never blocks", true, true, true, MD_S_FALSE, MD_S_FALSE},
        {"downstream may block", true, true, true, MD_S_OK, MD_S_OK},
        {"downstream answers a failure", true, true, true, MD_E_FAIL, MD_S_OK},
        {"downstream without IMemInputPin", true, true, false, MD_S_FALSE, MD_S_OK},
    };
    for (const auto &c : cases) {
        // The input pin under test looks at the outputs of its own filter, so the filter in the
        // middle needs both kinds of pin.
        TestFilter transform, downstream;
        TestInputPin *in = transform.AddInput(u"In");
        if (c.output) {
            TestOutputPin *out = transform.AddOutput(u"Out");
            if (c.connected) {
                if (c.downstreamIsInput) {
                    TestInputPin *next = downstream.AddInput(u"In");
                    next->useCanBlock = true;
                    next->canBlock = c.downstream;
                    out->ConnectWithoutNegotiation(next->PinInterface());
                } else {
                    // A negotiated connection would refuse two outputs. Made directly, it gives
                    // the pin a peer that offers no IMemInputPin.
                    out->ConnectWithoutNegotiation(downstream.AddOutput(u"Out")->PinInterface());
                }
            }
        }
        EXPECT_EQ(in->MemInputInterface()->ReceiveCanBlock(), c.result) << c.what;
    }
}

// ---- Allocators, flushing, activation ----------------------------------------------------------

TEST(FilterPin, AllocatorInputPinCreatesOrTakesOne) {
    Pair p;
    MD_IMemInputPin *input = p.in->MemInputInterface();
    MD_IMemAllocator *allocator = nullptr;
    EXPECT_EQ(input->GetAllocator(nullptr), MD_E_POINTER);
    ASSERT_EQ(input->GetAllocator(&allocator), MD_S_OK);
    MD_IMemAllocator *again = nullptr;
    ASSERT_EQ(input->GetAllocator(&again), MD_S_OK);
    // The first call creates the allocator and the pin keeps it, so the second returns the same
    // one and the class counts a single creation. Each call added a reference for the caller,
    // hence the two releases.
    EXPECT_EQ(again, allocator);
    EXPECT_EQ(p.allocators.created(), 1);
    again->Release();
    allocator->Release();

    TestAllocator *mine = new TestAllocator;
    EXPECT_EQ(input->NotifyAllocator(nullptr, 0), MD_E_POINTER);
    // Replaces the allocator the pin had created. The second argument is kept as the read-only
    // flag, and the pin takes its own reference, which makes 2 with the test's.
    EXPECT_EQ(input->NotifyAllocator(mine, 1), MD_S_OK);
    EXPECT_TRUE(p.in->ReadOnly());
    EXPECT_EQ(mine->references.load(), 2);
    MD_ALLOCATOR_PROPERTIES props;
    EXPECT_EQ(input->GetAllocatorRequirements(&props), MD_E_NOTIMPL);
    mine->Release();
    {
        // A new pair, because the first input pin already has an allocator and would not ask for
        // one to be created.
        Pair q;
        FilterGraphWinApiOverride failing;
        g_FilterGraphWinApi.CoCreateInstance = [](const MD_GUID &, MD_IUnknown *, uint32_t, const MD_GUID &,
                                                  void **) -> MD_HRESULT { return MD_REGDB_E_CLASSNOTREG; };
        MD_IMemAllocator *untouched = reinterpret_cast<MD_IMemAllocator *>(&q);
        EXPECT_EQ(q.in->MemInputInterface()->GetAllocator(&untouched), MD_REGDB_E_CLASSNOTREG);
        // On failure GetAllocator leaves the caller's pointer as it was, where the enumerator
        // calls write null.
        EXPECT_EQ(untouched, reinterpret_cast<MD_IMemAllocator *>(&q));
    }
}

TEST(FilterPin, AllocatorActivationCommitsAndDeactivationDecommits) {
    Pair p;
    // These pins were never connected and have no allocator yet. Activation and deactivation say
    // so with MD_VFW_E_NO_ALLOCATOR, but asking for a buffer answers MD_E_NOINTERFACE.
    EXPECT_EQ(p.out->OnActivate(), MD_VFW_E_NO_ALLOCATOR);
    EXPECT_EQ(p.out->OnDeactivate(), MD_VFW_E_NO_ALLOCATOR);
    EXPECT_EQ(p.in->OnDeactivate(), MD_VFW_E_NO_ALLOCATOR);
    MD_IMediaSample *sample = nullptr;
    EXPECT_EQ(p.out->GetOutputBuffer(&sample, nullptr, nullptr, 0), MD_E_NOINTERFACE);
    p.out->script.proposed = {kRgbType};
    ASSERT_EQ(p.Connect(), MD_S_OK);
    auto *allocator = static_cast<TestAllocator *>(p.out->Allocator());
    allocator->commitResult = MD_E_OUTOFMEMORY;
    // The failed commit comes through the pin's activation to Pause, and the filter stays stopped,
    // so a later Pause tries the commit again.
    EXPECT_EQ(p.source.Pause(), MD_E_OUTOFMEMORY);
    EXPECT_EQ(p.source.State(), MD_State_Stopped);
    allocator->commitResult = MD_S_OK;
    EXPECT_EQ(p.source.Pause(), MD_S_OK);
    EXPECT_TRUE(allocator->committed);
    // Starts a flush that is never ended by a call, to show that stopping the sink leaves no pin
    // flushing for the next start.
    p.in->BeginFlush();
    p.sink.Pause();
    EXPECT_EQ(p.sink.Stop(), MD_S_OK); // the input decommits and ends the flush
    EXPECT_FALSE(p.in->Flushing());
    EXPECT_EQ(p.source.Stop(), MD_S_OK);
    EXPECT_FALSE(allocator->committed);
    // The pins share one allocator, and stopping each filter decommits it once: first through the
    // input, then through the output.
    EXPECT_EQ(allocator->decommits, 2);
}

TEST(FilterPin, DeliveryOutputPinsSendDownstreamOnlyWhenConnected) {
    Pair p;
    TestSample sample(4);
    EXPECT_EQ(p.out->SendSample(&sample), MD_VFW_E_NOT_CONNECTED);
    EXPECT_EQ(p.out->SendStreamEnd(), MD_VFW_E_NOT_CONNECTED);
    EXPECT_EQ(p.out->SendBeginFlush(), MD_VFW_E_NOT_CONNECTED);
    EXPECT_EQ(p.out->SendEndFlush(), MD_VFW_E_NOT_CONNECTED);
    EXPECT_EQ(p.out->SendNewSegment(0, 1, 1.0), MD_VFW_E_NOT_CONNECTED);
    // An output pin receives no stream calls.
    EXPECT_EQ(p.out->EndOfStream(), MD_E_UNEXPECTED);
    EXPECT_EQ(p.out->BeginFlush(), MD_E_UNEXPECTED);
    EXPECT_EQ(p.out->EndFlush(), MD_E_UNEXPECTED);

    p.out->script.proposed = {kRgbType};
    ASSERT_EQ(p.Connect(), MD_S_OK);
    // Pausing the source commits the allocator that Deliver takes its buffer from, and pausing the
    // sink lets its pin receive. Both have to happen before the first sample.
    p.source.Pause();
    p.sink.Pause();
    EXPECT_EQ(p.out->Deliver(100), MD_S_OK);
    EXPECT_EQ(p.in->received, 1);
    // The mask compares the two time flags alone, so other flags on the sample do not matter here.
    EXPECT_EQ(p.in->lastFlags & (MD_AM_SAMPLE_TIMEVALID | MD_AM_SAMPLE_STOPVALID),
              MD_AM_SAMPLE_TIMEVALID | MD_AM_SAMPLE_STOPVALID);
    EXPECT_EQ(p.out->SendStreamEnd(), MD_S_OK);
    EXPECT_EQ(p.in->endOfStreams, 1);
    EXPECT_EQ(p.out->SendBeginFlush(), MD_S_OK);
    EXPECT_TRUE(p.in->Flushing());
    EXPECT_EQ(p.out->SendEndFlush(), MD_S_OK);
    EXPECT_EQ(p.out->SendNewSegment(5, 6, 2.0), MD_S_OK);
    EXPECT_EQ(p.in->SegmentRate(), 2.0);
    TestAllocator *replacement = new TestAllocator;
    p.out->ReplaceAllocator(replacement);
    EXPECT_EQ(p.out->Allocator(), replacement);
    // The pin took its own reference in ReplaceAllocator, so the test can give up the one from
    // creation while the pin goes on using the allocator.
    replacement->Release();
    p.source.Stop();
    p.sink.Stop();
}

// ---- Quality -----------------------------------------------------------------------------------

namespace {

class RecordingQuality final : public MD_IQualityControl {
public:
    std::vector<MD_IBaseFilter *> notified;
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &, void **out) override {
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    // Fixed answers suffice: the object lives on the stack and the tests do not look at its count.
    MD_ULONG MD_COMCALL AddRef() override { return 2; }
    MD_ULONG MD_COMCALL Release() override { return 1; }
    MD_HRESULT MD_COMCALL Notify(MD_IBaseFilter *self, MD_Quality) override {
        notified.push_back(self);
        // An unusual answer, so that it can be recognised when the forwarding pin passes it on.
        return MD_S_FALSE;
    }
    MD_HRESULT MD_COMCALL SetSink(MD_IQualityControl *) override { return MD_S_OK; }
};

} // namespace

TEST(FilterPin, QualityInputPinsTakeNoticesAndPassThemUpstream) {
    Pair p;
    const MD_Quality quality{MD_Flood, 900, 10, 20};
    EXPECT_EQ(p.in->QualityInterface()->Notify(nullptr, quality), MD_E_POINTER);
    // The base input pin accepts a notice and the base output pin answers MD_E_NOTIMPL. The next
    // steps use that difference to see where a forwarded notice has gone.
    EXPECT_EQ(p.in->QualityInterface()->Notify(p.source.FilterInterface(), quality), MD_S_OK);
    EXPECT_EQ(p.out->QualityInterface()->Notify(p.sink.FilterInterface(), quality), MD_E_NOTIMPL);

    EXPECT_EQ(p.in->ForwardQualityNotice(quality), MD_VFW_E_NOT_FOUND); // no sink, no peer
    p.out->script.proposed = {kRgbType};
    ASSERT_EQ(p.Connect(), MD_S_OK);
    // Without a sink the notice goes to the connected output, and that pin's MD_E_NOTIMPL coming
    // back shows that it arrived there.
    EXPECT_EQ(p.in->ForwardQualityNotice(quality), MD_E_NOTIMPL); // the peer's IQualityControl
    RecordingQuality sink;
    EXPECT_EQ(p.in->QualityInterface()->SetSink(&sink), MD_S_OK);
    EXPECT_EQ(p.in->QualitySink(), &sink);
    // A sink that has been set comes before the peer, although the pins are still connected.
    EXPECT_EQ(p.in->ForwardQualityNotice(quality), MD_S_FALSE);
    // The sender named in the notice is the filter that owns the pin, not the pin or its peer.
    EXPECT_EQ(sink.notified, std::vector<MD_IBaseFilter *>{p.sink.FilterInterface()});
}

// ---- A source and a sink, end to end ---------------------------------------------------------

TEST(FilterPin, PairConnectRunStopCyclesLeaveNothingBehind) {
    // Read before the pair exists, so that objects alive elsewhere in the process do not disturb
    // the comparison.
    const int32_t liveBefore = LiveObjectCount();
    TaskMemoryCount blocks;
    {
        Pair p;
        // The type proposed first is one the receiver refuses, so each cycle also passes through a
        // refusal before it agrees on RGB.
        p.out->script.proposed = {kYuvType, kRgbType};
        p.in->script.check = Accept({kRgb});
        for (int cycle = 0; cycle < 100; ++cycle) {
            ASSERT_EQ(p.Connect(), MD_S_OK) << cycle;
            // The sink runs before the source, so the first sample finds a pin ready to receive.
            // Stopping goes the other way round, the source first.
            ASSERT_EQ(p.sink.Run(0), MD_S_OK) << cycle;
            ASSERT_EQ(p.source.Run(0), MD_S_OK) << cycle;
            for (int i = 0; i < 3; ++i) ASSERT_EQ(p.out->Deliver(64), MD_S_OK) << cycle;
            ASSERT_EQ(p.source.Pause(), MD_S_OK) << cycle;
            ASSERT_EQ(p.source.Stop(), MD_S_OK) << cycle;
            ASSERT_EQ(p.sink.Stop(), MD_S_OK) << cycle;
            ASSERT_EQ(p.out->Disconnect(), MD_S_OK) << cycle;
            // Disconnecting one pin leaves the other connected, so both are asked; otherwise the
            // next Connect would find a pin already in use.
            ASSERT_EQ(p.in->Disconnect(), MD_S_OK) << cycle;
        }
        // 100 cycles with 3 samples each, none of them lost around a start or a stop.
        EXPECT_EQ(p.in->received, 300);
        // Both pins are disconnected by now, so the agreed type outlives the connection. Whether a
        // pin is connected has to be read from IsConnected, not from its type.
        EXPECT_EQ(p.in->ConnectionType().subtype, kRgb);
        EXPECT_EQ(LiveObjectCount(), liveBefore + 4); // two filters, two pins
    }
    EXPECT_EQ(LiveObjectCount(), liveBefore);
    EXPECT_EQ(blocks.Blocks(), 0);
}
