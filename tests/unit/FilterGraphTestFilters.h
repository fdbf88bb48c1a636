// Test filters of the media filter graph: a filter with scripted input and output pins (the test
// source and sink), and a memory allocator and a sample without IMediaSample2, both with true
// reference counts. Natively they run over the stand-in function table; under wine64 they meet the
// system's graph manager.
#pragma once

#include "MdBaseFilter.h"
#include "unit/FilterGraphManagerStubs.h"
#include "unit/FilterGraphTestTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// ---- Samples and the allocator ---------------------------------------------------------------

class TestAllocator;

// A media sample with IMediaSample only (no IMediaSample2): the base input pin builds its properties
// from the single calls, and GetMediaType hands out a new copy of the sample's type each time.
class TestSample final : public MD_IMediaSample {
public:
    // Asking for zero bytes still allocates one, so GetPointer has a real byte to point to and
    // GetSize reports 1. The owner stays null for a sample a test makes by itself; GetBuffer
    // passes the allocator.
    explicit TestSample(int32_t bytes, TestAllocator *owner = nullptr) : buffer_(bytes ? bytes : 1), owner_(owner) {}
    // The creator holds the first reference. Release deletes the object when the count reaches
    // zero, so a sample whose count may get there must come from new.
    std::atomic<int> references{1};
    std::optional<TestTypeSpec> type;      // GetMediaType: S_OK with a copy, else S_FALSE
    bool syncPoint = true, preroll = false, discontinuity = false;
    bool timeValid = true;
    MD_REFERENCE_TIME start = 0, stop = 0;
    int32_t actual = 0;
    bool mediaTimeValid = false;
    int64_t mediaStart = 0, mediaStop = 0;

    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override {
        if (!out) return MD_E_POINTER;
        if (iid == MD_IID_IMediaSample || iid == MD_IID_IUnknown) {
            *out = this;
            AddRef();
            return MD_S_OK;
        }
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return static_cast<MD_ULONG>(++references); }
    // Defined after TestAllocator, because the body calls into the owner and needs the complete
    // class.
    MD_ULONG MD_COMCALL Release() override;
    MD_HRESULT MD_COMCALL GetPointer(uint8_t **buffer) override {
        if (!buffer) return MD_E_POINTER;
        *buffer = buffer_.data();
        return MD_S_OK;
    }
    int32_t MD_COMCALL GetSize() override { return static_cast<int32_t>(buffer_.size()); }
    // Without a valid time the two outputs are left unwritten, so a caller has to look at the
    // result before it reads them.
    MD_HRESULT MD_COMCALL GetTime(MD_REFERENCE_TIME *s, MD_REFERENCE_TIME *e) override {
        if (!timeValid) return MD_VFW_E_SAMPLE_TIME_NOT_SET;
        *s = start;
        *e = stop;
        return MD_S_OK;
    }
    // A null start marks the time as not set. The stop value is taken on its own, so a null stop
    // keeps the former one while the time still counts as valid.
    MD_HRESULT MD_COMCALL SetTime(MD_REFERENCE_TIME *s, MD_REFERENCE_TIME *e) override {
        timeValid = s != nullptr;
        if (s) start = *s;
        if (e) stop = *e;
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL IsSyncPoint() override { return syncPoint ? MD_S_OK : MD_S_FALSE; }
    MD_HRESULT MD_COMCALL SetSyncPoint(int32_t v) override { return syncPoint = v != 0, MD_S_OK; }
    MD_HRESULT MD_COMCALL IsPreroll() override { return preroll ? MD_S_OK : MD_S_FALSE; }
    MD_HRESULT MD_COMCALL SetPreroll(int32_t v) override { return preroll = v != 0, MD_S_OK; }
    int32_t MD_COMCALL GetActualDataLength() override { return actual; }
    MD_HRESULT MD_COMCALL SetActualDataLength(int32_t length) override {
        // With a 4096 byte buffer, 4096 is accepted, while 4097 or -1 is refused and leaves the
        // former length in place.
        if (length < 0 || length > GetSize()) return MD_VFW_E_BUFFER_OVERFLOW;
        actual = length;
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL GetMediaType(MD_AM_MEDIA_TYPE **out) override {
        if (!out) return MD_E_POINTER;
        *out = nullptr;
        if (!type) return MD_S_FALSE;
        // The record lives only until the return, so the caller gets a clone that it owns and has
        // to free. No type gives S_FALSE with a null pointer, which is how a sample says that its
        // type has not changed.
        TestType record(*type);
        *out = CloneTypeRecord(&record.type);
        return *out ? MD_S_OK : MD_E_OUTOFMEMORY;
    }
    MD_HRESULT MD_COMCALL SetMediaType(MD_AM_MEDIA_TYPE *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL IsDiscontinuity() override { return discontinuity ? MD_S_OK : MD_S_FALSE; }
    MD_HRESULT MD_COMCALL SetDiscontinuity(int32_t v) override { return discontinuity = v != 0, MD_S_OK; }
    MD_HRESULT MD_COMCALL GetMediaTime(int64_t *s, int64_t *e) override {
        if (!mediaTimeValid) return MD_VFW_E_MEDIA_TIME_NOT_SET;
        *s = mediaStart;
        *e = mediaStop;
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL SetMediaTime(int64_t *s, int64_t *e) override {
        // Both ends are needed: if either pointer is null the media time becomes unset and the
        // stored values stay unused until the next full call.
        mediaTimeValid = s && e;
        if (mediaTimeValid) mediaStart = *s, mediaStop = *e;
        return MD_S_OK;
    }

private:
    // The vector is never resized after construction, so a pointer from GetPointer holds until the
    // sample is deleted.
    std::vector<uint8_t> buffer_;
    // The sample takes no reference itself. GetBuffer adds one to the allocator for it, and the
    // final Release gives that one back through ReleaseBuffer.
    TestAllocator *owner_;
};

// A memory allocator with a true reference count: its samples are TestSamples.
class TestAllocator final : public MD_IMemAllocator {
public:
    std::atomic<int> references{1};
    MD_ALLOCATOR_PROPERTIES properties{};
    bool committed = false;
    // Both count attempts, including those that the scripted results below make fail.
    int commits = 0, decommits = 0;
    // Samples handed out by GetBuffer and not yet finally released; zero at the end of a test
    // means that none leaked.
    int outstanding = 0;
    // A failure code set here is returned in place of doing the work: the committed state and the
    // properties stay as they were.
    MD_HRESULT commitResult = MD_S_OK, decommitResult = MD_S_OK, setPropertiesResult = MD_S_OK;

    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override {
        if (!out) return MD_E_POINTER;
        if (iid == MD_IID_IMemAllocator || iid == MD_IID_IUnknown) {
            *out = this;
            AddRef();
            return MD_S_OK;
        }
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return static_cast<MD_ULONG>(++references); }
    MD_ULONG MD_COMCALL Release() override {
        const int count = --references;
        if (count == 0) delete this;
        return static_cast<MD_ULONG>(count);
    }
    MD_HRESULT MD_COMCALL SetProperties(MD_ALLOCATOR_PROPERTIES *request, MD_ALLOCATOR_PROPERTIES *actual) override {
        if (!request || !actual) return MD_E_POINTER;
        if (MdFailed(setPropertiesResult)) return setPropertiesResult;
        // The sizes are fixed while committed; a caller must decommit before it asks for others.
        // Otherwise the request is granted exactly as made, with no rounding.
        if (committed) return MD_VFW_E_ALREADY_COMMITTED;
        properties = *request;
        *actual = properties;
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL GetProperties(MD_ALLOCATOR_PROPERTIES *props) override {
        if (!props) return MD_E_POINTER;
        *props = properties;
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL Commit() override {
        ++commits;
        if (MdFailed(commitResult)) return commitResult;
        committed = true;
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL Decommit() override {
        ++decommits;
        if (MdFailed(decommitResult)) return decommitResult;
        // Samples still out do not hold this back and remain usable; from here on GetBuffer
        // refuses until the next Commit.
        committed = false;
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL GetBuffer(MD_IMediaSample **sample, MD_REFERENCE_TIME *, MD_REFERENCE_TIME *,
                                    uint32_t) override {
        if (!sample) return MD_E_POINTER;
        *sample = nullptr;
        if (!committed) return MD_VFW_E_NOT_COMMITTED;
        // Every call makes a new sample, so cBuffers sets no limit and the call never waits for a
        // free buffer. The sample's first reference goes to the caller.
        TestSample *made = new TestSample(properties.cbBuffer, this);
        // Keeps the allocator alive as long as the sample. Starting from a count of 1, two buffers
        // out give a count of 3 and outstanding 2; releasing both samples brings them back to 1
        // and 0.
        AddRef();
        ++outstanding;
        *sample = made;
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL ReleaseBuffer(MD_IMediaSample *) override {
        // Counted down before Release, since that call may delete this allocator. The sample
        // argument is not used: TestSample passes null because it is already deleted by then.
        --outstanding;
        Release();
        return MD_S_OK;
    }

    // Makes TestAllocators for CLSID_MemoryAllocator (the other classes go on to the table it
    // found) for its life.
    class Class {
    public:
        Class() {
            // The member saved_ is constructed before this body runs, so the function is read from
            // the table as it was found, before the replacement below goes in.
            Previous() = saved_.Saved().CoCreateInstance;
            // The table holds plain function pointers, so the lambda cannot capture anything. That
            // is why the former function and the counter sit in static storage, shared by all
            // objects of this class.
            g_FilterGraphWinApi.CoCreateInstance = [](const MD_GUID &classId, MD_IUnknown *outer, uint32_t context,
                                                      const MD_GUID &iid, void **out) -> MD_HRESULT {
                if (classId != MD_CLSID_MemoryAllocator) return Previous()(classId, outer, context, iid, out);
                if (!out) return MD_E_POINTER;
                ++Created();
                TestAllocator *allocator = new TestAllocator;
                const MD_HRESULT hr = allocator->QueryInterface(iid, out);
                // Drops the creation reference. If the interface was found, the count goes from 2
                // to 1 and the caller holds the remaining one; if not, it goes from 1 to 0 and the
                // allocator deletes itself.
                allocator->Release();
                return hr;
            };
            // The counter outlives the object, so each new one starts it from zero again.
            Created() = 0;
        }
        int created() const { return Created(); }

    private:
        static decltype(FILTER_GRAPH_WIN_API::CoCreateInstance) &Previous() {
            static decltype(FILTER_GRAPH_WIN_API::CoCreateInstance) previous = nullptr;
            return previous;
        }
        static int &Created() {
            static int created = 0;
            return created;
        }
        FilterGraphWinApiOverride saved_;
    };
};

inline MD_ULONG MD_COMCALL TestSample::Release() {
    const int count = --references;
    if (count == 0) {
        // The owner is copied out first because the member is gone after the delete. ReleaseBuffer
        // comes last, as it may drop the final reference to the allocator; the count is returned
        // from a local for the same reason.
        TestAllocator *owner = owner_;
        delete this;
        if (owner) owner->ReleaseBuffer(nullptr);
    }
    return static_cast<MD_ULONG>(count);
}

// ---- Pins and the filter ---------------------------------------------------------------------

// What a test pin answers; unset results take the base class's behaviour.
struct PinScript {
    std::vector<TestTypeSpec> proposed;                           // ProposedType, in order
    std::function<MD_HRESULT(const MD_AM_MEDIA_TYPE *)> check;     // CheckType (null: S_OK)
    std::optional<MD_HRESULT> activate, deactivate, run, finish;  // OnActivate, OnDeactivate, OnRun, FinishConnection
    // Receive removes each entry as it returns it; once the list is empty, samples reach the base
    // pin again.
    std::vector<MD_HRESULT> receiveResults;                        // scripted Receive results, in turn
    int32_t bufferBytes = 4096;                                    // SizeBuffers
};

// Puts the script in front of a base pin class, so that the base's own connection and streaming
// code runs while the test chooses the answers it gets. The input and output pins below both build
// on it.
template <class Base> class ScriptedPin : public Base {
public:
    // The log is borrowed and may be null. It is shared by the pins of a filter, so its entries
    // show the order of calls across pins, and it must outlive them.
    ScriptedPin(MD_CBaseFilter *filter, MD_CCritSec *lock, const char16_t *name, std::vector<std::string> *log)
        : Base("test pin", filter, lock, nullptr, name), log_(log) {}
    PinScript script;
    std::vector<MD_GUID> checkedSubtypes; // the subtypes CheckType was asked, in order
    bool recordChecks = true;
    // Stays -1 until OnRun is called; it is recorded even when the script then answers with a
    // failure.
    MD_REFERENCE_TIME runStart = -1;

    MD_HRESULT CheckType(const MD_AM_MEDIA_TYPE *type) override {
        if (recordChecks) checkedSubtypes.push_back(type->subtype);
        return script.check ? script.check(type) : MD_S_OK;
    }
    MD_HRESULT ProposedType(int32_t position, MD_AM_MEDIA_TYPE *type) override {
        if (position < 0) return MD_E_INVALIDARG;
        // With two proposals, positions 0 and 1 fill the record, 2 ends the list and -1 is an
        // invalid argument.
        if (static_cast<size_t>(position) >= script.proposed.size()) return MD_VFW_S_NO_MORE_ITEMS;
        FillTypeRecord(type, script.proposed[position]);
        return MD_S_OK;
    }
    MD_HRESULT OnActivate() override {
        Log("activate");
        // A scripted result replaces the base call altogether, so even a scripted S_OK leaves out
        // what the base would do on activation. OnRun and FinishConnection work the same way.
        return script.activate ? *script.activate : Base::OnActivate();
    }
    MD_HRESULT OnDeactivate() override {
        Log("deactivate");
        // Unlike activation, the base runs here in every case, so its state is wound down even
        // when the script reports a failure; the script changes only the answer.
        const MD_HRESULT hr = Base::OnDeactivate();
        return script.deactivate ? *script.deactivate : hr;
    }
    MD_HRESULT OnRun(MD_REFERENCE_TIME start) override {
        Log("run");
        runStart = start;
        return script.run ? *script.run : Base::OnRun(start);
    }
    MD_HRESULT FinishConnection(MD_IPin *peer) override {
        return script.finish ? *script.finish : Base::FinishConnection(peer);
    }
    // Quality messages sent to this pin are kept, then answered as the base pin answers.
    std::vector<MD_Quality> qualityNotices;
    MD_HRESULT MD_COMCALL Notify(MD_IBaseFilter *self, MD_Quality quality) override {
        qualityNotices.push_back(quality);
        return Base::Notify(self, quality);
    }
    // Marks the pin connected to `peer` without a negotiation (the peer is add-referenced).
    void ConnectWithoutNegotiation(MD_IPin *peer) { this->AttachPeer(peer); }
    void RaiseTypeListVersion() { ++this->typeListVersion_; }

    // A success code, since its top bit is clear: a caller that tests just for failure would take
    // the end of the list for a filled record, so it has to compare with this value.
    static constexpr MD_HRESULT MD_VFW_S_NO_MORE_ITEMS = 0x00040103;

protected:
    void Log(const char *what) {
        // An entry is the call and the pin name, so a pin named In gives "activate In".
        if (log_) log_->push_back(std::string(what) + " " + NameUtf8());
    }
    std::string NameUtf8() const {
        std::string s;
        // Each UTF-16 unit is narrowed to one char, so give pins ASCII names if the log is to be
        // compared. A null name gives an empty string.
        for (const char16_t *p = this->Name(); p && *p; ++p) s += static_cast<char>(*p);
        return s;
    }
    std::vector<std::string> *log_;
};

class TestInputPin final : public ScriptedPin<MD_CBaseInputPin> {
public:
    using ScriptedPin::ScriptedPin;
    ~TestInputPin() override {
        // Gives back the reference that Offer took.
        if (offered) offered->Release();
    }
    // Counts scripted answers of any kind, and samples for which the base pin returned S_OK. The
    // last flags and type below change only in the second case.
    int received = 0;
    int endOfStreams = 0;
    uint32_t lastFlags = 0;
    bool lastHadType = false;
    MD_HRESULT canBlock = MD_S_OK; // ReceiveCanBlock's answer when set by a test (see useCanBlock)
    bool useCanBlock = false;
    // Called with each sample the base pin accepted.
    std::function<void(MD_IMediaSample *)> onReceive;
    // GetAllocator hands out this allocator (a reference is taken), or refuses with
    // allocatorRefusal; neither set: the base pin's.
    MD_IMemAllocator *offered = nullptr;
    std::optional<MD_HRESULT> allocatorRefusal;
    int beginFlushes = 0, endFlushes = 0;

    void Offer(MD_IMemAllocator *allocator) {
        // The new reference is taken before the old one is dropped, so offering the same allocator
        // again cannot bring its count to zero in between. The allocator must not be null.
        allocator->AddRef();
        if (offered) offered->Release();
        offered = allocator;
    }
    MD_HRESULT MD_COMCALL GetAllocator(MD_IMemAllocator **allocator) override {
        // A refusal wins over an offered allocator, and the output pointer is then left untouched.
        if (allocatorRefusal) return *allocatorRefusal;
        if (!offered) return MD_CBaseInputPin::GetAllocator(allocator);
        if (!allocator) return MD_E_POINTER;
        *allocator = offered;
        // The caller gets a reference of its own; the pin keeps the one from Offer.
        offered->AddRef();
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL BeginFlush() override {
        ++beginFlushes;
        return MD_CBaseInputPin::BeginFlush();
    }
    MD_HRESULT MD_COMCALL EndFlush() override {
        ++endFlushes;
        return MD_CBaseInputPin::EndFlush();
    }
    MD_HRESULT MD_COMCALL Receive(MD_IMediaSample *sample) override {
        // A scripted answer bypasses the base pin and onReceive. With one S_FALSE in the list, the
        // first call returns it and the second sample takes the normal path.
        if (!script.receiveResults.empty()) {
            const MD_HRESULT hr = script.receiveResults.front();
            script.receiveResults.erase(script.receiveResults.begin());
            ++received;
            return hr;
        }
        const MD_HRESULT hr = MD_CBaseInputPin::Receive(sample);
        // Exactly S_OK is required: S_FALSE is a success code too, but it does not mean that the
        // sample was accepted.
        if (hr == MD_S_OK) {
            ++received;
            // Read after the base call, which has by then built the properties from this sample.
            lastFlags = SampleProperties().dwSampleFlags;
            lastHadType = SampleProperties().pMediaType != nullptr;
            if (onReceive) onReceive(sample);
        }
        return hr;
    }
    MD_HRESULT MD_COMCALL ReceiveCanBlock() override {
        return useCanBlock ? canBlock : MD_CBaseInputPin::ReceiveCanBlock();
    }
    MD_HRESULT MD_COMCALL EndOfStream() override {
        // The end of the stream is only counted; the base pin is not called.
        ++endOfStreams;
        return MD_S_OK;
    }
};

class TestOutputPin final : public ScriptedPin<MD_CBaseOutputPin> {
public:
    using ScriptedPin::ScriptedPin;

    MD_HRESULT SizeBuffers(MD_IMemAllocator *allocator, MD_ALLOCATOR_PROPERTIES *request) override {
        // Starts from one buffer of the scripted size and raises both figures to the peer's
        // request. A request for 3 buffers of 1000 bytes with alignment 0 becomes 3 buffers of
        // 4096 bytes with alignment 1.
        MD_ALLOCATOR_PROPERTIES want{1, script.bufferBytes, request->cbAlign > 0 ? request->cbAlign : 1, 0};
        if (request->cBuffers > want.cBuffers) want.cBuffers = request->cBuffers;
        if (request->cbBuffer > want.cbBuffer) want.cbBuffer = request->cbBuffer;
        MD_ALLOCATOR_PROPERTIES actual{};
        const MD_HRESULT hr = allocator->SetProperties(&want, &actual);
        if (MdFailed(hr)) return hr;
        // An allocator may succeed and still grant less than asked, so the granted size is checked
        // as well; the granted number of buffers is not.
        return actual.cbBuffer < want.cbBuffer ? MD_E_FAIL : MD_S_OK;
    }
    // Takes a buffer from the allocator, fills `bytes` bytes and sends it downstream.
    MD_HRESULT Deliver(int32_t bytes, uint8_t fill = 0x5A) {
        MD_IMediaSample *sample = nullptr;
        MD_HRESULT hr = GetOutputBuffer(&sample, nullptr, nullptr, 0);
        // Covers an allocator that is not committed: there is no sample to release on this path.
        if (MdFailed(hr)) return hr;
        uint8_t *data = nullptr;
        sample->GetPointer(&data);
        // Asking for 10000 bytes with a 4096 byte buffer sends 4096. The count must not be
        // negative, as it is converted to an unsigned size for the fill.
        if (bytes > sample->GetSize()) bytes = sample->GetSize();
        std::memset(data, fill, static_cast<size_t>(bytes));
        sample->SetActualDataLength(bytes);
        // In units of 100 ns this is 0 to 40 ms; every sample carries the same times.
        MD_REFERENCE_TIME start = 0, stop = 400000;
        sample->SetTime(&start, &stop);
        hr = SendSample(sample);
        // Drops this function's own reference whether or not the sending worked; a receiver that
        // keeps the sample needs its own.
        sample->Release();
        return hr;
    }
};

// A filter whose pins the test adds; it owns its lock and its pins.
class TestFilter final : public MD_CBaseFilter {
public:
    // The base gets the lock's address before the lock member is constructed, so the base
    // constructor may store it but must not enter it.
    explicit TestFilter(const MD_GUID &classId = TestGuid(0xF117E4), std::vector<std::string> *log = nullptr)
        : MD_CBaseFilter("test filter", nullptr, &filterLock_, classId), log_(log) {}
    // The pins were built with pointers to this filter and its lock, so they are destroyed while
    // both still exist.
    ~TestFilter() override { pins_.clear(); }

    // The returned pointer is borrowed: the pin lives as long as the filter. Adding a pin does not
    // raise the pin set version, so a test that adds one during an enumeration calls
    // RaisePinSetVersion itself.
    TestInputPin *AddInput(const char16_t *name) { return Add<TestInputPin>(name); }
    TestOutputPin *AddOutput(const char16_t *name) { return Add<TestOutputPin>(name); }
    // A pin set change: the new version makes enumerators start again.
    void RaisePinSetVersion() { ++pinSetVersion_; }
    // PinByIndex answers null for the index (an enumerator sees a pin set out of step).
    int32_t missingIndex = -1;
    const MD_AMOVIESETUP_FILTER *registration = nullptr;

    int32_t PinTotal() override { return static_cast<int32_t>(pins_.size()); }
    MD_CBasePin *PinByIndex(int32_t index) override {
        // With three pins and missingIndex 1, PinTotal still says 3, index 1 gives null, and 0 and
        // 2 give their pins.
        if (index < 0 || index >= PinTotal() || index == missingIndex) return nullptr;
        return pins_[static_cast<size_t>(index)].get();
    }
    const MD_AMOVIESETUP_FILTER *RegistrationData() override { return registration; }

private:
    template <class Pin> Pin *Add(const char16_t *name) {
        // The vector holds pointers, so its growth moves those and not the pins, and pins returned
        // earlier stay where they are.
        pins_.emplace_back(new Pin(this, &filterLock_, name, log_));
        return static_cast<Pin *>(pins_.back().get());
    }
    MD_CCritSec filterLock_;
    std::vector<std::unique_ptr<MD_CBasePin>> pins_;
    std::vector<std::string> *log_;
};

// ---- The graph -------------------------------------------------------------------------------

// A filter graph that answers IMediaEventSink (its own) and, when asked to, IFilterGraph2; it records
// the events and the reconnections asked of it (without reconnecting anything).
class TestGraph final : public StubGraphBuilder<MD_IFilterGraph2>, public MD_IMediaEventSink {
public:
    // Release counts down but never deletes, so the test owns the graph and can keep it on the
    // stack. A count back at 1 shows that the code under test returned its references.
    int references = 1;
    bool hasSink = true;
    bool answersGraph2 = false;
    std::vector<std::string> events;
    struct Reconnection {
        // No reference is taken, so the pointer serves for comparison and may outlive its pin.
        MD_IPin *pin;
        bool withType; // through ReconnectEx with a type
        MD_GUID subtype;
    };
    std::vector<Reconnection> reconnections;
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override {
        // The two faces are separate base objects at different addresses, so each answer casts to
        // the face that was asked for before it becomes a void pointer. Both share one reference
        // count.
        if (iid == MD_IID_IMediaEventSink && hasSink) {
            *out = static_cast<MD_IMediaEventSink *>(this);
            ++references;
            return MD_S_OK;
        }
        if (iid == MD_IID_IFilterGraph2 && answersGraph2) {
            *out = static_cast<MD_IFilterGraph2 *>(this);
            ++references;
            return MD_S_OK;
        }
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return ++references; }
    MD_ULONG MD_COMCALL Release() override { return --references; }
    MD_HRESULT MD_COMCALL Reconnect(MD_IPin *pin) override {
        reconnections.push_back({pin, false, MD_GUID_NULL});
        return MD_S_OK;
    }
    // Overrides the stub's failure code, so that code asking the graph whether to go on is told
    // yes.
    MD_HRESULT MD_COMCALL ShouldOperationContinue() override { return MD_S_OK; }
    MD_HRESULT MD_COMCALL AddSourceFilterForMoniker(MD_IUnknown *, MD_IUnknown *, const char16_t *,
                                                    MD_IBaseFilter **) override {
        return MD_E_NOTIMPL;
    }
    MD_HRESULT MD_COMCALL ReconnectEx(MD_IPin *pin, const MD_AM_MEDIA_TYPE *type) override {
        // A null type is recorded as withType false with a null subtype, which still differs from
        // a Reconnect call in nothing but the method used.
        reconnections.push_back({pin, type != nullptr, type ? type->subtype : MD_GUID_NULL});
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL Notify(int32_t code, intptr_t a, intptr_t b) override {
        // The first parameter is cut to 32 unsigned bits, so a result code prints the same however
        // it was widened: code 3 with 0x80004005 and 0 gives "3 2147500037 0". The second prints
        // as a signed number.
        events.push_back(std::to_string(code) + " " + std::to_string(static_cast<uint32_t>(a)) + " " +
                         std::to_string(b));
        return MD_S_OK;
    }
};
