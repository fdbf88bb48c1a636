// The renderer's test parts: a reference clock of our own whose time the test sets (or that jumps
// to each wake-up it is asked for), the system's millisecond time and sleep tied to that clock, a
// video renderer that records what it draws, and a source whose output pin is connected to it
// through the memory allocator.
#pragma once

#include "MdBaseRenderer.h"
#include "MdMediaSample.h"
#include "unit/FilterGraphTestFilters.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// A reference clock in 100-ns units. Wake-ups are signalled when the time reaches them; a clock
// that jumps sets its time to each wake-up as it is asked for and signals it at once.
class TestClock final : public MD_IReferenceClock {
public:
    std::atomic<int> references{1};
    bool jumps = false;
    int advises = 0, unadvises = 0;

    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override {
        if (!out) return MD_E_POINTER;
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return static_cast<MD_ULONG>(++references); }
    MD_ULONG MD_COMCALL Release() override { return static_cast<MD_ULONG>(--references); }
    MD_HRESULT MD_COMCALL GetTime(MD_REFERENCE_TIME *time) override {
        if (!time) return MD_E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        *time = now_;
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL AdviseTime(MD_REFERENCE_TIME base, MD_REFERENCE_TIME stream, uintptr_t event,
                                     uintptr_t *cookie) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++advises;
        const MD_REFERENCE_TIME due = base + stream;
        *cookie = ++lastCookie_;
        if (jumps && due > now_) now_ = due;
        if (due <= now_) {
            g_FilterGraphWinApi.SetEvent(reinterpret_cast<void *>(event));
        } else {
            pending_[*cookie] = {due, event};
        }
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL AdvisePeriodic(MD_REFERENCE_TIME, MD_REFERENCE_TIME, uintptr_t, uintptr_t *) override {
        return MD_E_NOTIMPL;
    }
    MD_HRESULT MD_COMCALL Unadvise(uintptr_t cookie) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++unadvises;
        return pending_.erase(cookie) ? MD_S_OK : MD_S_FALSE;
    }
    // Sets the time (forward or back) and signals the wake-ups it reached.
    void Set(MD_REFERENCE_TIME time) {
        std::lock_guard<std::mutex> hold(lock_);
        now_ = time;
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second.due <= now_) {
                g_FilterGraphWinApi.SetEvent(reinterpret_cast<void *>(it->second.event));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    void Advance(MD_REFERENCE_TIME by) { Set(Now() + by); }
    MD_REFERENCE_TIME Now() {
        std::lock_guard<std::mutex> hold(lock_);
        return now_;
    }
    size_t PendingAdvises() {
        std::lock_guard<std::mutex> hold(lock_);
        return pending_.size();
    }

    // For its life, timeGetTime reads the clock in milliseconds and Sleep advances it.
    class SystemTime {
    public:
        explicit SystemTime(TestClock *clock) {
            Current() = clock;
            g_FilterGraphWinApi.timeGetTime = [] { return static_cast<uint32_t>(Current()->Now() / 10000); };
            g_FilterGraphWinApi.Sleep = [](uint32_t ms) { Current()->Advance(int64_t(ms) * 10000); };
        }
        ~SystemTime() { Current() = nullptr; }

    private:
        static TestClock *&Current() {
            static TestClock *current = nullptr;
            return current;
        }
        FilterGraphWinApiOverride scope_;
    };

private:
    struct Advise {
        MD_REFERENCE_TIME due;
        uintptr_t event;
    };
    std::mutex lock_;
    MD_REFERENCE_TIME now_ = 0;
    uintptr_t lastCookie_ = 0;
    std::map<uintptr_t, Advise> pending_;
};

// A video renderer that records each sample it draws: the sample's start and the clock's time.
class TestRenderer final : public MD_CBaseVideoRenderer {
public:
    struct Draw {
        MD_REFERENCE_TIME start;
        MD_REFERENCE_TIME at;
    };
    TestRenderer() : MD_CBaseVideoRenderer(TestGuid(0x4E4D), "test renderer", nullptr, nullptr) {}
    ~TestRenderer() override = default;

    std::vector<Draw> draws;
    std::function<void(MD_IMediaSample *)> onDraw; // runs inside the draw (a slow draw advances the clock)
    MD_HRESULT accept = MD_S_OK;
    bool noPin = false; // PinByIndex answers null, as when the pin cannot be made

    MD_HRESULT ConvertVideoFrame(MD_IMediaSample *sample) override {
        MD_REFERENCE_TIME start = -1, stop = -1, at = -1;
        sample->GetTime(&start, &stop);
        if (clock_) clock_->GetTime(&at);
        draws.push_back({start, at});
        if (onDraw) onDraw(sample);
        return MD_S_OK;
    }
    MD_HRESULT AcceptVideoFormat(const MD_AM_MEDIA_TYPE *) override { return accept; }
    MD_CBasePin *PinByIndex(int32_t index) override { return noPin ? nullptr : MD_CBaseVideoRenderer::PinByIndex(index); }
};

// A source filter whose output pin is connected to a renderer's input pin; the allocator it asks
// the system for is an MD_CMemAllocator of its own.
class RendererRig {
public:
    explicit RendererRig(MD_CBaseRenderer *renderer, int32_t buffers = 2, int32_t bytes = 64,
                         const TestTypeSpec &typeSpec = TestTypeSpec(TestGuid(1), TestGuid(2), TestGuid(3)))
        : renderer_(renderer) {
        Allocator() = &allocator;
        g_FilterGraphWinApi.CoCreateInstance = [](const MD_GUID &classId, MD_IUnknown *, uint32_t, const MD_GUID &iid,
                                                  void **out) -> MD_HRESULT {
            if (classId != MD_CLSID_MemoryAllocator) return *out = nullptr, MD_REGDB_E_CLASSNOTREG;
            return Allocator()->AllocatorInterface()->QueryInterface(iid, out);
        };
        output = source.AddOutput(u"Out");
        output->script.bufferBytes = bytes;
        wantBuffers_ = buffers;
        TestType type(typeSpec);
        connected = output->Connect(renderer->InputPin()->PinInterface(), &type.type);
        renderer->JoinFilterGraph(&graph, u"renderer");
    }
    // Takes a buffer, fills it with `bytes` and sends it to the renderer without times.
    MD_HRESULT SendBytes(const std::vector<uint8_t> &bytes) {
        MD_IMediaSample *sample = nullptr;
        MD_HRESULT hr = allocator.GetBuffer(&sample, nullptr, nullptr, 0);
        if (MdFailed(hr)) return hr;
        uint8_t *data = nullptr;
        sample->GetPointer(&data);
        const size_t size = std::min(bytes.size(), size_t(sample->GetSize()));
        if (size) std::memcpy(data, bytes.data(), size);
        sample->SetActualDataLength(int32_t(size));
        hr = output->SendSample(sample);
        sample->Release();
        return hr;
    }
    // Stops the renderer and breaks the connection, so that neither pin holds the allocator after it.
    ~RendererRig() {
        renderer_->Stop();
        output->Disconnect();
        renderer_->InputPin()->Disconnect();
        renderer_->JoinFilterGraph(nullptr, nullptr);
        Allocator() = nullptr;
    }

    // Takes a buffer, stamps it (no times when start is negative) and sends it to the renderer.
    MD_HRESULT Send(MD_REFERENCE_TIME start, MD_REFERENCE_TIME stop, bool discontinuity = false) {
        MD_IMediaSample *sample = nullptr;
        MD_HRESULT hr = allocator.GetBuffer(&sample, nullptr, nullptr, 0);
        if (MdFailed(hr)) return hr;
        if (start >= 0) sample->SetTime(&start, &stop);
        sample->SetDiscontinuity(discontinuity ? 1 : 0);
        hr = output->SendSample(sample);
        sample->Release();
        return hr;
    }

    FilterGraphWinApiOverride scope;
    MD_CMemAllocator allocator;
    TestFilter source;
    TestOutputPin *output = nullptr;
    TestGraph graph;
    MD_HRESULT connected = MD_E_FAIL;

private:
    static MD_CMemAllocator *&Allocator() {
        static MD_CMemAllocator *current = nullptr;
        return current;
    }
    MD_CBaseRenderer *renderer_;
    int32_t wantBuffers_;
};
