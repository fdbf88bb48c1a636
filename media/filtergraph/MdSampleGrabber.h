// The sample grabber: an in-place filter that lets its owner see every sample flowing through it.
//
// The owner sets the media types the input pin accepts (GUID_NULL parts are wildcards), installs a
// callback that each sample is handed to on the streaming thread, and reads back the type the input
// connected with. In the caller-buffer mode the upstream filter writes straight into a buffer of the
// owner's, through the input pin's MD_CSampleGrabberAllocator. The owner creates the grabber with
// CreateSampleGrabber, reaches it through MD_IGrabberSample, and deletes it through its destructor
// (reference counting never frees it).
#pragma once

#include "MdMediaSample.h"
#include "MdTransformFilter.h"

inline constexpr MD_GUID MD_CLSID_SampleGrabber = {
    0x2FA4F053, 0x6D60, 0x4CB0, {0x95, 0x03, 0x8E, 0x89, 0x23, 0x4F, 0x3F, 0x73}};
inline constexpr MD_GUID MD_IID_IGrabberSample = {
    0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};

// Called with each sample on the streaming thread: the sample, its start and stop (100 ns units,
// the current segment's start added; both 0 for a sample without times), whether the input pin
// took a new media type since the previous call, and the owner's value. S_OK delivers the sample
// downstream, S_FALSE drops it, an error goes back upstream.
typedef MD_HRESULT (*SAMPLE_GRAB_CALLBACK)(MD_IMediaSample *sample, MD_REFERENCE_TIME *start, MD_REFERENCE_TIME *stop,
                                           int32_t typeChanged, void *user);

struct MD_IGrabberSample : MD_IUnknown {
    // A copy of `type` becomes the accepted type; null accepts everything.
    virtual MD_HRESULT MD_COMCALL SetAcceptedType(const MD_AM_MEDIA_TYPE *type) = 0;
    // A copy of the input pin's connection type (the caller frees its format block);
    // VFW_E_NOT_CONNECTED while the input is unconnected.
    virtual MD_HRESULT MD_COMCALL GetConnectionType(MD_AM_MEDIA_TYPE *type) = 0;
    virtual MD_HRESULT MD_COMCALL SetGrabCallback(SAMPLE_GRAB_CALLBACK callback, void *user) = 0;
    // The caller-buffer mode: one buffer of the caller's (which must hold prefix + size bytes),
    // only while both pins are unconnected (E_INVALIDARG otherwise, and for a count other than 1).
    virtual MD_HRESULT MD_COMCALL UseCallerBuffer(MD_ALLOCATOR_PROPERTIES properties, uint8_t *buffer) = 0;

protected:
    ~MD_IGrabberSample() = default;
};

class MD_CSampleGrabber;
class MD_CSampleGrabberInPin;

// The allocator of the caller-buffer mode: its one sample lies in the owner's buffer, which it never
// frees; it takes only the owner's properties.
class MD_CSampleGrabberAllocator final : public MD_CMemAllocator {
public:
    MD_CSampleGrabberAllocator(MD_CSampleGrabberInPin *owner, MD_HRESULT *result);
    // The owner's buffer is left as it is.
    ~MD_CSampleGrabberAllocator() override;

    // The memory allocator's checks, then: another alignment VFW_E_BADALIGN, another prefix or more
    // or larger buffers than the owner's E_FAIL (the owner's properties stay in force); else the
    // owner's properties are the actual ones.
    MD_HRESULT MD_COMCALL SetProperties(MD_ALLOCATOR_PROPERTIES *request, MD_ALLOCATOR_PROPERTIES *actual) override;
    // Samples over the owner's buffer (VFW_E_SIZENOTSET for sizes not above 0 or a negative prefix).
    MD_HRESULT AllocateBuffers() override;

private:
    MD_CSampleGrabberInPin *owner_;
};

class MD_CSampleGrabberInPin final : public MD_CTransInPlaceInputPin {
public:
    MD_CSampleGrabberInPin(MD_CSampleGrabber *grabber, MD_HRESULT *result);
    // Deletes the caller-buffer allocator.
    ~MD_CSampleGrabberInPin() override;

    // Position 0: the accepted major type, everything else open; VFW_S_NO_MORE_ITEMS past it.
    MD_HRESULT ProposedType(int32_t position, MD_AM_MEDIA_TYPE *type) override;
    // Raises the type-changed flag, then stores the type.
    MD_HRESULT StoreType(const MD_AM_MEDIA_TYPE *type) override;

    // The downstream pin's types while the output is connected; else this pin's own.
    MD_HRESULT MD_COMCALL EnumMediaTypes(MD_IEnumMediaTypes **out) override;
    // In the caller-buffer mode only the caller-buffer allocator and its properties.
    MD_HRESULT MD_COMCALL GetAllocator(MD_IMemAllocator **allocator) override;
    MD_HRESULT MD_COMCALL NotifyAllocator(MD_IMemAllocator *allocator, int32_t readOnly) override;
    MD_HRESULT MD_COMCALL GetAllocatorRequirements(MD_ALLOCATOR_PROPERTIES *props) override;

    // Enters the caller-buffer mode with a new allocator; an earlier one is destroyed.
    MD_HRESULT InstallCallerBuffer(const MD_ALLOCATOR_PROPERTIES &properties, uint8_t *buffer);

    MD_CSampleGrabberAllocator *CallerAllocator() const { return callerAllocator_; }
    const MD_ALLOCATOR_PROPERTIES &CallerProperties() const { return callerProperties_; }
    uint8_t *CallerBuffer() const { return callerBuffer_; }
    bool TypeChanged() const { return typeChanged_; }
    void ClearTypeChanged() { typeChanged_ = false; }

private:
    // Drops the caller-buffer allocator from the pin (and from the output pin when it holds it) and
    // destroys it.
    void DestroyCallerAllocator();

    MD_CSampleGrabber *grabber_;
    MD_CSampleGrabberAllocator *callerAllocator_ = nullptr;
    MD_ALLOCATOR_PROPERTIES callerProperties_{};
    uint8_t *callerBuffer_ = nullptr;
    bool typeChanged_ = false;
};

class MD_CSampleGrabber final : public MD_CTransInPlaceFilter, public MD_IGrabberSample {
public:
    // The input pin is made here (E_OUTOFMEMORY in *result when it cannot be); the output pin on
    // first use.
    MD_CSampleGrabber(MD_IUnknown *outer, MD_HRESULT *result, bool modifiesData);
    ~MD_CSampleGrabber() override;

    MD_DECLARE_IUNKNOWN
    // IGrabberSample: the grabber interface; then the base filter's.
    MD_HRESULT MD_COMCALL InnerQueryInterface(const MD_GUID &iid, void **out) override;
    // Null for every index when the constructor could not make the input pin.
    MD_CBasePin *PinByIndex(int32_t index) override;

    // The accepted type in three levels (major type, subtype, format type), each GUID_NULL matching
    // anything from there on: S_OK or VFW_E_INVALID_MEDIA_TYPE.
    MD_HRESULT AcceptInputType(const MD_AM_MEDIA_TYPE *type) override;
    // The callback, under the grabber lock.
    MD_HRESULT TransformInPlace(MD_IMediaSample *sample) override;

    // IGrabberSample
    MD_HRESULT MD_COMCALL SetAcceptedType(const MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT MD_COMCALL GetConnectionType(MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT MD_COMCALL SetGrabCallback(SAMPLE_GRAB_CALLBACK callback, void *user) override;
    MD_HRESULT MD_COMCALL UseCallerBuffer(MD_ALLOCATOR_PROPERTIES properties, uint8_t *buffer) override;

    MD_IGrabberSample *GrabberInterface() { return this; }
    MD_CSampleGrabberInPin *GrabberInputPin() const { return static_cast<MD_CSampleGrabberInPin *>(inputPin_); }
    // The accepted major type (under the grabber lock).
    MD_GUID AcceptedMajorType();

private:
    OwnedMediaType accepted_;
    SAMPLE_GRAB_CALLBACK callback_ = nullptr;
    MD_CCritSec grabberLock_;
    void *user_ = nullptr;
};

// A new grabber (no data changed in place), or null with E_OUTOFMEMORY in *result (when given).
MD_CSampleGrabber *CreateSampleGrabber(MD_IUnknown *outer, MD_HRESULT *result);
