// The memory stream and the memory reader.
#include "MdMemReader.h"

#include <cstring>

MD_CMemStream::MD_CMemStream(const uint8_t *data, int64_t length, uint32_t rate)
    : data_(data), length_(length), rate_(rate), startTime_(g_FilterGraphWinApi.timeGetTime()) {}

MD_HRESULT MD_CMemStream::SetPosition(int64_t position) {
    if (position < 0 || position > length_) return MD_S_FALSE;
    position_ = position;
    return MD_S_OK;
}

MD_HRESULT MD_CMemStream::ReadData(uint8_t *buffer, uint32_t bytes, int32_t, uint32_t *read) {
    ScopedLock lock(&lock_);
    const uint32_t now = g_FilterGraphWinApi.timeGetTime();
    int64_t n = bytes;
    // A read across the end is cut short: at position 900 of 1000, a request for 300 bytes gives
    // 100, and one at the very end gives 0, still with S_OK.
    if (position_ + n > length_) n = length_ - position_;
    // The clock time (after the start) at which the last of these bytes has arrived.
    const uint32_t due = (uint32_t(position_) + uint32_t(n)) / rate_;
    // With a rate of 100, reading 300 bytes from position 500 is due (500 + 300) / 100 = 8 ms
    // after the start. The differences are unsigned, so they stay right when the millisecond clock
    // wraps to 0.
    if (now - startTime_ < due) g_FilterGraphWinApi.Sleep(startTime_ + due - now);
    if (n > 0) std::memcpy(buffer, data_ + position_, size_t(n));
    position_ += n;
    *read = uint32_t(n);
    return MD_S_OK;
}

int64_t MD_CMemStream::GetTotalSize(int64_t *available) {
    const uint32_t elapsed = g_FilterGraphWinApi.timeGetTime() - startTime_;
    // The product is 64 bits wide: 60,000 ms at 100,000 bytes per millisecond already exceeds 32
    // bits.
    const uint64_t arrived = uint64_t(elapsed) * rate_;
    *available = arrived < uint64_t(length_) ? int64_t(arrived) : length_;
    return length_;
}

MD_CMemReader::MD_CMemReader(MD_CAsyncStream *stream, MD_HRESULT *result)
    : MD_CAsyncReader("Mem Reader", nullptr, stream, result) {}

MD_CMemStream *CreateMemStream(const uint8_t *data, uint32_t lengthLow, uint32_t lengthHigh, uint32_t rate) {
    if (rate == 0) return nullptr;
    const int64_t length = int64_t(uint64_t(lengthHigh) << 32 | lengthLow);
    // A high word with its top bit set makes the length negative.
    if (length < 0) return nullptr;
    return new (std::nothrow) MD_CMemStream(data, length, rate);
}

MD_CMemReader *CreateMemReader(MD_CAsyncStream *stream, const MD_AM_MEDIA_TYPE *type, MD_HRESULT *result) {
    MD_CMemReader *reader = new (std::nothrow) MD_CMemReader(stream, result);
    if (!reader) {
        if (result) *result = MD_E_OUTOFMEMORY;
        return nullptr;
    }
    if (type) {
        // Copying does not free the block already in the reader's type, so that block is freed
        // first.
        ClearTypeFormat(reader->MediaType());
        CopyTypeRecord(reader->MediaType(), type);
    }
    return reader;
}
