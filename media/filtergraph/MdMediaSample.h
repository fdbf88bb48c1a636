// Media samples and their allocators: the buffers in which data moves between pins.
//
// MD_CMediaSample is IMediaSample2 over a buffer that its allocator owns: times, media times, flags,
// an optional media type (its own copy) and the sample properties. It keeps a true reference count;
// at 0 it goes back to its allocator's free list instead of being deleted.
//
// MD_CBaseAllocator is IMemAllocatorCallbackTemp: a free list of samples handed out by GetBuffer
// (which blocks while every sample is out, unless asked not to), taken back by ReleaseBuffer, with a
// decommit that waits for the samples that are out. MD_CMemAllocator adds the memory: one block of
// pages for all buffers, each buffer aligned and preceded by its prefix. The block's size (count x
// stride) is computed in 64 bits and refused beyond kMaxBufferBlockBytes.
#pragma once

#include "MdComObject.h"
#include "MdFilterSupport.h"

class MD_CBaseAllocator;

// The largest buffer block an allocator commits: a larger one (count x stride, both asked for by the
// peer filter) is refused with E_OUTOFMEMORY.
constexpr int64_t kMaxBufferBlockBytes = int64_t(512) << 20;

// The internal flag of a sample's media times; never reported, refused in SetProperties.
constexpr uint32_t kSampleMediaTimeValid = 0x20;

class MD_CMediaSample final : public MD_IMediaSample2, public FilterGraphHeapObject {
public:
    // A sample of `allocator` over `buffer` (size bytes, all valid), with a reference count of 0.
    MD_CMediaSample(MD_CBaseAllocator *allocator, uint8_t *buffer, int32_t size);
    ~MD_CMediaSample();
    MD_CMediaSample(const MD_CMediaSample &) = delete;
    MD_CMediaSample &operator=(const MD_CMediaSample &) = delete;

    // IUnknown: IMediaSample2, IMediaSample and IUnknown give the sample itself.
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override;
    MD_ULONG MD_COMCALL AddRef() override;
    // At 0 the type, flags, type-specific flags and stream id are cleared and the sample goes back to
    // its allocator; it is never deleted here.
    MD_ULONG MD_COMCALL Release() override;

    // IMediaSample
    MD_HRESULT MD_COMCALL GetPointer(uint8_t **buffer) override;
    int32_t MD_COMCALL GetSize() override;
    MD_HRESULT MD_COMCALL GetTime(MD_REFERENCE_TIME *start, MD_REFERENCE_TIME *stop) override;
    MD_HRESULT MD_COMCALL SetTime(MD_REFERENCE_TIME *start, MD_REFERENCE_TIME *stop) override;
    MD_HRESULT MD_COMCALL IsSyncPoint() override;
    MD_HRESULT MD_COMCALL SetSyncPoint(int32_t syncPoint) override;
    MD_HRESULT MD_COMCALL IsPreroll() override;
    MD_HRESULT MD_COMCALL SetPreroll(int32_t preroll) override;
    int32_t MD_COMCALL GetActualDataLength() override;
    // A length above the buffer size gives VFW_E_BUFFER_OVERFLOW, a negative one E_INVALIDARG.
    MD_HRESULT MD_COMCALL SetActualDataLength(int32_t length) override;
    MD_HRESULT MD_COMCALL GetMediaType(MD_AM_MEDIA_TYPE **type) override;
    MD_HRESULT MD_COMCALL SetMediaType(MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT MD_COMCALL IsDiscontinuity() override;
    MD_HRESULT MD_COMCALL SetDiscontinuity(int32_t discontinuity) override;
    MD_HRESULT MD_COMCALL GetMediaTime(int64_t *start, int64_t *stop) override;
    MD_HRESULT MD_COMCALL SetMediaTime(int64_t *start, int64_t *stop) override;
    // IMediaSample2: `bytes` of an MD_AM_SAMPLE2_PROPERTIES (at most its size).
    MD_HRESULT MD_COMCALL GetProperties(uint32_t bytes, uint8_t *properties) override;
    // Every check comes before any change; an actual length outside 0..the buffer size is refused
    // whenever the given bytes cover it.
    MD_HRESULT MD_COMCALL SetProperties(uint32_t bytes, const uint8_t *properties) override;

    uint32_t Flags() const { return flags_; }
    int32_t ReferenceCount() const { return referenceCount_.load(); }
    MD_CMediaSample *Next() const { return next_; }
    void SetNext(MD_CMediaSample *next) { next_ = next; }
    // GetBuffer hands the sample out with one reference.
    void HandOut() { referenceCount_.store(1); }
    uint8_t *Buffer() const { return buffer_; }

private:
    uint32_t flags_ = 0;
    uint32_t typeSpecificFlags_ = 0;
    uint8_t *buffer_;
    int32_t actual_;
    int32_t size_;
    MD_CBaseAllocator *allocator_;
    MD_CMediaSample *next_ = nullptr;
    MD_REFERENCE_TIME start_ = 0;
    MD_REFERENCE_TIME stop_ = 0;
    int64_t mediaStart_ = 0;
    int32_t mediaLength_ = 0;
    MD_AM_MEDIA_TYPE *type_ = nullptr;
    uint32_t streamId_ = 0;
    std::atomic<int32_t> referenceCount_{0};
};

class MD_CBaseAllocator : public MD_CUnknown, public MD_IMemAllocatorCallbackTemp {
public:
    // With `createSemaphore` a semaphore for the waits of GetBuffer is made; its failure writes
    // E_OUTOFMEMORY to *result (when given). Without `releaseCallbacks` the allocator does not answer
    // IID_IMemAllocatorCallbackTemp.
    MD_CBaseAllocator(const char *objectName, MD_IUnknown *outer, MD_HRESULT *result, bool createSemaphore,
                      bool releaseCallbacks);
    ~MD_CBaseAllocator() override;

    MD_DECLARE_IUNKNOWN
    MD_HRESULT MD_COMCALL InnerQueryInterface(const MD_GUID &iid, void **out) override;

    // Called when a decommit completes (every sample back), and by Commit for the buffers.
    virtual void ReleaseBuffers() = 0;
    virtual MD_HRESULT AllocateBuffers() = 0;

    // IMemAllocator
    MD_HRESULT MD_COMCALL SetProperties(MD_ALLOCATOR_PROPERTIES *request, MD_ALLOCATOR_PROPERTIES *actual) override;
    MD_HRESULT MD_COMCALL GetProperties(MD_ALLOCATOR_PROPERTIES *props) override;
    MD_HRESULT MD_COMCALL Commit() override;
    MD_HRESULT MD_COMCALL Decommit() override;
    // Flag bit 0x4: do not wait (VFW_E_TIMEOUT when every sample is out).
    MD_HRESULT MD_COMCALL GetBuffer(MD_IMediaSample **sample, MD_REFERENCE_TIME *start, MD_REFERENCE_TIME *stop,
                                    uint32_t flags) override;
    MD_HRESULT MD_COMCALL ReleaseBuffer(MD_IMediaSample *sample) override;
    // IMemAllocatorCallbackTemp
    MD_HRESULT MD_COMCALL SetNotify(MD_IMemAllocatorNotifyCallbackTemp *notify) override;
    MD_HRESULT MD_COMCALL GetFreeCount(int32_t *free) override;

    MD_IMemAllocatorCallbackTemp *AllocatorInterface() { return this; }
    // The state, read under the lock (a waiter in GetBuffer changes it on its own thread).
    int32_t FreeCount() const { return Locked(freeCount_); }
    int32_t AllocatedCount() const { return Locked(allocatedCount_); }
    int32_t WaitingCount() const { return Locked(waiting_); }
    bool Committed() const { return Locked(committed_); }
    bool DecommitPending() const { return Locked(decommitPending_); }

    // GetBuffer's flag that asks not to wait.
    static constexpr uint32_t kNoWait = 0x4;

protected:
    // Wakes every thread waiting in GetBuffer (under the lock).
    void WakeWaiters();

    template <class T> T Locked(const T &field) const {
        ScopedLock hold(&lock_);
        return field;
    }

    mutable MD_CCritSec lock_;
    MD_CMediaSample *freeList_ = nullptr;
    int32_t freeCount_ = 0;
    void *semaphore_ = nullptr;
    int32_t waiting_ = 0;
    int32_t requestedCount_ = 0;
    int32_t allocatedCount_ = 0;
    int32_t bufferSize_ = 0;
    int32_t alignment_ = 0;
    int32_t prefix_ = 0;
    bool propertiesChanged_ = false;
    bool committed_ = false;
    bool decommitPending_ = false;
    MD_IMemAllocatorNotifyCallbackTemp *notify_ = nullptr;
    bool releaseCallbacks_;
};

class MD_CMemAllocator : public MD_CBaseAllocator {
public:
    // No name, no outer unknown, a semaphore and release callbacks; *result is E_OUTOFMEMORY when the
    // semaphore could not be made.
    explicit MD_CMemAllocator(MD_HRESULT *result = nullptr);
    // Decommits, then frees the buffer block with its samples.
    ~MD_CMemAllocator() override;

    // Nothing: the block stays until the properties change or the allocator ends.
    void ReleaseBuffers() override;
    // The block and its samples for the current properties (VFW_E_SIZENOTSET for a count, size or
    // alignment not above 0 or a negative prefix; E_OUTOFMEMORY beyond kMaxBufferBlockBytes or when
    // the pages cannot be had).
    MD_HRESULT AllocateBuffers() override;

    // The distance between two buffers: buffer size + prefix, rounded up to the alignment.
    static int64_t Stride(int32_t bufferSize, int32_t prefix, int32_t alignment);
    uint8_t *Block() const { return block_; }

protected:
    // Deletes the samples on the free list; the allocated count becomes 0.
    void FreeSamples();
    // FreeSamples, then the pages of the block.
    void FreeBufferBlock();
    uint8_t *block_ = nullptr;
};
