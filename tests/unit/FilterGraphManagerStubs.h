// The graph manager's faces for the fake graph managers of the tests: IGraphBuilder (with
// IFilterGraph, or under a face derived from it), IMediaControl and IMediaEvent (each with
// IDispatch), every method answering E_NOTIMPL. A fake derives from the faces it has and
// overrides what it answers.
#pragma once

#include "MdFilterGraphWinApi.h"
#include "MdFilterInterfaces.h"

#include <atomic>

template <class Face = MD_IGraphBuilder> class StubGraphBuilder : public Face {
public:
    MD_HRESULT MD_COMCALL AddFilter(MD_IBaseFilter *, const char16_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL RemoveFilter(MD_IBaseFilter *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL EnumFilters(MD_IUnknown **) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL FindFilterByName(const char16_t *, MD_IBaseFilter **) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL ConnectDirect(MD_IPin *, MD_IPin *, const MD_AM_MEDIA_TYPE *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL Reconnect(MD_IPin *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL Disconnect(MD_IPin *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL SetDefaultSyncSource() override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL Connect(MD_IPin *, MD_IPin *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL Render(MD_IPin *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL RenderFile(const char16_t *, const char16_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL AddSourceFilter(const char16_t *, const char16_t *, MD_IBaseFilter **) override {
        return MD_E_NOTIMPL;
    }
    MD_HRESULT MD_COMCALL SetLogFile(uintptr_t) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL Abort() override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL ShouldOperationContinue() override { return MD_E_NOTIMPL; }
};

template <class Face> class StubDispatch : public Face {
public:
    MD_HRESULT MD_COMCALL GetTypeInfoCount(uint32_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetTypeInfo(uint32_t, uint32_t, MD_ITypeInfo **) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetIDsOfNames(const MD_GUID &, char16_t **, uint32_t, uint32_t, int32_t *) override {
        return MD_E_NOTIMPL;
    }
    MD_HRESULT MD_COMCALL Invoke(int32_t, const MD_GUID &, uint32_t, uint16_t, void *, void *, void *, uint32_t *) override {
        return MD_E_NOTIMPL;
    }
};

class StubMediaControl : public StubDispatch<MD_IMediaControl> {
public:
    MD_HRESULT MD_COMCALL Run() override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL Pause() override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL Stop() override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetState(int32_t, int32_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL RenderFile(char16_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL AddSourceFilter(char16_t *, MD_IDispatch **) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL get_FilterCollection(MD_IDispatch **) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL get_RegFilterCollection(MD_IDispatch **) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL StopWhenReady() override { return MD_E_NOTIMPL; }
};

class StubMediaEvent : public StubDispatch<MD_IMediaEvent> {
public:
    MD_HRESULT MD_COMCALL GetEventHandle(intptr_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetEvent(int32_t *, intptr_t *, intptr_t *, int32_t) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL WaitForCompletion(int32_t, int32_t *) override { return MD_E_NOTIMPL; }
};

// Counts the CoUninitialize calls made through g_FilterGraphWinApi for its life (each passed on to
// the table's own). A graph build that the layer gave up runs on, on a thread of its own, and ends
// COM there as its last step, once it has let go of the graph: a test waits for that count before
// it takes down the fake graph and the table the thread still uses.
class ComEndCount {
public:
    ComEndCount() {
        Previous() = g_FilterGraphWinApi.CoUninitialize;
        Count() = 0;
        g_FilterGraphWinApi.CoUninitialize = [] {
            Previous()();
            ++Count();
        };
    }
    int Ends() const { return Count().load(); }

private:
    static std::atomic<int> &Count() {
        static std::atomic<int> count{0};
        return count;
    }
    static decltype(FILTER_GRAPH_WIN_API::CoUninitialize) &Previous() {
        static decltype(FILTER_GRAPH_WIN_API::CoUninitialize) previous = nullptr;
        return previous;
    }
    FilterGraphWinApiOverride scope_;
};
