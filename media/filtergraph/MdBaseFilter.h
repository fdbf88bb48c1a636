// The base of every filter: IBaseFilter (with IMediaFilter and IPersist) and IAMovieSetup, the
// states Stopped, Paused and Running, the reference clock and stream time, joining the graph, pin
// lookup by name, and the pin enumerator. A derived filter supplies its pins (PinTotal, PinByIndex)
// and the filter lock, which it owns, at construction.
#pragma once

#include "MdComObject.h"
#include "MdFilterSupport.h"

class MD_CBasePin;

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
    MD_FILTER_STATE state_ = MD_State_Stopped;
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
class MD_CEnumPins final : public MD_IEnumPins, public FilterGraphHeapObject {
public:
    // A new enumerator with a reference count of 1, or null when it cannot be allocated.
    static MD_CEnumPins *Create(MD_CBaseFilter *filter, const MD_CEnumPins *source);

    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override;
    MD_ULONG MD_COMCALL AddRef() override;
    MD_ULONG MD_COMCALL Release() override;
    MD_HRESULT MD_COMCALL Next(MD_ULONG count, MD_IPin **pins, MD_ULONG *fetched) override;
    MD_HRESULT MD_COMCALL Skip(MD_ULONG count) override;
    MD_HRESULT MD_COMCALL Reset() override;
    MD_HRESULT MD_COMCALL Clone(MD_IEnumPins **out) override;

    int32_t Position() const { return position_; }
    int32_t HandedOutCount() const { return handedOut_.Count(); }

private:
    MD_CEnumPins(MD_CBaseFilter *filter, const MD_CEnumPins *source);
    virtual ~MD_CEnumPins();
    bool Stale() const { return filter_->PinSetVersion() != version_; }

    int32_t position_ = 0;
    int32_t pinCount_ = 0;
    MD_CBaseFilter *filter_;
    int32_t version_ = 0;
    std::atomic<int32_t> referenceCount_{1};
    ObjectList handedOut_{10};
};
