/*
 * Keeps a filter's state, clock, name and graph links, and calls its connected pins as the state
 * changes. State changes run under the filter lock and reach the pins through PinTotal and
 * PinByIndex, which the derived filter supplies. A start from Stopped passes through Pause, so
 * pins are activated before they are told to run. The pin enumerator works from a saved pin count
 * and version, and compares that version with the filter's to notice a changed pin set. It also
 * holds a reference to the filter, so the filter outlives it.
 */
#include "MdBaseFilter.h"

// ---- MD_CBaseFilter --------------------------------------------------------------------------

MD_CBaseFilter::MD_CBaseFilter(const char *, MD_IUnknown *outer, MD_CCritSec *lock, const MD_GUID &classId)
    : MD_CUnknown(outer), classId_(classId), lock_(lock) {}

MD_CBaseFilter::MD_CBaseFilter(const char *objectName, MD_IUnknown *outer, MD_CCritSec *lock, const MD_GUID &classId,
                               MD_HRESULT *)
    : MD_CBaseFilter(objectName, outer, lock, classId) {}

// Only the name and the clock are owned. The graph and event sink pointers carry no reference, so
// they are not released here.
MD_CBaseFilter::~MD_CBaseFilter() {
    g_FilterGraphWinApi.FreeObjectMemory(name_);
    if (clock_) clock_->Release();
}

MD_HRESULT MD_COMCALL MD_CBaseFilter::InnerQueryInterface(const MD_GUID &iid, void **out) {
    // These three interfaces form one inheritance chain, so one pointer answers for all of them.
    // IAMovieSetup is a separate base with its own pointer.
    if (iid == MD_IID_IBaseFilter || iid == MD_IID_IMediaFilter || iid == MD_IID_IPersist)
        return AnswerInterface(FilterInterface(), out);
    if (iid == MD_IID_IAMovieSetup) return AnswerInterface(SetupInterface(), out);
    return MD_CUnknown::InnerQueryInterface(iid, out);
}

// With the clock at 5,000,000 and a start time of 3,000,000 the result is 2,000,000; before the
// start time is reached it is negative.
MD_HRESULT MD_CBaseFilter::CurrentStreamTime(MD_REFERENCE_TIME *time) {
    if (!clock_) return MD_VFW_E_NO_CLOCK;
    const MD_HRESULT hr = clock_->GetTime(time);
    if (MdFailed(hr)) return hr;
    *time -= startTime_;
    return MD_S_OK;
}

// Enumerators compare this with the value they saved. A pin change that leaves it as it was goes
// unnoticed, and they keep using their old pin count.
int32_t MD_CBaseFilter::PinSetVersion() { return pinSetVersion_; }

const MD_AMOVIESETUP_FILTER *MD_CBaseFilter::RegistrationData() { return nullptr; }

MD_HRESULT MD_COMCALL MD_CBaseFilter::GetClassID(MD_GUID *classId) {
    if (!classId) return MD_E_POINTER;
    *classId = classId_;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseFilter::Stop() {
    ScopedLock hold(lock_);
    MD_HRESULT first = MD_S_OK;
    if (state_ != MD_State_Stopped) {
        const int32_t total = PinTotal();
        for (int32_t i = 0; i < total; ++i) {
            MD_CBasePin *pin = PinByIndex(i);
            if (!pin || !pin->IsConnected()) continue;
            const MD_HRESULT hr = pin->OnDeactivate();
            // A failing pin does not end the loop: the remaining pins are still deactivated and
            // the filter still becomes Stopped. If the second and third pins fail, the second
            // one's code is returned.
            if (MdFailed(hr) && MdSucceeded(first)) first = hr;
        }
    }
    state_ = MD_State_Stopped;
    return first;
}

MD_HRESULT MD_COMCALL MD_CBaseFilter::Pause() {
    ScopedLock hold(lock_);
    // Pins are activated only when leaving Stopped. Coming from Running, just the state changes.
    if (state_ == MD_State_Stopped) {
        const int32_t total = PinTotal();
        for (int32_t i = 0; i < total; ++i) {
            MD_CBasePin *pin = PinByIndex(i);
            if (!pin || !pin->IsConnected()) continue;
            const MD_HRESULT hr = pin->OnActivate();
            if (MdFailed(hr)) return hr;
        }
    }
    state_ = MD_State_Paused;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseFilter::Run(MD_REFERENCE_TIME start) {
    ScopedLock hold(lock_);
    // Stored before the state is looked at, so running an already running filter still moves its
    // stream time, though OnRun is not called again.
    startTime_ = start;
    if (state_ == MD_State_Stopped) {
        // Called through the interface so that a derived filter's own Pause runs. Pause takes the
        // same lock again on this thread, so the lock must be re-entrant.
        const MD_HRESULT hr = FilterInterface()->Pause();
        if (MdFailed(hr)) return hr;
    }
    if (state_ != MD_State_Running) {
        const int32_t total = PinTotal();
        for (int32_t i = 0; i < total; ++i) {
            MD_CBasePin *pin = PinByIndex(i);
            if (!pin || !pin->IsConnected()) continue;
            const MD_HRESULT hr = pin->OnRun(start);
            if (MdFailed(hr)) return hr;
        }
    }
    state_ = MD_State_Running;
    return MD_S_OK;
}

// The timeout is ignored because the state calls here finish their change before returning,
// leaving no transition to wait for.
MD_HRESULT MD_COMCALL MD_CBaseFilter::GetState(uint32_t, MD_FILTER_STATE *state) {
    if (!state) return MD_E_POINTER;
    *state = state_;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseFilter::SetSyncSource(MD_IReferenceClock *clock) {
    ScopedLock hold(lock_);
    // The new clock is referenced before the old one is released; with the same clock passed
    // again, the opposite order could destroy it in between. Null just removes the clock.
    if (clock) clock->AddRef();
    if (clock_) clock_->Release();
    clock_ = clock;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseFilter::GetSyncSource(MD_IReferenceClock **clock) {
    if (!clock) return MD_E_POINTER;
    ScopedLock hold(lock_);
    // The caller receives its own reference. Without a clock the answer is a null pointer and
    // still S_OK.
    if (clock_) clock_->AddRef();
    *clock = clock_;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseFilter::EnumPins(MD_IEnumPins **out) {
    if (!out) return MD_E_POINTER;
    *out = MD_CEnumPins::Create(this, nullptr);
    return *out ? MD_S_OK : MD_E_OUTOFMEMORY;
}

MD_HRESULT MD_COMCALL MD_CBaseFilter::FindPin(const char16_t *id, MD_IPin **out) {
    if (!out) return MD_E_POINTER;
    ScopedLock hold(lock_);
    const int32_t total = PinTotal();
    for (int32_t i = 0; i < total; ++i) {
        MD_CBasePin *pin = PinByIndex(i);
        // The id is the pin's name, compared with case; the first match wins and is handed out
        // with a reference.
        if (pin && g_FilterGraphWinApi.lstrcmpW(pin->Name(), id) == 0) {
            *out = pin->PinInterface();
            (*out)->AddRef();
            return MD_S_OK;
        }
    }
    *out = nullptr;
    return MD_VFW_E_NOT_FOUND;
}

MD_HRESULT MD_COMCALL MD_CBaseFilter::QueryFilterInfo(MD_FILTER_INFO *info) {
    if (!info) return MD_E_POINTER;
    if (name_)
        g_FilterGraphWinApi.lstrcpynW(info->achName, name_, MD_MAX_FILTER_NAME);
    else
        info->achName[0] = 0;
    info->pGraph = graph_;
    // The caller must release this reference, although the filter itself holds none on its graph.
    if (graph_) graph_->AddRef();
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseFilter::JoinFilterGraph(MD_IFilterGraph *graph, const char16_t *name) {
    ScopedLock hold(lock_);
    graph_ = graph;
    eventSink_ = nullptr;
    if (graph) {
        // Held without a reference: the graph holds the filter.
        MD_IMediaEventSink *sink = nullptr;
        if (MdSucceeded(graph->QueryInterface(MD_IID_IMediaEventSink, reinterpret_cast<void **>(&sink))) && sink) {
            eventSink_ = sink;
            // The query's reference is given back at once, so the pointer is good only while the
            // filter is joined. Joining with a null graph clears it.
            sink->Release();
        }
    }
    g_FilterGraphWinApi.FreeObjectMemory(name_);
    name_ = CopyNameToHeap(name);
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseFilter::QueryVendorInfo(char16_t **) { return MD_E_NOTIMPL; }

MD_HRESULT MD_COMCALL MD_CBaseFilter::Register() { return RegisterFilterSetup(RegistrationData()); }

MD_HRESULT MD_COMCALL MD_CBaseFilter::Unregister() { return UnregisterFilterSetup(RegistrationData()); }

// ---- MD_CEnumPins ----------------------------------------------------------------------------

MD_CEnumPins *MD_CEnumPins::Create(MD_CBaseFilter *filter, const MD_CEnumPins *source) {
    return new (std::nothrow) MD_CEnumPins(filter, source);
}

MD_CEnumPins::MD_CEnumPins(MD_CBaseFilter *filter, const MD_CEnumPins *source) : filter_(filter) {
    // Matched by the release in the destructor.
    filter_->FilterInterface()->AddRef();
    if (source) {
        position_ = source->position_;
        pinCount_ = source->pinCount_;
        version_ = source->version_;
        // A clone takes over the list of pins already handed out, so it too avoids repeating them
        // after a pin change.
        for (ObjectListNode *node = source->handedOut_.Head(); node; node = node->next)
            if (!handedOut_.AppendObject(node->object)) break;
    } else {
        version_ = filter_->PinSetVersion();
        pinCount_ = filter_->PinTotal();
    }
}

MD_CEnumPins::~MD_CEnumPins() { filter_->FilterInterface()->Release(); }

MD_HRESULT MD_COMCALL MD_CEnumPins::Next(MD_ULONG count, MD_IPin **pins, MD_ULONG *fetched) {
    if (!pins) return MD_E_POINTER;
    if (fetched)
        *fetched = 0;
    else if (count > 1)
        return MD_E_INVALIDARG;
    if (Stale()) {
        // The pin set changed: start again, but skip the pins already handed out.
        version_ = filter_->PinSetVersion();
        pinCount_ = filter_->PinTotal();
        position_ = 0;
    }
    // Computed in 64 bits because `count` is unsigned and a large value would turn negative as
    // int32_t. With 3 pins, position 1 and a count of 5, `left` is 2: two pins are stored and the
    // call returns S_FALSE.
    const int64_t left = static_cast<int64_t>(pinCount_) - position_;
    int64_t remaining = left < static_cast<int64_t>(count) ? left : static_cast<int64_t>(count);
    if (remaining <= 0) return MD_S_FALSE;
    MD_ULONG stored = 0;
    while (remaining > 0 && position_ < pinCount_) {
        MD_CBasePin *pin = filter_->PinByIndex(position_++);
        if (!pin) {
            // A caller does not release what a failed call stored: this call hands out nothing.
            while (stored > 0) {
                MD_IPin *given = pins[--stored];
                // The list holds MD_CBasePin pointers, and the MD_IPin base may lie at another
                // address, so the pointer is cast back before the search.
                handedOut_.DetachNode(handedOut_.FindObject(static_cast<MD_CBasePin *>(given)));
                given->Release();
                pins[stored] = nullptr;
            }
            return MD_VFW_E_ENUM_OUT_OF_SYNC;
        }
        // A repeated pin uses up a position but not the caller's count. If A was handed out and
        // the set is now A and B, a request for one pin passes over A and returns B with S_OK.
        if (handedOut_.FindObject(pin)) continue;
        pins[stored] = pin->PinInterface();
        pins[stored]->AddRef();
        handedOut_.AppendObject(pin);
        ++stored;
        --remaining;
    }
    if (fetched) *fetched = stored;
    return stored == count ? MD_S_OK : MD_S_FALSE;
}

MD_HRESULT MD_COMCALL MD_CEnumPins::Skip(MD_ULONG count) {
    if (Stale()) return MD_VFW_E_ENUM_OUT_OF_SYNC;
    const MD_ULONG left = static_cast<MD_ULONG>(pinCount_ - position_);
    // Going too far moves nothing: with 3 pins at position 1, skipping 3 returns S_FALSE and stays
    // at 1, while skipping 2 reaches the end. Skipped pins are not recorded as handed out.
    if (count > left) return MD_S_FALSE;
    position_ += static_cast<int32_t>(count);
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CEnumPins::Reset() {
    version_ = filter_->PinSetVersion();
    pinCount_ = filter_->PinTotal();
    position_ = 0;
    // Unlike the restart inside Next, a reset forgets the pins handed out, so they can be returned
    // again.
    handedOut_.DetachAll();
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CEnumPins::Clone(MD_IEnumPins **out) {
    if (!out) return MD_E_POINTER;
    *out = nullptr;
    // A stale enumerator is refused because the clone would copy an outdated position and count.
    // Next or Reset brings it up to date.
    if (Stale()) return MD_VFW_E_ENUM_OUT_OF_SYNC;
    *out = Create(filter_, this);
    return *out ? MD_S_OK : MD_E_OUTOFMEMORY;
}
