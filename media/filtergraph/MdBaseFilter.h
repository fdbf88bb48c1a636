// The bases of every filter and pin of the media filter graph.
//
// MD_CBaseFilter (MdBaseFilter.cpp): IBaseFilter (with IMediaFilter and IPersist) and IAMovieSetup,
// the states Stopped, Paused and Running, the reference clock and stream time, joining the graph,
// pin lookup by name, and the pin enumerator. A derived filter supplies its pins (PinTotal,
// PinByIndex) and the filter lock, which it owns, at construction.
//
// MD_CBasePin (MdBasePin.cpp): IPin and IQualityControl with connection negotiation (agreeing a
// media type with a peer pin, trying the types of both pins' enumerators in a fixed order),
// disconnection, pin information, the media-type enumerator, the segment values and the quality
// sink. The input pin base adds IMemInputPin (receiving samples, the allocator the upstream pin hands
// over, flushing and the streaming checks); the output pin base the allocator decision and delivery
// downstream. A pin's AddRef and Release are its filter's: a pin lives exactly as long as its filter.
// The pin lock is the owning filter's lock for the pins of the player.
#pragma once

#include <atomic>

#include "MdComObject.h"
#include "MdFilterSupport.h"
#include "MdMediaType.h"

class MD_CBasePin;

// ---- The filter ------------------------------------------------------------------------------

class MD_CBaseFilter : public MD_CUnknown, public MD_IBaseFilter, public MD_IAMovieSetup {
public:
    // The object name is not kept; the result pointer is not written.
    MD_CBaseFilter(const char *objectName, MD_IUnknown *outer, MD_CCritSec *lock, const MD_GUID &classId);
    MD_CBaseFilter(const char *objectName, MD_IUnknown *outer, MD_CCritSec *lock, const MD_GUID &classId,
                   MD_HRESULT *result);
    ~MD_CBaseFilter() override;

    MD_DECLARE_IUNKNOWN
    // IBaseFilter, IMediaFilter and IPersist: the filter interface; IAMovieSetup: the setup interface.
    MD_HRESULT MD_COMCALL InnerQueryInterface(const MD_GUID &iid, void **out) override;

    // The clock's time less the start time; VFW_E_NO_CLOCK without a clock.
    virtual MD_HRESULT CurrentStreamTime(MD_REFERENCE_TIME *time);
    // Raised by a derived filter whenever its pin set changes (1 after construction).
    virtual int32_t PinSetVersion();
    virtual int32_t PinTotal() = 0;
    // The pin at `index`, null when out of range.
    virtual MD_CBasePin *PinByIndex(int32_t index) = 0;
    // The registration record; null (no filter of the player supplies one).
    virtual const MD_AMOVIESETUP_FILTER *RegistrationData();

    // IPersist
    MD_HRESULT MD_COMCALL GetClassID(MD_GUID *classId) override;
    // IMediaFilter
    MD_HRESULT MD_COMCALL Stop() override;
    MD_HRESULT MD_COMCALL Pause() override;
    MD_HRESULT MD_COMCALL Run(MD_REFERENCE_TIME start) override;
    MD_HRESULT MD_COMCALL GetState(uint32_t timeoutMs, MD_FILTER_STATE *state) override;
    MD_HRESULT MD_COMCALL SetSyncSource(MD_IReferenceClock *clock) override;
    MD_HRESULT MD_COMCALL GetSyncSource(MD_IReferenceClock **clock) override;
    // IBaseFilter
    MD_HRESULT MD_COMCALL EnumPins(MD_IEnumPins **out) override;
    MD_HRESULT MD_COMCALL FindPin(const char16_t *id, MD_IPin **out) override;
    MD_HRESULT MD_COMCALL QueryFilterInfo(MD_FILTER_INFO *info) override;
    MD_HRESULT MD_COMCALL JoinFilterGraph(MD_IFilterGraph *graph, const char16_t *name) override;
    MD_HRESULT MD_COMCALL QueryVendorInfo(char16_t **vendorInfo) override;
    // IAMovieSetup
    MD_HRESULT MD_COMCALL Register() override;
    MD_HRESULT MD_COMCALL Unregister() override;

    MD_IBaseFilter *FilterInterface() { return this; }
    MD_IAMovieSetup *SetupInterface() { return this; }
    MD_FILTER_STATE State() const { return state_; }
    MD_IReferenceClock *Clock() const { return clock_; }
    MD_REFERENCE_TIME StartTime() const { return startTime_; }
    MD_CCritSec *FilterLock() const { return lock_; }
    const char16_t *Name() const { return name_; }
    MD_IFilterGraph *Graph() const { return graph_; }
    MD_IMediaEventSink *EventSink() const { return eventSink_; }

protected:
    // Changed under the filter lock; atomic for the streaming thread's look before it takes a lock
    // (a renderer's receive), which the lock's look then confirms.
    std::atomic<MD_FILTER_STATE> state_{MD_State_Stopped};
    MD_IReferenceClock *clock_ = nullptr;
    MD_REFERENCE_TIME startTime_ = 0;
    MD_GUID classId_;
    MD_CCritSec *lock_;
    char16_t *name_ = nullptr;
    MD_IFilterGraph *graph_ = nullptr;
    MD_IMediaEventSink *eventSink_ = nullptr;
    int32_t pinSetVersion_ = 1;
};

// The enumerator of a filter's pins. It remembers the pins it handed out, so that after a change of
// the pin set (a new version) it starts again without handing out those pins twice.
class MD_CEnumPins final : public CountedInterface<MD_IEnumPins, MD_IID_IEnumPins> {
public:
    // A new enumerator with a reference count of 1, or null when it cannot be allocated.
    static MD_CEnumPins *Create(MD_CBaseFilter *filter, const MD_CEnumPins *source);

    MD_HRESULT MD_COMCALL Next(MD_ULONG count, MD_IPin **pins, MD_ULONG *fetched) override;
    MD_HRESULT MD_COMCALL Skip(MD_ULONG count) override;
    MD_HRESULT MD_COMCALL Reset() override;
    MD_HRESULT MD_COMCALL Clone(MD_IEnumPins **out) override;

    int32_t Position() const { return position_; }
    int32_t HandedOutCount() const { return handedOut_.Count(); }

private:
    MD_CEnumPins(MD_CBaseFilter *filter, const MD_CEnumPins *source);
    ~MD_CEnumPins() override;
    bool Stale() const { return filter_->PinSetVersion() != version_; }

    int32_t position_ = 0;
    int32_t pinCount_ = 0;
    MD_CBaseFilter *filter_;
    int32_t version_ = 0;
    ObjectList handedOut_{10};
};

// ---- The pins --------------------------------------------------------------------------------

class MD_CBasePin : public MD_CUnknown, public MD_IPin, public MD_IQualityControl {
public:
    // The object name and the result pointer are not used; the pin name is copied (null when the
    // copy cannot be made).
    MD_CBasePin(const char *objectName, MD_CBaseFilter *filter, MD_CCritSec *lock, MD_HRESULT *result,
                const char16_t *pinName, MD_PIN_DIRECTION direction);
    ~MD_CBasePin() override;

    MD_DECLARE_IUNKNOWN
    // IPin: the pin interface; IQualityControl: the quality interface.
    MD_HRESULT MD_COMCALL InnerQueryInterface(const MD_GUID &iid, void **out) override;
    // The filter's AddRef and Release.
    MD_ULONG MD_COMCALL InnerAddRef() override;
    MD_ULONG MD_COMCALL InnerRelease() override;

    // ---- What the concrete pins override --------------------------------------------------------
    // Raised by a concrete pin whenever its list of proposed types changes (1 after construction).
    virtual int32_t TypeListVersion();
    // Called by the filter when it leaves Stopped, when it returns to Stopped, and when it runs.
    virtual MD_HRESULT OnActivate();
    virtual MD_HRESULT OnDeactivate();
    virtual MD_HRESULT OnRun(MD_REFERENCE_TIME start);
    // Exactly S_OK: the type is acceptable.
    virtual MD_HRESULT CheckType(const MD_AM_MEDIA_TYPE *type) = 0;
    // Keeps a copy of the agreed type as the connection type.
    virtual MD_HRESULT StoreType(const MD_AM_MEDIA_TYPE *type);
    // VFW_E_INVALID_DIRECTION for a peer of the same direction.
    virtual MD_HRESULT CheckPeer(MD_IPin *peer);
    // Undoes what CheckPeer and FinishConnection set up.
    virtual MD_HRESULT ReleasePeer();
    virtual MD_HRESULT FinishConnection(MD_IPin *peer);
    // The type proposed at `position`: S_OK with a type, anything else past the end (E_UNEXPECTED here).
    virtual MD_HRESULT ProposedType(int32_t position, MD_AM_MEDIA_TYPE *type);
    // S_FALSE when not connected; else ReleasePeer and the peer let go.
    virtual MD_HRESULT DropConnection();

    // ---- IPin -----------------------------------------------------------------------------------
    MD_HRESULT MD_COMCALL Connect(MD_IPin *receivePin, const MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT MD_COMCALL ReceiveConnection(MD_IPin *connector, const MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT MD_COMCALL Disconnect() override;
    MD_HRESULT MD_COMCALL ConnectedTo(MD_IPin **pin) override;
    MD_HRESULT MD_COMCALL ConnectionMediaType(MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT MD_COMCALL QueryPinInfo(MD_PIN_INFO *info) override;
    MD_HRESULT MD_COMCALL QueryDirection(MD_PIN_DIRECTION *direction) override;
    MD_HRESULT MD_COMCALL QueryId(char16_t **id) override;
    MD_HRESULT MD_COMCALL QueryAccept(const MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT MD_COMCALL EnumMediaTypes(MD_IEnumMediaTypes **out) override;
    MD_HRESULT MD_COMCALL QueryInternalConnections(MD_IPin **pins, MD_ULONG *count) override;
    MD_HRESULT MD_COMCALL NewSegment(MD_REFERENCE_TIME start, MD_REFERENCE_TIME stop, double rate) override;
    // EndOfStream, BeginFlush and EndFlush come from the input and output pin bases.

    // ---- IQualityControl ------------------------------------------------------------------------
    // The quality messages belong to the concrete pins: E_NOTIMPL here.
    MD_HRESULT MD_COMCALL Notify(MD_IBaseFilter *self, MD_Quality quality) override;
    MD_HRESULT MD_COMCALL SetSink(MD_IQualityControl *sink) override;

    // The stock ids of the transform pins: copies of "In" and "Out".
    static MD_HRESULT StockInputId(char16_t **id);
    static MD_HRESULT StockOutputId(char16_t **id);

    MD_IPin *PinInterface() { return this; }
    MD_IQualityControl *QualityInterface() { return this; }
    MD_CBaseFilter *Filter() const { return filter_; }
    const char16_t *Name() const { return name_; }
    MD_PIN_DIRECTION Direction() const { return direction_; }
    bool IsConnected() const { return peer_ != nullptr; }
    MD_IPin *Peer() const { return peer_; }
    const MD_AM_MEDIA_TYPE &ConnectionType() const { return connectionType_.type; }
    bool RuntimeError() const { return runtimeError_; }
    MD_IQualityControl *QualitySink() const { return qualitySink_; }
    MD_REFERENCE_TIME SegmentStart() const { return segmentStart_; }
    MD_REFERENCE_TIME SegmentStop() const { return segmentStop_; }
    double SegmentRate() const { return segmentRate_; }
    // Allows Connect and ReceiveConnection while the filter is not stopped.
    void SetReconnectWhileActive(bool allow) { reconnectWhileActive_ = allow; }
    // Tries this pin's own types before the receiving pin's.
    void SetOwnTypesFirst(bool first) { ownTypesFirst_ = first; }

protected:
    bool FilterStopped() const;
    MD_HRESULT NegotiateType(MD_IPin *receivePin, const MD_AM_MEDIA_TYPE *type);
    MD_HRESULT TryTypeSource(MD_IPin *receivePin, const MD_AM_MEDIA_TYPE *partial, MD_IEnumMediaTypes *types);
    MD_HRESULT TryConnection(MD_IPin *receivePin, const MD_AM_MEDIA_TYPE *type);
    // CheckPeer, then CheckType (a refusal other than S_OK's failure codes made
    // VFW_E_TYPE_NOT_ACCEPTED); on either failure ReleasePeer.
    MD_HRESULT CheckPeerAndType(MD_IPin *peer, const MD_AM_MEDIA_TYPE *type);
    // Holds `peer` (add-referenced) as the connected pin; lets it go again.
    void AttachPeer(MD_IPin *peer);
    void DetachPeer();

    char16_t *name_;
    MD_IPin *peer_ = nullptr;
    MD_PIN_DIRECTION direction_;
    MD_CCritSec *lock_;
    bool runtimeError_ = false;
    bool reconnectWhileActive_ = false;
    bool ownTypesFirst_ = false;
    MD_CBaseFilter *filter_;
    MD_IQualityControl *qualitySink_ = nullptr;
    int32_t typeListVersion_ = 1;
    OwnedMediaType connectionType_;
    MD_REFERENCE_TIME segmentStart_ = 0;
    MD_REFERENCE_TIME segmentStop_ = INT64_MAX;
    double segmentRate_ = 1.0;
};

class MD_CBaseInputPin : public MD_CBasePin, public MD_IMemInputPin {
public:
    MD_CBaseInputPin(const char *objectName, MD_CBaseFilter *filter, MD_CCritSec *lock, MD_HRESULT *result,
                     const char16_t *pinName);
    ~MD_CBaseInputPin() override;

    MD_DECLARE_IUNKNOWN
    // IMemInputPin: the memory input interface; then as MD_CBasePin.
    MD_HRESULT MD_COMCALL InnerQueryInterface(const MD_GUID &iid, void **out) override;

    // VFW_E_WRONG_STATE while stopped, S_FALSE while flushing, VFW_E_RUNTIME_ERROR after a refused
    // type change, else S_OK.
    virtual MD_HRESULT StreamingCheck();
    MD_HRESULT OnDeactivate() override;
    MD_HRESULT ReleasePeer() override;

    // IPin's stream methods: the concrete input pins supply EndOfStream and call these two from theirs.
    MD_HRESULT MD_COMCALL BeginFlush() override;
    MD_HRESULT MD_COMCALL EndFlush() override;
    // IQualityControl: E_POINTER for a null reporting filter, else S_OK.
    MD_HRESULT MD_COMCALL Notify(MD_IBaseFilter *self, MD_Quality quality) override;

    // IMemInputPin
    MD_HRESULT MD_COMCALL GetAllocator(MD_IMemAllocator **allocator) override;
    MD_HRESULT MD_COMCALL NotifyAllocator(MD_IMemAllocator *allocator, int32_t readOnly) override;
    MD_HRESULT MD_COMCALL GetAllocatorRequirements(MD_ALLOCATOR_PROPERTIES *props) override;
    // The checks and the sample properties; concrete input pins call it first from their own Receive.
    // The properties stay valid until the next Receive. A type that a sample without IMediaSample2
    // hands over is the pin's copy: it is destroyed by the next Receive and by the pin's end.
    MD_HRESULT MD_COMCALL Receive(MD_IMediaSample *sample) override;
    MD_HRESULT MD_COMCALL ReceiveMultiple(MD_IMediaSample **samples, int32_t count, int32_t *processed) override;
    MD_HRESULT MD_COMCALL ReceiveCanBlock() override;

    // Passes a quality message upstream: to the quality sink when one is set, else to the peer's
    // IQualityControl; VFW_E_NOT_FOUND when there is neither.
    MD_HRESULT ForwardQualityNotice(const MD_Quality &quality);

    // Holds `allocator` (not null) in place of the current one.
    void ReplaceAllocator(MD_IMemAllocator *allocator);

    MD_IMemInputPin *MemInputInterface() { return this; }
    MD_IMemAllocator *Allocator() const { return allocator_; }
    bool ReadOnly() const { return readOnly_; }
    bool Flushing() const { return flushing_; }
    const MD_AM_SAMPLE2_PROPERTIES &SampleProperties() const { return sampleProps_; }

protected:
    // Destroys the type copy taken from the last sample without IMediaSample2, if any.
    void ReleaseSampleTypeCopy();

    MD_IMemAllocator *allocator_ = nullptr;
    bool readOnly_ = false;
    bool flushing_ = false;
    MD_AM_SAMPLE2_PROPERTIES sampleProps_;
    MD_AM_MEDIA_TYPE *sampleTypeCopy_ = nullptr;
};

class MD_CBaseOutputPin : public MD_CBasePin {
public:
    MD_CBaseOutputPin(const char *objectName, MD_CBaseFilter *filter, MD_CCritSec *lock, MD_HRESULT *result,
                      const char16_t *pinName);
    ~MD_CBaseOutputPin() override;

    // Commits the allocator (VFW_E_NO_ALLOCATOR without one); deactivation decommits it.
    MD_HRESULT OnActivate() override;
    MD_HRESULT OnDeactivate() override;
    // Also takes the peer's IMemInputPin.
    MD_HRESULT CheckPeer(MD_IPin *peer) override;
    MD_HRESULT ReleasePeer() override;
    // ChooseAllocator with the peer's memory input.
    MD_HRESULT FinishConnection(MD_IPin *peer) override;

    // The peer input's allocator when it has one that takes the sizes, else one of our own.
    virtual MD_HRESULT ChooseAllocator(MD_IMemInputPin *peerInput, MD_IMemAllocator **allocator);
    // Sets the allocator's sizes from the downstream pin's requests.
    virtual MD_HRESULT SizeBuffers(MD_IMemAllocator *allocator, MD_ALLOCATOR_PROPERTIES *request) = 0;
    virtual MD_HRESULT GetOutputBuffer(MD_IMediaSample **sample, MD_REFERENCE_TIME *start, MD_REFERENCE_TIME *stop,
                                       uint32_t flags);
    virtual MD_HRESULT SendSample(MD_IMediaSample *sample);
    virtual MD_HRESULT MakeAllocator(MD_IMemAllocator **allocator);
    virtual MD_HRESULT SendStreamEnd();
    virtual MD_HRESULT SendBeginFlush();
    virtual MD_HRESULT SendEndFlush();
    virtual MD_HRESULT SendNewSegment(MD_REFERENCE_TIME start, MD_REFERENCE_TIME stop, double rate);

    // Holds `allocator` (not null) in place of the current one.
    void ReplaceAllocator(MD_IMemAllocator *allocator);
    // Lets go of the allocator without decommitting it.
    void ReleaseAllocator();

    // An output pin receives no stream calls: E_UNEXPECTED.
    MD_HRESULT MD_COMCALL EndOfStream() override;
    MD_HRESULT MD_COMCALL BeginFlush() override;
    MD_HRESULT MD_COMCALL EndFlush() override;

    MD_IMemAllocator *Allocator() const { return allocator_; }
    MD_IMemInputPin *PeerInput() const { return peerInput_; }

protected:
    MD_IMemAllocator *allocator_ = nullptr;
    MD_IMemInputPin *peerInput_ = nullptr;
};

// The enumerator of a pin's proposed media types.
class MD_CEnumMediaTypes final : public CountedInterface<MD_IEnumMediaTypes, MD_IID_IEnumMediaTypes> {
public:
    // A new enumerator with a reference count of 1, or null when it cannot be allocated.
    static MD_CEnumMediaTypes *Create(MD_CBasePin *pin, const MD_CEnumMediaTypes *source);

    MD_HRESULT MD_COMCALL Next(MD_ULONG count, MD_AM_MEDIA_TYPE **types, MD_ULONG *fetched) override;
    MD_HRESULT MD_COMCALL Skip(MD_ULONG count) override;
    MD_HRESULT MD_COMCALL Reset() override;
    MD_HRESULT MD_COMCALL Clone(MD_IEnumMediaTypes **out) override;

    int32_t Position() const { return position_; }

private:
    MD_CEnumMediaTypes(MD_CBasePin *pin, const MD_CEnumMediaTypes *source);
    ~MD_CEnumMediaTypes() override;
    bool Stale() const { return pin_->TypeListVersion() != version_; }

    int32_t position_ = 0;
    MD_CBasePin *pin_;
    int32_t version_ = 0;
};
