/*
 * Lets a filter work on samples in the buffers they arrive in, and copies them where that cannot
 * be done. While pins connect, type questions on one pin go on to the peer of the other, so both
 * neighbours settle on one media type, and the side connected earlier may be reconnected to match.
 * Allocators follow the same path: the input pin offers upstream the downstream allocator, then
 * tells downstream which one was chosen. While streaming, ReceiveSample compares the two pins'
 * allocators: if equal, the sample is transformed where it lies; if different, it is first copied
 * into an output buffer.
 */
#include <cstddef>

#include "MdTransformFilter.h"

namespace {

// The sample properties CopyToOutputSample hands on: up to and including the media type.
constexpr uint32_t kPropertiesThroughType =
    offsetof(MD_AM_SAMPLE2_PROPERTIES, pMediaType) + sizeof(MD_AM_MEDIA_TYPE *);

} // namespace

// ---- MD_CTransInPlaceInputPin ----------------------------------------------------------------

MD_CTransInPlaceInputPin::MD_CTransInPlaceInputPin(const char *objectName, MD_CTransInPlaceFilter *filter,
                                                   MD_HRESULT *result, const char16_t *pinName)
    : MD_CTransformInputPin(objectName, filter, result, pinName), inPlaceFilter_(filter) {}

MD_HRESULT MD_CTransInPlaceInputPin::CheckType(const MD_AM_MEDIA_TYPE *type) {
    const MD_HRESULT hr = inPlaceFilter_->AcceptInputType(type);
    // Anything but S_OK ends the check, so an S_FALSE from the filter refuses the type as well.
    if (hr != MD_S_OK) return hr;
    // The input takes a type only when the downstream filter would take it unchanged.
    MD_CTransformOutputPin *output = inPlaceFilter_->OutputPin();
    if (output && output->IsConnected()) return output->Peer()->QueryAccept(type);
    return MD_S_OK;
}

MD_HRESULT MD_CTransInPlaceInputPin::FinishConnection(MD_IPin *peer) {
    return inPlaceFilter_->OnPinConnected(MD_PINDIR_INPUT, peer);
}

// Offering the downstream allocator lets upstream fill buffers that downstream can read without a
// copy. Until the output has a peer to ask, the base pin supplies an allocator instead.
MD_HRESULT MD_COMCALL MD_CTransInPlaceInputPin::GetAllocator(MD_IMemAllocator **allocator) {
    if (!allocator) return MD_E_POINTER;
    ScopedLock hold(lock_);
    MD_CTransformOutputPin *output = inPlaceFilter_->OutputPin();
    if (!output || !output->IsConnected() || !output->PeerInput()) return MD_CBaseInputPin::GetAllocator(allocator);
    *allocator = nullptr;
    const MD_HRESULT hr = output->PeerInput()->GetAllocator(allocator);
    // The output pin adopts the offered allocator at once, before upstream has decided. If
    // upstream picks another, NotifyAllocator settles the output pin's allocator again.
    if (MdSucceeded(hr) && *allocator) output->ReplaceAllocator(*allocator);
    return hr;
}

MD_HRESULT MD_COMCALL MD_CTransInPlaceInputPin::NotifyAllocator(MD_IMemAllocator *allocator, int32_t readOnly) {
    if (!allocator) return MD_E_POINTER;
    ScopedLock hold(lock_);
    readOnly_ = readOnly != 0;
    MD_CTransformOutputPin *output = inPlaceFilter_->OutputPin();
    if (!output || !output->IsConnected() || !output->PeerInput())
        return MD_CBaseInputPin::NotifyAllocator(allocator, readOnly);
    MD_IMemInputPin *downstream = output->PeerInput();

    MD_HRESULT hr;
    // Both conditions are needed for the copying path. A filter that only looks at the data can
    // share read-only buffers, and the read-only flag is then passed on downstream.
    if (readOnly_ && inPlaceFilter_->ModifiesData()) {
        // The upstream buffers may not be written: the output needs buffers of its own, into which
        // each sample is copied.
        if (!output->Allocator()) {
            // The downstream allocator is preferred; one made by the output pin is the fallback
            // when downstream fails or hands back null.
            MD_IMemAllocator *obtained = nullptr;
            hr = downstream->GetAllocator(&obtained);
            if (MdFailed(hr) || !obtained) {
                obtained = nullptr;
                hr = output->MakeAllocator(&obtained);
            }
            if (MdFailed(hr)) return hr;
            if (!obtained) return MD_E_FAIL;
            output->ReplaceAllocator(obtained);
            // The output pin keeps its own reference after ReplaceAllocator, so the one obtained
            // here is given back.
            obtained->Release();
        }
        MD_IMemAllocator *own = output->Allocator();
        // With one allocator on both pins AllocatorsDiffer would be false, and ReceiveSample would
        // let the filter write into the read-only upstream buffers.
        if (own == allocator) return MD_E_FAIL;
        MD_ALLOCATOR_PROPERTIES wanted{}, actual{};
        hr = allocator->GetProperties(&wanted);
        if (MdFailed(hr)) return hr;
        hr = own->SetProperties(&wanted, &actual);
        if (MdFailed(hr)) return hr;
        // SetProperties may succeed and still grant less than was asked. If upstream uses 4
        // buffers of 4096 bytes and 4 of 2048 are granted, 4096 > 2048 refuses the connection,
        // since a full sample would not fit its copy.
        if (wanted.cBuffers > actual.cBuffers || wanted.cbBuffer > actual.cbBuffer || wanted.cbAlign > actual.cbAlign)
            return MD_E_FAIL;
        // The 0 declares the buffers writable: they are the output's own, not the read-only ones
        // from upstream.
        hr = downstream->NotifyAllocator(own, 0);
    } else {
        // From here on both sides share the upstream allocator.
        hr = downstream->NotifyAllocator(allocator, readOnly);
        // The output pin switches only after downstream has agreed, so a refusal leaves its
        // present allocator in place.
        if (MdSucceeded(hr)) output->ReplaceAllocator(allocator);
    }
    // The input pin takes the upstream allocator on both paths. After the copying path the two
    // pins therefore hold different allocators, and that difference alone tells ReceiveSample to
    // copy.
    if (MdSucceeded(hr)) ReplaceAllocator(allocator);
    return hr;
}

MD_HRESULT MD_COMCALL MD_CTransInPlaceInputPin::GetAllocatorRequirements(MD_ALLOCATOR_PROPERTIES *props) {
    MD_CTransformOutputPin *output = inPlaceFilter_->OutputPin();
    if (output && output->IsConnected() && output->PeerInput())
        return output->PeerInput()->GetAllocatorRequirements(props);
    return MD_E_NOTIMPL;
}

// The types listed are those of the downstream input pin, because whatever enters here must leave
// unchanged in type. Without a downstream connection there is no list to pass on.
MD_HRESULT MD_COMCALL MD_CTransInPlaceInputPin::EnumMediaTypes(MD_IEnumMediaTypes **out) {
    if (!out) return MD_E_POINTER;
    *out = nullptr;
    MD_CTransformOutputPin *output = inPlaceFilter_->OutputPin();
    if (!output || !output->IsConnected()) return MD_VFW_E_NOT_CONNECTED;
    return output->Peer()->EnumMediaTypes(out);
}

// ---- MD_CTransInPlaceOutputPin ---------------------------------------------------------------

MD_CTransInPlaceOutputPin::MD_CTransInPlaceOutputPin(const char *objectName, MD_CTransInPlaceFilter *filter,
                                                     MD_HRESULT *result, const char16_t *pinName)
    : MD_CTransformOutputPin(objectName, filter, result, pinName), inPlaceFilter_(filter) {}

MD_HRESULT MD_CTransInPlaceOutputPin::CheckType(const MD_AM_MEDIA_TYPE *type) {
    // Streaming on two allocators: the copies are made for the current type only.
    if (inPlaceFilter_->AllocatorsDiffer() && !FilterStopped())
        return TypesEqual(type, &ConnectionType()) ? MD_S_OK : MD_VFW_E_TYPE_NOT_ACCEPTED;
    // The output type is put to AcceptInputType as well, since the same type holds on both sides.
    // The final word then belongs to the upstream peer, mirroring the input pin's CheckType.
    const MD_HRESULT hr = inPlaceFilter_->AcceptInputType(type);
    if (hr != MD_S_OK) return hr;
    MD_CTransformInputPin *input = inPlaceFilter_->InputPin();
    if (input && input->IsConnected()) return input->Peer()->QueryAccept(type);
    return MD_S_OK;
}

MD_HRESULT MD_CTransInPlaceOutputPin::FinishConnection(MD_IPin *peer) {
    if (!peerInput_) return MD_E_NOINTERFACE;
    // ChooseAllocator writes straight into allocator_, so an allocator kept from before is
    // released first; otherwise its reference would be lost.
    ReleaseAllocator();
    const MD_HRESULT hr = ChooseAllocator(peerInput_, &allocator_);
    if (MdFailed(hr)) return hr;
    return inPlaceFilter_->OnPinConnected(MD_PINDIR_OUTPUT, peer);
}

MD_HRESULT MD_COMCALL MD_CTransInPlaceOutputPin::EnumMediaTypes(MD_IEnumMediaTypes **out) {
    if (!out) return MD_E_POINTER;
    *out = nullptr;
    MD_CTransformInputPin *input = inPlaceFilter_->InputPin();
    if (!input || !input->IsConnected()) return MD_VFW_E_NOT_CONNECTED;
    return input->Peer()->EnumMediaTypes(out);
}

// ---- MD_CTransInPlaceFilter ------------------------------------------------------------------

MD_CTransInPlaceFilter::MD_CTransInPlaceFilter(const char *objectName, MD_IUnknown *outer, const MD_GUID &classId,
                                               bool modifiesData)
    : MD_CTransformFilter(objectName, outer, classId), modifiesData_(modifiesData) {}

// Names the in-place pin classes in place of the plain transform pins, so that connecting and
// allocator calls reach the overrides above.
MD_CBasePin *MD_CTransInPlaceFilter::PinByIndex(int32_t index) {
    MakeMissingPins<MD_CTransInPlaceInputPin, MD_CTransInPlaceOutputPin>(u"Input", u"Output");
    if (index == 0) return inputPin_;
    if (index == 1) return outputPin_;
    return nullptr;
}

// Required by the base class but not part of the in-place path: ReceiveSample here calls
// TransformInPlace, and the pins list their peers' types rather than types proposed by the filter.
MD_HRESULT MD_CTransInPlaceFilter::TransformSample(MD_IMediaSample *, MD_IMediaSample *) { return MD_E_UNEXPECTED; }

MD_HRESULT MD_CTransInPlaceFilter::ProposeOutputType(int32_t, MD_AM_MEDIA_TYPE *) { return MD_E_UNEXPECTED; }

// Compares pointers, not properties: two allocators with equal sizes still differ. A pin without
// an allocator differs from a pin that has one.
bool MD_CTransInPlaceFilter::AllocatorsDiffer() const {
    return inputPin_ && outputPin_ && inputPin_->Allocator() != outputPin_->Allocator();
}

MD_HRESULT MD_CTransInPlaceFilter::SizeOutputBuffers(MD_IMemAllocator *allocator, MD_ALLOCATOR_PROPERTIES *request) {
    if (!allocator || !request) return MD_E_POINTER;
    // Used as it stands while the input is unconnected: one buffer of one byte and no demand on
    // alignment. Once upstream is connected, its allocator's properties overwrite this.
    MD_ALLOCATOR_PROPERTIES required{1, 1, 0, 0};
    if (inputPin_ && inputPin_->IsConnected()) {
        MD_IMemAllocator *upstream = inputPin_->Allocator();
        // A connected input without an allocator gives no sizes to match, so the output side
        // cannot be sized yet.
        if (!upstream) return MD_VFW_E_NO_ALLOCATOR;
        const MD_HRESULT hr = upstream->GetProperties(&required);
        if (MdFailed(hr)) return hr;
    }
    // An alignment of 0 (nothing connected upstream yet) would be refused by every allocator.
    MD_ALLOCATOR_PROPERTIES wanted{required.cBuffers > 0 ? required.cBuffers : 1,
                                   required.cbBuffer > 0 ? required.cbBuffer : 1,
                                   required.cbAlign > 0 ? required.cbAlign : 1, request->cbPrefix};
    MD_ALLOCATOR_PROPERTIES actual{};
    const MD_HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (MdFailed(hr)) return hr;
    // The grant is measured against what upstream really has, not against the values raised to 1.
    // Three buffers of 1000 bytes are satisfied by three of 1024 but not by three of 512.
    if (required.cBuffers > actual.cBuffers || required.cbBuffer > actual.cbBuffer || required.cbAlign > actual.cbAlign)
        return MD_E_FAIL;
    return MD_S_OK;
}

MD_HRESULT MD_CTransInPlaceFilter::OnPinConnected(MD_PIN_DIRECTION direction, MD_IPin *) {
    // Reconnecting goes through the graph, so a connection outside one is refused even where no
    // reconnect would follow.
    if (!graph_) return MD_VFW_E_NOT_IN_GRAPH;
    if (direction == MD_PINDIR_OUTPUT) {
        // The upstream connection is redone with the type just agreed downstream.
        if (inputPin_ && inputPin_->IsConnected())
            return ReconnectPinWithType(inputPin_->PinInterface(), &outputPin_->ConnectionType());
        return MD_S_OK;
    }
    // The type comparison ends the exchange. When an output connection has caused the input to be
    // reconnected with the output's type, the types are equal here and the output is not
    // reconnected in turn.
    if (outputPin_ && outputPin_->IsConnected() &&
        !TypesEqual(&outputPin_->ConnectionType(), &inputPin_->ConnectionType()))
        return ReconnectPinWithType(outputPin_->PinInterface(), &inputPin_->ConnectionType());
    return MD_S_OK;
}

MD_HRESULT MD_CTransInPlaceFilter::ReconnectPinWithType(MD_IPin *pin, const MD_AM_MEDIA_TYPE *type) {
    if (!graph_) return MD_E_NOINTERFACE;
    MD_IFilterGraph2 *graph2 = nullptr;
    if (MdSucceeded(graph_->QueryInterface(MD_IID_IFilterGraph2, reinterpret_cast<void **>(&graph2))) && graph2) {
        const MD_HRESULT hr = graph2->ReconnectEx(pin, type);
        graph2->Release();
        return hr;
    }
    // Plain Reconnect has no type argument, so here the pins must find the type again through
    // their own negotiation.
    return graph_->Reconnect(pin);
}

// Returns a copy whose reference the caller must release, or null with the reason in *refusal. The
// reason is preset to E_UNEXPECTED, which stands for failures other than those of the byte copy.
MD_IMediaSample *MD_CTransInPlaceFilter::CopyToOutputSample(MD_IMediaSample *source, MD_HRESULT *refusal) {
    MD_HRESULT ignored;
    if (!refusal) refusal = &ignored;
    *refusal = MD_E_UNEXPECTED;
    MD_REFERENCE_TIME start = 0, stop = 0;
    // Other success codes, such as the one for a sample with a start but no stop, count as untimed
    // here.
    const bool timed = source->GetTime(&start, &stop) == MD_S_OK;
    MD_IMediaSample *copy = nullptr;
    MD_HRESULT hr = outputPin_->GetOutputBuffer(&copy, timed ? &start : nullptr, timed ? &stop : nullptr,
                                                sampleSkipped_ ? MD_AM_GBF_PREVFRAMESKIPPED : 0);
    if (MdFailed(hr) || !copy) {
        if (copy) copy->Release();
        return nullptr;
    }
    // The data first: a source longer than the buffer is refused before anything else.
    hr = CopySampleBytes(source, copy);
    // A length that does not fit is reported as it is; a sample without a data pointer becomes
    // E_UNEXPECTED.
    if (MdFailed(hr)) {
        *refusal = hr == MD_E_POINTER ? MD_E_UNEXPECTED : hr;
        copy->Release();
        return nullptr;
    }

    MD_IMediaSample2 *copy2 = nullptr;
    if (MdSucceeded(copy->QueryInterface(MD_IID_IMediaSample2, reinterpret_cast<void **>(&copy2))) && copy2) {
        // The size stops after the media type because the fields behind it describe the buffer
        // itself. Writing them would put the source's buffer address and size on a copy that has
        // its own.
        hr = copy2->SetProperties(kPropertiesThroughType,
                                  reinterpret_cast<const uint8_t *>(&inputPin_->SampleProperties()));
        copy2->Release();
        if (MdFailed(hr)) {
            copy->Release();
            return nullptr;
        }
    } else {
        if (timed) copy->SetTime(&start, &stop);
        if (source->IsSyncPoint() == MD_S_OK) copy->SetSyncPoint(1);
        if (source->IsDiscontinuity() == MD_S_OK || sampleSkipped_) copy->SetDiscontinuity(1);
        if (source->IsPreroll() == MD_S_OK) copy->SetPreroll(1);
        MD_AM_MEDIA_TYPE *type = nullptr;
        if (source->GetMediaType(&type) == MD_S_OK && type) copy->SetMediaType(type);
        // GetMediaType hands over a record that the receiver must free.
        DestroyTypeRecord(type);
    }
    sampleSkipped_ = false;
    int64_t mediaStart = 0, mediaStop = 0;
    // Media times are not part of the sample properties record, so they are copied separately on
    // both paths.
    if (source->GetMediaTime(&mediaStart, &mediaStop) == MD_S_OK) copy->SetMediaTime(&mediaStart, &mediaStop);
    return copy;
}

MD_HRESULT MD_CTransInPlaceFilter::ReceiveSample(MD_IMediaSample *sample) {
    if (!sample) return MD_E_POINTER;
    // Samples of another stream than the media pass through untouched.
    if (inputPin_->SampleProperties().dwStreamId != 0)
        return outputPin_->IsConnected() ? outputPin_->SendSample(sample) : MD_S_OK;
    MD_IMediaSample *copy = nullptr;
    if (AllocatorsDiffer()) {
        MD_HRESULT refusal = MD_E_UNEXPECTED;
        copy = CopyToOutputSample(sample, &refusal);
        if (!copy) return refusal;
        sample = copy;
    }
    // From here on sample is the copy when one was made, so the filter's changes do not reach the
    // upstream buffer. A result other than S_OK goes back without delivery.
    MD_HRESULT hr = TransformInPlace(sample);
    if (hr == MD_S_OK) hr = outputPin_->SendSample(sample);
    if (copy) copy->Release();
    return hr;
}
