/*
 * Turns audio samples into the bytes of a WAVE file and leaves the header until last, when the
 * data size is known. OnStreamingStart fixes the header's size and clears the data count,
 * TransformSample copies a sample and stamps it with the next free byte range, and OnStreamingStop
 * writes the header into the gap left at offset 0. dataBytes_ and headerBytes_ carry the position
 * between these calls, so the start must come before the first sample.
 */
#include "MdWavDestFilter.h"

#include <cstring>

namespace {

const char16_t kWavDestName[] = u"WAV Dest";

const MD_AMOVIESETUP_FILTER kWavDestSetup = {&MD_CLSID_WavDest, kWavDestName, MD_MERIT_DO_NOT_USE, 0, nullptr};

// The array type admits only four-character literals; the fifth char is the terminator, which is
// not copied.
uint8_t *PutTag(uint8_t *at, const char (&tag)[5]) {
    std::memcpy(at, tag, 4);
    return at + 4;
}

// Shifting byte by byte gives the file's order on any host: 1036 (0x40C) becomes 0C 04 00 00.
uint8_t *PutLittleEndian32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
    return at + 4;
}

} // namespace

uint32_t BuildWavHeader(const uint8_t *format, uint32_t formatBytes, uint32_t dataBytes, uint8_t *out,
                        size_t capacity) {
    const uint64_t header = uint64_t(formatBytes) + kWavHeaderFixedBytes;
    // Everything is checked in 64 bits before the first byte is written, so a refusal leaves `out`
    // untouched. A null format passes only with a length of 0.
    if (header > capacity || header + dataBytes > UINT32_MAX || (formatBytes && !format)) return 0;
    uint8_t *at = PutTag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field. With a 16-byte format and 1000 data
    // bytes the header is 44 and this field is 44 + 1000 - 8 = 1036.
    at = PutLittleEndian32(at, static_cast<uint32_t>(header + dataBytes - 8));
    at = PutTag(at, "WAVE");
    at = PutTag(at, "fmt ");
    at = PutLittleEndian32(at, formatBytes);
    if (formatBytes) std::memcpy(at, format, formatBytes);
    at += formatBytes;
    at = PutTag(at, "data");
    PutLittleEndian32(at, dataBytes);
    return static_cast<uint32_t>(header);
}

// ---- MD_CWavDestOutputPin --------------------------------------------------------------------

MD_CWavDestOutputPin::MD_CWavDestOutputPin(MD_CWavDestFilter *filter, MD_HRESULT *result)
    : MD_CTransformOutputPin(nullptr, filter, result, u"Out") {}

MD_HRESULT MD_CWavDestOutputPin::CheckType(const MD_AM_MEDIA_TYPE *type) {
    if (!type) return MD_E_POINTER;
    return type->majortype == MD_MEDIATYPE_Stream && type->subtype == MD_MEDIASUBTYPE_WAVE ? MD_S_OK : MD_S_FALSE;
}

// ---- MD_CWavDestFilter -----------------------------------------------------------------------

MD_CWavDestFilter::MD_CWavDestFilter(MD_IUnknown *outer, MD_HRESULT *result)
    : MD_CTransformFilter(nullptr, outer, MD_CLSID_WavDest) {
    MD_HRESULT local = MD_S_OK;
    // From here on `result` can be dereferenced even when the caller passed null.
    if (!result) result = &local;
    if (MdFailed(*result)) return;
    MD_CTransformOutputPin *output = new (std::nothrow) MD_CWavDestOutputPin(this, result);
    if (!output) *result = MD_E_OUTOFMEMORY;
    // The pin's constructor may also report a failure through `result`, so a pin that was
    // allocated can still be rejected. It is stored in the filter only after this test.
    if (MdFailed(*result)) {
        delete output;
        return;
    }
    outputPin_ = output;
    MD_CTransformInputPin *input = new (std::nothrow) MD_CTransformInputPin(nullptr, this, result, u"In");
    if (!input) *result = MD_E_OUTOFMEMORY;
    if (MdFailed(*result)) {
        delete input;
        return;
    }
    inputPin_ = input;
}

MD_HRESULT MD_CWavDestFilter::AcceptInputType(const MD_AM_MEDIA_TYPE *type) {
    if (!type) return MD_E_POINTER;
    // A shorter block leaves the file without the fields every reader needs.
    if (type->formattype != MD_FORMAT_WaveFormatEx || !type->pbFormat || type->cbFormat < kWavFormatMinBytes ||
        type->cbFormat > kWavFormatMaxBytes)
        return MD_S_FALSE;
    return MD_S_OK;
}

MD_HRESULT MD_CWavDestFilter::AcceptTransform(const MD_AM_MEDIA_TYPE *input, const MD_AM_MEDIA_TYPE *) {
    const MD_HRESULT hr = AcceptInputType(input);
    return MdFailed(hr) ? hr : MD_S_OK;
}

MD_HRESULT MD_CWavDestFilter::SizeOutputBuffers(MD_IMemAllocator *allocator, MD_ALLOCATOR_PROPERTIES *request) {
    if (!inputPin_ || !inputPin_->IsConnected()) return MD_E_UNEXPECTED;
    if (!allocator || !request) return MD_E_POINTER;
    MD_IMemAllocator *inputAllocator = nullptr;
    MD_HRESULT hr = inputPin_->MemInputInterface()->GetAllocator(&inputAllocator);
    if (MdFailed(hr)) return hr;
    MD_ALLOCATOR_PROPERTIES input{};
    hr = inputAllocator->GetProperties(&input);
    inputAllocator->Release();
    if (MdFailed(hr)) return hr;
    // One output sample holds the bytes of one input sample, so the buffer must be at least as
    // large as the input's. The prefix is whatever the caller asked for.
    MD_ALLOCATOR_PROPERTIES wanted{1, input.cbBuffer, 1, request->cbPrefix}, actual{};
    hr = allocator->SetProperties(&wanted, &actual);
    if (MdFailed(hr)) return hr;
    // An allocator may succeed and still grant less than was asked.
    if (actual.cBuffers < wanted.cBuffers || actual.cbBuffer < wanted.cbBuffer) return MD_E_FAIL;
    return MD_S_OK;
}

MD_HRESULT MD_CWavDestFilter::ProposeOutputType(int32_t position, MD_AM_MEDIA_TYPE *type) {
    if (position != 0) return MD_VFW_S_NO_MORE_ITEMS;
    if (!type) return MD_E_POINTER;
    // Only these two fields are set; the rest of the caller's record stays as it was.
    type->majortype = MD_MEDIATYPE_Stream;
    type->subtype = MD_MEDIASUBTYPE_WAVE;
    return MD_S_OK;
}

MD_HRESULT MD_CWavDestFilter::OnStreamingStart() {
    dataBytes_ = 0;
    // The connection type passed AcceptInputType: its block is far below 4 GiB.
    headerBytes_ = inputPin_->ConnectionType().cbFormat + kWavHeaderFixedBytes;
    return MD_S_OK;
}

MD_HRESULT MD_CWavDestFilter::OnStreamingStop() {
    MD_IPin *downstream = outputPin_ ? outputPin_->Peer() : nullptr;
    if (!downstream) return MD_E_FAIL;
    MD_IStream *stream = nullptr;
    MD_HRESULT hr = downstream->QueryInterface(MD_IID_IStream, reinterpret_cast<void **>(&stream));
    if (MdFailed(hr)) return hr;
    if (!stream) return MD_E_NOINTERFACE;
    const MD_AM_MEDIA_TYPE &type = inputPin_->ConnectionType();
    // The same sum as in OnStreamingStart, so the header ends exactly where the first sample's
    // bytes begin.
    const size_t capacity = size_t(type.cbFormat) + kWavHeaderFixedBytes;
    uint8_t *header = static_cast<uint8_t *>(g_FilterGraphWinApi.AllocObjectMemory(capacity));
    const uint32_t bytes = header ? BuildWavHeader(type.pbFormat, type.cbFormat, dataBytes_, header, capacity) : 0;
    if (!header) {
        hr = MD_E_OUTOFMEMORY;
    } else if (bytes == 0) {
        hr = MD_E_FAIL;
    } else {
        // The header goes to the front of the file, wherever the stream's position stands after
        // the data.
        hr = stream->Seek(0, MD_STREAM_SEEK_SET, nullptr);
        if (MdSucceeded(hr)) hr = stream->Write(header, bytes, nullptr);
    }
    g_FilterGraphWinApi.FreeObjectMemory(header);
    stream->Release();
    return hr;
}

MD_HRESULT MD_CWavDestFilter::CopySampleToOutput(MD_IMediaSample *source, MD_IMediaSample *destination) {
    if (!source || !destination) return MD_E_POINTER;
    const MD_HRESULT hr = CopySampleBytes(source, destination);
    if (MdFailed(hr)) return hr;
    MD_REFERENCE_TIME start = 0, stop = 0;
    if (source->GetTime(&start, &stop) == MD_S_OK) destination->SetTime(&start, &stop);
    int64_t mediaStart = 0, mediaStop = 0;
    if (source->GetMediaTime(&mediaStart, &mediaStop) == MD_S_OK) destination->SetMediaTime(&mediaStart, &mediaStop);
    MD_AM_MEDIA_TYPE *type = nullptr;
    // Only MD_S_OK means that the sample carries a type of its own; otherwise the destination is
    // given null.
    if (source->GetMediaType(&type) != MD_S_OK && type) {
        DestroyTypeRecord(type);
        type = nullptr;
    }
    destination->SetMediaType(type);
    DestroyTypeRecord(type);
    return MD_S_OK;
}

MD_HRESULT MD_CWavDestFilter::TransformSample(MD_IMediaSample *input, MD_IMediaSample *output) {
    const MD_HRESULT hr = CopySampleToOutput(input, output);
    if (MdFailed(hr)) return hr;
    const uint32_t length = static_cast<uint32_t>(output->GetActualDataLength());
    // Added in 64 bits, so the limit test below sees the true end and not a wrapped one.
    const uint64_t position = uint64_t(headerBytes_) + dataBytes_;
    if (position + length > UINT32_MAX) return MD_E_FAIL;
    // The downstream writer puts the bytes at these offsets.
    MD_REFERENCE_TIME start = static_cast<MD_REFERENCE_TIME>(position);
    MD_REFERENCE_TIME stop = static_cast<MD_REFERENCE_TIME>(position + length);
    output->SetTime(&start, &stop);
    dataBytes_ += length;
    return MD_S_OK;
}

MD_HRESULT MD_CWavDestFilter::ReceiveSample(MD_IMediaSample *sample) {
    // TransformSample counts the bytes before the outcome of the whole receive is known. For any
    // result but MD_S_OK the old count returns, and the next sample takes the same offsets.
    const uint32_t kept = dataBytes_;
    const MD_HRESULT hr = MD_CTransformFilter::ReceiveSample(sample);
    if (hr != MD_S_OK) dataBytes_ = kept;
    return hr;
}

// A non-null filter does not mean success: a pin failure is reported only in *result, so the
// caller must look at both.
MD_CWavDestFilter *CreateWavDestFilter(MD_IUnknown *outer, MD_HRESULT *result) {
    return new (std::nothrow) MD_CWavDestFilter(outer, result);
}

// The lambda is needed because a function returning MD_CWavDestFilter * does not convert to the
// table's pointer type; inside it the returned object pointer does convert to the base.
const MD_FILTER_FACTORY_TEMPLATE g_WavDestFactoryTemplate = {
    kWavDestName, &MD_CLSID_WavDest,
    [](MD_IUnknown *outer, MD_HRESULT *result) -> MD_CUnknown * { return CreateWavDestFilter(outer, result); },
    nullptr, &kWavDestSetup};
