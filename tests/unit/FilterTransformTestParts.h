// Test parts of the transform filters: PCM media types, a copy transform and an in-place transform
// whose answers the tests script, a sink pin that is also the IStream of a file in memory (it writes
// each sample at the offset its start time names, as a file writer does), and a rig that connects
// the test source, a transform and the test sink in a test graph. Natively the "system" memory
// allocator is the test allocator; under wine64 the parts meet the system's graph manager.
#pragma once

#include "MdSampleGrabber.h"
#include "MdTransformFilter.h"
#include "MdWavDestFilter.h"
#include "unit/FilterGraphTestFilters.h"

#include <cstring>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

// ---- Types -----------------------------------------------------------------------------------

// A WAVEFORMATEX block for PCM (18 bytes; 16 without the extra-size field).
inline std::vector<uint8_t> PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits, bool withExtraSize = true) {
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
    const uint32_t bytesPerSecond = rate * blockAlign;
    std::vector<uint8_t> block;
    auto put = [&block](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) block.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    put(1, 2); // WAVE_FORMAT_PCM
    put(channels, 2);
    put(rate, 4);
    put(bytesPerSecond, 4);
    put(blockAlign, 2);
    put(bits, 2);
    if (withExtraSize) put(0, 2);
    return block;
}

inline TestTypeSpec PcmType(std::vector<uint8_t> block = PcmFormat(2, 44100, 16)) {
    return TestTypeSpec{MD_MEDIATYPE_Audio, MD_MEDIASUBTYPE_PCM, MD_FORMAT_WaveFormatEx, std::move(block)};
}

// ---- A copy transform ------------------------------------------------------------------------

// Takes audio, proposes its input type on the output, copies each sample (or answers from
// `transformResults`, in turn) and counts what the base class calls.
class CopyTransform final : public MD_CTransformFilter {
public:
    CopyTransform() : MD_CTransformFilter("copy transform", nullptr, TestGuid(0xC0)) {}
    std::deque<MD_HRESULT> transformResults;
    MD_HRESULT startResult = MD_S_OK, stopResult = MD_S_OK, qualityResult = MD_S_FALSE;
    int transforms = 0, starts = 0, stops = 0, qualityMessages = 0;
    int32_t outputBytes = 4096;

    MD_HRESULT TransformSample(MD_IMediaSample *input, MD_IMediaSample *output) override {
        ++transforms;
        if (!transformResults.empty()) {
            const MD_HRESULT hr = transformResults.front();
            transformResults.pop_front();
            if (hr != MD_S_OK) return hr;
        }
        return CopySampleBytes(input, output);
    }
    MD_HRESULT AcceptInputType(const MD_AM_MEDIA_TYPE *type) override {
        return type->majortype == MD_MEDIATYPE_Audio ? MD_S_OK : MD_S_FALSE;
    }
    MD_HRESULT AcceptTransform(const MD_AM_MEDIA_TYPE *, const MD_AM_MEDIA_TYPE *output) override {
        return output->majortype == MD_MEDIATYPE_Audio ? MD_S_OK : MD_S_FALSE;
    }
    MD_HRESULT SizeOutputBuffers(MD_IMemAllocator *allocator, MD_ALLOCATOR_PROPERTIES *request) override {
        MD_ALLOCATOR_PROPERTIES wanted{2, outputBytes, 1, request->cbPrefix}, actual{};
        const MD_HRESULT hr = allocator->SetProperties(&wanted, &actual);
        if (MdFailed(hr)) return hr;
        return actual.cbBuffer < outputBytes ? MD_E_FAIL : MD_S_OK;
    }
    MD_HRESULT ProposeOutputType(int32_t position, MD_AM_MEDIA_TYPE *type) override {
        if (position != 0) return MD_VFW_S_NO_MORE_ITEMS;
        ClearTypeFormat(type);
        return CopyTypeRecord(type, &InputPin()->ConnectionType());
    }
    MD_HRESULT OnStreamingStart() override { return ++starts, startResult; }
    MD_HRESULT OnStreamingStop() override { return ++stops, stopResult; }
    MD_HRESULT OnQualityMessage(MD_Quality) override { return ++qualityMessages, qualityResult; }
};

// ---- An in-place transform -------------------------------------------------------------------

// Takes audio; records each sample it works on (and its buffer), answers from `results` in turn,
// and with `modifiesData` adds 1 to every byte.
class InPlaceTransform final : public MD_CTransInPlaceFilter {
public:
    explicit InPlaceTransform(bool modifiesData = false)
        : MD_CTransInPlaceFilter("in-place transform", nullptr, TestGuid(0xC1), modifiesData) {}
    std::deque<MD_HRESULT> results;
    std::vector<MD_IMediaSample *> seen;
    std::vector<uint8_t *> seenBuffers;

    MD_HRESULT AcceptInputType(const MD_AM_MEDIA_TYPE *type) override {
        return type->majortype == MD_MEDIATYPE_Audio ? MD_S_OK : MD_S_FALSE;
    }
    MD_HRESULT TransformInPlace(MD_IMediaSample *sample) override {
        seen.push_back(sample);
        uint8_t *data = nullptr;
        sample->GetPointer(&data);
        seenBuffers.push_back(data);
        if (ModifiesData())
            for (int32_t i = 0; i < sample->GetActualDataLength(); ++i) ++data[i];
        if (results.empty()) return MD_S_OK;
        const MD_HRESULT hr = results.front();
        results.pop_front();
        return hr;
    }
};

// ---- A file writer's input pin ---------------------------------------------------------------

// An input pin that writes each sample's bytes at the offset of its start time into `file`, and
// serves IStream over the same bytes (Seek and Write with scripted failures).
class FileSinkPin final : public ScriptedPin<MD_CBaseInputPin>, public MD_IStream {
public:
    using ScriptedPin::ScriptedPin;
    std::vector<uint8_t> file;
    std::vector<std::pair<MD_REFERENCE_TIME, MD_REFERENCE_TIME>> stamps;
    bool answersStream = true;
    MD_HRESULT seekResult = MD_S_OK, writeResult = MD_S_OK;
    std::optional<MD_HRESULT> receiveResult; // instead of writing the sample
    bool keepBytes = true;                   // false: record the stamps only
    int writes = 0, endOfStreams = 0;

    MD_DECLARE_IUNKNOWN
    MD_HRESULT MD_COMCALL InnerQueryInterface(const MD_GUID &iid, void **out) override {
        if (iid == MD_IID_IStream && answersStream) return AnswerInterface(static_cast<MD_IStream *>(this), out);
        return MD_CBaseInputPin::InnerQueryInterface(iid, out);
    }
    MD_HRESULT MD_COMCALL Receive(MD_IMediaSample *sample) override {
        if (receiveResult) return *receiveResult;
        MD_HRESULT hr = MD_CBaseInputPin::Receive(sample);
        if (hr != MD_S_OK) return hr;
        MD_REFERENCE_TIME start = 0, stop = 0;
        if (sample->GetTime(&start, &stop) != MD_S_OK) return MD_E_FAIL;
        stamps.emplace_back(start, stop);
        uint8_t *data = nullptr;
        sample->GetPointer(&data);
        if (keepBytes) Put(static_cast<size_t>(start), data, static_cast<size_t>(sample->GetActualDataLength()));
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL EndOfStream() override { return ++endOfStreams, MD_S_OK; }

    // IStream: Seek and Write; the rest is not called.
    MD_HRESULT MD_COMCALL Read(void *, MD_ULONG, MD_ULONG *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL Write(const void *buffer, MD_ULONG bytes, MD_ULONG *written) override {
        ++writes;
        if (MdFailed(writeResult)) return writeResult;
        Put(position_, static_cast<const uint8_t *>(buffer), bytes);
        position_ += bytes;
        if (written) *written = bytes;
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL Seek(int64_t move, uint32_t origin, uint64_t *position) override {
        if (MdFailed(seekResult)) return seekResult;
        if (origin != MD_STREAM_SEEK_SET || move < 0) return MD_E_INVALIDARG;
        position_ = static_cast<size_t>(move);
        if (position) *position = position_;
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL SetSize(uint64_t) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL CopyTo(MD_IStream *, uint64_t, uint64_t *, uint64_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL Commit(uint32_t) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL Revert() override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL LockRegion(uint64_t, uint64_t, uint32_t) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL UnlockRegion(uint64_t, uint64_t, uint32_t) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL Stat(void *, uint32_t) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL Clone(MD_IStream **) override { return MD_E_NOTIMPL; }

private:
    void Put(size_t at, const uint8_t *data, size_t bytes) {
        if (file.size() < at + bytes) file.resize(at + bytes);
        if (bytes) std::memcpy(file.data() + at, data, bytes);
    }
    size_t position_ = 0;
};

// The filter of a FileSinkPin ("In").
class FileSink final : public MD_CBaseFilter {
public:
    FileSink() : MD_CBaseFilter("file sink", nullptr, &lock_, TestGuid(0xF1)), pin(this, &lock_, u"In", nullptr) {}
    int32_t PinTotal() override { return 1; }
    MD_CBasePin *PinByIndex(int32_t index) override { return index == 0 ? &pin : nullptr; }

private:
    MD_CCritSec lock_;

public:
    FileSinkPin pin;
};

// ---- The rig ---------------------------------------------------------------------------------

// The test source ("Out", proposing `type`), a transform and a test sink ("In", taking every type:
// a TestFilter's pin or a FileSink's), all three in a test graph; the system allocator is the test
// allocator.
inline TestInputPin *SinkPinOf(TestFilter &sink) { return sink.AddInput(u"In"); }
inline FileSinkPin *SinkPinOf(FileSink &sink) { return &sink.pin; }

template <class Transform, class Sink = TestFilter> struct TransformRig {
    TestAllocator::Class allocators;
    TestGraph graph;
    TestFilter source{TestGuid(0x60)};
    Sink sink;
    TestOutputPin *out = source.AddOutput(u"Out");
    decltype(SinkPinOf(std::declval<Sink &>())) in = SinkPinOf(sink);
    Transform &filter;

    explicit TransformRig(Transform &transform, const TestTypeSpec &type = PcmType()) : filter(transform) {
        out->script.proposed = {type};
        in->script.proposed = {type};
        for (MD_CBaseFilter *f : {static_cast<MD_CBaseFilter *>(&source), static_cast<MD_CBaseFilter *>(&filter),
                                  static_cast<MD_CBaseFilter *>(&sink)})
            f->JoinFilterGraph(&graph, nullptr);
    }
    ~TransformRig() {
        for (MD_CBaseFilter *f : {static_cast<MD_CBaseFilter *>(&sink), static_cast<MD_CBaseFilter *>(&filter),
                                  static_cast<MD_CBaseFilter *>(&source)})
            f->Stop();
        Disconnect(out, filter.InputPin());
        Disconnect(filter.OutputPin(), in);
        for (MD_CBaseFilter *f : {static_cast<MD_CBaseFilter *>(&source), static_cast<MD_CBaseFilter *>(&filter),
                                  static_cast<MD_CBaseFilter *>(&sink)})
            f->JoinFilterGraph(nullptr, nullptr);
    }
    MD_CBasePin *Input() { return filter.PinByIndex(0); }
    MD_CBasePin *Output() { return filter.PinByIndex(1); }
    MD_HRESULT ConnectInput() { return out->Connect(Input()->PinInterface(), nullptr); }
    MD_HRESULT ConnectOutput() { return Output()->Connect(in->PinInterface(), nullptr); }
    // What the graph does when asked to reconnect the input: break the connection and make it again.
    MD_HRESULT ReconnectInput() {
        Disconnect(out, Input());
        return ConnectInput();
    }
    // Sink, transform, source: paused (the source's allocator committed), then running.
    MD_HRESULT Run() {
        for (MD_CBaseFilter *f : {static_cast<MD_CBaseFilter *>(&sink), static_cast<MD_CBaseFilter *>(&filter),
                                  static_cast<MD_CBaseFilter *>(&source)}) {
            const MD_HRESULT hr = f->Run(0);
            if (MdFailed(hr)) return hr;
        }
        return MD_S_OK;
    }
    static void Disconnect(MD_CBasePin *a, MD_CBasePin *b) {
        if (a && a->IsConnected()) a->Disconnect();
        if (b && b->IsConnected()) b->Disconnect();
    }
    int Events(int32_t code) const {
        int n = 0;
        for (const std::string &e : graph.events) n += e.rfind(std::to_string(code) + " ", 0) == 0 ? 1 : 0;
        return n;
    }
};
