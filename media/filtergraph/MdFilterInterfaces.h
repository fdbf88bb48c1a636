// The platform interfaces that the media filter graph implements or calls, mirrored slot for slot as
// abstract classes named "MD_" plus the platform's name: a pointer to such a sub-object is a valid
// platform interface pointer (single inheritance chains of pure virtual methods, no virtual
// destructor, the Windows calling convention). Interfaces the graph only calls are declared up to
// the last slot it calls.
#pragma once

#include "MdFilterTypes.h"

// Lays down the method tables through which filters, pins, allocators, samples and the graph
// manager call one another. A graph is built with MD_IGraphBuilder, which takes in MD_IBaseFilter
// objects and joins their MD_IPin ends; the joined pins then settle on an MD_IMemAllocator through
// MD_IMemInputPin. While running, samples go from GetBuffer to Receive and back to their
// allocator, timed by MD_IReferenceClock, while MD_IMediaControl drives the states. Slot order,
// parameter widths and calling convention form the binary contract: adding, moving or overloading
// a method shifts calls into the wrong slot.
struct MD_IUnknown {
    virtual MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) = 0;
    virtual MD_ULONG MD_COMCALL AddRef() = 0;
    virtual MD_ULONG MD_COMCALL Release() = 0;

protected:
    // Protected, so deleting through an interface pointer does not compile and lifetime stays with
    // Release; not virtual, since a virtual destructor would take table slots that the platform's
    // interface lacks.
    ~MD_IUnknown() = default;
};

// Needed because the interfaces below name one another before their definitions. MD_IFilterGraph,
// first used by JoinFilterGraph, is not among them, so its declaration has to come from
// MdFilterTypes.h.
struct MD_IPin;
struct MD_IEnumPins;
struct MD_IEnumMediaTypes;
struct MD_IMediaSample;
struct MD_IReferenceClock;

struct MD_IPersist : MD_IUnknown {
    virtual MD_HRESULT MD_COMCALL GetClassID(MD_GUID *classId) = 0;

protected:
    ~MD_IPersist() = default;
};

// The state slots run Stop, Pause, Run here but Run, Pause, Stop in MD_IMediaControl, and Run
// takes a time only here; the two interfaces cannot stand in for each other.
struct MD_IMediaFilter : MD_IPersist {
    virtual MD_HRESULT MD_COMCALL Stop() = 0;
    virtual MD_HRESULT MD_COMCALL Pause() = 0;
    // `start` is the clock time at which stream time is 0, in units of 100 ns. With a start of
    // 30,000,000, a sample stamped 5,000,000 is due when the clock reads 35,000,000.
    virtual MD_HRESULT MD_COMCALL Run(MD_REFERENCE_TIME start) = 0;
    // State changes may finish later than the call that asked for them, so this can wait up to
    // `timeoutMs`, and a success code other than S_OK can report a change still under way.
    virtual MD_HRESULT MD_COMCALL GetState(uint32_t timeoutMs, MD_FILTER_STATE *state) = 0;
    // A null clock is a valid argument: the filter then runs without timing its samples.
    virtual MD_HRESULT MD_COMCALL SetSyncSource(MD_IReferenceClock *clock) = 0;
    virtual MD_HRESULT MD_COMCALL GetSyncSource(MD_IReferenceClock **clock) = 0;

protected:
    ~MD_IMediaFilter() = default;
};

struct MD_IBaseFilter : MD_IMediaFilter {
    virtual MD_HRESULT MD_COMCALL EnumPins(MD_IEnumPins **out) = 0;
    virtual MD_HRESULT MD_COMCALL FindPin(const char16_t *id, MD_IPin **out) = 0;
    // The graph pointer in the filled record carries a reference that the caller must release when
    // it is not null.
    virtual MD_HRESULT MD_COMCALL QueryFilterInfo(MD_FILTER_INFO *info) = 0;
    // A null graph tells the filter that it is leaving. By COM's graph rules the filter keeps the
    // graph pointer without counting it, since the graph already holds references to its filters
    // and a counted pointer back would form a cycle.
    virtual MD_HRESULT MD_COMCALL JoinFilterGraph(MD_IFilterGraph *graph, const char16_t *name) = 0;
    virtual MD_HRESULT MD_COMCALL QueryVendorInfo(char16_t **vendorInfo) = 0;

protected:
    ~MD_IBaseFilter() = default;
};

struct MD_IAMovieSetup : MD_IUnknown {
    virtual MD_HRESULT MD_COMCALL Register() = 0;
    virtual MD_HRESULT MD_COMCALL Unregister() = 0;

protected:
    ~MD_IAMovieSetup() = default;
};

struct MD_IPin : MD_IUnknown {
    // Called on the output pin, which offers types to the other end through ReceiveConnection.
    // `type` may be null or only partly specified, which leaves the choice to the two pins;
    // ReceiveConnection gets a complete type.
    virtual MD_HRESULT MD_COMCALL Connect(MD_IPin *receivePin, const MD_AM_MEDIA_TYPE *type) = 0;
    virtual MD_HRESULT MD_COMCALL ReceiveConnection(MD_IPin *connector, const MD_AM_MEDIA_TYPE *type) = 0;
    // Breaks only this pin's side. Both ends have to be disconnected, or one would keep pointing
    // at a partner that no longer knows it.
    virtual MD_HRESULT MD_COMCALL Disconnect() = 0;
    // The pin handed out carries a reference for the caller to release.
    virtual MD_HRESULT MD_COMCALL ConnectedTo(MD_IPin **pin) = 0;
    // Fills the caller's record with a copy whose format block the caller must free.
    virtual MD_HRESULT MD_COMCALL ConnectionMediaType(MD_AM_MEDIA_TYPE *type) = 0;
    virtual MD_HRESULT MD_COMCALL QueryPinInfo(MD_PIN_INFO *info) = 0;
    virtual MD_HRESULT MD_COMCALL QueryDirection(MD_PIN_DIRECTION *direction) = 0;
    virtual MD_HRESULT MD_COMCALL QueryId(char16_t **id) = 0;
    // A refusal is S_FALSE, which is a success code: compare with S_OK, as a test for failure
    // would take every refusal for acceptance.
    virtual MD_HRESULT MD_COMCALL QueryAccept(const MD_AM_MEDIA_TYPE *type) = 0;
    virtual MD_HRESULT MD_COMCALL EnumMediaTypes(MD_IEnumMediaTypes **out) = 0;
    virtual MD_HRESULT MD_COMCALL QueryInternalConnections(MD_IPin **pins, MD_ULONG *count) = 0;
    // Travels in order with the samples: it follows the last Receive, and no more data is due
    // until a flush or a restart.
    virtual MD_HRESULT MD_COMCALL EndOfStream() = 0;
    // Overtakes the data: it may arrive on another thread while Receive is blocked, and has to
    // free that call and make later ones refuse samples until EndFlush.
    virtual MD_HRESULT MD_COMCALL BeginFlush() = 0;
    virtual MD_HRESULT MD_COMCALL EndFlush() = 0;
    // Sample times that follow count from `start`: in a segment starting at 100,000,000 (10 s), a
    // sample stamped 0 belongs to second 10 of the stream.
    virtual MD_HRESULT MD_COMCALL NewSegment(MD_REFERENCE_TIME start, MD_REFERENCE_TIME stop, double rate) = 0;

protected:
    ~MD_IPin() = default;
};

struct MD_IEnumPins : MD_IUnknown {
    // Returns S_OK only when all `count` items were delivered and S_FALSE for fewer, so a loop has
    // to stop on anything but S_OK. `fetched` may be null only for a count of 1. Each pin
    // delivered carries a reference.
    virtual MD_HRESULT MD_COMCALL Next(MD_ULONG count, MD_IPin **pins, MD_ULONG *fetched) = 0;
    virtual MD_HRESULT MD_COMCALL Skip(MD_ULONG count) = 0;
    virtual MD_HRESULT MD_COMCALL Reset() = 0;
    virtual MD_HRESULT MD_COMCALL Clone(MD_IEnumPins **out) = 0;

protected:
    ~MD_IEnumPins() = default;
};

struct MD_IEnumMediaTypes : MD_IUnknown {
    // Unlike pins, these items are not counted objects: each is a task-memory record with its own
    // format block, and the caller frees both.
    virtual MD_HRESULT MD_COMCALL Next(MD_ULONG count, MD_AM_MEDIA_TYPE **types, MD_ULONG *fetched) = 0;
    virtual MD_HRESULT MD_COMCALL Skip(MD_ULONG count) = 0;
    virtual MD_HRESULT MD_COMCALL Reset() = 0;
    virtual MD_HRESULT MD_COMCALL Clone(MD_IEnumMediaTypes **out) = 0;

protected:
    ~MD_IEnumMediaTypes() = default;
};

struct MD_IQualityControl : MD_IUnknown {
    // `self` is the filter that reports the quality, not the receiver. Reports go upstream,
    // against the flow of samples, so that a late renderer can make its source send less.
    virtual MD_HRESULT MD_COMCALL Notify(MD_IBaseFilter *self, MD_Quality quality) = 0;
    virtual MD_HRESULT MD_COMCALL SetSink(MD_IQualityControl *sink) = 0;

protected:
    ~MD_IQualityControl() = default;
};

struct MD_IMemAllocator : MD_IUnknown {
    // `actual` may differ from `request`, so sizes must be taken from it. Buffers can be changed
    // only while the allocator is decommitted and none is in use.
    virtual MD_HRESULT MD_COMCALL SetProperties(MD_ALLOCATOR_PROPERTIES *request, MD_ALLOCATOR_PROPERTIES *actual) = 0;
    virtual MD_HRESULT MD_COMCALL GetProperties(MD_ALLOCATOR_PROPERTIES *props) = 0;
    virtual MD_HRESULT MD_COMCALL Commit() = 0;
    // Makes blocked and later GetBuffer calls fail, which lets a streaming thread end. Samples
    // still held downstream stay valid, and their memory can go only after the last one is back.
    virtual MD_HRESULT MD_COMCALL Decommit() = 0;
    // Needs a Commit first. It blocks while every sample is in use unless `flags` asks it not to
    // wait, so a caller holding a lock that Receive needs can deadlock.
    virtual MD_HRESULT MD_COMCALL GetBuffer(MD_IMediaSample **sample, MD_REFERENCE_TIME *start,
                                            MD_REFERENCE_TIME *stop, uint32_t flags) = 0;
    // Called by a sample whose last reference is gone, not by the sample's users, who call
    // Release.
    virtual MD_HRESULT MD_COMCALL ReleaseBuffer(MD_IMediaSample *sample) = 0;

protected:
    ~MD_IMemAllocator() = default;
};

struct MD_IMemAllocatorNotifyCallbackTemp : MD_IUnknown {
    virtual MD_HRESULT MD_COMCALL NotifyRelease() = 0;

protected:
    ~MD_IMemAllocatorNotifyCallbackTemp() = default;
};

struct MD_IMemAllocatorCallbackTemp : MD_IMemAllocator {
    virtual MD_HRESULT MD_COMCALL SetNotify(MD_IMemAllocatorNotifyCallbackTemp *notify) = 0;
    virtual MD_HRESULT MD_COMCALL GetFreeCount(int32_t *free) = 0;

protected:
    ~MD_IMemAllocatorCallbackTemp() = default;
};

struct MD_IMemInputPin : MD_IUnknown {
    virtual MD_HRESULT MD_COMCALL GetAllocator(MD_IMemAllocator **allocator) = 0;
    // Tells the input pin which allocator the output pin settled on, which need not be the one
    // GetAllocator offered. A nonzero `readOnly` forbids changing the samples in place.
    virtual MD_HRESULT MD_COMCALL NotifyAllocator(MD_IMemAllocator *allocator, int32_t readOnly) = 0;
    virtual MD_HRESULT MD_COMCALL GetAllocatorRequirements(MD_ALLOCATOR_PROPERTIES *props) = 0;
    // S_FALSE asks the sender to stop sending, although it is a success code. A receiver that
    // keeps the sample after returning must add a reference of its own.
    virtual MD_HRESULT MD_COMCALL Receive(MD_IMediaSample *sample) = 0;
    virtual MD_HRESULT MD_COMCALL ReceiveMultiple(MD_IMediaSample **samples, int32_t count, int32_t *processed) = 0;
    // Answers S_OK for yes and S_FALSE for no, so test for S_OK.
    virtual MD_HRESULT MD_COMCALL ReceiveCanBlock() = 0;

protected:
    ~MD_IMemInputPin() = default;
};

struct MD_IMediaSample : MD_IUnknown {
    // The buffer belongs to the sample and is valid only while the caller holds a reference to it.
    virtual MD_HRESULT MD_COMCALL GetPointer(uint8_t **buffer) = 0;
    // Gives the buffer's capacity directly, not a result code; GetActualDataLength does the same
    // for the valid bytes. A 4,096-byte buffer holding 1,000 bytes of data gives 4096 here and
    // 1000 there.
    virtual int32_t MD_COMCALL GetSize() = 0;
    virtual MD_HRESULT MD_COMCALL GetTime(MD_REFERENCE_TIME *start, MD_REFERENCE_TIME *stop) = 0;
    // Takes pointers so that null can mean "no time", which no value of the times themselves could
    // express.
    virtual MD_HRESULT MD_COMCALL SetTime(MD_REFERENCE_TIME *start, MD_REFERENCE_TIME *stop) = 0;
    // This, IsPreroll and IsDiscontinuity answer yes with S_OK and no with S_FALSE; neither counts
    // as a failure.
    virtual MD_HRESULT MD_COMCALL IsSyncPoint() = 0;
    virtual MD_HRESULT MD_COMCALL SetSyncPoint(int32_t syncPoint) = 0;
    virtual MD_HRESULT MD_COMCALL IsPreroll() = 0;
    virtual MD_HRESULT MD_COMCALL SetPreroll(int32_t preroll) = 0;
    virtual int32_t MD_COMCALL GetActualDataLength() = 0;
    virtual MD_HRESULT MD_COMCALL SetActualDataLength(int32_t length) = 0;
    // S_FALSE with a null type means that the format has not changed since the previous sample.
    // Otherwise the caller gets a copy to free.
    virtual MD_HRESULT MD_COMCALL GetMediaType(MD_AM_MEDIA_TYPE **type) = 0;
    virtual MD_HRESULT MD_COMCALL SetMediaType(MD_AM_MEDIA_TYPE *type) = 0;
    virtual MD_HRESULT MD_COMCALL IsDiscontinuity() = 0;
    virtual MD_HRESULT MD_COMCALL SetDiscontinuity(int32_t discontinuity) = 0;
    // Separate from GetTime: media times number positions in the stream, such as frames, and play
    // no part in when the sample is presented.
    virtual MD_HRESULT MD_COMCALL GetMediaTime(int64_t *start, int64_t *stop) = 0;
    virtual MD_HRESULT MD_COMCALL SetMediaTime(int64_t *start, int64_t *stop) = 0;

protected:
    ~MD_IMediaSample() = default;
};

struct MD_IMediaSample2 : MD_IMediaSample {
    virtual MD_HRESULT MD_COMCALL GetProperties(uint32_t bytes, uint8_t *properties) = 0;
    virtual MD_HRESULT MD_COMCALL SetProperties(uint32_t bytes, const uint8_t *properties) = 0;

protected:
    ~MD_IMediaSample2() = default;
};

struct MD_IReferenceClock : MD_IUnknown {
    virtual MD_HRESULT MD_COMCALL GetTime(MD_REFERENCE_TIME *time) = 0;
    // Signals an event once at baseTime + streamTime: 30,000,000 + 5,000,000 gives 35,000,000 on
    // the clock, or 3.5 s. The handle travels as an integer.
    virtual MD_HRESULT MD_COMCALL AdviseTime(MD_REFERENCE_TIME baseTime, MD_REFERENCE_TIME streamTime,
                                             uintptr_t event, uintptr_t *cookie) = 0;
    // Needs a semaphore, not an event: each period raises its count, so ticks missed by a slow
    // waiter are kept. It goes on until Unadvise is called with the cookie.
    virtual MD_HRESULT MD_COMCALL AdvisePeriodic(MD_REFERENCE_TIME start, MD_REFERENCE_TIME period,
                                                 uintptr_t semaphore, uintptr_t *cookie) = 0;
    virtual MD_HRESULT MD_COMCALL Unadvise(uintptr_t cookie) = 0;

protected:
    ~MD_IReferenceClock() = default;
};

struct MD_IFilterGraph : MD_IUnknown {
    virtual MD_HRESULT MD_COMCALL AddFilter(MD_IBaseFilter *filter, const char16_t *name) = 0;
    virtual MD_HRESULT MD_COMCALL RemoveFilter(MD_IBaseFilter *filter) = 0;
    // `out` is typed as the base interface although the platform hands out its filter enumerator;
    // Next can be reached only after turning the pointer into an MD_IEnumFilters.
    virtual MD_HRESULT MD_COMCALL EnumFilters(MD_IUnknown **out) = 0;
    virtual MD_HRESULT MD_COMCALL FindFilterByName(const char16_t *name, MD_IBaseFilter **filter) = 0;
    // Joins exactly these two pins or fails, while MD_IGraphBuilder::Connect may put further
    // filters between them.
    virtual MD_HRESULT MD_COMCALL ConnectDirect(MD_IPin *out, MD_IPin *in, const MD_AM_MEDIA_TYPE *type) = 0;
    virtual MD_HRESULT MD_COMCALL Reconnect(MD_IPin *pin) = 0;
    // Works on one pin, so taking a connection apart needs a call for each end.
    virtual MD_HRESULT MD_COMCALL Disconnect(MD_IPin *pin) = 0;
    virtual MD_HRESULT MD_COMCALL SetDefaultSyncSource() = 0;

protected:
    ~MD_IFilterGraph() = default;
};

struct MD_IGraphBuilder : MD_IFilterGraph {
    virtual MD_HRESULT MD_COMCALL Connect(MD_IPin *out, MD_IPin *in) = 0;
    virtual MD_HRESULT MD_COMCALL Render(MD_IPin *out) = 0;
    virtual MD_HRESULT MD_COMCALL RenderFile(const char16_t *file, const char16_t *playList) = 0;
    virtual MD_HRESULT MD_COMCALL AddSourceFilter(const char16_t *file, const char16_t *name,
                                                  MD_IBaseFilter **filter) = 0;
    virtual MD_HRESULT MD_COMCALL SetLogFile(uintptr_t file) = 0;
    virtual MD_HRESULT MD_COMCALL Abort() = 0;
    virtual MD_HRESULT MD_COMCALL ShouldOperationContinue() = 0;

protected:
    ~MD_IGraphBuilder() = default;
};

// Declared up to ReconnectEx, the slot the graph calls.
struct MD_IFilterGraph2 : MD_IGraphBuilder {
    virtual MD_HRESULT MD_COMCALL AddSourceFilterForMoniker(MD_IUnknown *moniker, MD_IUnknown *context,
                                                            const char16_t *name, MD_IBaseFilter **filter) = 0;
    // Reconnect with a chosen media type. The slot before it goes uncalled but must stay declared,
    // or this call would land there.
    virtual MD_HRESULT MD_COMCALL ReconnectEx(MD_IPin *pin, const MD_AM_MEDIA_TYPE *type) = 0;

protected:
    ~MD_IFilterGraph2() = default;
};

struct MD_IEnumFilters : MD_IUnknown {
    virtual MD_HRESULT MD_COMCALL Next(MD_ULONG count, MD_IBaseFilter **filters, MD_ULONG *fetched) = 0;
    virtual MD_HRESULT MD_COMCALL Skip(MD_ULONG count) = 0;
    virtual MD_HRESULT MD_COMCALL Reset() = 0;
    virtual MD_HRESULT MD_COMCALL Clone(MD_IEnumFilters **out) = 0;

protected:
    ~MD_IEnumFilters() = default;
};

struct MD_IMediaEventSink : MD_IUnknown {
    // The meaning of both parameters depends on the event code; they are pointer-sized because
    // some codes carry pointers or strings.
    virtual MD_HRESULT MD_COMCALL Notify(int32_t eventCode, intptr_t param1, intptr_t param2) = 0;

protected:
    ~MD_IMediaEventSink() = default;
};

struct MD_IFilterMapper : MD_IUnknown {
    // Identifiers are passed by value throughout this interface. Turning them into references
    // would change the argument bytes on the 32-bit stack and break the call.
    virtual MD_HRESULT MD_COMCALL RegisterFilter(MD_GUID classId, const char16_t *name, uint32_t merit) = 0;
    virtual MD_HRESULT MD_COMCALL RegisterFilterInstance(MD_GUID classId, const char16_t *name, MD_GUID *instance) = 0;
    virtual MD_HRESULT MD_COMCALL RegisterPin(MD_GUID filter, const char16_t *name, int32_t rendered, int32_t output,
                                              int32_t zero, int32_t many, MD_GUID connectsToFilter,
                                              const char16_t *connectsToPin) = 0;
    // `pinName` ties the type to a pin already registered under the same name for the same filter,
    // so RegisterPin has to come first.
    virtual MD_HRESULT MD_COMCALL RegisterPinType(MD_GUID filter, const char16_t *pinName, MD_GUID majorType,
                                                  MD_GUID subType) = 0;
    virtual MD_HRESULT MD_COMCALL UnregisterFilter(MD_GUID filter) = 0;
    virtual MD_HRESULT MD_COMCALL UnregisterFilterInstance(MD_GUID instance) = 0;
    virtual MD_HRESULT MD_COMCALL UnregisterPin(MD_GUID filter, const char16_t *name) = 0;
    virtual MD_HRESULT MD_COMCALL EnumMatchingFilters(MD_IUnknown **out, uint32_t merit, int32_t inputNeeded,
                                                      MD_GUID inMajor, MD_GUID inSub, int32_t render,
                                                      int32_t outputNeeded, MD_GUID outMajor, MD_GUID outSub) = 0;

protected:
    ~MD_IFilterMapper() = default;
};

// Type information (declared up to the slots the graph calls).
struct MD_ITypeInfo : MD_IUnknown {
    // Descriptions that the graph does not read are typed as void pointers: only the width of the
    // argument matters for the slot.
    virtual MD_HRESULT MD_COMCALL GetTypeAttr(void **attr) = 0;
    virtual MD_HRESULT MD_COMCALL GetTypeComp(void **comp) = 0;
    virtual MD_HRESULT MD_COMCALL GetFuncDesc(uint32_t index, void **desc) = 0;
    virtual MD_HRESULT MD_COMCALL GetVarDesc(uint32_t index, void **desc) = 0;
    virtual MD_HRESULT MD_COMCALL GetNames(int32_t id, void **names, uint32_t maxNames, uint32_t *count) = 0;
    virtual MD_HRESULT MD_COMCALL GetRefTypeOfImplType(uint32_t index, uint32_t *refType) = 0;
    virtual MD_HRESULT MD_COMCALL GetImplTypeFlags(uint32_t index, int32_t *flags) = 0;
    virtual MD_HRESULT MD_COMCALL GetIDsOfNames(char16_t **names, uint32_t count, int32_t *ids) = 0;
    // `instance` must point to the very interface this type information describes, because the
    // call goes through that pointer's method table; another sub-object of the same class would
    // run the wrong method.
    virtual MD_HRESULT MD_COMCALL Invoke(void *instance, int32_t member, uint16_t flags, void *parameters,
                                         void *result, void *exception, uint32_t *argumentError) = 0;

protected:
    ~MD_ITypeInfo() = default;
};

struct MD_IDispatch : MD_IUnknown {
    virtual MD_HRESULT MD_COMCALL GetTypeInfoCount(uint32_t *count) = 0;
    virtual MD_HRESULT MD_COMCALL GetTypeInfo(uint32_t index, uint32_t locale, MD_ITypeInfo **info) = 0;
    // DispatchTypeInfo::GetIDsOfNames fits this slot, with the caller's `iid` replaced by the
    // served interface. The names are looked up together: the first is the member, the others its
    // parameters.
    virtual MD_HRESULT MD_COMCALL GetIDsOfNames(const MD_GUID &iid, char16_t **names, uint32_t count,
                                                uint32_t locale, int32_t *ids) = 0;
    // The parameters, result, exception record and argument error are the platform's DISPPARAMS,
    // VARIANT, EXCEPINFO and UINT, passed through untouched.
    virtual MD_HRESULT MD_COMCALL Invoke(int32_t member, const MD_GUID &iid, uint32_t locale, uint16_t flags,
                                         void *parameters, void *result, void *exception,
                                         uint32_t *argumentError) = 0;

protected:
    ~MD_IDispatch() = default;
};

// The graph manager's control faces (declared up to the slots the player calls). The strings are
// the platform's BSTRs, the collections IDispatch objects, passed through untouched.
struct MD_IMediaControl : MD_IDispatch {
    // Can return S_FALSE while filters are still changing state; GetState then tells when the
    // change is complete.
    virtual MD_HRESULT MD_COMCALL Run() = 0;
    virtual MD_HRESULT MD_COMCALL Pause() = 0;
    virtual MD_HRESULT MD_COMCALL Stop() = 0;
    virtual MD_HRESULT MD_COMCALL GetState(int32_t timeoutMs, int32_t *state) = 0;
    virtual MD_HRESULT MD_COMCALL RenderFile(char16_t *file) = 0;
    virtual MD_HRESULT MD_COMCALL AddSourceFilter(char16_t *file, MD_IDispatch **filter) = 0;
    virtual MD_HRESULT MD_COMCALL get_FilterCollection(MD_IDispatch **collection) = 0;
    virtual MD_HRESULT MD_COMCALL get_RegFilterCollection(MD_IDispatch **collection) = 0;
    virtual MD_HRESULT MD_COMCALL StopWhenReady() = 0;

protected:
    ~MD_IMediaControl() = default;
};

// Volume in hundredths of a decibel (-10,000 silent, 0 full), balance the same way.
struct MD_IBasicAudio : MD_IDispatch {
    // The scale is logarithmic: -600 is -6 dB, about half the amplitude, so a linear slider value
    // has to be converted first.
    virtual MD_HRESULT MD_COMCALL put_Volume(int32_t volume) = 0;
    virtual MD_HRESULT MD_COMCALL get_Volume(int32_t *volume) = 0;
    // Runs from -10,000 to 10,000 with 0 in the middle: a negative value weakens the right
    // channel, a positive one the left.
    virtual MD_HRESULT MD_COMCALL put_Balance(int32_t balance) = 0;
    virtual MD_HRESULT MD_COMCALL get_Balance(int32_t *balance) = 0;

protected:
    ~MD_IBasicAudio() = default;
};

struct MD_IMediaEvent : MD_IDispatch {
    // The handle stays the graph manager's property: wait on it, but do not close it.
    virtual MD_HRESULT MD_COMCALL GetEventHandle(intptr_t *event) = 0;
    // Takes one event off the queue. With a timeout of 0 it returns at once, and a failure code
    // then means that the queue is empty, so a loop can drain it.
    virtual MD_HRESULT MD_COMCALL GetEvent(int32_t *code, intptr_t *param1, intptr_t *param2, int32_t timeoutMs) = 0;
    virtual MD_HRESULT MD_COMCALL WaitForCompletion(int32_t timeoutMs, int32_t *code) = 0;

protected:
    ~MD_IMediaEvent() = default;
};

// Positions in seconds (REFTIME).
typedef double MD_REFTIME;

// The same position reads differently here and in MD_IMediaSeeking: 1.5 s is 1.5 here and
// 15,000,000 there while its time format is the 100 ns one.
struct MD_IMediaPosition : MD_IDispatch {
    virtual MD_HRESULT MD_COMCALL get_Duration(MD_REFTIME *length) = 0;
    virtual MD_HRESULT MD_COMCALL put_CurrentPosition(MD_REFTIME time) = 0;
    virtual MD_HRESULT MD_COMCALL get_CurrentPosition(MD_REFTIME *time) = 0;
    virtual MD_HRESULT MD_COMCALL get_StopTime(MD_REFTIME *time) = 0;
    virtual MD_HRESULT MD_COMCALL put_StopTime(MD_REFTIME time) = 0;
    virtual MD_HRESULT MD_COMCALL get_PrerollTime(MD_REFTIME *time) = 0;
    virtual MD_HRESULT MD_COMCALL put_PrerollTime(MD_REFTIME time) = 0;
    virtual MD_HRESULT MD_COMCALL put_Rate(double rate) = 0;
    virtual MD_HRESULT MD_COMCALL get_Rate(double *rate) = 0;
    // An OLE Automation boolean, where true is -1: test for nonzero, not for 1.
    virtual MD_HRESULT MD_COMCALL CanSeekForward(int32_t *canSeek) = 0;
    virtual MD_HRESULT MD_COMCALL CanSeekBackward(int32_t *canSeek) = 0;

protected:
    ~MD_IMediaPosition() = default;
};

struct MD_IMediaSeeking : MD_IUnknown {
    virtual MD_HRESULT MD_COMCALL GetCapabilities(uint32_t *capabilities) = 0;
    // `capabilities` goes both ways: it brings in the wanted flags and comes back with those
    // available. S_FALSE means that only some are.
    virtual MD_HRESULT MD_COMCALL CheckCapabilities(uint32_t *capabilities) = 0;
    virtual MD_HRESULT MD_COMCALL IsFormatSupported(const MD_GUID *format) = 0;
    virtual MD_HRESULT MD_COMCALL QueryPreferredFormat(MD_GUID *format) = 0;
    virtual MD_HRESULT MD_COMCALL GetTimeFormat(MD_GUID *format) = 0;
    virtual MD_HRESULT MD_COMCALL IsUsingTimeFormat(const MD_GUID *format) = 0;
    virtual MD_HRESULT MD_COMCALL SetTimeFormat(const MD_GUID *format) = 0;
    virtual MD_HRESULT MD_COMCALL GetDuration(int64_t *duration) = 0;
    virtual MD_HRESULT MD_COMCALL GetStopPosition(int64_t *stop) = 0;
    virtual MD_HRESULT MD_COMCALL GetCurrentPosition(int64_t *current) = 0;
    // A null format pointer stands for the current time format, so only the side that differs from
    // it has to be named.
    virtual MD_HRESULT MD_COMCALL ConvertTimeFormat(int64_t *target, const MD_GUID *targetFormat, int64_t source,
                                                    const MD_GUID *sourceFormat) = 0;
    // Each position has its own flags, which say whether it is absolute, relative or left alone.
    // Both are pointers because flags can also ask for the resulting position to be written back.
    virtual MD_HRESULT MD_COMCALL SetPositions(int64_t *current, uint32_t currentFlags, int64_t *stop,
                                               uint32_t stopFlags) = 0;
    virtual MD_HRESULT MD_COMCALL GetPositions(int64_t *current, int64_t *stop) = 0;
    virtual MD_HRESULT MD_COMCALL GetAvailable(int64_t *earliest, int64_t *latest) = 0;
    virtual MD_HRESULT MD_COMCALL SetRate(double rate) = 0;
    virtual MD_HRESULT MD_COMCALL GetRate(double *rate) = 0;
    virtual MD_HRESULT MD_COMCALL GetPreroll(int64_t *preroll) = 0;

protected:
    ~MD_IMediaSeeking() = default;
};

struct MD_IQualProp : MD_IUnknown {
    virtual MD_HRESULT MD_COMCALL get_FramesDroppedInRenderer(int32_t *frames) = 0;
    virtual MD_HRESULT MD_COMCALL get_FramesDrawn(int32_t *frames) = 0;
    // In hundredths of a frame per second: 2997 means 29.97.
    virtual MD_HRESULT MD_COMCALL get_AvgFrameRate(int32_t *rate) = 0;
    virtual MD_HRESULT MD_COMCALL get_Jitter(int32_t *jitter) = 0;
    virtual MD_HRESULT MD_COMCALL get_AvgSyncOffset(int32_t *offset) = 0;
    virtual MD_HRESULT MD_COMCALL get_DevSyncOffset(int32_t *deviation) = 0;

protected:
    ~MD_IQualProp() = default;
};

struct MD_ISeekingPassThru : MD_IUnknown {
    virtual MD_HRESULT MD_COMCALL Init(int32_t supportRendering, MD_IPin *pin) = 0;

protected:
    ~MD_ISeekingPassThru() = default;
};

struct MD_ISequentialStream : MD_IUnknown {
    // Fewer bytes than asked for can come with a success code at the end of the stream, so go by
    // `read`.
    virtual MD_HRESULT MD_COMCALL Read(void *buffer, MD_ULONG bytes, MD_ULONG *read) = 0;
    virtual MD_HRESULT MD_COMCALL Write(const void *buffer, MD_ULONG bytes, MD_ULONG *written) = 0;

protected:
    ~MD_ISequentialStream() = default;
};

// The 64-bit positions and sizes are the platform's LARGE_INTEGER and ULARGE_INTEGER, passed the
// same way as 64-bit integers.
struct MD_IStream : MD_ISequentialStream {
    // `move` is signed so that it can go backwards from the current position or the end, while the
    // resulting position is unsigned.
    virtual MD_HRESULT MD_COMCALL Seek(int64_t move, uint32_t origin, uint64_t *position) = 0;
    virtual MD_HRESULT MD_COMCALL SetSize(uint64_t size) = 0;
    virtual MD_HRESULT MD_COMCALL CopyTo(MD_IStream *target, uint64_t bytes, uint64_t *read, uint64_t *written) = 0;
    virtual MD_HRESULT MD_COMCALL Commit(uint32_t flags) = 0;
    virtual MD_HRESULT MD_COMCALL Revert() = 0;
    virtual MD_HRESULT MD_COMCALL LockRegion(uint64_t offset, uint64_t bytes, uint32_t type) = 0;
    virtual MD_HRESULT MD_COMCALL UnlockRegion(uint64_t offset, uint64_t bytes, uint32_t type) = 0;
    virtual MD_HRESULT MD_COMCALL Stat(void *stat, uint32_t flags) = 0;
    // The clone shares the stream's bytes but has a position of its own, so reading through one
    // does not move the other.
    virtual MD_HRESULT MD_COMCALL Clone(MD_IStream **out) = 0;

protected:
    ~MD_IStream() = default;
};

struct MD_ITypeLib : MD_IUnknown {
    // Returns the count itself, not a result code.
    virtual uint32_t MD_COMCALL GetTypeInfoCount() = 0;
    virtual MD_HRESULT MD_COMCALL GetTypeInfo(uint32_t index, MD_ITypeInfo **info) = 0;
    virtual MD_HRESULT MD_COMCALL GetTypeInfoType(uint32_t index, int32_t *kind) = 0;
    // Leads from an interface's identifier to its type information. The result carries its own
    // reference, so it can be kept after the library pointer is released.
    virtual MD_HRESULT MD_COMCALL GetTypeInfoOfGuid(const MD_GUID &guid, MD_ITypeInfo **info) = 0;

protected:
    ~MD_ITypeLib() = default;
};

// The entry points of the OLE Automation library that the type-information cache looks up.
typedef MD_HRESULT(MD_COMCALL *MD_LoadRegTypeLibFunc)(const MD_GUID &library, uint16_t major, uint16_t minor,
                                                      uint32_t locale, MD_ITypeLib **out);
// Used with an address from GetProcAddress, which carries no type: parameters and calling
// convention here must match the exported function exactly, as the compiler cannot check the cast.
typedef MD_HRESULT(MD_COMCALL *MD_LoadTypeLibFunc)(const char16_t *file, MD_ITypeLib **out);
