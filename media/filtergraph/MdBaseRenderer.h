// The renderer bases: the filter that ends a graph.
//
// MD_CBaseRenderer (MdBaseRenderer.cpp) has one input pin, MD_CRendererInputPin ("In"). Samples
// arrive on the upstream filter's streaming thread; the renderer holds one at a time, asks the
// graph's reference clock to wake it at the sample's time, waits, and hands the sample to the
// derived class to draw (ConvertVideoFrame). It carries the state changes, flushing, the end of the
// stream with a completion notice that waits while 50 ms or more of the last sample remain, and
// the position pass-through through which the graph seeks.
//
// MD_CBaseVideoRenderer (MdVideoRenderer.cpp) decides for each timed sample whether to draw it at
// once, wait for it or drop it, from its lateness, the drawing time and the frame interval; tells
// the upstream filter about lateness through quality messages; and keeps the statistics that
// IQualProp reports.
#pragma once

#include "MdBaseFilter.h"
#include "MdPosPassThru.h"

class MD_CBaseRenderer;

class MD_CRendererInputPin final : public MD_CBaseInputPin {
public:
    MD_CRendererInputPin(MD_CBaseRenderer *renderer, MD_HRESULT *result);

    MD_HRESULT OnActivate() override;
    MD_HRESULT OnDeactivate() override;
    MD_HRESULT CheckType(const MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT StoreType(const MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT ReleasePeer() override;
    MD_HRESULT FinishConnection(MD_IPin *peer) override;

    MD_HRESULT MD_COMCALL QueryId(char16_t **id) override;
    MD_HRESULT MD_COMCALL EndOfStream() override;
    MD_HRESULT MD_COMCALL BeginFlush() override;
    MD_HRESULT MD_COMCALL EndFlush() override;
    // The renderer's receive path; a failure is reported to the graph once (EC_ERRORABORT and the
    // completion notice) and returned upstream.
    MD_HRESULT MD_COMCALL Receive(MD_IMediaSample *sample) override;

    void SetRuntimeError(bool error) { runtimeError_ = error; }
    bool ReconnectWhileActive() const { return reconnectWhileActive_; }

private:
    MD_CBaseRenderer *renderer_;
};

class MD_CBaseRenderer : public MD_CBaseFilter {
public:
    MD_CBaseRenderer(const MD_GUID &classId, const char *objectName, MD_IUnknown *outer, MD_HRESULT *result);
    ~MD_CBaseRenderer() override;

    // IMediaPosition and IMediaSeeking through SeekingInterface; then the base filter's.
    MD_HRESULT MD_COMCALL InnerQueryInterface(const MD_GUID &iid, void **out) override;
    int32_t PinTotal() override { return 1; }
    // Index 0 makes the input pin once; null when it cannot be made.
    MD_CBasePin *PinByIndex(int32_t index) override;

    // ---- What derived renderers override ----------------------------------------------------
    virtual MD_HRESULT SeekingInterface(const MD_GUID &iid, void **out);
    virtual MD_HRESULT AllowUpstreamWaits(bool allow);
    virtual MD_HRESULT WaitUntilDue();
    virtual MD_HRESULT FinishStateChange(MD_FILTER_STATE previous);
    virtual void OnPausedSample(MD_IMediaSample *) {}
    virtual void BeforeRender(MD_IMediaSample *) {}
    virtual void AfterRender(MD_IMediaSample *) {}
    virtual MD_HRESULT OnStreamingStarted() { return MD_S_OK; }
    virtual MD_HRESULT OnStreamingStopped() { return MD_S_OK; }
    virtual void BeforeWait() {}
    virtual void AfterWait() {}
    virtual void BeforeStateRecheck() {}
    // True when the sample is drawn now (render event set) or a wake-up is set on the clock.
    virtual bool PlanSample(MD_IMediaSample *sample);
    virtual MD_HRESULT ReadSampleTimes(MD_IMediaSample *sample, MD_REFERENCE_TIME *start, MD_REFERENCE_TIME *stop);
    // S_OK: draw now; S_FALSE: wait for *start; a failure: drop.
    virtual MD_HRESULT DecideDrawTime(MD_IMediaSample *sample, MD_REFERENCE_TIME *start, MD_REFERENCE_TIME *stop);
    virtual MD_HRESULT NotifyCompletion();
    virtual MD_HRESULT ClearEndOfStream();
    virtual MD_HRESULT NoteEndOfStream();
    virtual MD_HRESULT CancelWakeUp();
    virtual MD_HRESULT DropPendingSample();
    virtual MD_HRESULT OnActivated() { return MD_S_OK; }
    virtual MD_HRESULT OnDeactivated();
    virtual MD_HRESULT BeginStreaming();
    virtual MD_HRESULT EndStreaming();
    virtual MD_HRESULT OnFlushStart();
    virtual MD_HRESULT OnFlushEnd();
    virtual MD_HRESULT OnConnectionBroken();
    virtual MD_HRESULT StoreVideoFormat(const MD_AM_MEDIA_TYPE *) { return MD_S_OK; }
    virtual MD_HRESULT OnConnectionMade(MD_IPin *peer);
    virtual MD_HRESULT AcceptSample(MD_IMediaSample *sample);
    virtual MD_HRESULT ReceiveSample(MD_IMediaSample *sample);
    virtual bool HasPendingSample();
    // The pending sample with a reference added, or null.
    virtual MD_IMediaSample *TakePendingSample();
    virtual MD_HRESULT RenderPendingSample(MD_IMediaSample *sample);
    // The derived class draws the sample.
    virtual MD_HRESULT ConvertVideoFrame(MD_IMediaSample *sample) = 0;
    // S_OK when the derived class takes the type.
    virtual MD_HRESULT AcceptVideoFormat(const MD_AM_MEDIA_TYPE *type) = 0;

    // ---- IMediaFilter and IBaseFilter ---------------------------------------------------------
    MD_HRESULT MD_COMCALL Stop() override;
    MD_HRESULT MD_COMCALL Pause() override;
    MD_HRESULT MD_COMCALL Run(MD_REFERENCE_TIME start) override;
    // VFW_S_STATE_INTERMEDIATE while a pause waits for its first sample beyond the time-out.
    MD_HRESULT MD_COMCALL GetState(uint32_t timeoutMs, MD_FILTER_STATE *state) override;
    // "In" only; E_OUTOFMEMORY when the input pin cannot be made.
    MD_HRESULT MD_COMCALL FindPin(const char16_t *id, MD_IPin **out) override;

    // Sends EC_COMPLETE to the graph (under the renderer lock) when streaming.
    MD_HRESULT SendEndOfStreamNotice();
    // The one-shot timer's handler: the delayed completion notice.
    void OnEndOfStreamTimer();
    // Waits (pumping sent messages) until no sample is inside the receive path.
    void WaitForReceiveToLeave();

    MD_CRendererInputPin *InputPin() { return static_cast<MD_CRendererInputPin *>(PinByIndex(0)); }
    MD_CRendererPosPassThru *PositionPassThrough() const { return positionPassThrough_; }
    bool Streaming() const { return streaming_; }
    bool EndOfStreamNoted() const { return endOfStream_; }
    bool EndOfStreamSent() const { return endOfStreamSent_; }
    uint32_t EndOfStreamTimer() const { return endOfStreamTimer_; }
    uintptr_t AdviseCookie() const { return adviseCookie_; }
    MD_CCritSec *RendererLock() { return &rendererLock_; }
    void *StateReadyEvent() const { return stateReadyEvent_.Handle(); }

protected:
    MD_CCritSec interfaceLock_;
    MD_CCritSec rendererLock_;
    MD_CCritSec creationLock_;
    MD_CRendererPosPassThru *positionPassThrough_ = nullptr;
    EventHandle renderEvent_{false};
    EventHandle waitBreakEvent_{true};
    EventHandle stateReadyEvent_{true};
    bool streaming_ = false;
    uintptr_t adviseCookie_ = 0;
    MD_IMediaSample *pendingSample_ = nullptr;
    bool endOfStream_ = false;
    bool endOfStreamSent_ = false;
    MD_CRendererInputPin *inputPin_ = nullptr;
    MD_IQualityControl *qualitySink_ = nullptr;
    std::atomic<bool> inReceive_{false};
    MD_REFERENCE_TIME lastSampleStop_ = 0;
    uint32_t endOfStreamTimer_ = 0;

private:
    void KillEndOfStreamTimer();
    MD_HRESULT CommitAllocator();
};

class MD_CBaseVideoRenderer : public MD_CBaseRenderer, public MD_IQualProp, public MD_IQualityControl {
public:
    MD_CBaseVideoRenderer(const MD_GUID &classId, const char *objectName, MD_IUnknown *outer, MD_HRESULT *result);
    ~MD_CBaseVideoRenderer() override;

    MD_DECLARE_IUNKNOWN
    // IQualProp and IQualityControl; then the base renderer's.
    MD_HRESULT MD_COMCALL InnerQueryInterface(const MD_GUID &iid, void **out) override;

    void BeforeRender(MD_IMediaSample *sample) override;
    void AfterRender(MD_IMediaSample *sample) override;
    MD_HRESULT OnStreamingStarted() override;
    MD_HRESULT OnStreamingStopped() override;
    // Counts a refused sample as dropped.
    bool PlanSample(MD_IMediaSample *sample) override;
    MD_HRESULT DecideDrawTime(MD_IMediaSample *sample, MD_REFERENCE_TIME *start, MD_REFERENCE_TIME *stop) override;

    // Adds one frame to the statistics; returns the frames drawn.
    virtual int32_t RecordFrameStats(int32_t lateness, int32_t interval);
    // A frame drawn outside RenderPendingSample (nothing in the player calls it).
    virtual MD_HRESULT CountExternalDraw();
    virtual void ResetQualityStats();
    // Builds the quality message for `late` at stream time `now` and sends it upstream.
    virtual MD_HRESULT SendQuality(MD_REFERENCE_TIME late, MD_REFERENCE_TIME now);

    // Leaving the graph sends EC_WINDOW_DESTROYED first.
    MD_HRESULT MD_COMCALL JoinFilterGraph(MD_IFilterGraph *graph, const char16_t *name) override;

    // IQualProp
    MD_HRESULT MD_COMCALL get_FramesDroppedInRenderer(int32_t *frames) override;
    MD_HRESULT MD_COMCALL get_FramesDrawn(int32_t *frames) override;
    MD_HRESULT MD_COMCALL get_AvgFrameRate(int32_t *rate) override;
    MD_HRESULT MD_COMCALL get_Jitter(int32_t *jitter) override;
    MD_HRESULT MD_COMCALL get_AvgSyncOffset(int32_t *offset) override;
    MD_HRESULT MD_COMCALL get_DevSyncOffset(int32_t *deviation) override;
    // IQualityControl: the throttle from the Proportion (none at 1000 and above; a Proportion of
    // -167 or below, which would divide by zero or invert the throttle, is ignored); the sink is
    // kept without a reference.
    MD_HRESULT MD_COMCALL Notify(MD_IBaseFilter *sender, MD_Quality quality) override;
    MD_HRESULT MD_COMCALL SetSink(MD_IQualityControl *sink) override;

    MD_IQualProp *QualPropInterface() { return this; }
    MD_IQualityControl *QualityControlInterface() { return this; }
    int32_t Throttle() const { return throttle_; }
    int32_t AvgRenderTime() const { return avgRenderTime_; }
    int32_t FrameIntervalEstimate() const { return frameIntervalEst_; }
    int32_t FramesSinceDraw() const { return framesSinceDraw_; }

    // (a x b + d) / c on 64 bits with a 128-bit intermediate, truncating; saturates beyond 64 bits.
    static int64_t MulDivSaturating(int64_t a, int64_t b, int64_t c, int64_t d);

protected:
    int32_t StandardDeviation(int32_t n, int64_t sumSquares, int64_t sum) const;

    int32_t framesSinceDraw_ = 0;
    bool supplierHandled_ = false;
    std::atomic<int32_t> throttle_{0};
    int32_t avgRenderTime_ = 0;
    int32_t lastRenderTime_ = 0;
    uint32_t renderStartMs_ = 0;
    int32_t lateEstimate_ = 0;
    int32_t avgEarly_ = 0;
    int32_t frameIntervalEst_ = -1;
    int32_t lastFrameDuration_ = 0;
    int64_t sampleStart_ = 0;
    int32_t framesDropped_ = 0;
    int32_t framesDrawn_ = 0;
    int64_t sumLateMs_ = 0, sumLateSqMs_ = 0;
    int64_t lastDrawTime_ = -1000;
    int64_t sumIntervalSqMs_ = 0, sumIntervalMs_ = 0;
    int32_t lastLateness_ = 0;
    int32_t lastInterval_ = 0;
    uint32_t streamingMs_ = 0;
};
