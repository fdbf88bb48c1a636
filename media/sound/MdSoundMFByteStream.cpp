// The media reader's byte stream over a sound source, with its reader thread.
#include "MdSoundMFByteStream.h"
#include "MdSoundConvertPlatformInternal.h"

#include "MdPlatform.h"

#include <new>

namespace {

// The reader thread's wait for a request, in slices after which it looks at the stop flag.
const int kRequestWaitMs = 16;

} // namespace

// The position starts where the source already stands, not at 0, and a negative Tell counts as 0.
// No thread runs yet: a BeginRead made now is held until StartReaderThread.
MD_SoundConvertMFByteStream::MD_SoundConvertMFByteStream(const STREAM_ACCESS_HANDLE *source, uint64_t length)
    : source_(source), length_(length) {
    InitLibCriticalSection(&lock_);
    const int64_t at = source->funcs.Tell(source->handle);
    position_ = at > 0 ? uint64_t(at) : 0;
    if (g_SoundMediaReader) g_SoundMediaReader->CreateAttributes(&attributes_);
}

MD_SoundConvertMFByteStream::~MD_SoundConvertMFByteStream() {
    // The reader thread uses the lock and the pending result, so it has to be joined before either
    // is let go.
    Close();
    if (attributes_) attributes_->Release();
    // Still set here when a BeginRead was never matched by its EndRead.
    if (asyncResult_) asyncResult_->Release();
    DeleteLibCriticalSection(&lock_);
}

MD_SoundConvertMFByteStream *CreateSoundConvertMFByteStream(const STREAM_ACCESS_HANDLE *source, uint32_t lengthLow,
                                                            uint32_t lengthHigh) {
    if (!source) return nullptr;
    // Widening the high half before the shift keeps its bits: high 1 and low 0 give 4294967296
    // bytes.
    return new (std::nothrow) MD_SoundConvertMFByteStream(source, uint64_t(lengthHigh) << 32 | lengthLow);
}

MD_HRESULT MD_COMCALL MD_SoundConvertMFByteStream::QueryInterface(const MD_GUID &iid, void **out) {
    if (!out) return MD_E_INVALIDARG;
    *out = nullptr;
    if (iid == MD_IID_IUnknown || iid == MD_IID_IMFByteStream) {
        AddRef();
        *out = static_cast<MD_IMFByteStream *>(this);
        return MD_S_OK;
    }
    // The attribute store is an object of its own, so the reference is counted there and not on
    // the stream. Without a store the interface is refused.
    if (iid == MD_IID_IMFAttributes && attributes_) {
        attributes_->AddRef();
        *out = attributes_;
        return MD_S_OK;
    }
    return MD_E_NOINTERFACE;
}

MD_ULONG MD_COMCALL MD_SoundConvertMFByteStream::AddRef() { return MD_ULONG(++references_); }

MD_ULONG MD_COMCALL MD_SoundConvertMFByteStream::Release() {
    const int32_t count = --references_;
    if (count > 0) return MD_ULONG(count);
    // Should anything take and drop a reference during destruction, the count goes 1, 2, 1 and
    // does not reach 0 again, which would delete the stream twice.
    references_ = 1;
    delete this;
    return 0;
}

MD_HRESULT MD_COMCALL MD_SoundConvertMFByteStream::GetCapabilities(uint32_t *capabilities) {
    if (!capabilities) return MD_E_POINTER;
    *capabilities = MD_MFBYTESTREAM_IS_READABLE | MD_MFBYTESTREAM_IS_SEEKABLE;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_SoundConvertMFByteStream::GetLength(uint64_t *length) {
    if (!length) return MD_E_POINTER;
    *length = length_;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_SoundConvertMFByteStream::GetCurrentPosition(uint64_t *position) {
    if (!position) return MD_E_POINTER;
    LibCriticalSectionGuard guard(&lock_, __FILE__, __LINE__);
    *position = position_;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_SoundConvertMFByteStream::SetCurrentPosition(uint64_t position) {
    return Seek(0, int64_t(position), 0, nullptr);
}

MD_HRESULT MD_COMCALL MD_SoundConvertMFByteStream::IsEndOfStream(int32_t *end) {
    if (!end) return MD_E_POINTER;
    LibCriticalSectionGuard guard(&lock_, __FILE__, __LINE__);
    *end = position_ >= length_ ? 1 : 0;
    return MD_S_OK;
}

// Runs under the lock from Read but without it from ReaderLoop, where sourceBusy_ keeps
// DetachSource from changing detached_ meanwhile.
size_t MD_SoundConvertMFByteStream::SourceRead(uint8_t *buffer, size_t bytes) {
    if (bytes == 0 || detached_) return 0;
    const size_t got = source_->funcs.Read(buffer, 1, bytes, source_->handle);
    // Holds a count larger than the request to the buffer's size, since it is added to the
    // position and reported to the reader.
    return got > bytes ? bytes : got;
}

// Reads on the caller's thread with the lock held throughout. A short or empty read is still S_OK;
// just the count tells.
MD_HRESULT MD_COMCALL MD_SoundConvertMFByteStream::Read(uint8_t *buffer, MD_ULONG bytes, MD_ULONG *read) {
    LibCriticalSectionGuard guard(&lock_, __FILE__, __LINE__);
    if (readPending_) return MD_E_FAIL;
    const size_t got = SourceRead(buffer, bytes);
    position_ += got;
    if (read) *read = MD_ULONG(got);
    return MD_S_OK;
}

// Only records the request and wakes the reader thread, so the buffer has to stay valid until the
// read has completed.
MD_HRESULT MD_COMCALL MD_SoundConvertMFByteStream::BeginRead(uint8_t *buffer, MD_ULONG bytes, MD_IUnknown *callback,
                                                             MD_IUnknown *state) {
    LOCK_LIB_CS(&lock_);
    if (readPending_ || !g_SoundMediaReader) {
        UNLOCK_LIB_CS(&lock_);
        return MD_E_FAIL;
    }
    MD_IUnknown *result = nullptr;
    // Made before any member changes, so a failure leaves no read pending.
    const MD_HRESULT hr = g_SoundMediaReader->CreateAsyncResult(callback, state, &result);
    if (MdFailed(hr)) {
        UNLOCK_LIB_CS(&lock_);
        return hr;
    }
    asyncResult_ = result;
    buffer_ = buffer;
    requested_ = bytes;
    readPending_ = true;
    bytesRead_ = 0;
    // Null until the reader thread has been started; StartReaderThread then posts for the waiting
    // read itself.
    if (request_) request_->Post();
    UNLOCK_LIB_CS(&lock_);
    return MD_S_OK;
}

// Finishes the read whose result object BeginRead made. The pending flag outlasts the reader
// thread's work, so Read, BeginRead and Seek stay refused until this call clears it.
MD_HRESULT MD_COMCALL MD_SoundConvertMFByteStream::EndRead(MD_IUnknown *result, MD_ULONG *read) {
    LibCriticalSectionGuard guard(&lock_, __FILE__, __LINE__);
    if (!readPending_ || !result || result != asyncResult_) return MD_E_FAIL;
    if (read) *read = bytesRead_;
    asyncResult_->Release();
    asyncResult_ = nullptr;
    readPending_ = false;
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_SoundConvertMFByteStream::Seek(int32_t origin, int64_t offset, uint32_t, uint64_t *current) {
    if (origin != 0 && origin != 1) return MD_E_INVALIDARG;
    LibCriticalSectionGuard guard(&lock_, __FILE__, __LINE__);
    if (readPending_ || detached_) return MD_E_FAIL; // the reader thread is using the source, or none is left
    source_->funcs.Seek(source_->handle, offset, origin);
    // Asks the source where it ended up instead of computing it, so position_ stays right even if
    // the seek did not go where asked.
    const int64_t at = source_->funcs.Tell(source_->handle);
    position_ = at > 0 ? uint64_t(at) : 0;
    if (current) *current = position_;
    return MD_S_OK;
}

bool MD_SoundConvertMFByteStream::ReadPending() {
    LibCriticalSectionGuard guard(&lock_, __FILE__, __LINE__);
    return readPending_;
}

// Waits just for a source read in progress, not for a pending request: one not yet picked up
// completes later with 0 bytes. The lock is dropped between tries so that the reader thread can
// clear sourceBusy_.
void MD_SoundConvertMFByteStream::DetachSource() {
    for (;;) {
        {
            LibCriticalSectionGuard guard(&lock_, __FILE__, __LINE__);
            if (!sourceBusy_) {
                detached_ = true;
                return;
            }
        }
        PlatSleep(1); // the reader thread's read of the source ends soon: it is the layer's own
    }
}

MD_HRESULT MD_SoundConvertMFByteStream::StartReaderThread() {
    if (thread_) return MD_S_OK;
    // The semaphore has to exist before the thread, whose first act is to wait on it.
    request_ = new (std::nothrow) PlatSemaphore(0);
    if (!request_) return MD_E_FAIL;
    // Cleared so that the thread can be started again after a Close.
    stop_ = false;
    thread_ = PlatThreadCreate(ThreadMain, this);
    if (!thread_) {
        delete request_;
        request_ = nullptr;
        return MD_E_FAIL;
    }
    // A read begun before the thread was there is its first request.
    if (ReadPending()) request_->Post();
    return MD_S_OK;
}

MD_HRESULT MD_COMCALL MD_SoundConvertMFByteStream::Close() {
    if (!thread_) return MD_S_OK;
    {
        LibCriticalSectionGuard guard(&lock_, __FILE__, __LINE__);
        stop_ = true;
    }
    request_->Post(); // the thread need not wait for the end of its slice
    PlatThreadJoin(thread_);
    thread_ = nullptr;
    // Deleted only after the join, because the loop waits on it until it ends.
    delete request_;
    request_ = nullptr;
    return MD_S_OK;
}

void MD_SoundConvertMFByteStream::ThreadMain(void *stream) {
    static_cast<MD_SoundConvertMFByteStream *>(stream)->ReaderLoop();
}

// Serves one request per turn: takes it under the lock, reads the source without the lock, stores
// the outcome under it again, then calls back.
void MD_SoundConvertMFByteStream::ReaderLoop() {
    for (;;) {
        bool signalled = false;
        for (;;) {
            signalled = request_->Wait(kRequestWaitMs);
            if (signalled) break;
            LibCriticalSectionGuard guard(&lock_, __FILE__, __LINE__);
            if (stop_) break;
        }
        LOCK_LIB_CS(&lock_);
        // An unsignalled wait gets here only through stop_.
        if (!signalled || stop_ || !readPending_) {
            UNLOCK_LIB_CS(&lock_);
            break;
        }
        uint8_t *buffer = buffer_;
        const uint32_t requested = requested_;
        MD_IUnknown *result = asyncResult_;
        result->AddRef(); // EndRead lets the stream's reference go, maybe before the call returns
        // A request on a detached stream is still completed, with 0 bytes, so its caller gets the
        // callback.
        const bool readSource = !detached_;
        // Set under the same lock as the test of detached_: either DetachSource sees the read and
        // waits, or this loop sees the stream detached.
        sourceBusy_ = readSource;
        UNLOCK_LIB_CS(&lock_);
        // While the read is pending nothing else touches the source.
        const size_t got = readSource ? SourceRead(buffer, requested) : 0;
        LOCK_LIB_CS(&lock_);
        sourceBusy_ = false;
        // Stored before the callback, since the EndRead it leads to hands out this count.
        bytesRead_ = uint32_t(got);
        position_ += got;
        UNLOCK_LIB_CS(&lock_);
        // Called without the lock, which EndRead and a following BeginRead take, perhaps on
        // another thread. A request posted meanwhile stays counted in the semaphore until the next
        // wait.
        g_SoundMediaReader->InvokeCallback(result);
        result->Release();
    }
}
