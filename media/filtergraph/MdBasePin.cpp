/*
 * Connects pins, agrees on a media type, settles a shared allocator and passes samples from an
 * output pin to an input pin. Connect tries types through TryConnection, which calls the peer's
 * ReceiveConnection; both sides run the same hooks in turn: CheckPeer, CheckType, StoreType and
 * FinishConnection, with ReleasePeer undoing them. An output pin uses FinishConnection to choose
 * the allocator and tell the input pin of it. When the filter becomes active the output pin
 * commits that allocator, and Receive on the input side records each sample's properties for
 * derived code. The type enumerator asks its pin for one proposed type per position and goes stale
 * when the pin's type list changes.
 */
#include "MdBaseFilter.h"

#include <cstring>

namespace {

// A vague refusal of CheckType (any success code other than S_OK, E_FAIL, E_INVALIDARG) becomes
// VFW_E_TYPE_NOT_ACCEPTED.
MD_HRESULT TypeRefusal(MD_HRESULT hr) {
    // CheckType may answer S_FALSE, which counts as success but does not accept the type. Turning
    // it into a failure keeps CheckPeerAndType from reporting success after it has already
    // released the peer.
    return (MdSucceeded(hr) || hr == MD_E_FAIL || hr == MD_E_INVALIDARG) ? MD_VFW_E_TYPE_NOT_ACCEPTED : hr;
}

// The codes a failed attempt does not remember: the peer merely did not like the type.
bool IsPlainRefusal(MD_HRESULT hr) {
    // Type negotiation uses this so that a telling error, such as running out of memory, is not
    // hidden behind ordinary refusals.
    return hr == MD_E_FAIL || hr == MD_E_INVALIDARG || hr == MD_VFW_E_TYPE_NOT_ACCEPTED;
}

// Holds `allocator` (add-referenced) in `held` in place of the one held before.
void HoldAllocator(MD_IMemAllocator *&held, MD_IMemAllocator *allocator) {
    // The new reference is taken before the old one is dropped. When both are the same object and
    // this is its last reference, the other order would destroy it before it could be kept. The
    // new allocator must not be null.
    allocator->AddRef();
    if (held) held->Release();
    held = allocator;
}

// Decommits the held allocator and lets it go; a failed Decommit keeps it and is returned.
MD_HRESULT DropAllocator(MD_IMemAllocator *&held) {
    // Holding no allocator counts as success, so clean-up paths may call this more than once.
    if (!held) return MD_S_OK;
    const MD_HRESULT hr = held->Decommit();
    if (MdFailed(hr)) return hr;
    held->Release();
    held = nullptr;
    return MD_S_OK;
}

} // namespace

// ---- MD_CBasePin -----------------------------------------------------------------------------

MD_CBasePin::MD_CBasePin(const char *, MD_CBaseFilter *filter, MD_CCritSec *lock, MD_HRESULT *,
                         const char16_t *pinName, MD_PIN_DIRECTION direction)
    : MD_CUnknown(nullptr), name_(CopyNameToHeap(pinName)), direction_(direction), lock_(lock), filter_(filter) {}

// The name is the heap copy made by the constructor, so the pin frees it and the caller's string
// may go away earlier.
MD_CBasePin::~MD_CBasePin() { g_FilterGraphWinApi.FreeObjectMemory(name_); }

// Derived pins answer their own interfaces first and pass the rest down to here.
MD_HRESULT MD_COMCALL MD_CBasePin::InnerQueryInterface(const MD_GUID &iid, void **out) {
    if (iid == MD_IID_IPin) return AnswerInterface(PinInterface(), out);
    if (iid == MD_IID_IQualityControl) return AnswerInterface(QualityInterface(), out);
    return MD_CUnknown::InnerQueryInterface(iid, out);
}

// A pin has no lifetime of its own: references to it are counted on the filter. Whoever holds a
// pin interface therefore keeps the whole filter alive, and releasing the pin does not delete the
// pin alone.
MD_ULONG MD_COMCALL MD_CBasePin::InnerAddRef() { return filter_->FilterInterface()->AddRef(); }
MD_ULONG MD_COMCALL MD_CBasePin::InnerRelease() { return filter_->FilterInterface()->Release(); }

int32_t MD_CBasePin::TypeListVersion() { return typeListVersion_; }
MD_HRESULT MD_CBasePin::OnActivate() { return MD_S_OK; }
// An error that stopped one run must not make StreamingCheck refuse samples in the next.
MD_HRESULT MD_CBasePin::OnDeactivate() {
    runtimeError_ = false;
    return MD_S_OK;
}
MD_HRESULT MD_CBasePin::OnRun(MD_REFERENCE_TIME) { return MD_S_OK; }

MD_HRESULT MD_CBasePin::StoreType(const MD_AM_MEDIA_TYPE *type) {
    // Storing the type over itself must do nothing, since clearing the record first would destroy
    // the source of the copy.
    if (type == &connectionType_.type) return MD_S_OK;
    ClearTypeFormat(&connectionType_.type);
    return CopyTypeRecord(&connectionType_.type, type);
}

// Pins must have opposite directions. The starting value -1 equals neither direction, so a peer
// whose QueryDirection fails without writing anything passes this check.
MD_HRESULT MD_CBasePin::CheckPeer(MD_IPin *peer) {
    MD_PIN_DIRECTION peerDirection = static_cast<MD_PIN_DIRECTION>(-1); // when the peer does not say
    peer->QueryDirection(&peerDirection);
    return peerDirection == direction_ ? MD_VFW_E_INVALID_DIRECTION : MD_S_OK;
}

MD_HRESULT MD_CBasePin::ReleasePeer() { return MD_S_OK; }
MD_HRESULT MD_CBasePin::FinishConnection(MD_IPin *) { return MD_S_OK; }
// The enumerator stops at the first answer other than S_OK, so a pin that does not override this
// offers an empty type list.
MD_HRESULT MD_CBasePin::ProposedType(int32_t, MD_AM_MEDIA_TYPE *) { return MD_E_UNEXPECTED; }

// ReleasePeer runs while the peer is still attached and may refuse, in which case the connection
// stays as it was. S_FALSE tells the caller that there was nothing to drop.
MD_HRESULT MD_CBasePin::DropConnection() {
    if (!peer_) return MD_S_FALSE;
    const MD_HRESULT hr = ReleasePeer();
    if (MdFailed(hr)) return hr;
    DetachPeer();
    return MD_S_OK;
}

bool MD_CBasePin::FilterStopped() const { return filter_->State() == MD_State_Stopped; }

MD_HRESULT MD_COMCALL MD_CBasePin::Connect(MD_IPin *receivePin, const MD_AM_MEDIA_TYPE *type) {
    if (!receivePin) return MD_E_POINTER;
    ScopedLock hold(lock_);
    if (peer_) return MD_VFW_E_ALREADY_CONNECTED;
    // Connecting while the filter is active is allowed only for pins that opted in through
    // reconnectWhileActive_.
    if (!FilterStopped() && !reconnectWhileActive_) return MD_VFW_E_NOT_STOPPED;
    const MD_HRESULT hr = NegotiateType(receivePin, type);
    if (MdFailed(hr)) {
        // Lets a derived pin give up whatever its CheckPeer obtained, such as the output pin's
        // peerInput_.
        ReleasePeer();
        return hr;
    }
    return MD_S_OK;
}

// A complete type is tried alone, with no fallback to other types. With a missing or partial type,
// the type lists of both pins are walked, and the partial type acts as a filter on them.
MD_HRESULT MD_CBasePin::NegotiateType(MD_IPin *receivePin, const MD_AM_MEDIA_TYPE *type) {
    if (type && !TypeIsPartial(type)) return TryConnection(receivePin, type);
    MD_HRESULT remembered = MD_VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; ++pass) {
        MD_IEnumMediaTypes *types = nullptr;
        // The comparison picks the order of the two lists. With ownTypesFirst_ false, pass 0
        // equals 0 and asks the receiving pin first; with it true, pass 0 differs from 1, so this
        // pin's own list comes first and the receiver's follows in pass 1.
        const MD_HRESULT got = pass == (ownTypesFirst_ ? 1 : 0) ? receivePin->EnumMediaTypes(&types)
                                                                 : EnumMediaTypes(&types);
        // A pin that cannot list its types is passed over, which leaves the remembered error
        // unchanged.
        if (MdFailed(got) || !types) continue;
        const MD_HRESULT hr = TryTypeSource(receivePin, type, types);
        types->Release();
        if (MdSucceeded(hr)) return MD_S_OK;
        if (!IsPlainRefusal(hr)) remembered = hr;
    }
    return remembered;
}

// Offers the listed types one at a time until a connection succeeds. If none does, the result is
// the first failure that was more than a plain refusal, or MD_VFW_E_NO_ACCEPTABLE_TYPES when there
// was none.
MD_HRESULT MD_CBasePin::TryTypeSource(MD_IPin *receivePin, const MD_AM_MEDIA_TYPE *partial,
                                      MD_IEnumMediaTypes *types) {
    MD_HRESULT hr = types->Reset();
    if (MdFailed(hr)) return hr;
    MD_HRESULT remembered = MD_VFW_E_NO_ACCEPTABLE_TYPES;
    bool haveFailure = false;
    MD_AM_MEDIA_TYPE *type = nullptr;
    MD_ULONG fetched = 0;
    while (types->Next(1, &type, &fetched) == MD_S_OK && type) {
        // A type outside the partial request is skipped without touching the peer and does not
        // count as a remembered failure.
        if (partial && !TypeMatchesPartial(type, partial)) {
            hr = MD_VFW_E_NO_ACCEPTABLE_TYPES;
        } else {
            hr = TryConnection(receivePin, type);
            // Only the first telling failure is kept. For example, with a plain refusal, then out
            // of memory, then some other error, the caller gets the out of memory code.
            if (MdFailed(hr) && !haveFailure && !IsPlainRefusal(hr)) {
                remembered = hr;
                haveFailure = true;
            }
        }
        // Next hands over ownership of the record, so it is destroyed after a success as well as
        // after a failure. StoreType has made its own copy by then.
        DestroyTypeRecord(type);
        type = nullptr;
        // Connected: any success ends the walk (the pin must not be connected twice).
        if (MdSucceeded(hr)) return MD_S_OK;
    }
    return remembered;
}

// Runs the checks that come before attaching. Any failure calls ReleasePeer, so callers can return
// at once without undoing what CheckPeer acquired.
MD_HRESULT MD_CBasePin::CheckPeerAndType(MD_IPin *peer, const MD_AM_MEDIA_TYPE *type) {
    MD_HRESULT hr = CheckPeer(peer);
    if (MdSucceeded(hr)) {
        hr = CheckType(type);
        // Only S_OK accepts a type; other success codes go through TypeRefusal and come out as
        // failures.
        if (hr == MD_S_OK) return MD_S_OK;
        hr = TypeRefusal(hr);
    }
    ReleasePeer();
    return hr;
}

// Takes the connection's own reference on the peer. No peer may be attached at this point, because
// the old pointer would be overwritten without a release.
void MD_CBasePin::AttachPeer(MD_IPin *peer) {
    peer_ = peer;
    peer_->AddRef();
}

void MD_CBasePin::DetachPeer() {
    if (!peer_) return;
    peer_->Release();
    peer_ = nullptr;
}

// One full attempt with one type, made by the connecting side. On failure it puts the pin back to
// unconnected, so the next type can be tried.
MD_HRESULT MD_CBasePin::TryConnection(MD_IPin *receivePin, const MD_AM_MEDIA_TYPE *type) {
    MD_HRESULT hr = CheckPeerAndType(receivePin, type);
    if (MdFailed(hr)) return hr;
    // Attached before the peer is called, so that a peer asking ConnectedTo from inside
    // ReceiveConnection already gets an answer.
    AttachPeer(receivePin);
    hr = StoreType(type);
    if (MdSucceeded(hr)) hr = receivePin->ReceiveConnection(PinInterface(), type);
    if (MdSucceeded(hr)) {
        hr = FinishConnection(receivePin);
        if (MdSucceeded(hr)) return hr;
        // The peer has accepted by now and believes it is connected, so it must be told to let go
        // before this side undoes its half.
        receivePin->Disconnect();
    }
    ReleasePeer();
    DetachPeer();
    return hr;
}

// The accepting side of TryConnection. It goes through the same checks and hooks but does not call
// the connector's ReceiveConnection, since the connector is the one driving the attempt.
MD_HRESULT MD_COMCALL MD_CBasePin::ReceiveConnection(MD_IPin *connector, const MD_AM_MEDIA_TYPE *type) {
    if (!connector || !type) return MD_E_POINTER;
    ScopedLock hold(lock_);
    if (peer_) return MD_VFW_E_ALREADY_CONNECTED;
    if (!FilterStopped() && !reconnectWhileActive_) return MD_VFW_E_NOT_STOPPED;
    MD_HRESULT hr = CheckPeerAndType(connector, type);
    if (MdFailed(hr)) return hr;
    AttachPeer(connector);
    hr = StoreType(type);
    if (MdSucceeded(hr)) hr = FinishConnection(connector);
    if (MdSucceeded(hr)) return MD_S_OK;
    DetachPeer();
    ReleasePeer();
    return hr;
}

MD_HRESULT MD_COMCALL MD_CBasePin::Disconnect() {
    ScopedLock hold(lock_);
    // Unlike Connect, this needs a stopped filter even when reconnectWhileActive_ is set.
    if (!FilterStopped()) return MD_VFW_E_NOT_STOPPED;
    return DropConnection();
}

MD_HRESULT MD_COMCALL MD_CBasePin::ConnectedTo(MD_IPin **pin) {
    if (!pin) return MD_E_POINTER;
    *pin = peer_;
    if (!peer_) return MD_VFW_E_NOT_CONNECTED;
    // The caller owns this reference and must release it. When unconnected, the caller gets a null
    // pointer along with the error.
    peer_->AddRef();
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBasePin::ConnectionMediaType(MD_AM_MEDIA_TYPE *type) {
    if (!type) return MD_E_POINTER;
    ScopedLock hold(lock_);
    if (peer_) {
        CopyTypeRecord(type, &connectionType_.type);
        return MD_S_OK;
    }
    // The record is initialised even on this error, so the caller does not read or free leftover
    // contents.
    InitTypeRecord(type);
    return MD_VFW_E_NOT_CONNECTED;
}

MD_HRESULT MD_COMCALL MD_CBasePin::QueryPinInfo(MD_PIN_INFO *info) {
    if (!info) return MD_E_POINTER;
    info->pFilter = filter_ ? filter_->FilterInterface() : nullptr;
    // The caller must release the filter pointer it gets in the structure.
    if (info->pFilter) info->pFilter->AddRef();
    info->dir = direction_;
    // The copy is cut to MD_MAX_PIN_NAME characters including the terminator, so a longer name
    // arrives shortened.
    if (name_)
        g_FilterGraphWinApi.lstrcpynW(info->achName, name_, MD_MAX_PIN_NAME);
    else
        info->achName[0] = 0;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBasePin::QueryDirection(MD_PIN_DIRECTION *direction) {
    if (!direction) return MD_E_POINTER;
    *direction = direction_;
    return MD_S_OK;
}

// The pin's name serves as its id here. Derived pins with a fixed id can use the stock helpers
// below instead.
MD_HRESULT MD_COMCALL MD_CBasePin::QueryId(char16_t **id) { return DuplicateWideString(name_, id); }
MD_HRESULT MD_CBasePin::StockInputId(char16_t **id) { return DuplicateWideString(u"In", id); }
MD_HRESULT MD_CBasePin::StockOutputId(char16_t **id) { return DuplicateWideString(u"Out", id); }

MD_HRESULT MD_COMCALL MD_CBasePin::QueryAccept(const MD_AM_MEDIA_TYPE *type) {
    if (!type) return MD_E_POINTER;
    const MD_HRESULT hr = CheckType(type);
    // A refusal is an ordinary answer to this question, so any failure becomes S_FALSE and success
    // codes pass through.
    return MdFailed(hr) ? MD_S_FALSE : hr;
}

MD_HRESULT MD_COMCALL MD_CBasePin::EnumMediaTypes(MD_IEnumMediaTypes **out) {
    if (!out) return MD_E_POINTER;
    *out = MD_CEnumMediaTypes::Create(this, nullptr);
    return *out ? MD_S_OK : MD_E_OUTOFMEMORY;
}

MD_HRESULT MD_COMCALL MD_CBasePin::QueryInternalConnections(MD_IPin **, MD_ULONG *) { return MD_E_NOTIMPL; }

// Only records the segment. Passing it downstream is a separate call, SendNewSegment on the output
// pin.
MD_HRESULT MD_COMCALL MD_CBasePin::NewSegment(MD_REFERENCE_TIME start, MD_REFERENCE_TIME stop, double rate) {
    segmentStart_ = start;
    segmentStop_ = stop;
    segmentRate_ = rate;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBasePin::Notify(MD_IBaseFilter *, MD_Quality) { return MD_E_NOTIMPL; }

MD_HRESULT MD_COMCALL MD_CBasePin::SetSink(MD_IQualityControl *sink) {
    ScopedLock hold(lock_);
    // No reference is taken on the sink, so it must stay alive until it is replaced or set to
    // null.
    qualitySink_ = sink;
    return MD_S_OK;
}

// ---- MD_CBaseInputPin ------------------------------------------------------------------------

MD_CBaseInputPin::MD_CBaseInputPin(const char *objectName, MD_CBaseFilter *filter, MD_CCritSec *lock,
                                   MD_HRESULT *result, const char16_t *pinName)
    : MD_CBasePin(objectName, filter, lock, result, pinName, MD_PINDIR_INPUT) {
    std::memset(&sampleProps_, 0, sizeof sampleProps_);
}

MD_CBaseInputPin::~MD_CBaseInputPin() {
    // The last sample's type copy can outlive its Receive call, as it is otherwise freed only when
    // the next one starts.
    ReleaseSampleTypeCopy();
    if (allocator_) allocator_->Release();
}

MD_HRESULT MD_COMCALL MD_CBaseInputPin::InnerQueryInterface(const MD_GUID &iid, void **out) {
    if (iid == MD_IID_IMemInputPin) return AnswerInterface(MemInputInterface(), out);
    return MD_CBasePin::InnerQueryInterface(iid, out);
}

// Compare the result with S_OK and not with a success test: S_FALSE, given during a flush, also
// means that no data may be taken. A stopped filter is reported ahead of a flush, and a flush
// ahead of an earlier runtime error.
MD_HRESULT MD_CBaseInputPin::StreamingCheck() {
    if (FilterStopped()) return MD_VFW_E_WRONG_STATE;
    if (flushing_) return MD_S_FALSE;
    if (runtimeError_) return MD_VFW_E_RUNTIME_ERROR;
    return MD_S_OK;
}

MD_HRESULT MD_CBaseInputPin::OnDeactivate() {
    runtimeError_ = false;
    if (!allocator_) return MD_VFW_E_NO_ALLOCATOR;
    flushing_ = false;
    return allocator_->Decommit();
}

// A failed Decommit is passed on, which makes DropConnection keep the peer.
MD_HRESULT MD_CBaseInputPin::ReleasePeer() { return DropAllocator(allocator_); }

MD_HRESULT MD_COMCALL MD_CBaseInputPin::BeginFlush() {
    ScopedLock hold(lock_);
    // From here StreamingCheck answers S_FALSE, so Receive turns samples away until EndFlush.
    flushing_ = true;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseInputPin::EndFlush() {
    ScopedLock hold(lock_);
    flushing_ = false;
    // A flush also lifts an earlier runtime error, after which the pin accepts samples again.
    runtimeError_ = false;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseInputPin::Notify(MD_IBaseFilter *self, MD_Quality) {
    return self ? MD_S_OK : MD_E_POINTER;
}

// Creates the standard memory allocator on the first request and keeps it for later ones.
MD_HRESULT MD_COMCALL MD_CBaseInputPin::GetAllocator(MD_IMemAllocator **allocator) {
    if (!allocator) return MD_E_POINTER;
    ScopedLock hold(lock_);
    if (!allocator_) {
        MD_IMemAllocator *created = nullptr;
        const MD_HRESULT hr =
            g_FilterGraphWinApi.CoCreateInstance(MD_CLSID_MemoryAllocator, nullptr, MD_CLSCTX_INPROC_SERVER,
                                                 MD_IID_IMemAllocator, reinterpret_cast<void **>(&created));
        if (MdFailed(hr)) return hr;
        // The reference from creation becomes the pin's own and the caller gets a second one, so
        // after the first call the allocator counts two.
        allocator_ = created;
    }
    *allocator = allocator_;
    allocator_->AddRef();
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseInputPin::NotifyAllocator(MD_IMemAllocator *allocator, int32_t readOnly) {
    if (!allocator) return MD_E_POINTER;
    ScopedLock hold(lock_);
    // The peer may hand back the very allocator it got from GetAllocator, which is the case
    // HoldAllocator's order of steps covers.
    HoldAllocator(allocator_, allocator);
    readOnly_ = readOnly != 0;
    return MD_S_OK;
}

void MD_CBaseInputPin::ReplaceAllocator(MD_IMemAllocator *allocator) { HoldAllocator(allocator_, allocator); }

MD_HRESULT MD_COMCALL MD_CBaseInputPin::GetAllocatorRequirements(MD_ALLOCATOR_PROPERTIES *) { return MD_E_NOTIMPL; }

void MD_CBaseInputPin::ReleaseSampleTypeCopy() {
    if (!sampleTypeCopy_) return;
    // The properties may point at this same record, so that pointer is cleared before the record
    // goes. A type obtained through GetProperties belongs to the sample and is left alone.
    if (sampleProps_.pMediaType == sampleTypeCopy_) sampleProps_.pMediaType = nullptr;
    DestroyTypeRecord(sampleTypeCopy_);
    sampleTypeCopy_ = nullptr;
}

// Checks that data may flow and gathers the sample's properties into sampleProps_; it does not
// keep or process the sample. Derived pins call this first and go on only when it returns S_OK.
MD_HRESULT MD_COMCALL MD_CBaseInputPin::Receive(MD_IMediaSample *sample) {
    if (!sample) return MD_E_POINTER;
    MD_HRESULT hr = StreamingCheck();
    if (hr != MD_S_OK) return hr;

    ReleaseSampleTypeCopy();
    std::memset(&sampleProps_, 0, sizeof sampleProps_);
    MD_IMediaSample2 *sample2 = nullptr;
    // A sample with the newer interface fills the whole structure in one call. For an older one
    // the same fields are put together from its separate getters, so later code reads sampleProps_
    // alike in both cases.
    if (MdSucceeded(sample->QueryInterface(MD_IID_IMediaSample2, reinterpret_cast<void **>(&sample2))) && sample2) {
        // The properties point at the sample's own type, which stays the sample's.
        hr = sample2->GetProperties(sizeof sampleProps_, reinterpret_cast<uint8_t *>(&sampleProps_));
        sample2->Release();
        if (MdFailed(hr)) return hr;
    } else {
        sampleProps_.cbData = sizeof sampleProps_;
        uint32_t flags = 0;
        if (sample->IsDiscontinuity() == MD_S_OK) flags |= MD_AM_SAMPLE_DATADISCONTINUITY;
        if (sample->IsPreroll() == MD_S_OK) flags |= MD_AM_SAMPLE_PREROLL;
        if (sample->IsSyncPoint() == MD_S_OK) flags |= MD_AM_SAMPLE_SPLICEPOINT;
        // The start and stop times count as valid only together, when GetTime succeeds.
        if (MdSucceeded(sample->GetTime(&sampleProps_.tStart, &sampleProps_.tStop)))
            flags |= MD_AM_SAMPLE_TIMEVALID | MD_AM_SAMPLE_STOPVALID;
        MD_AM_MEDIA_TYPE *type = nullptr;
        if (sample->GetMediaType(&type) == MD_S_OK && type) {
            // The sample's copy is ours: destroyed by the next Receive or by the pin's end.
            sampleTypeCopy_ = type;
            sampleProps_.pMediaType = type;
            flags |= MD_AM_SAMPLE_TYPECHANGED;
        }
        sampleProps_.dwSampleFlags = flags;
        sample->GetPointer(&sampleProps_.pbBuffer);
        sampleProps_.lActual = sample->GetActualDataLength();
        sampleProps_.cbBuffer = sample->GetSize();
    }

    // A sample may carry a new format. It is checked before the sample is used, and a refusal ends
    // the stream, since the data could not be read with the old type.
    if ((sampleProps_.dwSampleFlags & MD_AM_SAMPLE_TYPECHANGED) && sampleProps_.pMediaType &&
        CheckType(sampleProps_.pMediaType) != MD_S_OK) {
        // Set first, so StreamingCheck refuses further samples until a flush or a deactivation
        // clears it.
        runtimeError_ = true;
        ReleaseSampleTypeCopy();
        EndOfStream();
        if (MD_IMediaEventSink *sink = filter_->EventSink())
            sink->Notify(MD_EC_ERRORABORT, MD_VFW_E_TYPE_NOT_ACCEPTED, 0);
        return MD_VFW_E_INVALIDMEDIATYPE;
    }
    return MD_S_OK;
}

// Delivers the samples in order and stops at the first result other than S_OK, which is returned.
// If the third of five samples gives S_FALSE, processed becomes 2. A count of zero or less gives
// S_OK with 0 processed.
MD_HRESULT MD_COMCALL MD_CBaseInputPin::ReceiveMultiple(MD_IMediaSample **samples, int32_t count,
                                                        int32_t *processed) {
    if (!samples) return MD_E_POINTER;
    int32_t done = 0;
    MD_HRESULT hr = MD_S_OK;
    for (int32_t i = 0; i < count; ++i) {
        // Called through the interface so that a derived pin's Receive handles each sample.
        hr = MemInputInterface()->Receive(samples[i]);
        if (hr != MD_S_OK) break;
        ++done;
    }
    if (processed) *processed = done;
    return hr;
}

// Answers S_FALSE, meaning Receive will not block, only when at least one output is connected and
// each connected peer says S_FALSE as well. In doubt the answer is S_OK, so callers must allow for
// blocking.
MD_HRESULT MD_COMCALL MD_CBaseInputPin::ReceiveCanBlock() {
    int32_t connectedOutputs = 0;
    const int32_t total = filter_->PinTotal();
    for (int32_t i = 0; i < total; ++i) {
        MD_CBasePin *pin = filter_->PinByIndex(i);
        if (!pin) continue;
        MD_PIN_DIRECTION direction;
        MD_HRESULT hr = pin->QueryDirection(&direction);
        if (MdFailed(hr)) return hr;
        if (direction != MD_PINDIR_OUTPUT) continue;
        MD_IPin *connected = nullptr;
        if (MdFailed(pin->ConnectedTo(&connected)) || !connected) continue;
        ++connectedOutputs;
        MD_IMemInputPin *input = nullptr;
        hr = connected->QueryInterface(MD_IID_IMemInputPin, reinterpret_cast<void **>(&input));
        connected->Release();
        // A downstream pin without the memory input interface cannot be asked, so it is taken as
        // one that may block.
        if (MdFailed(hr) || !input) return MD_S_OK;
        hr = input->ReceiveCanBlock();
        input->Release();
        if (hr != MD_S_FALSE) return MD_S_OK;
    }
    return connectedOutputs > 0 ? MD_S_FALSE : MD_S_OK;
}

// An explicitly set sink takes precedence over the connected peer. MD_VFW_E_NOT_FOUND means that
// neither could take the notice.
MD_HRESULT MD_CBaseInputPin::ForwardQualityNotice(const MD_Quality &quality) {
    if (qualitySink_) return qualitySink_->Notify(filter_->FilterInterface(), quality);
    if (peer_) {
        MD_IQualityControl *control = nullptr;
        if (MdSucceeded(peer_->QueryInterface(MD_IID_IQualityControl, reinterpret_cast<void **>(&control))) &&
            control) {
            const MD_HRESULT hr = control->Notify(filter_->FilterInterface(), quality);
            control->Release();
            return hr;
        }
    }
    return MD_VFW_E_NOT_FOUND;
}

// ---- MD_CBaseOutputPin -----------------------------------------------------------------------

MD_CBaseOutputPin::MD_CBaseOutputPin(const char *objectName, MD_CBaseFilter *filter, MD_CCritSec *lock,
                                     MD_HRESULT *result, const char16_t *pinName)
    : MD_CBasePin(objectName, filter, lock, result, pinName, MD_PINDIR_OUTPUT) {}

MD_CBaseOutputPin::~MD_CBaseOutputPin() {
    if (allocator_) allocator_->Release();
}

MD_HRESULT MD_CBaseOutputPin::OnActivate() {
    // An output pin cannot deliver without buffers, so activation fails if no connection has
    // settled an allocator.
    if (!allocator_) return MD_VFW_E_NO_ALLOCATOR;
    return allocator_->Commit();
}

MD_HRESULT MD_CBaseOutputPin::OnDeactivate() {
    runtimeError_ = false;
    if (!allocator_) return MD_VFW_E_NO_ALLOCATOR;
    return allocator_->Decommit();
}

MD_HRESULT MD_CBaseOutputPin::CheckPeer(MD_IPin *peer) {
    const MD_HRESULT hr = MD_CBasePin::CheckPeer(peer);
    if (MdFailed(hr)) return hr;
    // Negotiation may call this once per type, so the interface from the previous attempt is
    // released before the query below overwrites it.
    if (peerInput_) {
        peerInput_->Release();
        peerInput_ = nullptr;
    }
    // A peer without IMemInputPin fails here, which refuses the connection before any type is
    // checked.
    return peer->QueryInterface(MD_IID_IMemInputPin, reinterpret_cast<void **>(&peerInput_));
}

MD_HRESULT MD_CBaseOutputPin::ReleasePeer() {
    // If the allocator cannot be decommitted, peerInput_ is kept too, so the connection stays
    // whole.
    const MD_HRESULT hr = DropAllocator(allocator_);
    if (MdFailed(hr)) return hr;
    if (peerInput_) {
        peerInput_->Release();
        peerInput_ = nullptr;
    }
    return MD_S_OK;
}

MD_HRESULT MD_CBaseOutputPin::FinishConnection(MD_IPin *) {
    if (!peerInput_) return MD_E_NOINTERFACE;
    // ChooseAllocator overwrites allocator_ without releasing it, so none may be held when a
    // connection is finished.
    return ChooseAllocator(peerInput_, &allocator_);
}

// Finds an allocator that this pin can size and the peer agrees to. On success the caller owns one
// reference; on failure the pointer is null.
MD_HRESULT MD_CBaseOutputPin::ChooseAllocator(MD_IMemInputPin *peerInput, MD_IMemAllocator **allocator) {
    *allocator = nullptr;
    MD_ALLOCATOR_PROPERTIES request{};
    // The result is ignored because stating requirements is optional: the base input pin answers
    // MD_E_NOTIMPL, and the request then stays all zero.
    peerInput->GetAllocatorRequirements(&request);
    // Zero is not a usable alignment, so no stated preference becomes 1, which any address meets.
    if (request.cbAlign == 0) request.cbAlign = 1;

    // The peer's allocator first, then one of our own.
    for (int attempt = 0; attempt < 2; ++attempt) {
        MD_HRESULT hr = attempt == 0 ? peerInput->GetAllocator(allocator) : MakeAllocator(allocator);
        // The steps run only while the earlier ones succeeded: the buffers are sized before the
        // peer is notified, so it hears of an allocator already set up. The final 0 says the
        // samples are not read-only.
        if (MdSucceeded(hr) && *allocator) hr = SizeBuffers(*allocator, &request);
        if (MdSucceeded(hr) && *allocator) hr = peerInput->NotifyAllocator(*allocator, 0);
        if (MdSucceeded(hr) && *allocator) return MD_S_OK;
        // Drops the reference from the failed attempt before the pointer is used again for the
        // second one.
        if (*allocator) {
            (*allocator)->Release();
            *allocator = nullptr;
        }
        // A success code with a null allocator is still a failure, so it is reported as MD_E_FAIL.
        if (attempt == 1) return MdFailed(hr) ? hr : MD_E_FAIL;
    }
    return MD_E_FAIL;
}

MD_HRESULT MD_CBaseOutputPin::GetOutputBuffer(MD_IMediaSample **sample, MD_REFERENCE_TIME *start,
                                              MD_REFERENCE_TIME *stop, uint32_t flags) {
    if (!allocator_) return MD_E_NOINTERFACE;
    return allocator_->GetBuffer(sample, start, stop, flags);
}

// Calls the peer directly on this thread, so it may block as long as the peer's Receive does. The
// caller keeps its own reference to the sample.
MD_HRESULT MD_CBaseOutputPin::SendSample(MD_IMediaSample *sample) {
    if (!peerInput_) return MD_VFW_E_NOT_CONNECTED;
    return peerInput_->Receive(sample);
}

MD_HRESULT MD_CBaseOutputPin::MakeAllocator(MD_IMemAllocator **allocator) {
    return g_FilterGraphWinApi.CoCreateInstance(MD_CLSID_MemoryAllocator, nullptr, MD_CLSCTX_INPROC_SERVER,
                                                MD_IID_IMemAllocator, reinterpret_cast<void **>(allocator));
}

// Stream notices go to the peer's pin interface, whereas samples go through peerInput_.
MD_HRESULT MD_CBaseOutputPin::SendStreamEnd() { return peer_ ? peer_->EndOfStream() : MD_VFW_E_NOT_CONNECTED; }
MD_HRESULT MD_CBaseOutputPin::SendBeginFlush() { return peer_ ? peer_->BeginFlush() : MD_VFW_E_NOT_CONNECTED; }
MD_HRESULT MD_CBaseOutputPin::SendEndFlush() { return peer_ ? peer_->EndFlush() : MD_VFW_E_NOT_CONNECTED; }
MD_HRESULT MD_CBaseOutputPin::SendNewSegment(MD_REFERENCE_TIME start, MD_REFERENCE_TIME stop, double rate) {
    return peer_ ? peer_->NewSegment(start, stop, rate) : MD_VFW_E_NOT_CONNECTED;
}

// Changes only this pin's allocator; the connected input pin is not notified.
void MD_CBaseOutputPin::ReplaceAllocator(MD_IMemAllocator *allocator) { HoldAllocator(allocator_, allocator); }

// Unlike ReleasePeer, this lets the allocator go without decommitting it.
void MD_CBaseOutputPin::ReleaseAllocator() {
    if (!allocator_) return;
    allocator_->Release();
    allocator_ = nullptr;
}

// These notices travel downstream and arrive at input pins. An output pin sends them to its peer
// and does not expect to receive them.
MD_HRESULT MD_COMCALL MD_CBaseOutputPin::EndOfStream() { return MD_E_UNEXPECTED; }
MD_HRESULT MD_COMCALL MD_CBaseOutputPin::BeginFlush() { return MD_E_UNEXPECTED; }
MD_HRESULT MD_COMCALL MD_CBaseOutputPin::EndFlush() { return MD_E_UNEXPECTED; }

// ---- MD_CEnumMediaTypes ----------------------------------------------------------------------

MD_CEnumMediaTypes *MD_CEnumMediaTypes::Create(MD_CBasePin *pin, const MD_CEnumMediaTypes *source) {
    // Running out of memory gives null, which the callers turn into MD_E_OUTOFMEMORY.
    return new (std::nothrow) MD_CEnumMediaTypes(pin, source);
}

MD_CEnumMediaTypes::MD_CEnumMediaTypes(MD_CBasePin *pin, const MD_CEnumMediaTypes *source) : pin_(pin) {
    // This reference reaches the filter's count, so the pin stays alive as long as the enumerator.
    pin_->PinInterface()->AddRef();
    if (source) {
        // A clone goes on from the source's position and keeps its version, so it goes out of date
        // together with the source.
        position_ = source->position_;
        version_ = source->version_;
    } else {
        version_ = pin_->TypeListVersion();
    }
}

MD_CEnumMediaTypes::~MD_CEnumMediaTypes() { pin_->PinInterface()->Release(); }

// Returns up to count records, each owned by the caller. With two types left and a count of 3, it
// stores 2 and returns S_FALSE.
MD_HRESULT MD_COMCALL MD_CEnumMediaTypes::Next(MD_ULONG count, MD_AM_MEDIA_TYPE **types, MD_ULONG *fetched) {
    if (!types) return MD_E_POINTER;
    if (Stale()) return MD_VFW_E_ENUM_OUT_OF_SYNC;
    // Without a place for the number fetched, the caller could not tell how many of several
    // records are valid, so null is accepted only for counts up to 1.
    if (fetched)
        *fetched = 0;
    else if (count > 1)
        return MD_E_INVALIDARG;
    MD_ULONG stored = 0;
    // The position stops at the largest value instead of wrapping to negative ones.
    while (stored < count && position_ < INT32_MAX) {
        OwnedMediaType proposed;
        const int32_t at = position_++;
        if (pin_->ProposedType(at, &proposed.type) != MD_S_OK) break;
        MD_AM_MEDIA_TYPE *record =
            static_cast<MD_AM_MEDIA_TYPE *>(g_FilterGraphWinApi.CoTaskMemAlloc(sizeof(MD_AM_MEDIA_TYPE)));
        if (!record) break;
        // The format block and pUnk change owner.
        *record = proposed.type;
        // The record now owns these, so they are cleared here to keep the destructor of proposed
        // from freeing them.
        proposed.type.cbFormat = 0;
        proposed.type.pbFormat = nullptr;
        proposed.type.pUnk = nullptr;
        types[stored++] = record;
    }
    if (fetched) *fetched = stored;
    return stored == count ? MD_S_OK : MD_S_FALSE;
}

// Moves ahead and then asks for the last type skipped to learn whether it exists. From position 2,
// skipping 3 moves to 5 and probes index 4; S_FALSE means the list ended earlier.
MD_HRESULT MD_COMCALL MD_CEnumMediaTypes::Skip(MD_ULONG count) {
    if (count == 0) return MD_S_OK;
    if (Stale()) return MD_VFW_E_ENUM_OUT_OF_SYNC;
    // The sum is formed in 64 bits because a large count would overflow the 32-bit position; the
    // result is then capped at INT32_MAX.
    const int64_t advanced = static_cast<int64_t>(position_) + count;
    position_ = advanced > INT32_MAX ? INT32_MAX : static_cast<int32_t>(advanced);
    OwnedMediaType proposed;
    return pin_->ProposedType(position_ - 1, &proposed.type) == MD_S_OK ? MD_S_OK : MD_S_FALSE;
}

// Taking the pin's current version makes an out-of-date enumerator usable again, starting from the
// first type.
MD_HRESULT MD_COMCALL MD_CEnumMediaTypes::Reset() {
    position_ = 0;
    version_ = pin_->TypeListVersion();
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CEnumMediaTypes::Clone(MD_IEnumMediaTypes **out) {
    if (!out) return MD_E_POINTER;
    *out = nullptr;
    if (Stale()) return MD_VFW_E_ENUM_OUT_OF_SYNC;
    *out = Create(pin_, this);
    return *out ? MD_S_OK : MD_E_OUTOFMEMORY;
}
