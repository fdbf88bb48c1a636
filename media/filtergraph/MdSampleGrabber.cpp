/*
 * Passes each sample that flows through an in-place filter to a callback, and can make the
 * upstream filter write straight into a buffer supplied by the application. SetAcceptedType
 * narrows what the input pin may connect with, and TransformInPlace makes the callback. For the
 * buffer, UseCallerBuffer has the input pin build its own allocator, which the pin then offers and
 * insists on while allocators are negotiated; this has to happen before either pin is connected.
 * grabberLock_ guards the accepted type, the callback and its user value.
 */
#include "MdSampleGrabber.h"

namespace {

// start + offset, wrapping instead of overflowing.
MD_REFERENCE_TIME AddTimes(MD_REFERENCE_TIME a, MD_REFERENCE_TIME b) {
    // Signed overflow is undefined in C++, so the sum is formed in unsigned arithmetic.
    return static_cast<MD_REFERENCE_TIME>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

} // namespace

// ---- MD_CSampleGrabberAllocator --------------------------------------------------------------

MD_CSampleGrabberAllocator::MD_CSampleGrabberAllocator(MD_CSampleGrabberInPin *owner, MD_HRESULT *result)
    : MD_CMemAllocator(result), owner_(owner) {}

MD_CSampleGrabberAllocator::~MD_CSampleGrabberAllocator() {
    // The block is the owner's: the memory allocator's end must not free it.
    block_ = nullptr;
}

MD_HRESULT MD_COMCALL MD_CSampleGrabberAllocator::SetProperties(MD_ALLOCATOR_PROPERTIES *request,
                                                                MD_ALLOCATOR_PROPERTIES *actual) {
    MD_HRESULT hr = MD_CMemAllocator::SetProperties(request, actual);
    if (MdFailed(hr)) return hr;
    const MD_ALLOCATOR_PROPERTIES &caller = owner_->CallerProperties();
    // Alignment and prefix must match exactly, while size and count may be smaller. With one
    // buffer of 4096 bytes, a request for 1024 succeeds and reports 4096 in *actual; a request for
    // two buffers gives E_FAIL.
    if (request->cbAlign != caller.cbAlign)
        hr = MD_VFW_E_BADALIGN;
    else if (request->cbPrefix != caller.cbPrefix || request->cbBuffer > caller.cbBuffer ||
             request->cBuffers > caller.cBuffers)
        hr = MD_E_FAIL;
    // Whatever was asked, the owner's buffer is all there is.
    ScopedLock hold(&lock_);
    requestedCount_ = caller.cBuffers;
    bufferSize_ = caller.cbBuffer;
    alignment_ = caller.cbAlign;
    prefix_ = caller.cbPrefix;
    if (MdFailed(hr)) return hr;
    *actual = caller;
    return MD_S_OK;
}

MD_HRESULT MD_CSampleGrabberAllocator::AllocateBuffers() {
    ScopedLock hold(&lock_);
    // A negative prefix would place the sample before the owner's buffer.
    if (requestedCount_ <= 0 || bufferSize_ <= 0 || alignment_ <= 0 || prefix_ < 0) return MD_VFW_E_SIZENOTSET;
    // With unchanged properties the samples made earlier still fit and stay in use.
    if (!propertiesChanged_) return MD_S_OK;
    // The old samples go first, so that the free list and both counts describe only samples made
    // in this call.
    FreeSamples();
    const int64_t stride = Stride(bufferSize_, prefix_, alignment_);
    block_ = owner_->CallerBuffer();
    if (!block_) return MD_E_OUTOFMEMORY;
    uint8_t *at = block_;
    while (allocatedCount_ < requestedCount_) {
        // InstallCallerBuffer admits a count of 1 only, so this makes a single sample, placed
        // after the prefix. With a prefix of 16 and a size of 4096 it covers bytes 16 to 4111, so
        // the owner's buffer must hold at least 4112 bytes.
        MD_CMediaSample *sample = new (std::nothrow) MD_CMediaSample(this, at + prefix_, bufferSize_);
        // Leaving here keeps propertiesChanged_ set, so the next attempt frees what was made and
        // begins again.
        if (!sample) return MD_E_OUTOFMEMORY;
        sample->SetNext(freeList_);
        freeList_ = sample;
        ++freeCount_;
        ++allocatedCount_;
        at += stride;
    }
    propertiesChanged_ = false;
    return MD_S_OK;
}

// ---- MD_CSampleGrabberInPin ------------------------------------------------------------------

MD_CSampleGrabberInPin::MD_CSampleGrabberInPin(MD_CSampleGrabber *grabber, MD_HRESULT *result)
    : MD_CTransInPlaceInputPin("SampleGrabberInputPin", grabber, result, u"Input"), grabber_(grabber) {}

MD_CSampleGrabberInPin::~MD_CSampleGrabberInPin() { DestroyCallerAllocator(); }

// Takes the pin out of caller-buffer mode. The references held by this pin and by the output pin
// are dropped while the object still exists, because releasing them calls into it; the delete
// comes last.
void MD_CSampleGrabberInPin::DestroyCallerAllocator() {
    if (!callerAllocator_) return;
    MD_IMemAllocator *caller = callerAllocator_->AllocatorInterface();
    // Nobody may keep a pointer to it once it is gone.
    if (allocator_ == caller) {
        allocator_->Release();
        allocator_ = nullptr;
    }
    MD_CTransformOutputPin *output = grabber_->OutputPin();
    if (output && output->Allocator() == caller) output->ReleaseAllocator();
    // These objects ignore their reference count: releasing would leave it alive.
    delete callerAllocator_;
    callerAllocator_ = nullptr;
}

// Offers a single type that names just the major type, leaving subtype and format type as
// GUID_NULL. Without an accepted type the major type is GUID_NULL too.
MD_HRESULT MD_CSampleGrabberInPin::ProposedType(int32_t position, MD_AM_MEDIA_TYPE *type) {
    if (!type) return MD_E_POINTER;
    if (position < 0) return MD_E_INVALIDARG;
    if (position > 0) return MD_VFW_S_NO_MORE_ITEMS;
    // InitTypeRecord zeroes the record without freeing anything, so the format block must be freed
    // before it.
    ClearTypeFormat(type);
    InitTypeRecord(type);
    type->majortype = grabber_->AcceptedMajorType();
    return MD_S_OK;
}

MD_HRESULT MD_CSampleGrabberInPin::StoreType(const MD_AM_MEDIA_TYPE *type) {
    // The flag stays set until the next callback has been told of the change; TransformInPlace
    // then clears it.
    typeChanged_ = true;
    return MD_CTransInPlaceInputPin::StoreType(type);
}

MD_HRESULT MD_COMCALL MD_CSampleGrabberInPin::EnumMediaTypes(MD_IEnumMediaTypes **out) {
    if (!out) return MD_E_POINTER;
    MD_CTransformOutputPin *output = grabber_->OutputPin();
    // The same samples travel on downstream, so once the output is connected the types listed are
    // those of the filter there.
    if (output && output->IsConnected()) return output->Peer()->EnumMediaTypes(out);
    return MD_CBasePin::EnumMediaTypes(out);
}

MD_HRESULT MD_COMCALL MD_CSampleGrabberInPin::GetAllocator(MD_IMemAllocator **allocator) {
    // Without a caller buffer, the ordinary in-place negotiation applies.
    if (!callerAllocator_) return MD_CTransInPlaceInputPin::GetAllocator(allocator);
    if (!allocator) return MD_E_POINTER;
    *allocator = callerAllocator_->AllocatorInterface();
    (*allocator)->AddRef();
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CSampleGrabberInPin::NotifyAllocator(MD_IMemAllocator *allocator, int32_t readOnly) {
    if (callerAllocator_) {
        // The upstream filter has to write into the owner's buffer.
        if (allocator != callerAllocator_->AllocatorInterface()) return MD_E_FAIL;
        // A read-only buffer is acceptable as long as this filter leaves the data alone, as a
        // grabber from CreateSampleGrabber does.
        if (readOnly && grabber_->ModifiesData()) return MD_E_FAIL;
    }
    return MD_CTransInPlaceInputPin::NotifyAllocator(allocator, readOnly);
}

MD_HRESULT MD_COMCALL MD_CSampleGrabberInPin::GetAllocatorRequirements(MD_ALLOCATOR_PROPERTIES *props) {
    if (!props) return MD_E_POINTER;
    // Upstream learns the exact alignment and prefix here, which the allocator's SetProperties
    // later demands unchanged.
    if (callerAllocator_) {
        *props = callerProperties_;
        return MD_S_OK;
    }
    return MD_CTransInPlaceInputPin::GetAllocatorRequirements(props);
}

MD_HRESULT MD_CSampleGrabberInPin::InstallCallerBuffer(const MD_ALLOCATOR_PROPERTIES &properties, uint8_t *buffer) {
    // Both checks come before anything is torn down, so a refused call leaves an earlier buffer
    // installed.
    if (properties.cBuffers != 1) return MD_E_INVALIDARG;
    if (!buffer) return MD_E_POINTER;
    DestroyCallerAllocator();
    // The allocator keeps no copy of these two; it reads them back through its owner, in
    // SetProperties and AllocateBuffers.
    callerBuffer_ = buffer;
    callerProperties_ = properties;
    MD_HRESULT hr = MD_S_OK;
    MD_CSampleGrabberAllocator *made = new (std::nothrow) MD_CSampleGrabberAllocator(this, &hr);
    if (made && MdSucceeded(hr)) {
        // The count does not govern this object's lifetime: callerAllocator_ owns it, and
        // DestroyCallerAllocator deletes it.
        made->AllocatorInterface()->AddRef();
        callerAllocator_ = made;
        return MD_S_OK;
    }
    // Not half in the mode: without its allocator the pin works as before.
    delete made;
    callerBuffer_ = nullptr;
    callerProperties_ = MD_ALLOCATOR_PROPERTIES{};
    return MD_E_OUTOFMEMORY;
}

// ---- MD_CSampleGrabber -----------------------------------------------------------------------

MD_CSampleGrabber::MD_CSampleGrabber(MD_IUnknown *outer, MD_HRESULT *result, bool modifiesData)
    : MD_CTransInPlaceFilter("SampleGrabber", outer, MD_CLSID_SampleGrabber, modifiesData) {
    MD_CSampleGrabberInPin *pin = new (std::nothrow) MD_CSampleGrabberInPin(this, result);
    if (!pin && result) *result = MD_E_OUTOFMEMORY;
    // This may be null; PinByIndex then returns no pin at all, and UseCallerBuffer gives
    // E_POINTER.
    inputPin_ = pin;
}

MD_CSampleGrabber::~MD_CSampleGrabber() = default;

MD_HRESULT MD_COMCALL MD_CSampleGrabber::InnerQueryInterface(const MD_GUID &iid, void **out) {
    if (iid == MD_IID_IGrabberSample) return AnswerInterface(GrabberInterface(), out);
    return MD_CTransInPlaceFilter::InnerQueryInterface(iid, out);
}

MD_CBasePin *MD_CSampleGrabber::PinByIndex(int32_t index) {
    // A plain in-place input pin must never stand in for the grabber's own.
    if (!inputPin_) return nullptr;
    return MD_CTransInPlaceFilter::PinByIndex(index);
}

MD_GUID MD_CSampleGrabber::AcceptedMajorType() {
    ScopedLock hold(&grabberLock_);
    return accepted_.type.majortype;
}

MD_HRESULT MD_CSampleGrabber::AcceptInputType(const MD_AM_MEDIA_TYPE *type) {
    if (!type) return MD_E_POINTER;
    ScopedLock hold(&grabberLock_);
    const MD_AM_MEDIA_TYPE &accepted = accepted_.type;
    // The comparison runs from major type to subtype to format type and stops at the first
    // GUID_NULL in the accepted type. An accepted major type with a null subtype thus admits every
    // subtype of it, and a format type set beside that null subtype is not looked at. The format
    // bytes are never compared.
    if (accepted.majortype == MD_GUID_NULL) return MD_S_OK;
    if (type->majortype != accepted.majortype) return MD_VFW_E_INVALID_MEDIA_TYPE;
    if (accepted.subtype == MD_GUID_NULL) return MD_S_OK;
    if (type->subtype != accepted.subtype) return MD_VFW_E_INVALID_MEDIA_TYPE;
    if (accepted.formattype == MD_GUID_NULL) return MD_S_OK;
    return type->formattype == accepted.formattype ? MD_S_OK : MD_VFW_E_INVALID_MEDIA_TYPE;
}

MD_HRESULT MD_CSampleGrabber::TransformInPlace(MD_IMediaSample *sample) {
    if (!sample) return MD_E_POINTER;
    // The lock is held during the callback, so a SetGrabCallback on another thread waits for it to
    // finish; once that call returns, the old callback is no longer running.
    ScopedLock hold(&grabberLock_);
    // With no callback set the type-changed flag is left alone, so a callback installed later
    // still hears of the change.
    if (!callback_) return MD_S_OK;
    MD_REFERENCE_TIME start = 0, stop = 0;
    if (MdSucceeded(sample->GetTime(&start, &stop))) {
        // Sample times count from the start of their segment. A sample at 1,000,000 in a segment
        // starting at 50,000,000 is reported at 51,000,000; a sample without times is reported as
        // 0 to 0.
        const MD_REFERENCE_TIME segmentStart = inputPin_->SegmentStart();
        start = AddTimes(start, segmentStart);
        stop = AddTimes(stop, segmentStart);
    } else {
        start = stop = 0;
    }
    MD_CSampleGrabberInPin *pin = GrabberInputPin();
    // The callback receives pointers to local copies, so changing the times does not alter the
    // sample. Its result becomes the result of the transform.
    const MD_HRESULT hr = callback_(sample, &start, &stop, pin->TypeChanged() ? 1 : 0, user_);
    pin->ClearTypeChanged();
    return hr;
}

MD_HRESULT MD_COMCALL MD_CSampleGrabber::SetAcceptedType(const MD_AM_MEDIA_TYPE *type) {
    ScopedLock hold(&grabberLock_);
    ClearTypeFormat(&accepted_.type);
    // If copying the format block fails, the GUIDs are still in place, and they are all that
    // AcceptInputType looks at. A null type lifts the restriction.
    if (type) return CopyTypeRecord(&accepted_.type, type);
    InitTypeRecord(&accepted_.type);
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CSampleGrabber::GetConnectionType(MD_AM_MEDIA_TYPE *type) {
    if (!type) return MD_E_POINTER;
    if (inputPin_ && inputPin_->IsConnected()) return inputPin_->ConnectionMediaType(type);
    return MD_VFW_E_NOT_CONNECTED;
}

MD_HRESULT MD_COMCALL MD_CSampleGrabber::SetGrabCallback(SAMPLE_GRAB_CALLBACK callback, void *user) {
    ScopedLock hold(&grabberLock_);
    // A null callback turns grabbing off, and samples then pass through untouched.
    callback_ = callback;
    user_ = user;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CSampleGrabber::UseCallerBuffer(MD_ALLOCATOR_PROPERTIES properties, uint8_t *buffer) {
    // Makes the output pin when nobody asked for it yet.
    PinByIndex(1);
    if (!inputPin_ || !outputPin_) return MD_E_POINTER;
    // The allocator is agreed on while the pins connect, so a buffer installed afterwards would
    // not be taken up by an existing connection.
    if (inputPin_->IsConnected() || outputPin_->IsConnected()) return MD_E_INVALIDARG;
    return GrabberInputPin()->InstallCallerBuffer(properties, buffer);
}

MD_CSampleGrabber *CreateSampleGrabber(MD_IUnknown *outer, MD_HRESULT *result) {
    MD_CSampleGrabber *grabber = new (std::nothrow) MD_CSampleGrabber(outer, result, false);
    // A grabber whose input pin could not be made is still returned, with the failure in *result,
    // so the caller has to look at both.
    if (!grabber && result) *result = MD_E_OUTOFMEMORY;
    return grabber;
}
