// The WAVE writer ("WAV Dest"): a transform filter that turns a stream of audio samples described by
// a WAVEFORMATEX block into the bytes of a RIFF WAVE file for a downstream file-writing filter.
// Each input sample is copied unchanged into an output sample stamped (start and stop times) with
// the byte offsets it has in the file; when streaming stops, the header is written at offset 0
// through the downstream pin's IStream.
//
// The file: "RIFF", the RIFF size (data + header - 8), "WAVE", "fmt ", the format block's length L,
// the format block byte for byte, "data", the data size, then the data at offset L + 28. All
// offsets stay within 32 bits: a sample that would carry the file past 4 GiB - 1 is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdTransformFilter.h"

inline constexpr MD_GUID MD_CLSID_WavDest = {
    0x3C78B8E2, 0x6C4D, 0x11D1, {0xAD, 0xE2, 0x00, 0x00, 0xF8, 0x75, 0x4B, 0x99}};

// The header's bytes besides the format block.
constexpr uint32_t kWavHeaderFixedBytes = 28;
// The format blocks the writer takes: at least the 16 bytes every WAVE reader needs, at most a
// WAVEFORMATEX with the largest extra size its 16-bit field can give.
constexpr uint32_t kWavFormatMinBytes = 16;
constexpr uint32_t kWavFormatMaxBytes = 18 + 0xFFFF;

// Writes the header for `formatBytes` of format block and `dataBytes` of data into `out`. Returns
// the header's size, or 0 (nothing written) when it does not fit `capacity` or the file would not
// fit 32 bits.
uint32_t BuildWavHeader(const uint8_t *format, uint32_t formatBytes, uint32_t dataBytes, uint8_t *out,
                        size_t capacity);

class MD_CWavDestFilter;

class MD_CWavDestOutputPin final : public MD_CTransformOutputPin {
public:
    MD_CWavDestOutputPin(MD_CWavDestFilter *filter, MD_HRESULT *result);

    // Stream / WAVE: S_OK; anything else S_FALSE.
    MD_HRESULT CheckType(const MD_AM_MEDIA_TYPE *type) override;
};

class MD_CWavDestFilter : public MD_CTransformFilter {
public:
    // Makes the output pin ("Out"), then the input pin ("In"), unless *result already reports a
    // failure; a pin that cannot be made sets *result to E_OUTOFMEMORY.
    MD_CWavDestFilter(MD_IUnknown *outer, MD_HRESULT *result);

    // Copies the sample and stamps it with its file offsets; E_FAIL past 4 GiB - 1.
    MD_HRESULT TransformSample(MD_IMediaSample *input, MD_IMediaSample *output) override;
    // S_OK for a WAVEFORMATEX block of kWavFormatMinBytes..kWavFormatMaxBytes; else S_FALSE.
    MD_HRESULT AcceptInputType(const MD_AM_MEDIA_TYPE *type) override;
    // The input type's test; the output pin tests the output type.
    MD_HRESULT AcceptTransform(const MD_AM_MEDIA_TYPE *input, const MD_AM_MEDIA_TYPE *output) override;
    // One buffer as large as the input allocator's, alignment 1.
    MD_HRESULT SizeOutputBuffers(MD_IMemAllocator *allocator, MD_ALLOCATOR_PROPERTIES *request) override;
    // Position 0: stream / WAVE.
    MD_HRESULT ProposeOutputType(int32_t position, MD_AM_MEDIA_TYPE *type) override;
    // The counts start afresh.
    MD_HRESULT OnStreamingStart() override;
    // Writes the header through the downstream pin's IStream.
    MD_HRESULT OnStreamingStop() override;
    // A sample that is not delivered is not counted.
    MD_HRESULT ReceiveSample(MD_IMediaSample *sample) override;

    // The data, times, media times and type of `source` into `destination`.
    MD_HRESULT CopySampleToOutput(MD_IMediaSample *source, MD_IMediaSample *destination);

    uint32_t DataBytes() const { return dataBytes_; }
    uint32_t HeaderBytes() const { return headerBytes_; }

protected:
    uint32_t dataBytes_ = 0;
    uint32_t headerBytes_ = 0;
};

// A new WAVE writer, or null (*result unchanged) when it cannot be allocated.
MD_CWavDestFilter *CreateWavDestFilter(MD_IUnknown *outer, MD_HRESULT *result);

// How a filter of the layer is described for registration and creation by class.
struct MD_FILTER_FACTORY_TEMPLATE {
    const char16_t *name;
    const MD_GUID *classId;
    MD_CUnknown *(*create)(MD_IUnknown *outer, MD_HRESULT *result);
    void (*initialise)(bool loading, const MD_GUID *classId); // null: nothing to do
    const MD_AMOVIESETUP_FILTER *setup;
};

// "WAV Dest": its one entry (merit MERIT_DO_NOT_USE, no pins listed).
extern const MD_FILTER_FACTORY_TEMPLATE g_WavDestFactoryTemplate;
