// The pull-model source filter: MD_CAsyncReader has one output pin, "Output", through which a
// downstream parser reads a byte source at random (the platform's IAsyncReader), either at once on
// its own thread or queued to the filter's one worker thread. The byte source is any
// MD_CAsyncStream; the filter does not own it (whoever made the stream deletes it after the
// filter). MdMemReader.h has the memory stream and the memory reader built on these.
//
// Times handed over in samples are byte positions x 10,000,000 (one "second" per byte).
#pragma once

#include "MdBaseFilter.h"
#include "MdMediaSample.h"

struct PlatThread;

inline constexpr MD_GUID MD_IID_IAsyncReader = MD_DIRECTSHOW_GUID(0x56A868AA);
inline constexpr MD_GUID MD_CLSID_AsyncReader = {
    0xC553F2C0, 0x1529, 0x11D0, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
// The data of a read follows a discontinuity.
constexpr MD_HRESULT MD_OLE_S_FIRST = MdHresult(0x00040000u);

struct MD_IAsyncReader : MD_IUnknown {
    virtual MD_HRESULT MD_COMCALL RequestAllocator(MD_IMemAllocator *preferred, MD_ALLOCATOR_PROPERTIES *props,
                                                   MD_IMemAllocator **actual) = 0;
    virtual MD_HRESULT MD_COMCALL Request(MD_IMediaSample *sample, uintptr_t user) = 0;
    virtual MD_HRESULT MD_COMCALL WaitForNext(uint32_t timeoutMs, MD_IMediaSample **sample, uintptr_t *user) = 0;
    virtual MD_HRESULT MD_COMCALL SyncReadAligned(MD_IMediaSample *sample) = 0;
    virtual MD_HRESULT MD_COMCALL SyncRead(int64_t position, int32_t length, uint8_t *buffer) = 0;
    virtual MD_HRESULT MD_COMCALL Length(int64_t *total, int64_t *available) = 0;
    virtual MD_HRESULT MD_COMCALL BeginFlush() = 0;
    virtual MD_HRESULT MD_COMCALL EndFlush() = 0;

protected:
    ~MD_IAsyncReader() = default;
};

// A byte source of the reader.
class MD_CAsyncStream {
public:
    virtual ~MD_CAsyncStream() = default;
    // S_OK, or S_FALSE when the position cannot be set.
    virtual MD_HRESULT SetPosition(int64_t position) = 0;
    // Reads at the position; OLE_S_FIRST when the data follows a discontinuity.
    virtual MD_HRESULT ReadData(uint8_t *buffer, uint32_t bytes, int32_t aligned, uint32_t *read) = 0;
    // The total length; *available (required) receives the bytes there now.
    virtual int64_t GetTotalSize(int64_t *available) = 0;
    // The alignment reads need (a power of two).
    virtual int32_t GetAlignment() = 0;
    virtual void LockStream() = 0;
    virtual void UnlockStream() = 0;
};

class MD_CAsyncReadWorker;

// One read, queued or performed at once.
struct MD_CAsyncReadRequest : FilterGraphHeapObject {
    MD_CAsyncReadWorker *worker;
    MD_CAsyncStream *stream;
    int64_t position;
    int32_t aligned;
    int32_t length; // after the read, the bytes read
    uint8_t *buffer;
    MD_IMediaSample *context;
    uintptr_t user;
    MD_HRESULT result = MD_VFW_E_TIMEOUT;

    // Sets the position and reads, under the stream's lock: S_OK for the whole length, S_FALSE
    // (length = bytes read) for a short read, or the stream's failure.
    MD_HRESULT Perform();
};

// The queue of reads with its one worker thread.
class MD_CAsyncReadWorker {
public:
    explicit MD_CAsyncReadWorker(MD_CAsyncStream *stream);
    // Flushes, ends the thread and deletes what is left on the done list.
    ~MD_CAsyncReadWorker();
    MD_CAsyncReadWorker(const MD_CAsyncReadWorker &) = delete;
    MD_CAsyncReadWorker &operator=(const MD_CAsyncReadWorker &) = delete;

    MD_HRESULT QueueRead(int64_t position, int32_t length, int32_t aligned, uint8_t *buffer, MD_IMediaSample *context,
                         uintptr_t user);
    MD_HRESULT ReadNowAligned(int64_t position, int32_t length, uint8_t *buffer, int32_t *read,
                              MD_IMediaSample *context);
    MD_HRESULT ReadNow(int64_t position, int32_t length, uint8_t *buffer);
    MD_HRESULT WaitForCompleted(uint32_t timeoutMs, MD_IMediaSample **context, uintptr_t *user, int32_t *read);
    MD_HRESULT BeginFlushing();
    MD_HRESULT EndFlushing();
    MD_HRESULT StartWorkerThread();
    MD_HRESULT CloseWorkerThread();

    MD_CAsyncStream *Stream() const { return stream_; }
    // Read under the list lock: the worker thread and a flush change them on their threads.
    bool Flushing() const {
        ScopedLock hold(&listLock_);
        return flushing_;
    }
    bool ThreadRunning() const { return thread_ != nullptr; }
    int32_t PendingCount() const {
        ScopedLock hold(&listLock_);
        return work_.Count();
    }
    int32_t DoneCount() const {
        ScopedLock hold(&listLock_);
        return done_.Count();
    }

private:
    // The alignment test: value AND (alignment - 1) is zero.
    bool Aligned(int64_t value) const;
    // A request of this worker over its stream.
    MD_CAsyncReadRequest Request(int64_t position, int32_t length, int32_t aligned, uint8_t *buffer,
                                 MD_IMediaSample *context, uintptr_t user);
    MD_HRESULT QueueWorkItem(MD_CAsyncReadRequest *request);
    MD_CAsyncReadRequest *TakeWorkItem();
    MD_CAsyncReadRequest *TakeDoneItem();
    static void ThreadMain(void *worker);
    void WorkerLoop();

    MD_CAsyncStream *stream_;
    mutable MD_CCritSec listLock_;
    bool flushing_ = false;
    ObjectList work_{10};
    ObjectList done_{10};
    EventHandle workEvent_{true};
    EventHandle doneEvent_{true};
    int32_t itemsOut_ = 0;
    bool waiting_ = false;
    EventHandle allDoneEvent_{false};
    EventHandle stopEvent_{true};
    PlatThread *thread_ = nullptr;
};

class MD_CAsyncReader;

class MD_CAsyncOutputPin final : public MD_IAsyncReader, public MD_CBasePin {
public:
    MD_CAsyncOutputPin(MD_HRESULT *result, MD_CAsyncReader *reader, MD_CAsyncReadWorker *worker, MD_CCritSec *lock);
    // Deletes the allocator the pin made, if any (the graph has let it go by then).
    ~MD_CAsyncOutputPin() override;

    MD_DECLARE_IUNKNOWN
    // IAsyncReader: the reader face (remembered: a connection completes only after it).
    MD_HRESULT MD_COMCALL InnerQueryInterface(const MD_GUID &iid, void **out) override;

    MD_HRESULT CheckType(const MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT ProposedType(int32_t position, MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT CheckPeer(MD_IPin *peer) override;
    MD_HRESULT ReleasePeer() override;
    MD_HRESULT FinishConnection(MD_IPin *peer) override;

    // IPin: Connect through the filter; a source's pin receives no stream end.
    MD_HRESULT MD_COMCALL Connect(MD_IPin *receivePin, const MD_AM_MEDIA_TYPE *type) override;
    MD_HRESULT MD_COMCALL EndOfStream() override { return MD_E_UNEXPECTED; }
    // IQualityControl
    MD_HRESULT MD_COMCALL Notify(MD_IBaseFilter *, MD_Quality) override { return MD_E_NOTIMPL; }

    // IAsyncReader (BeginFlush and EndFlush serve IPin too).
    MD_HRESULT MD_COMCALL RequestAllocator(MD_IMemAllocator *preferred, MD_ALLOCATOR_PROPERTIES *props,
                                           MD_IMemAllocator **actual) override;
    MD_HRESULT MD_COMCALL Request(MD_IMediaSample *sample, uintptr_t user) override;
    MD_HRESULT MD_COMCALL WaitForNext(uint32_t timeoutMs, MD_IMediaSample **sample, uintptr_t *user) override;
    MD_HRESULT MD_COMCALL SyncReadAligned(MD_IMediaSample *sample) override;
    MD_HRESULT MD_COMCALL SyncRead(int64_t position, int32_t length, uint8_t *buffer) override;
    MD_HRESULT MD_COMCALL Length(int64_t *total, int64_t *available) override;
    MD_HRESULT MD_COMCALL BeginFlush() override;
    MD_HRESULT MD_COMCALL EndFlush() override;

    MD_IAsyncReader *ReaderInterface() { return this; }
    bool ReaderQueried() const { return readerQueried_; }
    MD_CMemAllocator *OwnAllocator() const { return ownAllocator_; }

private:
    // The byte range of a sample's times, trimmed to the stream's aligned end (the sample's stop
    // time rewritten then), and the sample's buffer.
    MD_HRESULT SampleRange(MD_IMediaSample *sample, int64_t *position, int32_t *length, uint8_t **buffer);

    MD_CAsyncReader *reader_;
    MD_CAsyncReadWorker *worker_;
    bool readerQueried_ = false;
    MD_CMemAllocator *ownAllocator_ = nullptr;
};

class MD_CAsyncReader : public MD_CBaseFilter {
public:
    MD_CAsyncReader(const char *objectName, MD_IUnknown *outer, MD_CAsyncStream *stream, MD_HRESULT *result);
    ~MD_CAsyncReader() override;

    int32_t PinTotal() override { return 1; }
    MD_CBasePin *PinByIndex(int32_t index) override { return index == 0 ? &pin_ : nullptr; }
    // Runs the base pin's Connect on the output pin.
    virtual MD_HRESULT ConnectOutputPin(MD_IPin *receivePin, const MD_AM_MEDIA_TYPE *type);

    // The type the pin offers and accepts (GUID_NULL subtype: any subtype of the major type).
    MD_AM_MEDIA_TYPE *MediaType() { return &mediaType_.type; }
    MD_CAsyncOutputPin *OutputPin() { return &pin_; }
    MD_CAsyncReadWorker *Worker() { return &worker_; }
    MD_CCritSec *ReaderLock() { return &lock_; }

private:
    MD_CCritSec lock_;
    MD_CAsyncReadWorker worker_;
    MD_CAsyncOutputPin pin_;
    OwnedMediaType mediaType_;
};
