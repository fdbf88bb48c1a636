// A memory image (a whole file read into one block) as a pull-model source of the filter graph:
// MD_CMemStream is the byte source over the block, with an optional arrival rate that makes the
// bytes appear as if they were being downloaded; MD_CMemReader is the asynchronous reader whose
// pin offers the media type given at its creation.
//
// The block is the caller's and must outlive the stream; the stream must outlive the reader. The
// caller deletes both through their destructors (references taken through the reader's interfaces
// do not keep it alive): the graph first, then the stream, then the reader, then the block.
#pragma once

#include "MdAsyncReader.h"

class MD_CMemStream final : public MD_CAsyncStream, public FilterGraphHeapObject {
public:
    // `rate`: bytes per millisecond (not 0); the start time is read from the clock here.
    MD_CMemStream(const uint8_t *data, int64_t length, uint32_t rate);
    ~MD_CMemStream() override = default;

    // A negative position or one past the length gives S_FALSE; the length itself is allowed.
    MD_HRESULT SetPosition(int64_t position) override;
    // Copies what is there from the position (sleeping until the rate lets the last byte arrive);
    // always S_OK.
    MD_HRESULT ReadData(uint8_t *buffer, uint32_t bytes, int32_t aligned, uint32_t *read) override;
    int64_t GetTotalSize(int64_t *available) override;
    int32_t GetAlignment() override { return 1; }
    void LockStream() override { lock_.Enter(); }
    void UnlockStream() override { lock_.Leave(); }

    int64_t Position() const { return position_; }

private:
    MD_CCritSec lock_;
    const uint8_t *data_;
    int64_t length_;
    int64_t position_ = 0;
    uint32_t rate_;
    uint32_t startTime_;
};

class MD_CMemReader final : public MD_CAsyncReader {
public:
    MD_CMemReader(MD_CAsyncStream *stream, MD_HRESULT *result);

    // IAMovieSetup: nothing to register.
    MD_HRESULT MD_COMCALL Register() override { return MD_S_OK; }
    MD_HRESULT MD_COMCALL Unregister() override { return MD_S_OK; }
};

// A new memory stream over the block, or null when memory runs out or the rate is 0 (its reads
// divide by it).
MD_CMemStream *CreateMemStream(const uint8_t *data, uint32_t lengthLow, uint32_t lengthHigh, uint32_t rate);
// A new memory reader over the stream whose pin offers a copy of `type` (its object name "Mem
// Reader", no outer unknown), or null with E_OUTOFMEMORY in *result (when given).
MD_CMemReader *CreateMemReader(MD_CAsyncStream *stream, const MD_AM_MEDIA_TYPE *type, MD_HRESULT *result);
