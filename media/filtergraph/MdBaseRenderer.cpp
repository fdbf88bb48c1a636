/*
 * Takes samples from one input pin, holds one at a time, waits until the reference clock says it
 * is due and then renders it. ReceiveSample does this on the delivering thread, while Stop, Pause,
 * Run and the flush calls steer it through events: renderEvent_ says the sample is due,
 * waitBreakEvent_ ends the wait early and stateReadyEvent_ says a state change is complete. When
 * both locks are needed, interfaceLock_ is taken before rendererLock_. A thread that stops or
 * flushes waits for inReceive_ to clear, so the delivering thread clears it before asking for
 * interfaceLock_. End of stream is held back until the last sample has been shown and its stop
 * time is near.
 */
#include "MdBaseRenderer.h"

namespace {

constexpr uint32_t kTimeOneShot = 0;         // TIME_ONESHOT
constexpr uint32_t kDueWaitSliceMs = 10000;  // the wait for a sample's time, in slices
constexpr int64_t kLateNoticeMs = 50;        // an end of stream this far before the last stop waits
constexpr uint32_t kNullMessage = 0;         // WM_NULL

// The user value is the renderer that started the timer, which is why its destructor kills a timer
// still pending.
void MD_COMCALL EndOfStreamTimerCallback(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    reinterpret_cast<MD_CBaseRenderer *>(user)->OnEndOfStreamTimer();
}

} // namespace

// ---- MD_CRendererInputPin --------------------------------------------------------------------

MD_CRendererInputPin::MD_CRendererInputPin(MD_CBaseRenderer *renderer, MD_HRESULT *result)
    : MD_CBaseInputPin("Renderer pin", renderer, renderer->FilterLock(), result, u"In"), renderer_(renderer) {}

MD_HRESULT MD_CRendererInputPin::OnActivate() { return renderer_->OnActivated(); }

// Replaces the input pin's version and so does not decommit the allocator; the renderer's Stop
// does that itself.
MD_HRESULT MD_CRendererInputPin::OnDeactivate() {
    runtimeError_ = false;
    return renderer_->OnDeactivated();
}

MD_HRESULT MD_CRendererInputPin::CheckType(const MD_AM_MEDIA_TYPE *type) { return renderer_->AcceptVideoFormat(type); }

// Also called when a sample brings a new format, so the pin and the renderer both keep the current
// type.
MD_HRESULT MD_CRendererInputPin::StoreType(const MD_AM_MEDIA_TYPE *type) {
    const MD_HRESULT hr = MD_CBaseInputPin::StoreType(type);
    if (MdFailed(hr)) return MD_E_OUTOFMEMORY;
    return renderer_->StoreVideoFormat(type);
}

// The renderer may refuse while it is active, and then the allocator is kept as well.
MD_HRESULT MD_CRendererInputPin::ReleasePeer() {
    const MD_HRESULT hr = renderer_->OnConnectionBroken();
    if (MdFailed(hr)) return hr;
    return MD_CBaseInputPin::ReleasePeer();
}

MD_HRESULT MD_CRendererInputPin::FinishConnection(MD_IPin *peer) {
    const MD_HRESULT hr = renderer_->OnConnectionMade(peer);
    return MdFailed(hr) ? hr : MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CRendererInputPin::QueryId(char16_t **id) { return DuplicateWideString(u"In", id); }

MD_HRESULT MD_COMCALL MD_CRendererInputPin::EndOfStream() {
    ScopedLock holdInterface(lock_);
    ScopedLock holdRenderer(renderer_->RendererLock());
    // An end of stream that arrives while stopped, flushing or after an error is ignored, yet
    // reported as success.
    if (StreamingCheck() != MD_S_OK) return MD_S_OK;
    const MD_HRESULT hr = renderer_->NoteEndOfStream();
    return MdFailed(hr) ? hr : MD_S_OK;
}

// The pin is marked as flushing before OnFlushStart waits for the receiving thread, so new samples
// are refused meanwhile. ClearEndOfStream comes after the inner block because it kills the timer
// before taking the renderer lock itself.
MD_HRESULT MD_COMCALL MD_CRendererInputPin::BeginFlush() {
    ScopedLock holdInterface(lock_);
    {
        ScopedLock holdRenderer(renderer_->RendererLock());
        MD_CBaseInputPin::BeginFlush();
        renderer_->OnFlushStart();
    }
    return renderer_->ClearEndOfStream();
}

MD_HRESULT MD_COMCALL MD_CRendererInputPin::EndFlush() {
    ScopedLock holdInterface(lock_);
    ScopedLock holdRenderer(renderer_->RendererLock());
    // The wait-break signal is withdrawn before the pin accepts data again; otherwise the first
    // new sample's wait could be cut short.
    MD_HRESULT hr = renderer_->OnFlushEnd();
    if (MdSucceeded(hr)) hr = MD_CBaseInputPin::EndFlush();
    return hr;
}

MD_HRESULT MD_COMCALL MD_CRendererInputPin::Receive(MD_IMediaSample *sample) {
    // No lock is held across this call, which can last until the sample is due.
    const MD_HRESULT hr = renderer_->ReceiveSample(sample);
    if (MdFailed(hr)) {
        ScopedLock holdInterface(lock_);
        // A failure caused by stopping or flushing is expected and raises no error event, nor does
        // one that follows an earlier error.
        if (!FilterStopped() && !flushing_ && !runtimeError_)
            if (MD_IMediaEventSink *sink = filter_->EventSink()) sink->Notify(MD_EC_ERRORABORT, hr, 0);
        {
            ScopedLock holdRenderer(renderer_->RendererLock());
            if (renderer_->Streaming() && !renderer_->EndOfStreamSent()) renderer_->SendEndOfStreamNotice();
        }
        // Set last, because the test above uses it to report only the first error.
        runtimeError_ = true;
    }
    return hr;
}

// ---- MD_CBaseRenderer ------------------------------------------------------------------------

MD_CBaseRenderer::MD_CBaseRenderer(const MD_GUID &classId, const char *objectName, MD_IUnknown *outer,
                                   MD_HRESULT *)
    : MD_CBaseFilter(objectName, outer, &interfaceLock_, classId) {
    // A new renderer has no state change under way, so GetState must not wait.
    stateReadyEvent_.Set();
}

MD_CBaseRenderer::~MD_CBaseRenderer() {
    // Balances the timer period if streaming is still on. The position helper goes before the pin,
    // as it was built on the pin's interface.
    EndStreaming();
    DropPendingSample();
    KillEndOfStreamTimer();
    delete positionPassThrough_;
    delete inputPin_;
    if (qualitySink_) qualitySink_->Release();
}

MD_HRESULT MD_COMCALL MD_CBaseRenderer::InnerQueryInterface(const MD_GUID &iid, void **out) {
    if (iid == MD_IID_IMediaPosition || iid == MD_IID_IMediaSeeking) return SeekingInterface(iid, out);
    return MD_CBaseFilter::InnerQueryInterface(iid, out);
}

// Creates the only pin when it is first asked for. SeekingInterface calls this with creationLock_
// already held, so that lock must allow the same thread to enter twice.
MD_CBasePin *MD_CBaseRenderer::PinByIndex(int32_t index) {
    if (index != 0) return nullptr;
    ScopedLock hold(&creationLock_);
    if (!inputPin_) {
        MD_HRESULT hr = MD_S_OK;
        inputPin_ = new (std::nothrow) MD_CRendererInputPin(this, &hr);
        if (inputPin_ && MdFailed(hr)) {
            delete inputPin_;
            inputPin_ = nullptr;
        }
    }
    return inputPin_;
}

MD_HRESULT MD_CBaseRenderer::SeekingInterface(const MD_GUID &iid, void **out) {
    if (!out) return MD_E_POINTER;
    ScopedLock hold(&creationLock_);
    if (!positionPassThrough_) {
        MD_CBasePin *pin = PinByIndex(0);
        if (!pin) return MD_E_OUTOFMEMORY;
        // Inside an aggregate the helper belongs to the outer object, so that its interfaces share
        // the identity the client sees.
        MD_IUnknown *owner = Outer() ? Outer() : static_cast<MD_IUnknown *>(FilterInterface());
        MD_HRESULT hr = MD_S_OK;
        positionPassThrough_ =
            new (std::nothrow) MD_CRendererPosPassThru("Renderer MD_CPosPassThru", owner, &hr, pin->PinInterface());
        if (!positionPassThrough_) return MD_E_OUTOFMEMORY;
        if (MdFailed(hr)) {
            delete positionPassThrough_;
            positionPassThrough_ = nullptr;
            return MD_E_NOINTERFACE;
        }
    }
    return positionPassThrough_->InnerQueryInterface(iid, out);
}

// Signalling waitBreakEvent_ makes WaitUntilDue give up; resetting it lets samples wait for their
// time again.
MD_HRESULT MD_CBaseRenderer::AllowUpstreamWaits(bool allow) {
    if (allow)
        waitBreakEvent_.Reset();
    else
        waitBreakEvent_.Set();
    return MD_S_OK;
}

MD_HRESULT MD_CBaseRenderer::WaitUntilDue() {
    BeforeWait();
    // The order matters: when both events are set, the wait reports the lower index, so a stop or
    // flush wins over a sample that is due.
    void *handles[2] = {waitBreakEvent_.Handle(), renderEvent_.Handle()};
    uint32_t result;
    // A timeout just starts another slice, so only an event or a failed wait ends the loop.
    do {
        result = g_FilterGraphWinApi.WaitForMultipleObjects(2, handles, 0, kDueWaitSliceMs);
    } while (result == MD_WAIT_TIMEOUT);
    AfterWait();
    // A broken wait, or one that failed: the state changed under the sample.
    if (result != MD_WAIT_OBJECT_0 + 1) return MD_VFW_E_STATE_CHANGED;
    // The clock's one-time notice has been used up, so CancelWakeUp has nothing left to unadvise.
    adviseCookie_ = 0;
    return MD_S_OK;
}

// Decides whether a pause is complete. It is when no data can come, or when a sample is already
// held from running or paused. Otherwise S_FALSE is returned, and the event is set later by
// ReceiveSample or NoteEndOfStream.
MD_HRESULT MD_CBaseRenderer::FinishStateChange(MD_FILTER_STATE previous) {
    MD_CRendererInputPin *pin = InputPin();
    if (!pin || !pin->IsConnected() || endOfStream_ || (HasPendingSample() && previous != MD_State_Stopped)) {
        stateReadyEvent_.Set();
        return MD_S_OK;
    }
    stateReadyEvent_.Reset();
    return MD_S_FALSE;
}

// Arranges for renderEvent_ to be signalled at the right time. False means the sample cannot be
// scheduled.
bool MD_CBaseRenderer::PlanSample(MD_IMediaSample *sample) {
    if (!sample) return false;
    MD_REFERENCE_TIME start = 0, stop = 0;
    const MD_HRESULT hr = ReadSampleTimes(sample, &start, &stop);
    if (MdFailed(hr)) return false;
    // S_OK means draw now, so the event is set directly; other success codes mean wait for the
    // start time.
    if (hr == MD_S_OK) {
        renderEvent_.Set();
        return true;
    }
    if (!clock_) return false;
    uintptr_t cookie = 0;
    // The clock signals at startTime_ plus start, in units of 100 ns. With startTime_ 50,000,000
    // and start 10,000,000, it fires at 60,000,000, one second into the stream.
    const MD_HRESULT advised =
        clock_->AdviseTime(startTime_, start, reinterpret_cast<uintptr_t>(renderEvent_.Handle()), &cookie);
    if (MdFailed(advised)) return false;
    adviseCookie_ = cookie;
    return true;
}

MD_HRESULT MD_CBaseRenderer::ReadSampleTimes(MD_IMediaSample *sample, MD_REFERENCE_TIME *start,
                                             MD_REFERENCE_TIME *stop) {
    // A sample without times, or a renderer without a clock, has nothing to wait for and is drawn
    // at once.
    if (MdFailed(sample->GetTime(start, stop))) return MD_S_OK;
    if (*stop < *start) return MD_VFW_E_START_TIME_AFTER_END;
    if (!clock_) return MD_S_OK;
    return DecideDrawTime(sample, start, stop);
}

// By default each timed sample waits for its start. An override may return S_OK to draw at once or
// a failure to reject the sample.
MD_HRESULT MD_CBaseRenderer::DecideDrawTime(MD_IMediaSample *, MD_REFERENCE_TIME *, MD_REFERENCE_TIME *) {
    return MD_S_FALSE;
}

// Sends the completion notice once, after the last sample's stop time. It does nothing before an
// end of stream, after the notice was sent or while a timer is pending.
MD_HRESULT MD_CBaseRenderer::NotifyCompletion() {
    if (!endOfStream_ || endOfStreamSent_ || endOfStreamTimer_) return MD_S_OK;
    MD_REFERENCE_TIME now = 0;
    if (clock_ && MdSucceeded(clock_->GetTime(&now))) {
        // Time left until the last stop, from 100 ns units to milliseconds. With a stop of
        // 30,000,000, a start of 50,000,000 and now at 79,000,000, 1,000,000 units remain, which
        // is 100 ms, so a timer is started; at 40 ms the notice goes out at once.
        const int64_t leftMs = (lastSampleStop_ + startTime_ - now) / 10000;
        if (leftMs >= kLateNoticeMs) {
            const uint32_t delay = leftMs > int64_t(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(leftMs);
            endOfStreamTimer_ = StartMediaTimer(delay, 10, EndOfStreamTimerCallback, reinterpret_cast<uintptr_t>(this),
                                                kTimeOneShot);
            // If no timer could be started, the notice is sent early rather than not at all.
            if (endOfStreamTimer_) return MD_S_OK;
        }
    }
    return SendEndOfStreamNotice();
}

void MD_CBaseRenderer::OnEndOfStreamTimer() {
    ScopedLock hold(&rendererLock_);
    // The timer may have been killed while this callback was waiting for the lock, and then the
    // call is ignored.
    if (!endOfStreamTimer_) return;
    endOfStreamTimer_ = 0;
    NotifyCompletion();
}

MD_HRESULT MD_CBaseRenderer::SendEndOfStreamNotice() {
    ScopedLock hold(&rendererLock_);
    // When not streaming, the notice is not marked as sent, so BeginStreaming can still send it on
    // the next run.
    if (!streaming_) return MD_S_OK;
    endOfStreamTimer_ = 0;
    if (positionPassThrough_) positionPassThrough_->EndOfStreamPosition();
    endOfStreamSent_ = true;
    if (!eventSink_) return MD_E_NOTIMPL;
    return eventSink_->Notify(MD_EC_COMPLETE, MD_S_OK, reinterpret_cast<intptr_t>(FilterInterface()));
}

void MD_CBaseRenderer::KillEndOfStreamTimer() {
    if (!endOfStreamTimer_) return;
    g_FilterGraphWinApi.timeKillEvent(endOfStreamTimer_);
    endOfStreamTimer_ = 0;
}

MD_HRESULT MD_CBaseRenderer::ClearEndOfStream() {
    KillEndOfStreamTimer();
    ScopedLock hold(&rendererLock_);
    endOfStream_ = false;
    endOfStreamSent_ = false;
    lastSampleStop_ = 0;
    return MD_S_OK;
}

MD_HRESULT MD_CBaseRenderer::NoteEndOfStream() {
    if (state_ == MD_State_Stopped) return MD_S_OK;
    endOfStream_ = true;
    // The notice must follow the held sample, so ReceiveSample sends it after rendering.
    if (pendingSample_) return MD_S_OK;
    // No further sample will come to complete a pause, so a waiting GetState is let go here.
    stateReadyEvent_.Set();
    if (streaming_) NotifyCompletion();
    return MD_S_OK;
}

MD_HRESULT MD_CBaseRenderer::CancelWakeUp() {
    bool cancelled = false;
    if (adviseCookie_) {
        if (clock_) clock_->Unadvise(adviseCookie_);
        adviseCookie_ = 0;
        cancelled = true;
    }
    // A sample due at once sets this event without a clock cookie, so it is reset in both cases.
    // Left set, it would release the next sample too early.
    renderEvent_.Reset();
    return cancelled ? MD_S_OK : MD_S_FALSE;
}

MD_HRESULT MD_CBaseRenderer::DropPendingSample() {
    ScopedLock hold(&rendererLock_);
    if (pendingSample_) {
        pendingSample_->Release();
        pendingSample_ = nullptr;
    }
    return MD_S_OK;
}

MD_HRESULT MD_CBaseRenderer::OnDeactivated() {
    if (positionPassThrough_) positionPassThrough_->ClearSampleTimes();
    DropPendingSample();
    return MD_S_OK;
}

MD_HRESULT MD_CBaseRenderer::BeginStreaming() {
    ScopedLock hold(&rendererLock_);
    if (streaming_) return MD_S_OK;
    // Set before the calls below, because SendEndOfStreamNotice does nothing unless streaming_ is
    // true.
    streaming_ = true;
    g_FilterGraphWinApi.timeBeginPeriod(1);
    OnStreamingStarted();
    if (pendingSample_) {
        // A sample that cannot be scheduled is released immediately; otherwise the thread in
        // WaitUntilDue would have no event to wake it.
        if (!PlanSample(pendingSample_)) renderEvent_.Set();
        return MD_S_OK;
    }
    return NotifyCompletion();
}

MD_HRESULT MD_CBaseRenderer::EndStreaming() {
    ScopedLock hold(&rendererLock_);
    // The next run must send its own completion notice.
    endOfStreamSent_ = false;
    // The flag pairs each timeEndPeriod with one timeBeginPeriod, however often this is called.
    if (streaming_) {
        streaming_ = false;
        OnStreamingStopped();
        g_FilterGraphWinApi.timeEndPeriod(1);
    }
    return MD_S_OK;
}

void MD_CBaseRenderer::WaitForReceiveToLeave() {
    const FILTER_GRAPH_WIN_API &api = g_FilterGraphWinApi;
    MD_MSG message;
    while (inReceive_.load()) {
        // Peeking lets messages sent from other threads be handled, so a receiving thread that
        // sends one to this thread's window can finish. Posted messages stay in the queue.
        api.PeekMessageW(&message, nullptr, 0, 0, MD_PM_NOREMOVE);
        api.Sleep(1);
    }
    // The high word tells what is still queued. If a sent message is waiting, an empty posted
    // message wakes this thread's message loop.
    if ((api.GetQueueStatus(MD_QS_SENDMESSAGE) >> 16) & MD_QS_SENDMESSAGE)
        api.PostThreadMessageA(api.GetCurrentThreadId(), kNullMessage, 0, 0);
}

MD_HRESULT MD_CBaseRenderer::OnFlushStart() {
    // The flush discards the sample that completed the pause, so the pause is pending again until
    // new data comes.
    if (state_ == MD_State_Paused) stateReadyEvent_.Reset();
    // The wait must be broken before WaitForReceiveToLeave, or the flush would last until the held
    // sample is due.
    AllowUpstreamWaits(false);
    CancelWakeUp();
    DropPendingSample();
    WaitForReceiveToLeave();
    return MD_S_OK;
}

MD_HRESULT MD_CBaseRenderer::OnFlushEnd() {
    if (positionPassThrough_) positionPassThrough_->ClearSampleTimes();
    AllowUpstreamWaits(true);
    return MD_S_OK;
}

MD_HRESULT MD_CBaseRenderer::OnConnectionBroken() {
    if (qualitySink_) {
        qualitySink_->Release();
        qualitySink_ = nullptr;
    }
    MD_CRendererInputPin *pin = InputPin();
    // S_FALSE is a success code, so the pin's ReleasePeer still goes on to drop its allocator.
    if (!pin || !pin->IsConnected()) return MD_S_FALSE;
    if (state_ != MD_State_Stopped && !pin->ReconnectWhileActive()) return MD_VFW_E_NOT_STOPPED;
    ClearEndOfStream();
    DropPendingSample();
    if (state_ == MD_State_Running) EndStreaming();
    return MD_S_OK;
}

MD_HRESULT MD_CBaseRenderer::OnConnectionMade(MD_IPin *) {
    if (state_ == MD_State_Running) {
        const MD_HRESULT hr = BeginStreaming();
        if (MdFailed(hr)) return hr;
    }
    return MD_S_OK;
}

// Takes in a sample and makes it the pending one. Each failing exit clears inReceive_, or a
// stopping thread would wait for it without end; on success it stays set and ReceiveSample clears
// it.
MD_HRESULT MD_CBaseRenderer::AcceptSample(MD_IMediaSample *sample) {
    MD_CRendererInputPin *pin = InputPin();
    {
        ScopedLock hold(&interfaceLock_);
        inReceive_ = true;
        // S_FALSE, given during a flush, also becomes a failure here, so a refused sample cannot
        // go on to be held.
        if (pin->MD_CBaseInputPin::Receive(sample) != MD_S_OK) {
            inReceive_ = false;
            return MD_E_FAIL;
        }
        const MD_AM_SAMPLE2_PROPERTIES &props = pin->SampleProperties();
        if ((props.dwSampleFlags & MD_AM_SAMPLE_TYPECHANGED) && props.pMediaType) {
            const MD_HRESULT hr = pin->StoreType(props.pMediaType);
            if (MdFailed(hr)) {
                inReceive_ = false;
                return hr;
            }
        }
    }
    ScopedLock hold(&rendererLock_);
    // Only one sample may be held, and none may follow an end of stream.
    if (pendingSample_ || endOfStream_) {
        stateReadyEvent_.Set();
        inReceive_ = false;
        return MD_E_UNEXPECTED;
    }
    // Reversed times go back upstream as an error rather than being dropped quietly below.
    MD_REFERENCE_TIME start = 0, stop = 0;
    const bool timed = MdSucceeded(sample->GetTime(&start, &stop));
    if (timed && stop < start) {
        inReceive_ = false;
        return MD_VFW_E_START_TIME_AFTER_END;
    }
    if (positionPassThrough_) positionPassThrough_->RecordSampleTimes(sample);
    // While paused the sample is held without a schedule; BeginStreaming plans it when the
    // renderer runs.
    if (streaming_ && !PlanSample(sample)) {
        inReceive_ = false;
        return MD_VFW_E_SAMPLE_REJECTED;
    }
    if (timed) lastSampleStop_ = stop;
    pendingSample_ = sample;
    // This reference keeps the sample beyond the Receive call until DropPendingSample releases it.
    sample->AddRef();
    return MD_S_OK;
}

MD_HRESULT MD_CBaseRenderer::ReceiveSample(MD_IMediaSample *sample) {
    MD_HRESULT hr = AcceptSample(sample);
    // A sample that could not be scheduled is just dropped, so upstream gets a success code and
    // keeps sending.
    if (MdFailed(hr)) return hr == MD_VFW_E_SAMPLE_REJECTED ? MD_S_OK : hr;
    if (state_ == MD_State_Paused) {
        BeforeStateRecheck();
        inReceive_ = false;
        {
            ScopedLock hold(&interfaceLock_);
            // Stop may have run while this thread had no lock, so the state is read again before
            // the sample is used.
            if (state_ == MD_State_Stopped) return MD_S_OK;
            inReceive_ = true;
            ScopedLock holdRenderer(&rendererLock_);
            OnPausedSample(pendingSample_);
        }
        // A pause is complete once a sample is held.
        stateReadyEvent_.Set();
    }
    // A sample received while paused waits here until Run schedules it or a stop or flush breaks
    // the wait.
    hr = WaitUntilDue();
    if (MdFailed(hr)) {
        inReceive_ = false;
        return MD_S_OK;
    }
    BeforeStateRecheck();
    inReceive_ = false;
    ScopedLock hold(&interfaceLock_);
    // The state may have changed between the wait and the lock. The pending sample may also be
    // gone after a flush, in which case RenderPendingSample does nothing.
    if (state_ != MD_State_Stopped) {
        ScopedLock holdRenderer(&rendererLock_);
        RenderPendingSample(pendingSample_);
        DropPendingSample();
        // An end of stream that arrived while this sample was held is reported now, after the
        // sample has been dropped.
        NotifyCompletion();
        CancelWakeUp();
    }
    return MD_S_OK;
}

bool MD_CBaseRenderer::HasPendingSample() {
    ScopedLock hold(&rendererLock_);
    return pendingSample_ != nullptr;
}

// The caller gets its own reference to release, or null; despite the name, the sample stays
// pending.
MD_IMediaSample *MD_CBaseRenderer::TakePendingSample() {
    ScopedLock hold(&rendererLock_);
    if (pendingSample_) pendingSample_->AddRef();
    return pendingSample_;
}

MD_HRESULT MD_CBaseRenderer::RenderPendingSample(MD_IMediaSample *sample) {
    // Without streaming nothing is drawn, so a pause that came during the wait leaves the sample
    // unrendered.
    if (!sample || !streaming_) return MD_S_FALSE;
    BeforeRender(sample);
    ConvertVideoFrame(sample);
    AfterRender(sample);
    return MD_S_OK;
}

MD_HRESULT MD_CBaseRenderer::CommitAllocator() {
    MD_IMemAllocator *allocator = inputPin_ ? inputPin_->Allocator() : nullptr;
    return allocator ? allocator->Commit() : MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseRenderer::Stop() {
    ScopedLock hold(&interfaceLock_);
    if (state_ == MD_State_Stopped) return MD_S_OK;
    MD_CRendererInputPin *pin = InputPin();
    if (!pin || !pin->IsConnected()) {
        state_ = MD_State_Stopped;
        return MD_S_OK;
    }
    MD_CBaseFilter::Stop();
    // Decommitting lets an upstream thread blocked on a free buffer return.
    if (MD_IMemAllocator *allocator = pin->Allocator()) allocator->Decommit();
    EndStreaming();
    AllowUpstreamWaits(false);
    ClearEndOfStream();
    CancelWakeUp();
    stateReadyEvent_.Set();
    // The wait is broken before this point, and interfaceLock_ stays held, so the receiving thread
    // finds the stopped state when it gets the lock.
    WaitForReceiveToLeave();
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseRenderer::Pause() {
    ScopedLock hold(&interfaceLock_);
    const MD_FILTER_STATE previous = state_;
    if (previous == MD_State_Paused) return FinishStateChange(MD_State_Paused);
    MD_CRendererInputPin *pin = InputPin();
    if (!pin || !pin->IsConnected()) {
        state_ = MD_State_Paused;
        return FinishStateChange(MD_State_Paused);
    }
    const MD_HRESULT hr = MD_CBaseFilter::Pause();
    if (MdFailed(hr)) return hr;
    EndStreaming();
    AllowUpstreamWaits(true);
    CancelWakeUp();
    // Only the timer goes; the noted end of stream stays, so the next run works out the delay
    // again.
    KillEndOfStreamTimer();
    CommitAllocator();
    // A sample left from before the stop must not complete this pause or be shown.
    if (previous == MD_State_Stopped) DropPendingSample();
    return FinishStateChange(previous);
}

MD_HRESULT MD_COMCALL MD_CBaseRenderer::Run(MD_REFERENCE_TIME start) {
    ScopedLock hold(&interfaceLock_);
    const MD_FILTER_STATE previous = state_;
    if (previous == MD_State_Running) return MD_S_OK;
    MD_CRendererInputPin *pin = InputPin();
    if (!pin || !pin->IsConnected()) {
        // No data can arrive without a connection, so completion is reported at once to keep the
        // graph from waiting for this renderer.
        if (eventSink_) eventSink_->Notify(MD_EC_COMPLETE, MD_S_OK, reinterpret_cast<intptr_t>(FilterInterface()));
        state_ = MD_State_Running;
        return MD_S_OK;
    }
    stateReadyEvent_.Set();
    // Must come before BeginStreaming, which schedules the held sample against the new start time.
    const MD_HRESULT hr = MD_CBaseFilter::Run(start);
    if (MdFailed(hr)) return hr;
    AllowUpstreamWaits(true);
    CommitAllocator();
    // After a pause the held sample is kept instead and becomes the first one shown.
    if (previous == MD_State_Stopped) DropPendingSample();
    BeginStreaming();
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseRenderer::GetState(uint32_t timeoutMs, MD_FILTER_STATE *state) {
    if (!state) return MD_E_POINTER;
    // Messages are handled during the wait, so the calling thread's windows keep responding. The
    // state is filled in even after a timeout, with the return code showing that the change is
    // still pending.
    const uint32_t waited = WaitWithMessagePump(stateReadyEvent_.Handle(), timeoutMs, nullptr, 0, nullptr);
    *state = state_;
    return waited == MD_WAIT_TIMEOUT ? MD_VFW_S_STATE_INTERMEDIATE : MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseRenderer::FindPin(const char16_t *id, MD_IPin **out) {
    if (!out) return MD_E_POINTER;
    *out = nullptr;
    // Must match the id that the input pin's QueryId gives out.
    if (!id || g_FilterGraphWinApi.lstrcmpW(id, u"In") != 0) return MD_VFW_E_NOT_FOUND;
    MD_CBasePin *pin = PinByIndex(0);
    // The pin could not be made: nothing to hand out.
    if (!pin) return MD_E_OUTOFMEMORY;
    *out = pin->PinInterface();
    (*out)->AddRef();
    return MD_S_OK;
}
