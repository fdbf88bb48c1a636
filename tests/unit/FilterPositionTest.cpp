// Position pass-through: requests reach the upstream pin's IMediaSeeking and IMediaPosition with
// their arguments, an unconnected pin or a peer without them gives E_NOTIMPL, a zero rate is refused
// first, and the renderer's variant answers the current position from the last sample it kept.
#include "MdMediaSample.h"
#include "MdPosPassThru.h"
#include "unit/FilterGraphTestQuery.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// An IPin that answers nothing but QueryInterface for IPin and IUnknown.
class StubPin : public MD_IPin {
public:
    // Starts at one for the test that keeps the object on its stack. Release never deletes, so a
    // count back at 1 shows that the references taken during the requests were returned.
    int references = 1;
    // Needs a non-null out. The comma chain stores the pointer, adds the caller's reference and
    // yields S_OK as the value returned.
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override {
        if (iid == MD_IID_IPin || iid == MD_IID_IUnknown) return *out = static_cast<MD_IPin *>(this), AddRef(), MD_S_OK;
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return ++references; }
    MD_ULONG MD_COMCALL Release() override { return --references; }
    MD_HRESULT MD_COMCALL Connect(MD_IPin *, const MD_AM_MEDIA_TYPE *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL ReceiveConnection(MD_IPin *, const MD_AM_MEDIA_TYPE *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL Disconnect() override { return MD_E_NOTIMPL; }
    // A connected peer is handed out with a reference that the caller must release. Without one,
    // out becomes null and the answer is "not connected".
    MD_HRESULT MD_COMCALL ConnectedTo(MD_IPin **pin) override {
        *pin = peer;
        if (!peer) return MD_VFW_E_NOT_CONNECTED;
        peer->AddRef();
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL ConnectionMediaType(MD_AM_MEDIA_TYPE *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL QueryPinInfo(MD_PIN_INFO *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL QueryDirection(MD_PIN_DIRECTION *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL QueryId(char16_t **) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL QueryAccept(const MD_AM_MEDIA_TYPE *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL EnumMediaTypes(MD_IEnumMediaTypes **) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL QueryInternalConnections(MD_IPin **, MD_ULONG *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL EndOfStream() override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL BeginFlush() override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL EndFlush() override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL NewSegment(MD_REFERENCE_TIME, MD_REFERENCE_TIME, double) override { return MD_E_NOTIMPL; }

    // Null means unconnected. The pin holds no reference of its own, so whoever sets this keeps
    // the peer alive.
    MD_IPin *peer = nullptr;
};

// The upstream pin: IMediaSeeking and IMediaPosition that record each call ("name value ...") and
// answer 0x100 + the call's number, writing 7 (or 7.0) to its out values; conversions add 1000.
class SeekingPeer final : public StubPin, public MD_IMediaSeeking, public MD_IMediaPosition {
public:
    // Tests clear this before a request, which also restarts the numbering of the results.
    std::vector<std::string> calls;
    // Turning one off makes QueryInterface refuse that interface, as a peer without it would.
    bool seeking = true, position = true;

    // Each cast selects the base whose function table the caller expects; returning plain this
    // would give the wrong one. IPin and IUnknown fall through to StubPin, as does an interface
    // that is switched off, which ends in E_NOINTERFACE.
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override {
        if (iid == MD_IID_IMediaSeeking && seeking)
            return *out = static_cast<MD_IMediaSeeking *>(this), StubPin::AddRef(), MD_S_OK;
        if (iid == MD_IID_IMediaPosition && position)
            return *out = static_cast<MD_IMediaPosition *>(this), StubPin::AddRef(), MD_S_OK;
        return StubPin::QueryInterface(iid, out);
    }
    // One override serves all three bases, so a reference taken through any interface lands in
    // StubPin's single count.
    MD_ULONG MD_COMCALL AddRef() override { return StubPin::AddRef(); }
    MD_ULONG MD_COMCALL Release() override { return StubPin::Release(); }

    MD_HRESULT Call(const std::string &what) {
        calls.push_back(what);
        // The first call after a clear gives 0x101 and the second 0x102. Both are success codes
        // other than S_OK, so a test can tell a result passed on from the peer from one the
        // pass-through made itself.
        return 0x100 + static_cast<MD_HRESULT>(calls.size());
    }
    // Accepts a null value and records the call anyway; the 7 converts to whatever number type the
    // caller reads.
    template <class T> MD_HRESULT Out(const char *name, T *value) {
        if (value) *value = 7;
        return Call(name);
    }
    MD_HRESULT MD_COMCALL GetCapabilities(uint32_t *v) override { return Out("GetCapabilities", v); }
    MD_HRESULT MD_COMCALL CheckCapabilities(uint32_t *v) override { return Out("CheckCapabilities", v); }
    MD_HRESULT MD_COMCALL IsFormatSupported(const MD_GUID *) override { return Call("IsFormatSupported"); }
    MD_HRESULT MD_COMCALL QueryPreferredFormat(MD_GUID *) override { return Call("QueryPreferredFormat"); }
    MD_HRESULT MD_COMCALL GetTimeFormat(MD_GUID *) override { return Call("GetTimeFormat"); }
    MD_HRESULT MD_COMCALL IsUsingTimeFormat(const MD_GUID *) override { return Call("IsUsingTimeFormat"); }
    MD_HRESULT MD_COMCALL SetTimeFormat(const MD_GUID *) override { return Call("SetTimeFormat"); }
    MD_HRESULT MD_COMCALL GetDuration(int64_t *v) override { return Out("GetDuration", v); }
    // Gives a value the test can set instead of the fixed 7, because the end-of-stream check needs
    // a recognisable stop position.
    MD_HRESULT MD_COMCALL GetStopPosition(int64_t *v) override {
        if (v) *v = stopPosition;
        return Call("GetStopPosition");
    }
    MD_HRESULT MD_COMCALL GetCurrentPosition(int64_t *v) override { return Out("GetCurrentPosition", v); }
    // The record shows the source value, then " to" if a target format was given or " null" if
    // not, then a suffix when the source format is media time. Converting 5 with a target and no
    // source format gives "ConvertTimeFormat 5 to". The target pointer must not be null.
    MD_HRESULT MD_COMCALL ConvertTimeFormat(int64_t *target, const MD_GUID *targetFormat, int64_t source,
                                            const MD_GUID *sourceFormat) override {
        *target = source + 1000;
        const bool fromMediaTime = sourceFormat && *sourceFormat == MD_TIME_FORMAT_MEDIA_TIME;
        return Call("ConvertTimeFormat " + std::to_string(source) + (targetFormat ? " to" : " null") +
                    (fromMediaTime ? " from media time" : ""));
    }
    // Records only the two flag values, enough to show that they arrive in the right order; the
    // positions are left untouched.
    MD_HRESULT MD_COMCALL SetPositions(int64_t *, uint32_t a, int64_t *, uint32_t b) override {
        return Call("SetPositions " + std::to_string(a) + " " + std::to_string(b));
    }
    // Writes the first out value only.
    MD_HRESULT MD_COMCALL GetPositions(int64_t *a, int64_t *) override { return Out("GetPositions", a); }
    MD_HRESULT MD_COMCALL GetAvailable(int64_t *a, int64_t *) override { return Out("GetAvailable", a); }
    // std::to_string prints a double with six decimals, so a rate of 2.0 is recorded as "SetRate
    // 2.000000", the spelling EveryRequest expects.
    MD_HRESULT MD_COMCALL SetRate(double rate) override { return Call("SetRate " + std::to_string(rate)); }
    MD_HRESULT MD_COMCALL GetRate(double *v) override { return Out("GetRate", v); }
    MD_HRESULT MD_COMCALL GetPreroll(int64_t *v) override { return Out("GetPreroll", v); }

    MD_HRESULT MD_COMCALL GetTypeInfoCount(uint32_t *) override { return Call("GetTypeInfoCount"); }
    MD_HRESULT MD_COMCALL GetTypeInfo(uint32_t, uint32_t, MD_ITypeInfo **) override { return Call("GetTypeInfo"); }
    MD_HRESULT MD_COMCALL GetIDsOfNames(const MD_GUID &, char16_t **, uint32_t, uint32_t, int32_t *) override {
        return Call("GetIDsOfNames");
    }
    MD_HRESULT MD_COMCALL Invoke(int32_t, const MD_GUID &, uint32_t, uint16_t, void *, void *, void *,
                                 uint32_t *) override {
        return Call("Invoke");
    }
    MD_HRESULT MD_COMCALL get_Duration(MD_REFTIME *v) override { return Out("get_Duration", v); }
    MD_HRESULT MD_COMCALL put_CurrentPosition(MD_REFTIME t) override {
        return Call("put_CurrentPosition " + std::to_string(t));
    }
    MD_HRESULT MD_COMCALL get_CurrentPosition(MD_REFTIME *v) override { return Out("get_CurrentPosition", v); }
    MD_HRESULT MD_COMCALL get_StopTime(MD_REFTIME *v) override { return Out("get_StopTime", v); }
    MD_HRESULT MD_COMCALL put_StopTime(MD_REFTIME t) override { return Call("put_StopTime " + std::to_string(t)); }
    MD_HRESULT MD_COMCALL get_PrerollTime(MD_REFTIME *v) override { return Out("get_PrerollTime", v); }
    MD_HRESULT MD_COMCALL put_PrerollTime(MD_REFTIME t) override {
        return Call("put_PrerollTime " + std::to_string(t));
    }
    MD_HRESULT MD_COMCALL put_Rate(double r) override { return Call("put_Rate " + std::to_string(r)); }
    MD_HRESULT MD_COMCALL get_Rate(double *v) override { return Out("get_Rate", v); }
    MD_HRESULT MD_COMCALL CanSeekForward(int32_t *v) override { return Out("CanSeekForward", v); }
    MD_HRESULT MD_COMCALL CanSeekBackward(int32_t *v) override { return Out("CanSeekBackward", v); }

    int64_t stopPosition = 0;
};

// Every forwarded request once, as the graph would make it; each gives the peer's result.
struct Request {
    // Must equal the peer's record to the letter, arguments included; IsPositionCall also reads
    // its first letters to sort the request.
    const char *peerCall; // what the peer records
    std::function<MD_HRESULT(MD_CPosPassThru &)> make;
};

// Builds the table that the pass-through test runs against each state of the connection. A new
// method on the peer needs a row here to be covered, with the text its Call produces.
std::vector<Request> EveryRequest() {
    // Static, so the lambdas can use them without a capture and they still exist when the requests
    // run after this function has returned. Only the forwarding is checked, not what these
    // variables receive.
    static int64_t i64;
    static uint32_t u32;
    static int32_t s32;
    static double real;
    static MD_GUID guid;
    return {
        {"GetCapabilities", [](MD_CPosPassThru &p) { return p.GetCapabilities(&u32); }},
        {"CheckCapabilities", [](MD_CPosPassThru &p) { return p.CheckCapabilities(&u32); }},
        {"IsFormatSupported", [](MD_CPosPassThru &p) { return p.IsFormatSupported(&guid); }},
        {"QueryPreferredFormat", [](MD_CPosPassThru &p) { return p.QueryPreferredFormat(&guid); }},
        {"GetTimeFormat", [](MD_CPosPassThru &p) { return p.GetTimeFormat(&guid); }},
        {"IsUsingTimeFormat", [](MD_CPosPassThru &p) { return p.IsUsingTimeFormat(&guid); }},
        {"SetTimeFormat", [](MD_CPosPassThru &p) { return p.SetTimeFormat(&guid); }},
        {"GetDuration", [](MD_CPosPassThru &p) { return p.GetDuration(&i64); }},
        {"GetStopPosition", [](MD_CPosPassThru &p) { return p.GetStopPosition(&i64); }},
        {"GetCurrentPosition", [](MD_CPosPassThru &p) { return p.GetCurrentPosition(&i64); }},
        {"ConvertTimeFormat 5 to", [](MD_CPosPassThru &p) { return p.ConvertTimeFormat(&i64, &guid, 5, nullptr); }},
        {"SetPositions 1 4", [](MD_CPosPassThru &p) { return p.SetPositions(&i64, 1, &i64, 4); }},
        {"GetPositions", [](MD_CPosPassThru &p) { return p.GetPositions(&i64, &i64); }},
        {"GetAvailable", [](MD_CPosPassThru &p) { return p.GetAvailable(&i64, &i64); }},
        {"SetRate 2.000000", [](MD_CPosPassThru &p) { return p.SetRate(2.0); }},
        {"GetRate", [](MD_CPosPassThru &p) { return p.GetRate(&real); }},
        {"GetPreroll", [](MD_CPosPassThru &p) { return p.GetPreroll(&i64); }},
        {"get_Duration", [](MD_CPosPassThru &p) { return p.get_Duration(&real); }},
        {"put_CurrentPosition 1.500000", [](MD_CPosPassThru &p) { return p.put_CurrentPosition(1.5); }},
        {"get_CurrentPosition", [](MD_CPosPassThru &p) { return p.get_CurrentPosition(&real); }},
        {"get_StopTime", [](MD_CPosPassThru &p) { return p.get_StopTime(&real); }},
        {"put_StopTime 3.000000", [](MD_CPosPassThru &p) { return p.put_StopTime(3.0); }},
        {"get_PrerollTime", [](MD_CPosPassThru &p) { return p.get_PrerollTime(&real); }},
        {"put_PrerollTime 0.250000", [](MD_CPosPassThru &p) { return p.put_PrerollTime(0.25); }},
        {"put_Rate 0.500000", [](MD_CPosPassThru &p) { return p.put_Rate(0.5); }},
        {"get_Rate", [](MD_CPosPassThru &p) { return p.get_Rate(&real); }},
        {"CanSeekForward", [](MD_CPosPassThru &p) { return p.CanSeekForward(&s32); }},
        {"CanSeekBackward", [](MD_CPosPassThru &p) { return p.CanSeekBackward(&s32); }},
    };
}

// Tells IMediaPosition requests from IMediaSeeking ones by spelling: get_ and put_ start in lower
// case, and "Ca" picks CanSeekForward and CanSeekBackward. The second letter is needed because
// CheckCapabilities and ConvertTimeFormat also start with C. It holds for the names in
// EveryRequest, so a new row has to fit the pattern.
bool IsPositionCall(const char *name) { return name[0] == 'g' || name[0] == 'p' || (name[0] == 'C' && name[1] == 'a'); }

} // namespace

// Takes one pass-through object through a changing connection: no peer, a full peer, a peer
// without seeking, then one without position. The object is never told of a change, so it has to
// look the peer up through the input pin when a request comes.
TEST(FilterStream, PassThroughForwardsEveryRequestOrSaysNotImplemented) {
    StubPin input;
    SeekingPeer peer;
    MD_HRESULT result = MD_S_OK;
    MD_CPosPassThru passThrough("pass", nullptr, &result, &input);
    EXPECT_EQ(result, MD_S_OK);

    // Unconnected: every request E_NOTIMPL, a zero rate E_INVALIDARG first.
    for (const Request &r : EveryRequest()) EXPECT_EQ(r.make(passThrough), MD_E_NOTIMPL) << r.peerCall;
    // With no peer the other requests give E_NOTIMPL, so this different error shows that the rate
    // is checked before the peer is looked for.
    EXPECT_EQ(passThrough.SetRate(0.0), MD_E_INVALIDARG);
    EXPECT_EQ(passThrough.put_Rate(0.0), MD_E_INVALIDARG);

    // Setting the stub's field is the whole connection: from here on ConnectedTo hands out the
    // peer.
    input.peer = &peer;
    for (const Request &r : EveryRequest()) {
        peer.calls.clear();
        EXPECT_EQ(r.make(passThrough), 0x101) << r.peerCall << ": the peer's own result";
        // Exactly one record: the request reached the peer once, under its own name and with its
        // arguments unchanged.
        EXPECT_EQ(peer.calls, std::vector<std::string>{r.peerCall});
    }
    // With a peer present a zero rate is still refused here and not passed on.
    EXPECT_EQ(passThrough.SetRate(0.0), MD_E_INVALIDARG);
    // Each request may take references through ConnectedTo and QueryInterface; after the whole
    // table the count has to be back at the test's own one.
    EXPECT_EQ(peer.references, 1) << "every peer interface released";
    EXPECT_EQ(input.references, 1);

    // A peer without one of the interfaces: that half says E_NOTIMPL.
    peer.seeking = false;
    // Compares two truths per request: it must say E_NOTIMPL exactly when it belongs to the
    // missing interface, so the other half is shown to be working still.
    for (const Request &r : EveryRequest())
        EXPECT_EQ(r.make(passThrough) == MD_E_NOTIMPL, !IsPositionCall(r.peerCall)) << r.peerCall;
    // Restored before the other flag is cleared, so that only one interface is missing at a time.
    peer.seeking = true;
    peer.position = false;
    for (const Request &r : EveryRequest())
        EXPECT_EQ(r.make(passThrough) == MD_E_NOTIMPL, IsPositionCall(r.peerCall)) << r.peerCall;

    // The interfaces it answers, and not IDispatch.
    ExpectQueryAnswers({Asking(passThrough.SeekingInterface()), Asking(passThrough.PositionInterface()),
                        [&](const MD_GUID &iid, void **out) { return passThrough.InnerQueryInterface(iid, out); }},
                       {{"IMediaSeeking", MD_IID_IMediaSeeking, passThrough.SeekingInterface()},
                        {"IMediaPosition", MD_IID_IMediaPosition, passThrough.PositionInterface()},
                        {"IDispatch", MD_IID_IDispatch, nullptr},
                        {"a foreign iid", MD_IID_IPin, nullptr}});

    // IDispatch: one type information; an iid other than GUID_NULL is refused before the library is
    // asked (natively it cannot be loaded at all).
    uint32_t count = 0;
    // Answered by the pass-through itself: the peer's position interface is still switched off
    // here, and a forwarded call would have returned a 0x100-range code.
    EXPECT_EQ(passThrough.GetTypeInfoCount(&count), MD_S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(passThrough.GetTypeInfoCount(nullptr), MD_E_POINTER);
    // IID_IPin serves only as a GUID that is not null; the other arguments don't matter, since the
    // refusal comes before they are used.
    EXPECT_EQ(passThrough.Invoke(1, MD_IID_IPin, 0, 1, nullptr, nullptr, nullptr, nullptr),
              MD_DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(TypeLibraryModule(), nullptr);

    MD_CPosPassThru noPin("pass", nullptr, &result, nullptr);
    // result last held S_OK, so this failure was written by the constructor that was given no pin.
    EXPECT_EQ(result, MD_E_POINTER);
    // The object can still be called after its failed construction and acts as if unconnected; the
    // null out pointer is not reached.
    EXPECT_EQ(noPin.GetDuration(nullptr), MD_E_NOTIMPL);
}

// Follows the kept times through their states: none, start and stop, start only, end of stream,
// and cleared. One sample is reused, and RecordSampleTimes must be called again after each SetTime
// because the kept times are a copy.
TEST(FilterStream, RendererPassThroughAnswersFromTheKeptSample) {
    StubPin input;
    SeekingPeer peer;
    input.peer = &peer;
    // The result pointer may be null when the caller doesn't want the outcome.
    MD_CRendererPosPassThru passThrough("renderer pass", nullptr, nullptr, &input);

    // No times kept: the peer is asked; the end of the stream changes nothing.
    int64_t position = 0;
    EXPECT_EQ(passThrough.GetCurrentPosition(&position), 0x101);
    EXPECT_EQ(position, 7);
    // There are no kept times to move, so the call fails and leaves the object without any.
    EXPECT_EQ(passThrough.EndOfStreamPosition(), MD_E_FAIL);
    EXPECT_FALSE(passThrough.TimesKept());

    MD_CMemAllocator allocator;
    // One buffer of 16 bytes, alignment 1 and no prefix. The size has to be set before Commit, and
    // GetBuffer delivers only after Commit.
    MD_ALLOCATOR_PROPERTIES request{1, 16, 1, 0}, actual{};
    allocator.SetProperties(&request, &actual);
    allocator.Commit();
    MD_IMediaSample *sample = nullptr;
    allocator.GetBuffer(&sample, nullptr, nullptr, 0);
    // A fresh sample carries no time stamp, so the error is passed back and the state stays
    // "nothing kept".
    EXPECT_EQ(passThrough.RecordSampleTimes(sample), MD_VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_FALSE(passThrough.TimesKept());

    // 10 000 000 to 10 400 000 kept: the position is the peer's conversion from media time.
    MD_REFERENCE_TIME start = 10000000, stop = 10400000;
    sample->SetTime(&start, &stop);
    EXPECT_EQ(passThrough.RecordSampleTimes(sample), MD_S_OK);
    peer.calls.clear();
    // The peer's conversion returned 0x101, yet the answer is S_OK: here the pass-through reports
    // its own result, unlike the forwarded case above.
    EXPECT_EQ(passThrough.GetCurrentPosition(&position), MD_S_OK);
    // The kept start of 10000000 plus the 1000 that the peer's conversion adds.
    EXPECT_EQ(position, 10001000);
    // A null target format asks for the conversion into whatever format the peer currently uses.
    EXPECT_EQ(peer.calls, std::vector<std::string>{"ConvertTimeFormat 10000000 null from media time"});
    int64_t from = 0, to = 0;
    peer.calls.clear();
    // Start and stop are converted by one peer call each, and the second call's code, 0x102, is
    // what comes back.
    EXPECT_EQ(passThrough.CurrentMediaTime(&from, &to), 0x102);
    // The kept stop of 10400000 plus the peer's 1000.
    EXPECT_EQ(to, 10401000);
    EXPECT_EQ(peer.calls.size(), 2u);

    // A start without a stop keeps start + 1.
    sample->SetTime(&start, nullptr);
    // The missing stop is not an error: the call reports S_OK and the times are kept.
    EXPECT_EQ(passThrough.RecordSampleTimes(sample), MD_S_OK);
    EXPECT_EQ(passThrough.KeptStop(), 10000001);

    // The end of the stream moves both to the peer's stop position.
    peer.stopPosition = 30000000;
    peer.calls.clear();
    // The peer's code for GetStopPosition is passed on, and the position is stored as it came,
    // with no 1000 added by a conversion.
    EXPECT_EQ(passThrough.EndOfStreamPosition(), 0x101);
    EXPECT_EQ(passThrough.KeptStart(), 30000000);
    EXPECT_EQ(passThrough.KeptStop(), 30000000);

    // Cleared: the peer answers again.
    EXPECT_EQ(passThrough.ClearSampleTimes(), MD_S_OK);
    peer.calls.clear();
    // Back to the forwarding of the first step, with the peer's result code and a plain
    // GetCurrentPosition instead of a conversion.
    EXPECT_EQ(passThrough.GetCurrentPosition(&position), 0x101);
    EXPECT_EQ(peer.calls, std::vector<std::string>{"GetCurrentPosition"});
    // Gives back the reference from GetBuffer while the allocator that owns the buffer is still
    // alive.
    sample->Release();
}

#ifndef _WIN32
TEST(FilterStream, SeekingPassThroughObjectOfThePlatform) {
    // Starts as a non-null value, so the check below proves that the failing call itself wrote the
    // null.
    MD_IUnknown *out = reinterpret_cast<MD_IUnknown *>(&out);
    StubPin pin;
    // Natively there are no COM classes: the creation's failure comes back and out is null.
    EXPECT_EQ(CreateSeekingPassThrough(nullptr, true, &pin, &out), MD_REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    // Without a place for the object the answer is E_POINTER and not the class error, so the
    // pointer is checked first.
    EXPECT_EQ(CreateSeekingPassThrough(nullptr, true, &pin, nullptr), MD_E_POINTER);
}
#endif
