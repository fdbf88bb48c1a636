/*
 * Relays seeking and position requests one step upstream, looking up the connected pin afresh for
 * each request, so nothing has to be updated when the pin is reconnected. A request goes through
 * WithPeer, which gets the interface from PeerInterface, makes the call and drops the reference.
 * Automation calls arrive at Invoke and end in the same position methods. The renderer's variant
 * puts its own answer before the peer's for the current position: it stores sample times under
 * positionLock_, and reset_ tells whether there are any.
 */
#include "MdPosPassThru.h"

// ---- MD_CMediaPosition -----------------------------------------------------------------------

MD_CMediaPosition::MD_CMediaPosition(const char *, MD_IUnknown *outer) : MD_CUnknown(outer) {}

MD_CMediaPosition::~MD_CMediaPosition() = default;

// One type description is available, the one GetTypeInfo gives for IMediaPosition.
MD_HRESULT MD_COMCALL MD_CMediaPosition::GetTypeInfoCount(uint32_t *count) {
    if (!count) return MD_E_POINTER;
    *count = 1;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CMediaPosition::GetTypeInfo(uint32_t index, uint32_t locale, MD_ITypeInfo **info) {
    return typeInfo_.GetTypeInfo(MD_IID_IMediaPosition, index, locale, info);
}

MD_HRESULT MD_COMCALL MD_CMediaPosition::GetIDsOfNames(const MD_GUID &, char16_t **names, uint32_t count,
                                                       uint32_t locale, int32_t *ids) {
    return typeInfo_.GetIDsOfNames(MD_IID_IMediaPosition, names, count, locale, ids);
}

MD_HRESULT MD_COMCALL MD_CMediaPosition::Invoke(int32_t member, const MD_GUID &iid, uint32_t locale, uint16_t flags,
                                                void *parameters, void *result, void *exception,
                                                uint32_t *argumentError) {
    if (iid != MD_GUID_NULL) return MD_DISP_E_UNKNOWNINTERFACE;
    MD_ITypeInfo *info = nullptr;
    // The type info comes with a reference, which is released after the call whether or not the
    // call succeeded.
    const MD_HRESULT hr = GetTypeInfo(0, locale, &info);
    if (MdFailed(hr)) return hr;
    // The type library turns the member id into a call through the vtable of the pointer given
    // here, so a derived class's overrides are what runs.
    const MD_HRESULT invoked =
        info->Invoke(PositionInterface(), member, flags, parameters, result, exception, argumentError);
    info->Release();
    return invoked;
}

// ---- MD_CPosPassThru -------------------------------------------------------------------------

MD_CPosPassThru::MD_CPosPassThru(const char *objectName, MD_IUnknown *outer, MD_HRESULT *result, MD_IPin *pin)
    : MD_CMediaPosition(objectName, outer), pin_(pin) {
    // *result is written only on this failure, so the caller has to set it to a success code
    // beforehand.
    if (!pin && result) *result = MD_E_POINTER;
}

MD_CPosPassThru::~MD_CPosPassThru() = default;

MD_HRESULT MD_COMCALL MD_CPosPassThru::InnerQueryInterface(const MD_GUID &iid, void **out) {
    if (!out) return MD_E_POINTER;
    *out = nullptr;
    // Each interface is a different base of this object, so the accessors supply the pointer
    // converted to the right one.
    if (iid == MD_IID_IMediaSeeking) return AnswerInterface(SeekingInterface(), out);
    if (iid == MD_IID_IMediaPosition) return AnswerInterface(PositionInterface(), out);
    return MD_CUnknown::InnerQueryInterface(iid, out);
}

MD_HRESULT MD_CPosPassThru::PeerInterface(const MD_GUID &iid, void **out) {
    *out = nullptr;
    // Every way of having no peer interface ends in the same E_NOTIMPL with *out null: no pin, no
    // connection, or a peer that refuses. Callers need not tell them apart.
    if (!pin_) return MD_E_NOTIMPL;
    MD_IPin *peer = nullptr;
    if (MdFailed(pin_->ConnectedTo(&peer)) || !peer) return MD_E_NOTIMPL;
    // The interface obtained here carries its own reference, so the pin's reference from
    // ConnectedTo can be dropped straight away.
    const MD_HRESULT hr = peer->QueryInterface(iid, out);
    peer->Release();
    if (MdFailed(hr) || !*out) {
        *out = nullptr;
        return MD_E_NOTIMPL;
    }
    return MD_S_OK;
}

// The failure is what makes GetCurrentPosition turn to the peer; neither output is written.
MD_HRESULT MD_CPosPassThru::CurrentMediaTime(int64_t *, int64_t *) { return MD_E_FAIL; }

// Each IMediaSeeking and IMediaPosition method passes its arguments to the same method of the peer.
#define MD_FORWARD(Peer, Method, params, args)                                                                 \
    MD_HRESULT MD_COMCALL MD_CPosPassThru::Method params {                                                     \
        return WithPeer<MD_I##Peer>(MD_IID_I##Peer, [&](MD_I##Peer *peer) { return peer->Method args; });      \
    }

// Requests that need nothing but forwarding are generated here; those that check or answer
// something first are written out below. get_CurrentPosition is among the forwarded ones, so the
// peer answers it even while sample times are kept.
MD_FORWARD(MediaSeeking, GetCapabilities, (uint32_t * capabilities), (capabilities))
MD_FORWARD(MediaSeeking, CheckCapabilities, (uint32_t * capabilities), (capabilities))
MD_FORWARD(MediaSeeking, IsFormatSupported, (const MD_GUID *format), (format))
MD_FORWARD(MediaSeeking, QueryPreferredFormat, (MD_GUID * format), (format))
MD_FORWARD(MediaSeeking, GetTimeFormat, (MD_GUID * format), (format))
MD_FORWARD(MediaSeeking, IsUsingTimeFormat, (const MD_GUID *format), (format))
MD_FORWARD(MediaSeeking, SetTimeFormat, (const MD_GUID *format), (format))
MD_FORWARD(MediaSeeking, GetDuration, (int64_t * duration), (duration))
MD_FORWARD(MediaSeeking, GetStopPosition, (int64_t * stop), (stop))
MD_FORWARD(MediaSeeking, ConvertTimeFormat,
           (int64_t * target, const MD_GUID *targetFormat, int64_t source, const MD_GUID *sourceFormat),
           (target, targetFormat, source, sourceFormat))
MD_FORWARD(MediaSeeking, SetPositions, (int64_t * current, uint32_t currentFlags, int64_t *stop, uint32_t stopFlags),
           (current, currentFlags, stop, stopFlags))
MD_FORWARD(MediaSeeking, GetPositions, (int64_t * current, int64_t *stop), (current, stop))
MD_FORWARD(MediaSeeking, GetAvailable, (int64_t * earliest, int64_t *latest), (earliest, latest))
MD_FORWARD(MediaSeeking, GetRate, (double *rate), (rate))
MD_FORWARD(MediaSeeking, GetPreroll, (int64_t * preroll), (preroll))
MD_FORWARD(MediaPosition, get_Duration, (MD_REFTIME * length), (length))
MD_FORWARD(MediaPosition, put_CurrentPosition, (MD_REFTIME time), (time))
MD_FORWARD(MediaPosition, get_CurrentPosition, (MD_REFTIME * time), (time))
MD_FORWARD(MediaPosition, get_StopTime, (MD_REFTIME * time), (time))
MD_FORWARD(MediaPosition, put_StopTime, (MD_REFTIME time), (time))
MD_FORWARD(MediaPosition, get_PrerollTime, (MD_REFTIME * time), (time))
MD_FORWARD(MediaPosition, put_PrerollTime, (MD_REFTIME time), (time))
MD_FORWARD(MediaPosition, get_Rate, (double *rate), (rate))
MD_FORWARD(MediaPosition, CanSeekForward, (int32_t * canSeek), (canSeek))
MD_FORWARD(MediaPosition, CanSeekBackward, (int32_t * canSeek), (canSeek))

#undef MD_FORWARD

MD_HRESULT MD_COMCALL MD_CPosPassThru::GetCurrentPosition(int64_t *current) {
    // Any failure here, a failed conversion of the kept times included, leads to the peer being
    // asked. The null stop means that only the start is converted.
    if (MdSucceeded(CurrentMediaTime(current, nullptr))) return MD_S_OK;
    return WithPeer<MD_IMediaSeeking>(MD_IID_IMediaSeeking, [&](MD_IMediaSeeking *peer) { return peer->GetCurrentPosition(current); });
}

MD_HRESULT MD_COMCALL MD_CPosPassThru::SetRate(double rate) {
    // Only zero is refused here; a negative rate such as -1.0 is passed on, and the peer decides.
    if (rate == 0.0) return MD_E_INVALIDARG;
    return WithPeer<MD_IMediaSeeking>(MD_IID_IMediaSeeking, [&](MD_IMediaSeeking *peer) { return peer->SetRate(rate); });
}

MD_HRESULT MD_COMCALL MD_CPosPassThru::put_Rate(double rate) {
    if (rate == 0.0) return MD_E_INVALIDARG;
    return WithPeer<MD_IMediaPosition>(MD_IID_IMediaPosition, [&](MD_IMediaPosition *peer) { return peer->put_Rate(rate); });
}

// ---- MD_CRendererPosPassThru -----------------------------------------------------------------

MD_CRendererPosPassThru::MD_CRendererPosPassThru(const char *objectName, MD_IUnknown *outer, MD_HRESULT *result,
                                                 MD_IPin *pin)
    : MD_CPosPassThru(objectName, outer, result, pin) {}

MD_CRendererPosPassThru::~MD_CRendererPosPassThru() = default;

MD_HRESULT MD_CRendererPosPassThru::CurrentMediaTime(int64_t *start, int64_t *stop) {
    // The lock is held across the calls to the peer, so start and stop come from the same sample
    // even if another one is recorded meanwhile.
    ScopedLock hold(&positionLock_);
    if (reset_) return MD_E_FAIL;
    // A null target format stands for the format currently selected for seeking, so the answer is
    // in the units the caller works with. The stop is converted only after the start has
    // succeeded.
    MD_HRESULT hr = ConvertTimeFormat(start, nullptr, start_, &MD_TIME_FORMAT_MEDIA_TIME);
    if (stop && MdSucceeded(hr)) hr = ConvertTimeFormat(stop, nullptr, stop_, &MD_TIME_FORMAT_MEDIA_TIME);
    return hr;
}

MD_HRESULT MD_CRendererPosPassThru::RecordSampleTimes(MD_IMediaSample *sample) {
    ScopedLock hold(&positionLock_);
    // The times are read into locals first, so that a sample without times leaves the previous
    // ones in place.
    MD_REFERENCE_TIME start = 0, stop = 0;
    const MD_HRESULT hr = sample->GetTime(&start, &stop);
    if (MdFailed(hr)) return hr;
    start_ = start;
    stop_ = stop;
    reset_ = false;
    return MD_S_OK;
}

MD_HRESULT MD_CRendererPosPassThru::ClearSampleTimes() {
    ScopedLock hold(&positionLock_);
    start_ = stop_ = 0;
    // From here until the next recorded sample, CurrentMediaTime fails and the current position
    // comes from the peer.
    reset_ = true;
    return MD_S_OK;
}

MD_HRESULT MD_CRendererPosPassThru::EndOfStreamPosition() {
    if (reset_) return MD_E_FAIL;
    int64_t stop = 0;
    // The peer is asked before the lock is taken, so the lock covers just the store.
    const MD_HRESULT hr = GetStopPosition(&stop);
    if (MdSucceeded(hr)) {
        ScopedLock hold(&positionLock_);
        // CurrentMediaTime then converts the stop position instead of the last sample's start. If
        // that sample began at 9.96 s and the stop position is 10 s, both fields become 10 s.
        start_ = stop_ = stop;
    }
    return hr;
}

// ---- CreateSeekingPassThrough ----------------------------------------------------------------

MD_HRESULT CreateSeekingPassThrough(MD_IUnknown *outer, bool renderer, MD_IPin *pin, MD_IUnknown **out) {
    if (!out) return MD_E_POINTER;
    *out = nullptr;
    MD_IUnknown *object = nullptr;
    // COM allows an aggregated object to be created only through IUnknown, so the pass-through
    // interface is requested in a second step.
    MD_HRESULT hr = g_FilterGraphWinApi.CoCreateInstance(MD_CLSID_SeekingPassThru, outer, MD_CLSCTX_INPROC_SERVER,
                                                         MD_IID_IUnknown, reinterpret_cast<void **>(&object));
    if (MdFailed(hr)) return hr;
    MD_ISeekingPassThru *passThrough = nullptr;
    hr = object->QueryInterface(MD_IID_ISeekingPassThru, reinterpret_cast<void **>(&passThrough));
    if (MdFailed(hr) || !passThrough) {
        object->Release();
        // A success code with a null pointer is turned into a failure, so the caller never sees
        // success without an object.
        return MdFailed(hr) ? hr : MD_E_NOINTERFACE;
    }
    hr = passThrough->Init(renderer ? 1 : 0, pin);
    // This reference served Init alone and is dropped before the result is looked at, so both
    // outcomes release it once. The reference in object then goes to the caller, or is released on
    // failure.
    passThrough->Release();
    if (MdFailed(hr)) {
        object->Release();
        return hr;
    }
    *out = object;
    return MD_S_OK;
}
