/*
 * Has a derived filter turn each media sample into a second one, taken from the output pin's
 * allocator, and sends that downstream. The pins decide little themselves: type checks, connection
 * steps, flushes and quality notices go to the filter, which sees both sides. A sample travels
 * through Receive, ReceiveSample, PrepareOutputSample, TransformSample and SendSample under the
 * receive lock, while state changes and flushes take the filter lock. Code needing both takes the
 * filter lock first. sampleSkipped_ carries a dropped sample over to the buffer request for the
 * next one.
 */
#include "MdTransformFilter.h"

#include <cstddef>
#include <cstring>

#include "MdPosPassThru.h"

namespace {

// The leading fields of the sample properties that PrepareOutputSample reads back (record size,
// type-specific flags, sample flags, actual length) and writes (those and the two times).
constexpr uint32_t kPropertiesHead = offsetof(MD_AM_SAMPLE2_PROPERTIES, tStart);
constexpr uint32_t kPropertiesWithTimes = offsetof(MD_AM_SAMPLE2_PROPERTIES, tStop) + sizeof(MD_REFERENCE_TIME);
// Four 4-byte fields make 16, and two 8-byte times bring the total to 32. Both sizes are passed to
// samples as byte counts, so a change of layout has to stop the build.
static_assert(kPropertiesHead == 16 && kPropertiesWithTimes == 32, "the platform's property layout");

} // namespace

// Copies the used bytes, not the whole buffer, and carries the length over. Checks come before the
// copy, so a refusal leaves the destination untouched: 500 used bytes do not go into a buffer of
// 400. The two buffers must not overlap, as memcpy requires.
MD_HRESULT CopySampleBytes(MD_IMediaSample *source, MD_IMediaSample *destination) {
    uint8_t *from = nullptr, *to = nullptr;
    if (MdFailed(source->GetPointer(&from)) || MdFailed(destination->GetPointer(&to)) || !from || !to)
        return MD_E_POINTER;
    const int32_t length = source->GetActualDataLength();
    // A length the source's own buffer does not hold would read past it.
    if (length < 0 || length > source->GetSize() || length > destination->GetSize()) return MD_VFW_E_BUFFER_OVERFLOW;
    std::memcpy(to, from, static_cast<size_t>(length));
    return destination->SetActualDataLength(length);
}

// ---- MD_CTransformInputPin -------------------------------------------------------------------

MD_CTransformInputPin::MD_CTransformInputPin(const char *objectName, MD_CTransformFilter *filter, MD_HRESULT *result,
                                             const char16_t *pinName)
    : MD_CBaseInputPin(objectName, filter, filter->FilterLock(), result, pinName), transformFilter_(filter) {}

MD_HRESULT MD_CTransformInputPin::CheckType(const MD_AM_MEDIA_TYPE *type) {
    const MD_HRESULT hr = transformFilter_->AcceptInputType(type);
    if (hr != MD_S_OK) return hr;
    MD_CTransformOutputPin *output = transformFilter_->OutputPin();
    // With the output already connected, a type the filter accepts on its own must also be
    // convertible to the type downstream is using.
    if (output && output->IsConnected()) return transformFilter_->AcceptTransform(type, &output->ConnectionType());
    return MD_S_OK;
}

// The filter is told after the base has stored the type, so OnPinTypeSet can already read it from
// the pin. A failure to store is reported as E_OUTOFMEMORY whatever its code was.
MD_HRESULT MD_CTransformInputPin::StoreType(const MD_AM_MEDIA_TYPE *type) {
    if (MdFailed(MD_CBaseInputPin::StoreType(type))) return MD_E_OUTOFMEMORY;
    return transformFilter_->OnPinTypeSet(MD_PINDIR_INPUT, type);
}

// The filter can veto the peer before the base looks at it; its success codes other than S_OK do
// not stop the connection.
MD_HRESULT MD_CTransformInputPin::CheckPeer(MD_IPin *peer) {
    const MD_HRESULT hr = transformFilter_->OnPinConnectCheck(MD_PINDIR_INPUT, peer);
    if (MdFailed(hr)) return hr;
    return MD_CBasePin::CheckPeer(peer);
}

MD_HRESULT MD_CTransformInputPin::ReleasePeer() {
    // The filter hears of the disconnect before the base lets the peer go, so it can still use the
    // connection while cleaning up.
    transformFilter_->OnPinDisconnect(MD_PINDIR_INPUT);
    return MD_CBaseInputPin::ReleasePeer();
}

MD_HRESULT MD_CTransformInputPin::FinishConnection(MD_IPin *peer) {
    const MD_HRESULT hr = transformFilter_->OnPinConnected(MD_PINDIR_INPUT, peer);
    return MdFailed(hr) ? hr : MD_S_OK;
}

// The order decides which answer wins: without a downstream connection the result is
// VFW_E_NOT_CONNECTED even during a flush, and a flush gives S_FALSE even when the filter is
// stopped. EndOfStream goes on only with S_OK.
MD_HRESULT MD_CTransformInputPin::StreamingCheck() {
    MD_CTransformOutputPin *output = transformFilter_->OutputPin();
    if (!output || !output->IsConnected()) return MD_VFW_E_NOT_CONNECTED;
    if (flushing_) return MD_S_FALSE;
    if (FilterStopped()) return MD_VFW_E_WRONG_STATE;
    if (runtimeError_) return MD_VFW_E_RUNTIME_ERROR;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CTransformInputPin::EndOfStream() {
    // Taking the receive lock makes the end of the stream wait for a sample still being
    // transformed, so it cannot overtake that sample on the way downstream.
    ScopedLock hold(transformFilter_->ReceiveLock());
    const MD_HRESULT hr = StreamingCheck();
    return hr == MD_S_OK ? transformFilter_->OnEndOfStream() : hr;
}

// Takes the filter lock but not the receive lock. A streaming thread may be blocked downstream
// while holding the receive lock, and the flush is what has to free it.
MD_HRESULT MD_COMCALL MD_CTransformInputPin::BeginFlush() {
    ScopedLock hold(lock_);
    MD_CTransformOutputPin *output = transformFilter_->OutputPin();
    if (!IsConnected() || !output || !output->IsConnected()) return MD_VFW_E_NOT_CONNECTED;
    // This pin enters the flush before downstream is told, so that no new samples are let in
    // behind the flush.
    const MD_HRESULT hr = MD_CBaseInputPin::BeginFlush();
    return MdFailed(hr) ? hr : transformFilter_->OnBeginFlush();
}

MD_HRESULT MD_COMCALL MD_CTransformInputPin::EndFlush() {
    ScopedLock hold(lock_);
    MD_CTransformOutputPin *output = transformFilter_->OutputPin();
    if (!IsConnected() || !output || !output->IsConnected()) return MD_VFW_E_NOT_CONNECTED;
    // The reverse of BeginFlush: downstream leaves the flush first, and only then does this pin
    // accept samples again. Otherwise a new sample could reach a filter that is still flushing.
    const MD_HRESULT hr = transformFilter_->OnEndFlush();
    return MdFailed(hr) ? hr : MD_CBaseInputPin::EndFlush();
}

MD_HRESULT MD_COMCALL MD_CTransformInputPin::NewSegment(MD_REFERENCE_TIME start, MD_REFERENCE_TIME stop, double rate) {
    // The pin records the segment for itself before the filter forwards it downstream.
    MD_CBasePin::NewSegment(start, stop, rate);
    return transformFilter_->OnNewSegment(start, stop, rate);
}

MD_HRESULT MD_COMCALL MD_CTransformInputPin::QueryId(char16_t **id) { return StockInputId(id); }

MD_HRESULT MD_COMCALL MD_CTransformInputPin::Receive(MD_IMediaSample *sample) {
    // Held through the transform and the delivery, so samples are handled one at a time and Stop
    // can wait for the current one to finish.
    ScopedLock hold(transformFilter_->ReceiveLock());
    const MD_HRESULT hr = MD_CBaseInputPin::Receive(sample);
    return hr == MD_S_OK ? transformFilter_->ReceiveSample(sample) : hr;
}

// ---- MD_CTransformOutputPin ------------------------------------------------------------------

MD_CTransformOutputPin::MD_CTransformOutputPin(const char *objectName, MD_CTransformFilter *filter,
                                               MD_HRESULT *result, const char16_t *pinName)
    : MD_CBaseOutputPin(objectName, filter, filter->FilterLock(), result, pinName), transformFilter_(filter) {}

MD_CTransformOutputPin::~MD_CTransformOutputPin() { ReleasePositionPassThrough(); }

// May be called repeatedly: the pointer is cleared, so a second call does nothing. The filter's
// destructor relies on this, as it calls here before deleting the pin, whose own destructor calls
// again.
void MD_CTransformOutputPin::ReleasePositionPassThrough() {
    ScopedLock hold(&passThroughLock_);
    if (!passThrough_) return;
    passThrough_->Release();
    passThrough_ = nullptr;
}

MD_HRESULT MD_COMCALL MD_CTransformOutputPin::InnerQueryInterface(const MD_GUID &iid, void **out) {
    if (iid != MD_IID_IMediaPosition && iid != MD_IID_IMediaSeeking) return MD_CBaseOutputPin::InnerQueryInterface(iid, out);
    if (!out) return MD_E_POINTER;
    *out = nullptr;
    // The pass-through is made on the first request and kept for later ones. The lock covers test
    // and creation together, so two threads asking at once do not make two.
    ScopedLock hold(&passThroughLock_);
    if (!passThrough_) {
        MD_CTransformInputPin *input = transformFilter_->InputPin();
        // Built around the input pin, so that position and seeking calls arriving at the output
        // can travel upstream.
        const MD_HRESULT hr =
            CreateSeekingPassThrough(Outer(), false, input ? input->PinInterface() : nullptr, &passThrough_);
        if (MdFailed(hr)) return hr;
    }
    return passThrough_->QueryInterface(iid, out);
}

MD_HRESULT MD_CTransformOutputPin::CheckType(const MD_AM_MEDIA_TYPE *type) {
    MD_CTransformInputPin *input = transformFilter_->InputPin();
    // An output type can be judged only against an input type, so the input has to be connected
    // first. CheckPeer and ProposedType keep the same order.
    if (!input || !input->IsConnected()) return MD_E_INVALIDARG;
    return transformFilter_->AcceptTransform(&input->ConnectionType(), type);
}

MD_HRESULT MD_CTransformOutputPin::StoreType(const MD_AM_MEDIA_TYPE *type) {
    if (MdFailed(MD_CBaseOutputPin::StoreType(type))) return MD_E_OUTOFMEMORY;
    return transformFilter_->OnPinTypeSet(MD_PINDIR_OUTPUT, type);
}

MD_HRESULT MD_CTransformOutputPin::CheckPeer(MD_IPin *peer) {
    MD_CTransformInputPin *input = transformFilter_->InputPin();
    if (!input || !input->IsConnected()) return MD_E_UNEXPECTED;
    const MD_HRESULT hr = transformFilter_->OnPinConnectCheck(MD_PINDIR_OUTPUT, peer);
    if (MdFailed(hr)) return hr;
    return MD_CBaseOutputPin::CheckPeer(peer);
}

MD_HRESULT MD_CTransformOutputPin::ReleasePeer() {
    transformFilter_->OnPinDisconnect(MD_PINDIR_OUTPUT);
    return MD_CBaseOutputPin::ReleasePeer();
}

MD_HRESULT MD_CTransformOutputPin::FinishConnection(MD_IPin *peer) {
    // The filter may still refuse here, before the base completes its part of the connection.
    const MD_HRESULT hr = transformFilter_->OnPinConnected(MD_PINDIR_OUTPUT, peer);
    if (MdFailed(hr)) return hr;
    return MD_CBaseOutputPin::FinishConnection(peer);
}

MD_HRESULT MD_CTransformOutputPin::ProposedType(int32_t position, MD_AM_MEDIA_TYPE *type) {
    MD_CTransformInputPin *input = transformFilter_->InputPin();
    // An unconnected input yields an empty list rather than an error, whatever the position.
    if (!input || !input->IsConnected()) return MD_VFW_S_NO_MORE_ITEMS;
    return transformFilter_->ProposeOutputType(position, type);
}

MD_HRESULT MD_CTransformOutputPin::SizeBuffers(MD_IMemAllocator *allocator, MD_ALLOCATOR_PROPERTIES *request) {
    return transformFilter_->SizeOutputBuffers(allocator, request);
}

MD_HRESULT MD_COMCALL MD_CTransformOutputPin::Notify(MD_IBaseFilter *, MD_Quality quality) {
    const MD_HRESULT hr = transformFilter_->OnQualityMessage(quality);
    // S_FALSE means the filter did not deal with the notice, which then goes on upstream through
    // the input pin. Any other result, errors included, ends it here.
    if (hr != MD_S_FALSE) return hr;
    MD_CTransformInputPin *input = transformFilter_->InputPin();
    return input ? input->ForwardQualityNotice(quality) : MD_VFW_E_NOT_FOUND;
}

MD_HRESULT MD_COMCALL MD_CTransformOutputPin::QueryId(char16_t **id) { return StockOutputId(id); }

// ---- MD_CTransformFilter ---------------------------------------------------------------------

MD_CTransformFilter::MD_CTransformFilter(const char *objectName, MD_IUnknown *outer, const MD_GUID &classId)
    : MD_CBaseFilter(objectName, outer, &filterLock_, classId) {}

MD_CTransformFilter::~MD_CTransformFilter() {
    // The platform's pass-through may hold the input pin: let it go while that pin still exists.
    if (outputPin_) outputPin_->ReleasePositionPassThrough();
    // The filter owns both pins and deletes them directly; their reference counts play no part in
    // it.
    delete inputPin_;
    delete outputPin_;
}

MD_CBasePin *MD_CTransformFilter::PinByIndex(int32_t index) {
    MakeMissingPins<MD_CTransformInputPin, MD_CTransformOutputPin>(u"XForm In", u"XForm Out");
    if (index == 0) return inputPin_;
    if (index == 1) return outputPin_;
    return nullptr;
}

bool MD_CTransformFilter::BothPinsConnected() const {
    return inputPin_ && inputPin_->IsConnected() && outputPin_ && outputPin_->IsConnected();
}

// Without an output pin there is nobody to tell, so this event and the three below it count as
// done.
MD_HRESULT MD_CTransformFilter::OnEndOfStream() { return outputPin_ ? outputPin_->SendStreamEnd() : MD_S_OK; }
MD_HRESULT MD_CTransformFilter::OnBeginFlush() { return outputPin_ ? outputPin_->SendBeginFlush() : MD_S_OK; }
MD_HRESULT MD_CTransformFilter::OnEndFlush() { return outputPin_ ? outputPin_->SendEndFlush() : MD_S_OK; }
MD_HRESULT MD_CTransformFilter::OnNewSegment(MD_REFERENCE_TIME start, MD_REFERENCE_TIME stop, double rate) {
    return outputPin_ ? outputPin_->SendNewSegment(start, stop, rate) : MD_S_OK;
}

// Gets an output buffer and gives it the input's flags and times, leaving the data to
// TransformSample. The facts about the input come from the record kept by the input pin. On
// success the caller owns the reference in *output.
MD_HRESULT MD_CTransformFilter::PrepareOutputSample(MD_IMediaSample *input, MD_IMediaSample **output) {
    const MD_AM_SAMPLE2_PROPERTIES &recorded = inputPin_->SampleProperties();
    const uint32_t sampleFlags = recorded.dwSampleFlags;
    uint32_t bufferFlags = sampleSkipped_ ? MD_AM_GBF_PREVFRAMESKIPPED : 0;
    // Both hints can apply at once: a sample that is no sync point and follows a dropped one asks
    // for its buffer with both flags set.
    if (!(sampleFlags & MD_AM_SAMPLE_SPLICEPOINT)) bufferFlags |= MD_AM_GBF_NOTASYNCPOINT;
    MD_REFERENCE_TIME start = recorded.tStart, stop = recorded.tStop;
    // A time is passed only if its own flag marks it valid; a null pointer tells the allocator
    // that the time is unknown.
    const MD_HRESULT hr = outputPin_->GetOutputBuffer(output, (sampleFlags & MD_AM_SAMPLE_TIMEVALID) ? &start : nullptr,
                                                      (sampleFlags & MD_AM_SAMPLE_STOPVALID) ? &stop : nullptr,
                                                      bufferFlags);
    if (MdFailed(hr)) return hr;
    MD_IMediaSample *made = *output;

    MD_IMediaSample2 *made2 = nullptr;
    if (MdSucceeded(made->QueryInterface(MD_IID_IMediaSample2, reinterpret_cast<void **>(&made2))) && made2) {
        MD_AM_SAMPLE2_PROPERTIES properties;
        std::memset(&properties, 0, sizeof properties);
        // Read first because the write below covers these fields too. It keeps the output's own
        // actual length and type-changed bit, which would otherwise go back as zero.
        made2->GetProperties(kPropertiesHead, reinterpret_cast<uint8_t *>(&properties));
        // Replaces the record size just read with the size actually written: the head plus the two
        // times.
        properties.cbData = kPropertiesWithTimes;
        properties.dwTypeSpecificFlags = recorded.dwTypeSpecificFlags;
        // The type-changed bit stays the output sample's own.
        properties.dwSampleFlags =
            (sampleFlags & ~MD_AM_SAMPLE_TYPECHANGED) | (properties.dwSampleFlags & MD_AM_SAMPLE_TYPECHANGED);
        properties.tStart = recorded.tStart;
        properties.tStop = recorded.tStop;
        made2->SetProperties(kPropertiesWithTimes, reinterpret_cast<const uint8_t *>(&properties));
        made2->Release();
        // The discontinuity flag already tells downstream that data is missing, so the note of a
        // skipped sample is no longer needed.
        if (sampleFlags & MD_AM_SAMPLE_DATADISCONTINUITY) sampleSkipped_ = false;
        return MD_S_OK;
    }

    // Samples without IMediaSample2 get the same facts through the single setters.
    if (sampleFlags & MD_AM_SAMPLE_TIMEVALID) made->SetTime(&start, &stop);
    if (sampleFlags & MD_AM_SAMPLE_SPLICEPOINT) made->SetSyncPoint(1);
    if (sampleFlags & MD_AM_SAMPLE_DATADISCONTINUITY) {
        made->SetDiscontinuity(1);
        sampleSkipped_ = false;
    }
    int64_t mediaStart = 0, mediaStop = 0;
    if (input->GetMediaTime(&mediaStart, &mediaStop) == MD_S_OK) made->SetMediaTime(&mediaStart, &mediaStop);
    return MD_S_OK;
}

MD_HRESULT MD_CTransformFilter::ReceiveSample(MD_IMediaSample *sample) {
    // Samples of another stream than the media pass through untouched.
    if (inputPin_->SampleProperties().dwStreamId != 0) return outputPin_->SendSample(sample);

    MD_IMediaSample *output = nullptr;
    MD_HRESULT hr = PrepareOutputSample(sample, &output);
    if (MdFailed(hr)) {
        if (output) output->Release();
        return hr;
    }
    // S_OK sends the output, S_FALSE drops it, and an error goes back upstream with nothing sent.
    // The output reference is released below in each of the three cases.
    hr = TransformSample(sample, output);
    if (hr == MD_S_OK) {
        hr = outputPin_->SendSample(output);
        sampleSkipped_ = false;
    } else if (hr == MD_S_FALSE) {
        // Dropped by the derived filter: the graph hears of it once until the next pause.
        sampleSkipped_ = true;
        if (!qualityChanged_) {
            if (MD_IMediaEventSink *sink = EventSink()) sink->Notify(MD_EC_QUALITY_CHANGE, 0, 0);
            qualityChanged_ = true;
        }
        // A drop is the filter's own decision, so upstream is told of success and keeps sending.
        hr = MD_S_OK;
    }
    output->Release();
    return hr;
}

// Goes through the base Pause only when both pins are connected; with one side open the state is
// set directly and no streaming starts. Both flags are cleared on each call, so a new pause allows
// another quality event.
MD_HRESULT MD_COMCALL MD_CTransformFilter::Pause() {
    ScopedLock hold(&filterLock_);
    MD_HRESULT hr = MD_S_OK;
    if (state_ == MD_State_Paused) {
        // Nothing to do.
    } else if (!inputPin_ || !inputPin_->IsConnected()) {
        // Nothing will arrive: downstream hears the end of the stream once until the next stop.
        if (outputPin_ && !endOfStreamSent_) {
            outputPin_->SendStreamEnd();
            endOfStreamSent_ = true;
        }
        state_ = MD_State_Paused;
    } else if (!outputPin_ || !outputPin_->IsConnected()) {
        state_ = MD_State_Paused;
    } else {
        // Coming from running, the filter has already started streaming, so OnStreamingStart is
        // called only when leaving the stopped state. It runs before the base Pause, and its
        // failure keeps the filter stopped.
        if (state_ == MD_State_Stopped) {
            ScopedLock holdReceive(&receiveLock_);
            hr = OnStreamingStart();
        }
        if (MdSucceeded(hr)) hr = MD_CBaseFilter::Pause();
    }
    sampleSkipped_ = false;
    qualityChanged_ = false;
    return hr;
}

MD_HRESULT MD_COMCALL MD_CTransformFilter::Stop() {
    ScopedLock hold(&filterLock_);
    if (state_ == MD_State_Stopped) return MD_S_OK;
    // Matches Pause, which does not start streaming with a pin unconnected, so there is no
    // streaming to end.
    if (!BothPinsConnected()) {
        state_ = MD_State_Stopped;
        endOfStreamSent_ = false;
        return MD_S_OK;
    }
    // Outside the receive lock: the decommit releases a sample thread waiting there for a buffer.
    inputPin_->OnDeactivate();
    // Once this lock is held, the sample in progress has finished. The output can then be
    // deactivated and OnStreamingStop run without a transform still using what they tear down.
    ScopedLock holdReceive(&receiveLock_);
    outputPin_->OnDeactivate();
    const MD_HRESULT hr = OnStreamingStop();
    // If the derived filter fails to stop, the state stays as it was, and a later Stop goes
    // through the whole sequence again.
    if (MdSucceeded(hr)) {
        state_ = MD_State_Stopped;
        endOfStreamSent_ = false;
    }
    return hr;
}

// Knows the pins by the fixed ids "In" and "Out", not by display names such as "XForm In". The
// comparison is case-sensitive, so "in" is not found. The pin comes back with a reference that the
// caller must release.
MD_HRESULT MD_COMCALL MD_CTransformFilter::FindPin(const char16_t *id, MD_IPin **out) {
    if (!out) return MD_E_POINTER;
    *out = nullptr;
    int32_t index;
    if (id && g_FilterGraphWinApi.lstrcmpW(id, u"In") == 0)
        index = 0;
    else if (id && g_FilterGraphWinApi.lstrcmpW(id, u"Out") == 0)
        index = 1;
    else
        return MD_VFW_E_NOT_FOUND;
    MD_CBasePin *pin = PinByIndex(index);
    // The id was valid, so a null here means the pin could not be made, which is reported
    // differently from an unknown id.
    if (!pin) return MD_E_OUTOFMEMORY;
    *out = pin->PinInterface();
    (*out)->AddRef();
    return MD_S_OK;
}
