// The transform filters: one input pin, one output pin, each input sample turned into one output
// sample.
//
// MD_CTransformFilter (MdTransformFilter.cpp) takes an empty sample from the output pin's allocator
// for each input sample, copies the input's timing and flags onto it, lets the derived class fill it
// (TransformSample) and delivers it downstream. It owns the two locks of every transform filter (the
// filter lock for state, connections and flushing; the receive lock for samples and end of stream,
// taken after the filter lock), the connection rules between its pins, the pass-through of flushes,
// end of stream, segments and quality messages, and the start and stop of streaming.
//
// MD_CTransInPlaceFilter (MdTransInPlaceFilter.cpp) passes each sample on in its own buffer: the input
// pin hands the upstream filter the downstream filter's allocator, so a sample written upstream
// arrives downstream untouched and the derived class works on it in place (TransformInPlace). Only
// when the two sides end up with different allocators (read-only upstream buffers and a filter that
// changes the bytes) is each sample copied into an output buffer first. Both pins pass media-type
// questions to the filter on the other side, and a connection made on one side asks the graph to
// reconnect the other with the same type.
//
// Like every filter of the graph, these are deleted by their creators (reference counting never
// frees them); the filter deletes its pins.
#pragma once

#include "MdBaseFilter.h"

class MD_CTransformFilter;
class MD_CTransInPlaceFilter;

// Copies the source's actual data into `destination` and sets its actual length: E_POINTER without
// a buffer, VFW_E_BUFFER_OVERFLOW when the data (or a negative length) does not fit the destination.
MD_HRESULT CopySampleBytes(MD_IMediaSample *source, MD_IMediaSample *destination);

// ---- The copy transform ----------------------------------------------------------------------

class MD_CTransformInputPin : public MD_CBaseInputPin {
public:
    using Owner = MD_CTransformFilter;
    MD_CTransformInputPin(const char *objectName, MD_CTransformFilter *filter, MD_HRESULT *result,
                          const char16_t *pinName);

    // The filter's AcceptInputType, then (output connected) its AcceptTransform with the output type.
    MD_HRESULT CheckType(const MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT StoreType(const MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT CheckPeer(MD_IPin *peer) override;
    MD_HRESULT ReleasePeer() override;
    MD_HRESULT FinishConnection(MD_IPin *peer) override;
    // VFW_E_NOT_CONNECTED (output unconnected), S_FALSE (flushing), VFW_E_WRONG_STATE (stopped),
    // VFW_E_RUNTIME_ERROR, in this order; else S_OK.
    MD_HRESULT StreamingCheck() override;

    MD_HRESULT MD_COMCALL EndOfStream() override;
    MD_HRESULT MD_COMCALL BeginFlush() override;
    MD_HRESULT MD_COMCALL EndFlush() override;
    MD_HRESULT MD_COMCALL NewSegment(MD_REFERENCE_TIME start, MD_REFERENCE_TIME stop, double rate) override;
    MD_HRESULT MD_COMCALL QueryId(char16_t **id) override;
    // Under the receive lock: the base pin's checks, then the filter's ReceiveSample.
    MD_HRESULT MD_COMCALL Receive(MD_IMediaSample *sample) override;

protected:
    MD_CTransformFilter *transformFilter_;
};

class MD_CTransformOutputPin : public MD_CBaseOutputPin {
public:
    using Owner = MD_CTransformFilter;
    MD_CTransformOutputPin(const char *objectName, MD_CTransformFilter *filter, MD_HRESULT *result,
                           const char16_t *pinName);
    ~MD_CTransformOutputPin() override;

    // IMediaPosition and IMediaSeeking through the platform's seeking pass-through, made on the first
    // such request over the filter's input pin; then the base pin's. Downstream filters ask for it on
    // the streaming thread (a renderer at the end of the stream) while the receive lock is held, and
    // Stop holds the filter lock while it waits for the receive lock: the request takes a lock of
    // its own, never the filter's.
    MD_HRESULT MD_COMCALL InnerQueryInterface(const MD_GUID &iid, void **out) override;

    // E_INVALIDARG while the input is unconnected; else the filter's AcceptTransform.
    MD_HRESULT CheckType(const MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT StoreType(const MD_AM_MEDIA_TYPE *type) override;
    // E_UNEXPECTED while the input is unconnected.
    MD_HRESULT CheckPeer(MD_IPin *peer) override;
    MD_HRESULT ReleasePeer() override;
    // The filter's OnPinConnected, then the allocator decision.
    MD_HRESULT FinishConnection(MD_IPin *peer) override;
    // The filter's ProposeOutputType; VFW_S_NO_MORE_ITEMS while the input is unconnected.
    MD_HRESULT ProposedType(int32_t position, MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT SizeBuffers(MD_IMemAllocator *allocator, MD_ALLOCATOR_PROPERTIES *request) override;

    // The filter's OnQualityMessage; S_FALSE from it passes the message upstream.
    MD_HRESULT MD_COMCALL Notify(MD_IBaseFilter *sender, MD_Quality quality) override;
    MD_HRESULT MD_COMCALL QueryId(char16_t **id) override;

    MD_IUnknown *PositionPassThrough() const { return passThrough_; }
    void ReleasePositionPassThrough();

protected:
    MD_CTransformFilter *transformFilter_;
    MD_CCritSec passThroughLock_;
    MD_IUnknown *passThrough_ = nullptr;
};

class MD_CTransformFilter : public MD_CBaseFilter {
public:
    // The object name is not kept.
    MD_CTransformFilter(const char *objectName, MD_IUnknown *outer, const MD_GUID &classId);
    // Deletes the input pin, then the output pin.
    ~MD_CTransformFilter() override;

    int32_t PinTotal() override { return 2; }
    // Index 0 the input pin, 1 the output pin; missing pins are made first ("XForm In", "XForm Out").
    MD_CBasePin *PinByIndex(int32_t index) override;

    // ---- What a concrete transform provides ------------------------------------------------------
    // Fills `output` from `input`: S_OK delivers it, S_FALSE drops it, an error is returned upstream.
    virtual MD_HRESULT TransformSample(MD_IMediaSample *input, MD_IMediaSample *output) = 0;
    // Exactly S_OK accepts the input type.
    virtual MD_HRESULT AcceptInputType(const MD_AM_MEDIA_TYPE *type) = 0;
    virtual MD_HRESULT AcceptTransform(const MD_AM_MEDIA_TYPE *input, const MD_AM_MEDIA_TYPE *output) = 0;
    virtual MD_HRESULT SizeOutputBuffers(MD_IMemAllocator *allocator, MD_ALLOCATOR_PROPERTIES *request) = 0;
    virtual MD_HRESULT ProposeOutputType(int32_t position, MD_AM_MEDIA_TYPE *type) = 0;
    // Stopped -> paused with both pins connected, and any state -> stopped; both under the receive lock.
    virtual MD_HRESULT OnStreamingStart() { return MD_S_OK; }
    virtual MD_HRESULT OnStreamingStop() { return MD_S_OK; }
    // S_FALSE: pass the message upstream.
    virtual MD_HRESULT OnQualityMessage(MD_Quality) { return MD_S_FALSE; }
    virtual MD_HRESULT OnPinTypeSet(MD_PIN_DIRECTION, const MD_AM_MEDIA_TYPE *) { return MD_S_OK; }
    virtual MD_HRESULT OnPinConnectCheck(MD_PIN_DIRECTION, MD_IPin *) { return MD_S_OK; }
    virtual MD_HRESULT OnPinDisconnect(MD_PIN_DIRECTION) { return MD_S_OK; }
    virtual MD_HRESULT OnPinConnected(MD_PIN_DIRECTION, MD_IPin *) { return MD_S_OK; }
    // The copy path: an output buffer, TransformSample, delivery (see MdTransformFilter.cpp).
    virtual MD_HRESULT ReceiveSample(MD_IMediaSample *sample);
    // Each passes the call on through the output pin (S_OK without one).
    virtual MD_HRESULT OnEndOfStream();
    virtual MD_HRESULT OnBeginFlush();
    virtual MD_HRESULT OnEndFlush();
    virtual MD_HRESULT OnNewSegment(MD_REFERENCE_TIME start, MD_REFERENCE_TIME stop, double rate);

    // ---- IMediaFilter and IBaseFilter -----------------------------------------------------------
    MD_HRESULT MD_COMCALL Stop() override;
    MD_HRESULT MD_COMCALL Pause() override;
    // "In" and "Out"; VFW_E_NOT_FOUND for any other id.
    MD_HRESULT MD_COMCALL FindPin(const char16_t *id, MD_IPin **out) override;

    // An output buffer carrying the timing and flags the input pin recorded for `input`.
    MD_HRESULT PrepareOutputSample(MD_IMediaSample *input, MD_IMediaSample **output);

    MD_CTransformInputPin *InputPin() const { return inputPin_; }
    MD_CTransformOutputPin *OutputPin() const { return outputPin_; }
    MD_CCritSec *ReceiveLock() { return &receiveLock_; }
    bool EndOfStreamSent() const { return endOfStreamSent_; }
    bool SampleSkipped() const { return sampleSkipped_; }
    bool QualityChanged() const { return qualityChanged_; }

protected:
    // Makes the pins that are missing; when the output pin cannot be made, an input pin made by
    // the same call is deleted again (one that existed before stays).
    template <class InputPin, class OutputPin>
    void MakeMissingPins(const char16_t *inputName, const char16_t *outputName);
    bool BothPinsConnected() const;

    bool endOfStreamSent_ = false;
    bool sampleSkipped_ = false;
    bool qualityChanged_ = false;
    MD_CCritSec filterLock_;
    MD_CCritSec receiveLock_;
    MD_CTransformInputPin *inputPin_ = nullptr;
    MD_CTransformOutputPin *outputPin_ = nullptr;
};

template <class InputPin, class OutputPin>
void MD_CTransformFilter::MakeMissingPins(const char16_t *inputName, const char16_t *outputName) {
    if (inputPin_ && outputPin_) return;
    ScopedLock hold(&filterLock_);
    bool madeInput = false;
    if (!inputPin_) {
        MD_HRESULT hr = MD_S_OK;
        inputPin_ = new (std::nothrow) InputPin(nullptr, static_cast<typename InputPin::Owner *>(this), &hr, inputName);
        if (!inputPin_) return;
        madeInput = true;
    }
    if (!outputPin_) {
        MD_HRESULT hr = MD_S_OK;
        outputPin_ =
            new (std::nothrow) OutputPin(nullptr, static_cast<typename OutputPin::Owner *>(this), &hr, outputName);
        if (!outputPin_ && madeInput) {
            delete inputPin_;
            inputPin_ = nullptr;
        }
    }
}

// ---- The in-place transform --------------------------------------------------------------------

class MD_CTransInPlaceInputPin : public MD_CTransformInputPin {
public:
    using Owner = MD_CTransInPlaceFilter;
    MD_CTransInPlaceInputPin(const char *objectName, MD_CTransInPlaceFilter *filter, MD_HRESULT *result,
                             const char16_t *pinName);

    // The filter's AcceptInputType, then (output connected) the downstream pin's QueryAccept.
    MD_HRESULT CheckType(const MD_AM_MEDIA_TYPE *type) override;
    // The filter's OnPinConnected, its result as it comes.
    MD_HRESULT FinishConnection(MD_IPin *peer) override;

    // The downstream pin's allocator (the output pin takes it too) while the output is connected;
    // else the pin's own.
    MD_HRESULT MD_COMCALL GetAllocator(MD_IMemAllocator **allocator) override;
    // Shares the upstream allocator downstream, or sets up an allocator of the output's own when the
    // upstream buffers are read-only and the filter changes the bytes.
    MD_HRESULT MD_COMCALL NotifyAllocator(MD_IMemAllocator *allocator, int32_t readOnly) override;
    MD_HRESULT MD_COMCALL GetAllocatorRequirements(MD_ALLOCATOR_PROPERTIES *props) override;
    // The downstream pin's types; VFW_E_NOT_CONNECTED while the output is unconnected.
    MD_HRESULT MD_COMCALL EnumMediaTypes(MD_IEnumMediaTypes **out) override;

protected:
    MD_CTransInPlaceFilter *inPlaceFilter_;
};

class MD_CTransInPlaceOutputPin : public MD_CTransformOutputPin {
public:
    using Owner = MD_CTransInPlaceFilter;
    MD_CTransInPlaceOutputPin(const char *objectName, MD_CTransInPlaceFilter *filter, MD_HRESULT *result,
                              const char16_t *pinName);

    // While streaming on two allocators only the current type; else the filter's AcceptInputType, then
    // (input connected) the upstream pin's QueryAccept.
    MD_HRESULT CheckType(const MD_AM_MEDIA_TYPE *type) override;
    // The allocator decision first, then the filter's OnPinConnected.
    MD_HRESULT FinishConnection(MD_IPin *peer) override;
    // The upstream pin's types; VFW_E_NOT_CONNECTED while the input is unconnected.
    MD_HRESULT MD_COMCALL EnumMediaTypes(MD_IEnumMediaTypes **out) override;

protected:
    MD_CTransInPlaceFilter *inPlaceFilter_;
};

class MD_CTransInPlaceFilter : public MD_CTransformFilter {
public:
    // `modifiesData`: TransformInPlace changes the sample's bytes (read-only upstream buffers are
    // then copied first).
    MD_CTransInPlaceFilter(const char *objectName, MD_IUnknown *outer, const MD_GUID &classId, bool modifiesData);

    // Makes the missing pins ("Input", "Output").
    MD_CBasePin *PinByIndex(int32_t index) override;
    // The two-sample transform is not used: E_UNEXPECTED.
    MD_HRESULT TransformSample(MD_IMediaSample *input, MD_IMediaSample *output) override;
    MD_HRESULT AcceptTransform(const MD_AM_MEDIA_TYPE *, const MD_AM_MEDIA_TYPE *) override { return MD_S_OK; }
    // As many buffers, as large and as aligned as the input allocator's (1 byte when unconnected).
    MD_HRESULT SizeOutputBuffers(MD_IMemAllocator *allocator, MD_ALLOCATOR_PROPERTIES *request) override;
    // E_UNEXPECTED: the output pin offers the upstream pin's types instead.
    MD_HRESULT ProposeOutputType(int32_t position, MD_AM_MEDIA_TYPE *type) override;
    // VFW_E_NOT_IN_GRAPH outside a graph; asks the graph to reconnect the other pin (see the .cpp).
    MD_HRESULT OnPinConnected(MD_PIN_DIRECTION direction, MD_IPin *peer) override;
    // The in-place path: copied first only when the pins' allocators differ.
    MD_HRESULT ReceiveSample(MD_IMediaSample *sample) override;

    // Works on the sample: S_OK delivers it, S_FALSE drops it, an error is returned upstream.
    virtual MD_HRESULT TransformInPlace(MD_IMediaSample *sample) = 0;

    // A new sample of the output allocator holding a copy of `source` (times, flags, type, media
    // times, data), or null with the reason in *refusal (E_UNEXPECTED without a buffer,
    // VFW_E_BUFFER_OVERFLOW for data longer than the buffer).
    MD_IMediaSample *CopyToOutputSample(MD_IMediaSample *source, MD_HRESULT *refusal = nullptr);
    // Asks the graph to reconnect `pin` with `type` (IFilterGraph2's ReconnectEx, else Reconnect);
    // E_NOINTERFACE outside a graph.
    MD_HRESULT ReconnectPinWithType(MD_IPin *pin, const MD_AM_MEDIA_TYPE *type);

    bool ModifiesData() const { return modifiesData_; }
    // The pins' allocators are different objects: samples are copied.
    bool AllocatorsDiffer() const;

protected:
    bool modifiesData_;
};
