// Position pass-through: a filter that is not a source answers the graph's seeking and position
// requests (IMediaSeeking, IMediaPosition) by passing them to the pin connected to one of its input
// pins.
//
// MD_CMediaPosition serves IMediaPosition's IDispatch part from the platform's type library.
// MD_CPosPassThru forwards every request upstream (E_NOTIMPL when the pin is not connected or the
// peer has no such interface). MD_CRendererPosPassThru also keeps the times of the last sample the
// renderer presented and answers the current position from them. CreateSeekingPassThrough makes
// the platform's own pass-through object instead.
#pragma once

#include "MdComObject.h"
#include "MdFilterSupport.h"

class MD_CMediaPosition : public MD_IMediaPosition, public MD_CUnknown {
public:
    MD_CMediaPosition(const char *objectName, MD_IUnknown *outer);
    ~MD_CMediaPosition() override;

    MD_DECLARE_IUNKNOWN

    // IDispatch, for IID_IMediaPosition whatever iid the caller names.
    MD_HRESULT MD_COMCALL GetTypeInfoCount(uint32_t *count) override;
    MD_HRESULT MD_COMCALL GetTypeInfo(uint32_t index, uint32_t locale, MD_ITypeInfo **info) override;
    MD_HRESULT MD_COMCALL GetIDsOfNames(const MD_GUID &iid, char16_t **names, uint32_t count, uint32_t locale,
                                        int32_t *ids) override;
    // DISP_E_UNKNOWNINTERFACE for an iid other than GUID_NULL, before the type library is asked.
    MD_HRESULT MD_COMCALL Invoke(int32_t member, const MD_GUID &iid, uint32_t locale, uint16_t flags,
                                 void *parameters, void *result, void *exception, uint32_t *argumentError) override;

    MD_IMediaPosition *PositionInterface() { return this; }

private:
    DispatchTypeInfo typeInfo_;
};

class MD_CPosPassThru : public MD_IMediaSeeking, public MD_CMediaPosition {
public:
    // A null pin writes E_POINTER to *result (the object is still made; its requests give E_NOTIMPL).
    // The pin is held without a reference.
    MD_CPosPassThru(const char *objectName, MD_IUnknown *outer, MD_HRESULT *result, MD_IPin *pin);
    ~MD_CPosPassThru() override;

    MD_DECLARE_IUNKNOWN
    // IMediaSeeking and IMediaPosition; not IDispatch.
    MD_HRESULT MD_COMCALL InnerQueryInterface(const MD_GUID &iid, void **out) override;

    // The position of what is on screen; E_FAIL here (no times kept).
    virtual MD_HRESULT CurrentMediaTime(int64_t *start, int64_t *stop);

    // IMediaSeeking
    MD_HRESULT MD_COMCALL GetCapabilities(uint32_t *capabilities) override;
    MD_HRESULT MD_COMCALL CheckCapabilities(uint32_t *capabilities) override;
    MD_HRESULT MD_COMCALL IsFormatSupported(const MD_GUID *format) override;
    MD_HRESULT MD_COMCALL QueryPreferredFormat(MD_GUID *format) override;
    MD_HRESULT MD_COMCALL GetTimeFormat(MD_GUID *format) override;
    MD_HRESULT MD_COMCALL IsUsingTimeFormat(const MD_GUID *format) override;
    MD_HRESULT MD_COMCALL SetTimeFormat(const MD_GUID *format) override;
    MD_HRESULT MD_COMCALL GetDuration(int64_t *duration) override;
    MD_HRESULT MD_COMCALL GetStopPosition(int64_t *stop) override;
    // CurrentMediaTime when it succeeds, else the peer's answer.
    MD_HRESULT MD_COMCALL GetCurrentPosition(int64_t *current) override;
    MD_HRESULT MD_COMCALL ConvertTimeFormat(int64_t *target, const MD_GUID *targetFormat, int64_t source,
                                            const MD_GUID *sourceFormat) override;
    MD_HRESULT MD_COMCALL SetPositions(int64_t *current, uint32_t currentFlags, int64_t *stop,
                                       uint32_t stopFlags) override;
    MD_HRESULT MD_COMCALL GetPositions(int64_t *current, int64_t *stop) override;
    MD_HRESULT MD_COMCALL GetAvailable(int64_t *earliest, int64_t *latest) override;
    // A rate of 0 gives E_INVALIDARG before the peer is asked.
    MD_HRESULT MD_COMCALL SetRate(double rate) override;
    MD_HRESULT MD_COMCALL GetRate(double *rate) override;
    MD_HRESULT MD_COMCALL GetPreroll(int64_t *preroll) override;

    // IMediaPosition
    MD_HRESULT MD_COMCALL get_Duration(MD_REFTIME *length) override;
    MD_HRESULT MD_COMCALL put_CurrentPosition(MD_REFTIME time) override;
    MD_HRESULT MD_COMCALL get_CurrentPosition(MD_REFTIME *time) override;
    MD_HRESULT MD_COMCALL get_StopTime(MD_REFTIME *time) override;
    MD_HRESULT MD_COMCALL put_StopTime(MD_REFTIME time) override;
    MD_HRESULT MD_COMCALL get_PrerollTime(MD_REFTIME *time) override;
    MD_HRESULT MD_COMCALL put_PrerollTime(MD_REFTIME time) override;
    MD_HRESULT MD_COMCALL put_Rate(double rate) override;
    MD_HRESULT MD_COMCALL get_Rate(double *rate) override;
    MD_HRESULT MD_COMCALL CanSeekForward(int32_t *canSeek) override;
    MD_HRESULT MD_COMCALL CanSeekBackward(int32_t *canSeek) override;

    MD_IMediaSeeking *SeekingInterface() { return this; }

protected:
    // Runs `call` on the peer's interface `Peer` (`iid`) and returns its result, or E_NOTIMPL when
    // there is none.
    template <class Peer, class Call> MD_HRESULT WithPeer(const MD_GUID &iid, Call call) {
        Peer *peer = nullptr;
        const MD_HRESULT hr = PeerInterface(iid, reinterpret_cast<void **>(&peer));
        if (MdFailed(hr)) return hr;
        const MD_HRESULT result = call(peer);
        peer->Release();
        return result;
    }
    // The peer pin asked for `iid` (the caller releases it); E_NOTIMPL when unconnected or refused.
    MD_HRESULT PeerInterface(const MD_GUID &iid, void **out);

    MD_IPin *pin_;
};

class MD_CRendererPosPassThru final : public MD_CPosPassThru {
public:
    MD_CRendererPosPassThru(const char *objectName, MD_IUnknown *outer, MD_HRESULT *result, MD_IPin *pin);
    ~MD_CRendererPosPassThru() override;

    // The kept times converted from media time by the peer; E_FAIL when none are kept.
    MD_HRESULT CurrentMediaTime(int64_t *start, int64_t *stop) override;

    // Keeps the sample's times (start + 1 as the stop of a sample without one); its GetTime failure
    // is returned and nothing changes.
    MD_HRESULT RecordSampleTimes(MD_IMediaSample *sample);
    MD_HRESULT ClearSampleTimes();
    // At the end of the stream both kept times become the peer's stop position; E_FAIL when no times
    // are kept.
    MD_HRESULT EndOfStreamPosition();

    bool TimesKept() const { return !reset_; }
    MD_REFERENCE_TIME KeptStart() const { return start_; }
    MD_REFERENCE_TIME KeptStop() const { return stop_; }

private:
    MD_CCritSec positionLock_;
    MD_REFERENCE_TIME start_ = 0;
    MD_REFERENCE_TIME stop_ = 0;
    bool reset_ = true;
};

// The platform's seeking pass-through object (CLSID_SeekingPassThru) initialised with `pin`; *out
// receives its IUnknown.
MD_HRESULT CreateSeekingPassThrough(MD_IUnknown *outer, bool renderer, MD_IPin *pin, MD_IUnknown **out);
