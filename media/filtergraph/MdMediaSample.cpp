/*
 * Buffers circulate between an allocator's free list and the code that fills and reads them.
 * GetBuffer pops a sample and gives it one reference; when the last reference goes, the sample
 * clears its per-use state and calls ReleaseBuffer, which pushes it back and wakes waiting
 * threads. Properties must be set before Commit builds the buffers, and a Decommit with samples
 * still out is finished by the last ReleaseBuffer. One lock guards the free list, counts and
 * commit state; a sample's own fields have none. While committed, the allocator holds a reference
 * to itself, because samples keep only a plain pointer to it.
 */
#include "MdMediaSample.h"

#include <cstddef>
#include <cstring>

#include "MdMediaType.h"

namespace {

constexpr uint32_t kSampleFlagsAllowed = 0x1DF; // every settable flag: not the media-time flag 0x20

// The bytes of the properties record up to the end of a field.
#define MD_PROPERTY_END(field) (offsetof(MD_AM_SAMPLE2_PROPERTIES, field) + sizeof(MD_AM_SAMPLE2_PROPERTIES::field))

} // namespace

// ---- MD_CMediaSample -------------------------------------------------------------------------

MD_CMediaSample::MD_CMediaSample(MD_CBaseAllocator *allocator, uint8_t *buffer, int32_t size)
    : buffer_(buffer), actual_(size), size_(size), allocator_(allocator) {}

MD_CMediaSample::~MD_CMediaSample() {
    if (type_) DestroyTypeRecord(type_);
}

MD_HRESULT MD_COMCALL MD_CMediaSample::QueryInterface(const MD_GUID &iid, void **out) {
    if (!out) return MD_E_POINTER;
    if (iid == MD_IID_IMediaSample2 || iid == MD_IID_IMediaSample || iid == MD_IID_IUnknown)
        return AnswerInterface(static_cast<MD_IMediaSample2 *>(this), out);
    *out = nullptr;
    return MD_E_NOINTERFACE;
}

MD_ULONG MD_COMCALL MD_CMediaSample::AddRef() { return static_cast<MD_ULONG>(++referenceCount_); }

// The count can only reach 0 once per hand-out, and the thread that takes it there returns the
// sample to the allocator.
MD_ULONG MD_COMCALL MD_CMediaSample::Release() {
    if (referenceCount_.load() == 1) {
        referenceCount_.store(0);
    } else {
        const int32_t count = --referenceCount_;
        if (count != 0) return static_cast<MD_ULONG>(count);
    }
    // The per-use state is cleared before ReleaseBuffer, because from then on another thread may
    // take the sample. No member may be touched after that call.
    if (type_) SetMediaType(nullptr);
    flags_ = 0;
    typeSpecificFlags_ = 0;
    streamId_ = 0;
    allocator_->ReleaseBuffer(this);
    return 0;
}

MD_HRESULT MD_COMCALL MD_CMediaSample::GetPointer(uint8_t **buffer) {
    if (!buffer) return MD_E_POINTER;
    *buffer = buffer_;
    return MD_S_OK;
}

int32_t MD_COMCALL MD_CMediaSample::GetSize() { return size_; }

// A valid stop implies a valid start, so that flag is tested first. With only a start of 1000 the
// result is 1000 to 1001 and a success code that tells the caller the stop is made up. The
// unsigned addition keeps the largest start from overflowing a signed value.
MD_HRESULT MD_COMCALL MD_CMediaSample::GetTime(MD_REFERENCE_TIME *start, MD_REFERENCE_TIME *stop) {
    if (!start || !stop) return MD_E_POINTER;
    if (flags_ & MD_AM_SAMPLE_STOPVALID) {
        *start = start_;
        *stop = stop_;
        return MD_S_OK;
    }
    if (!(flags_ & MD_AM_SAMPLE_TIMEVALID)) return MD_VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    *stop = static_cast<MD_REFERENCE_TIME>(static_cast<uint64_t>(start_) + 1);
    return MD_VFW_S_NO_STOP_TIME;
}

// A null start clears both times, whatever stop is. A start alone also drops the stop flag, so a
// stop_ left from an earlier call is not reported by GetTime.
MD_HRESULT MD_COMCALL MD_CMediaSample::SetTime(MD_REFERENCE_TIME *start, MD_REFERENCE_TIME *stop) {
    if (!start) {
        flags_ &= ~(MD_AM_SAMPLE_TIMEVALID | MD_AM_SAMPLE_STOPVALID);
    } else if (stop) {
        start_ = *start;
        stop_ = *stop;
        flags_ |= MD_AM_SAMPLE_TIMEVALID | MD_AM_SAMPLE_STOPVALID;
    } else {
        start_ = *start;
        flags_ = (flags_ | MD_AM_SAMPLE_TIMEVALID) & ~MD_AM_SAMPLE_STOPVALID;
    }
    return MD_S_OK;
}

namespace {

// MD_S_FALSE is a success code too, so callers must compare with MD_S_OK instead of testing for
// failure.
MD_HRESULT FlagState(uint32_t flags, uint32_t flag) { return (flags & flag) ? MD_S_OK : MD_S_FALSE; }
void ChangeFlag(uint32_t &flags, uint32_t flag, int32_t on) { flags = on ? flags | flag : flags & ~flag; }

} // namespace

MD_HRESULT MD_COMCALL MD_CMediaSample::IsSyncPoint() { return FlagState(flags_, MD_AM_SAMPLE_SPLICEPOINT); }
MD_HRESULT MD_COMCALL MD_CMediaSample::SetSyncPoint(int32_t on) {
    ChangeFlag(flags_, MD_AM_SAMPLE_SPLICEPOINT, on);
    return MD_S_OK;
}
MD_HRESULT MD_COMCALL MD_CMediaSample::IsPreroll() { return FlagState(flags_, MD_AM_SAMPLE_PREROLL); }
MD_HRESULT MD_COMCALL MD_CMediaSample::SetPreroll(int32_t on) {
    ChangeFlag(flags_, MD_AM_SAMPLE_PREROLL, on);
    return MD_S_OK;
}
MD_HRESULT MD_COMCALL MD_CMediaSample::IsDiscontinuity() { return FlagState(flags_, MD_AM_SAMPLE_DATADISCONTINUITY); }
MD_HRESULT MD_COMCALL MD_CMediaSample::SetDiscontinuity(int32_t on) {
    ChangeFlag(flags_, MD_AM_SAMPLE_DATADISCONTINUITY, on);
    return MD_S_OK;
}

int32_t MD_COMCALL MD_CMediaSample::GetActualDataLength() { return actual_; }

MD_HRESULT MD_COMCALL MD_CMediaSample::SetActualDataLength(int32_t length) {
    if (length > size_) return MD_VFW_E_BUFFER_OVERFLOW;
    // A negative length would make every reader copy a huge count.
    if (length < 0) return MD_E_INVALIDARG;
    actual_ = length;
    return MD_S_OK;
}

// The caller gets its own copy and must free it. The type-changed flag is set exactly when type_
// is not null, so the clone always has a source.
MD_HRESULT MD_COMCALL MD_CMediaSample::GetMediaType(MD_AM_MEDIA_TYPE **type) {
    if (!type) return MD_E_POINTER;
    *type = nullptr;
    if (!(flags_ & MD_AM_SAMPLE_TYPECHANGED)) return MD_S_FALSE;
    *type = CloneTypeRecord(type_);
    return *type ? MD_S_OK : MD_E_OUTOFMEMORY;
}

MD_HRESULT MD_COMCALL MD_CMediaSample::SetMediaType(MD_AM_MEDIA_TYPE *type) {
    if (type_) {
        DestroyTypeRecord(type_);
        type_ = nullptr;
    }
    if (type) type_ = CloneTypeRecord(type);
    // The flag follows type_, not the argument: after a failed clone the old type is gone and the
    // flag is off.
    ChangeFlag(flags_, MD_AM_SAMPLE_TYPECHANGED, type_ != nullptr);
    return type && !type_ ? MD_E_OUTOFMEMORY : MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CMediaSample::GetMediaTime(int64_t *start, int64_t *stop) {
    if (!start || !stop) return MD_E_POINTER;
    if (!(flags_ & kSampleMediaTimeValid)) return MD_VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *stop = static_cast<int64_t>(static_cast<uint64_t>(mediaStart_) + static_cast<uint64_t>(int64_t(mediaLength_)));
    return MD_S_OK;
}

// Only the start and the distance to the stop are stored: 100 to 250 becomes start 100, length
// 150, and GetMediaTime adds them again. A null stop is refused before anything changes.
MD_HRESULT MD_COMCALL MD_CMediaSample::SetMediaTime(int64_t *start, int64_t *stop) {
    if (!start) {
        flags_ &= ~kSampleMediaTimeValid;
        return MD_S_OK;
    }
    if (!stop) return MD_E_POINTER;
    mediaStart_ = *start;
    // The length is kept in 32 bits.
    mediaLength_ = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*stop) - static_cast<uint64_t>(*start)));
    flags_ |= kSampleMediaTimeValid;
    return MD_S_OK;
}

// Copies as much of the record as the caller has room for, so a short buffer gets only the leading
// fields, and cbData tells how many bytes were written. The times are reported even when unset, so
// the reader must check the flags first.
MD_HRESULT MD_COMCALL MD_CMediaSample::GetProperties(uint32_t bytes, uint8_t *properties) {
    if (bytes == 0) return MD_S_OK;
    if (!properties) return MD_E_POINTER;
    MD_AM_SAMPLE2_PROPERTIES record;
    // Zeroing also covers padding bytes, which the memcpy below would otherwise copy out
    // uninitialised.
    std::memset(&record, 0, sizeof record);
    const uint32_t count = bytes < sizeof record ? bytes : static_cast<uint32_t>(sizeof record);
    record.cbData = count;
    record.dwTypeSpecificFlags = typeSpecificFlags_;
    record.dwSampleFlags = flags_ & ~kSampleMediaTimeValid;
    record.lActual = actual_;
    record.tStart = start_;
    record.tStop = stop_;
    record.dwStreamId = streamId_;
    // The pointer is lent, not copied: it is good only until the sample's type changes or the
    // sample is released.
    record.pMediaType = (flags_ & MD_AM_SAMPLE_TYPECHANGED) ? type_ : nullptr;
    record.pbBuffer = buffer_;
    record.cbBuffer = size_;
    std::memcpy(properties, &record, count);
    return MD_S_OK;
}

// Applies only the fields that lie wholly inside the given bytes; a shorter record leaves the
// remaining fields as they were.
MD_HRESULT MD_COMCALL MD_CMediaSample::SetProperties(uint32_t bytes, const uint8_t *properties) {
    // Too short to hold even cbData, so there is nothing to apply and this counts as success.
    if (bytes < sizeof(uint32_t)) return MD_S_OK;
    if (!properties) return MD_E_POINTER;
    MD_AM_SAMPLE2_PROPERTIES given;
    std::memset(&given, 0, sizeof given);
    uint32_t claimed = 0;
    std::memcpy(&claimed, properties, sizeof claimed);
    // The smaller of the two sizes rules: 48 bytes with a cbData of 16 uses 16, and a cbData of 0
    // covers no field at all. A cbData larger than the record is refused.
    const uint32_t used = bytes < claimed ? bytes : claimed;
    if (used > sizeof given || claimed > sizeof given) return MD_E_INVALIDARG;
    std::memcpy(&given, properties, used);
    const auto covers = [used](size_t end) { return used >= end; };

    // Every check first.
    if (covers(MD_PROPERTY_END(dwSampleFlags))) {
        if (given.dwSampleFlags & ~kSampleFlagsAllowed) return MD_E_INVALIDARG;
        // Marking the time valid on a sample that had none needs both times in the record;
        // otherwise the flag would vouch for old values in start_ and stop_.
        if ((given.dwSampleFlags & MD_AM_SAMPLE_TIMEVALID) && !(flags_ & MD_AM_SAMPLE_TIMEVALID) &&
            !covers(MD_PROPERTY_END(tStop)))
            return MD_E_INVALIDARG;
    }
    if (covers(MD_PROPERTY_END(lActual)) && (given.lActual < 0 || given.lActual > size_)) return MD_E_INVALIDARG;
    // The buffer belongs to the allocator and cannot be swapped: the record may hold null or the
    // same pointer.
    if (covers(MD_PROPERTY_END(pbBuffer)) && given.pbBuffer && given.pbBuffer != buffer_) return MD_E_INVALIDARG;
    // A cbBuffer of 0 means no statement about the size, but it passes only together with an
    // lActual of 0, since 0 is below any positive length.
    if (covers(MD_PROPERTY_END(cbBuffer)) &&
        ((given.cbBuffer != 0 && given.cbBuffer != size_) || given.cbBuffer < given.lActual))
        return MD_E_INVALIDARG;
    const bool replaceType =
        covers(MD_PROPERTY_END(pMediaType)) && (given.dwSampleFlags & MD_AM_SAMPLE_TYPECHANGED);
    MD_AM_MEDIA_TYPE *newType = nullptr;
    // The clone comes after the other checks, so no later refusal can leak it. It is also made
    // before the old record is destroyed, so a record from GetProperties, whose pMediaType is the
    // sample's own, can be passed back.
    if (replaceType) {
        if (!given.pMediaType) return MD_E_POINTER;
        newType = CloneTypeRecord(given.pMediaType);
        if (!newType) return MD_E_OUTOFMEMORY;
    }

    // Then the changes.
    if (covers(MD_PROPERTY_END(dwStreamId))) streamId_ = given.dwStreamId;
    if (covers(MD_PROPERTY_END(dwSampleFlags))) {
        // The media-time bit is carried over, because a record cannot contain it and would
        // otherwise erase it.
        flags_ = (flags_ & kSampleMediaTimeValid) | given.dwSampleFlags;
        typeSpecificFlags_ = given.dwTypeSpecificFlags;
    } else if (covers(MD_PROPERTY_END(dwTypeSpecificFlags))) {
        typeSpecificFlags_ = given.dwTypeSpecificFlags;
    }
    if (covers(MD_PROPERTY_END(lActual))) actual_ = given.lActual;
    if (covers(MD_PROPERTY_END(tStop))) stop_ = given.tStop;
    if (covers(MD_PROPERTY_END(tStart))) start_ = given.tStart;
    if (replaceType) {
        if (type_) DestroyTypeRecord(type_);
        type_ = newType;
    }
    // Brings the flag back in line with type_: a record without the type-changed flag leaves an
    // existing type in place, and the flag is turned on again.
    ChangeFlag(flags_, MD_AM_SAMPLE_TYPECHANGED, type_ != nullptr);
    return MD_S_OK;
}

// ---- MD_CBaseAllocator -----------------------------------------------------------------------

MD_CBaseAllocator::MD_CBaseAllocator(const char *, MD_IUnknown *outer, MD_HRESULT *result, bool createSemaphore,
                                     bool releaseCallbacks)
    : MD_CUnknown(outer), releaseCallbacks_(releaseCallbacks) {
    if (createSemaphore) {
        // The semaphore starts at 0, so a wait blocks until WakeWaiters releases it.
        semaphore_ = g_FilterGraphWinApi.CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
        // *result is written only on failure, so the caller must set it to a success value
        // beforehand.
        if (!semaphore_ && result) *result = MD_E_OUTOFMEMORY;
    }
}

MD_CBaseAllocator::~MD_CBaseAllocator() {
    if (semaphore_) g_FilterGraphWinApi.CloseHandle(semaphore_);
    if (notify_) notify_->Release();
}

MD_HRESULT MD_COMCALL MD_CBaseAllocator::InnerQueryInterface(const MD_GUID &iid, void **out) {
    if (iid == MD_IID_IMemAllocator || (releaseCallbacks_ && iid == MD_IID_IMemAllocatorCallbackTemp))
        return AnswerInterface(AllocatorInterface(), out);
    return MD_CUnknown::InnerQueryInterface(iid, out);
}

// Releases one semaphore count per registered waiter and resets the number, so no waiter is
// counted twice. Woken threads that find nothing register again in GetBuffer.
void MD_CBaseAllocator::WakeWaiters() {
    if (waiting_ == 0) return;
    g_FilterGraphWinApi.ReleaseSemaphore(semaphore_, waiting_, nullptr);
    waiting_ = 0;
}

// Only records the wanted layout; the memory is built by the next Commit. It is refused while
// committed or while samples are out, since those still use the present block.
MD_HRESULT MD_COMCALL MD_CBaseAllocator::SetProperties(MD_ALLOCATOR_PROPERTIES *request,
                                                       MD_ALLOCATOR_PROPERTIES *actual) {
    if (!actual || !request) return MD_E_POINTER;
    ScopedLock hold(&lock_);
    std::memset(actual, 0, sizeof *actual);
    const uint32_t alignment = static_cast<uint32_t>(request->cbAlign);
    // With a granularity of 65536, an alignment of 65536 passes (0xFFFF and 0x10000 share no bit)
    // and 131072 fails.
    if (alignment == 0 || ((alignment - 1) & g_FilterGraphWinApi.AllocationGranularity()) != 0)
        return MD_VFW_E_BADALIGN;
    if (committed_) return MD_VFW_E_ALREADY_COMMITTED;
    if (freeCount_ < allocatedCount_) return MD_VFW_E_BUFFERS_OUTSTANDING;
    // Rounded in 64 bits; a size that no longer fits is refused.
    const int64_t size = MD_CMemAllocator::Stride(request->cbBuffer, request->cbPrefix, request->cbAlign) -
                         request->cbPrefix;
    if (size < INT32_MIN || size > INT32_MAX) return MD_E_INVALIDARG;
    bufferSize_ = static_cast<int32_t>(size);
    requestedCount_ = request->cBuffers;
    alignment_ = request->cbAlign;
    prefix_ = request->cbPrefix;
    *actual = {requestedCount_, bufferSize_, alignment_, prefix_};
    propertiesChanged_ = true;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseAllocator::GetProperties(MD_ALLOCATOR_PROPERTIES *props) {
    if (!props) return MD_E_POINTER;
    ScopedLock hold(&lock_);
    *props = {requestedCount_, bufferSize_, alignment_, prefix_};
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseAllocator::Commit() {
    {
        ScopedLock hold(&lock_);
        if (committed_) return MD_S_OK;
        committed_ = true;
        // The samples of the unfinished decommit still exist, so cancelling it is enough. The
        // self-reference of the earlier Commit is still held too, hence the return before AddRef.
        if (decommitPending_) {
            decommitPending_ = false;
            return MD_S_OK;
        }
        const MD_HRESULT hr = AllocateBuffers();
        if (MdFailed(hr)) {
            committed_ = false;
            return hr;
        }
    }
    // This self-reference keeps the allocator alive while samples may be out; the decommit that
    // completes gives it back.
    AllocatorInterface()->AddRef();
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseAllocator::Decommit() {
    bool released = false;
    {
        ScopedLock hold(&lock_);
        if (!committed_ && !decommitPending_) return MD_S_OK;
        committed_ = false;
        // With 3 samples allocated and 2 free, the decommit stays pending and the last
        // ReleaseBuffer completes it. Calling Decommit again meanwhile changes nothing.
        if (freeCount_ < allocatedCount_) {
            decommitPending_ = true;
        } else {
            decommitPending_ = false;
            ReleaseBuffers();
            released = true;
        }
        // Woken threads find committed_ false and leave GetBuffer with MD_VFW_E_NOT_COMMITTED
        // instead of waiting on.
        WakeWaiters();
    }
    // This may destroy the allocator together with lock_, so it must happen after the lock is
    // dropped.
    if (released) AllocatorInterface()->Release();
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseAllocator::GetBuffer(MD_IMediaSample **sample, MD_REFERENCE_TIME *,
                                                   MD_REFERENCE_TIME *, uint32_t flags) {
    if (!sample) return MD_E_POINTER;
    *sample = nullptr;
    // Each wake only means that something changed, so the state is read afresh: if three threads
    // wake for one sample, one takes it and two wait again.
    for (;;) {
        MD_CMediaSample *taken = nullptr;
        {
            ScopedLock hold(&lock_);
            if (!committed_) return MD_VFW_E_NOT_COMMITTED;
            taken = freeList_;
            if (taken) {
                freeList_ = taken->Next();
                taken->SetNext(nullptr);
                --freeCount_;
            } else {
                // Registering under the same lock as the empty-list test means a ReleaseBuffer
                // that comes before the wait still leaves a semaphore count, so the wake is not
                // lost.
                ++waiting_;
            }
        }
        if (taken) {
            // The sample is off the list and known to this thread alone, so setting its count
            // needs no lock.
            taken->HandOut();
            *sample = taken;
            return MD_S_OK;
        }
        // Without a semaphore nobody could wake the wait.
        if ((flags & kNoWait) || !semaphore_) return MD_VFW_E_TIMEOUT;
        g_FilterGraphWinApi.WaitForSingleObject(semaphore_, MD_INFINITE);
    }
}

MD_HRESULT MD_COMCALL MD_CBaseAllocator::ReleaseBuffer(MD_IMediaSample *sample) {
    if (!sample) return MD_E_POINTER;
    bool released = false;
    MD_IMemAllocatorNotifyCallbackTemp *notify = nullptr;
    {
        ScopedLock hold(&lock_);
        // The cast is unchecked: the sample must be one that this allocator handed out and must
        // not be on the free list already.
        MD_CMediaSample *returned = static_cast<MD_CMediaSample *>(static_cast<MD_IMediaSample2 *>(sample));
        returned->SetNext(freeList_);
        freeList_ = returned;
        ++freeCount_;
        WakeWaiters();
        // The last sample to return completes a pending decommit, doing what Decommit could not do
        // while samples were out.
        if (decommitPending_ && freeCount_ == allocatedCount_) {
            ReleaseBuffers();
            decommitPending_ = false;
            released = true;
        }
        notify = notify_;
    }
    // Both calls run outside the lock. The self-reference goes last, as it may be the final one
    // and no member may be used after it.
    if (notify) notify->NotifyRelease();
    if (released) AllocatorInterface()->Release();
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseAllocator::SetNotify(MD_IMemAllocatorNotifyCallbackTemp *notify) {
    ScopedLock hold(&lock_);
    // The new callback is referenced before the old one is released, so setting the same object
    // again cannot drop its last reference. Null removes the callback.
    if (notify) notify->AddRef();
    if (notify_) notify_->Release();
    notify_ = notify;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_CBaseAllocator::GetFreeCount(int32_t *free) {
    if (!free) return MD_E_POINTER;
    ScopedLock hold(&lock_);
    *free = requestedCount_ - allocatedCount_ + freeCount_;
    return MD_S_OK;
}

// ---- MD_CMemAllocator ------------------------------------------------------------------------

MD_CMemAllocator::MD_CMemAllocator(MD_HRESULT *result) : MD_CBaseAllocator(nullptr, nullptr, result, true, true) {}

// Decommit has to run here, because in the base destructor this class's ReleaseBuffers can no
// longer be reached.
MD_CMemAllocator::~MD_CMemAllocator() {
    Decommit();
    FreeBufferBlock();
}

void MD_CMemAllocator::ReleaseBuffers() {}

// A sum of 1016 with an alignment of 64 becomes 1024. Sums of 0 or less are not rounded, so
// AllocateBuffers can still recognise and refuse the resulting size.
int64_t MD_CMemAllocator::Stride(int32_t bufferSize, int32_t prefix, int32_t alignment) {
    int64_t stride = int64_t(bufferSize) + prefix;
    if (alignment > 1 && stride > 0) stride = (stride + alignment - 1) / alignment * alignment;
    return stride;
}

MD_HRESULT MD_CMemAllocator::AllocateBuffers() {
    // Commit already holds this lock when it calls, so the lock must allow nested entry by one
    // thread.
    ScopedLock hold(&lock_);
    // A negative prefix would place buffers before the block.
    if (requestedCount_ <= 0 || bufferSize_ <= 0 || alignment_ <= 0 || prefix_ < 0) return MD_VFW_E_SIZENOTSET;
    // The block and samples of an earlier commit are still in place and fit, so they are used
    // again.
    if (!propertiesChanged_) return MD_S_OK;
    if (block_) FreeBufferBlock();
    const int64_t stride = Stride(bufferSize_, prefix_, alignment_);
    const int64_t total = stride * requestedCount_; // below 2^63: stride < 2^33, count < 2^31
    if (total > kMaxBufferBlockBytes) return MD_E_OUTOFMEMORY;
    block_ = static_cast<uint8_t *>(g_FilterGraphWinApi.VirtualAlloc(static_cast<size_t>(total)));
    if (!block_) return MD_E_OUTOFMEMORY;
    while (allocatedCount_ < requestedCount_) {
        // Buffer n starts at n x stride + prefix, so it is the prefix that falls on a multiple of
        // the alignment within the block. With stride 1024 and prefix 16 the buffers start at 16,
        // 1040 and 2064.
        uint8_t *buffer = block_ + static_cast<size_t>(allocatedCount_ * stride + prefix_);
        MD_CMediaSample *sample = new (std::nothrow) MD_CMediaSample(this, buffer, bufferSize_);
        // Samples made so far stay on the free list, and propertiesChanged_ stays true, so the
        // next AllocateBuffers that gets past its size checks frees them and starts over.
        if (!sample) return MD_E_OUTOFMEMORY;
        sample->SetNext(freeList_);
        freeList_ = sample;
        ++freeCount_;
        ++allocatedCount_;
    }
    propertiesChanged_ = false;
    return MD_S_OK;
}

// Reaches only samples on the free list, so every sample must be back before the call; the
// allocated count is reset regardless.
void MD_CMemAllocator::FreeSamples() {
    while (freeList_) {
        MD_CMediaSample *sample = freeList_;
        freeList_ = sample->Next();
        delete sample;
        --freeCount_;
    }
    allocatedCount_ = 0;
}

void MD_CMemAllocator::FreeBufferBlock() {
    FreeSamples();
    if (block_) g_FilterGraphWinApi.VirtualFree(block_);
    block_ = nullptr;
}
