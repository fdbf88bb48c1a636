// The asynchronous reader filter: its request, its worker with the queue and the thread, its
// output pin serving IAsyncReader, and the filter.
#include "MdAsyncReader.h"

#include "MdPlatform.h"

namespace {

// Sample times carry byte offsets on this pin, scaled by this factor: a start time of 5120000000
// stands for byte 512. SampleRange divides by it to get bytes and multiplies by it when it moves a
// sample's stop time.
constexpr int64_t kUnitsPerByte = 10000000;

} // namespace

// ---- The request -------------------------------------------------------------------------------

MD_HRESULT MD_CAsyncReadRequest::Perform() {
    // The stream has one position, shared by the worker thread and by callers reading
    // synchronously. The lock spans both the seek and the read, or another request could move the
    // position between them.
    stream->LockStream();
    MD_HRESULT hr = stream->SetPosition(position);
    if (hr == MD_S_OK) {
        uint32_t read = 0;
        hr = stream->ReadData(buffer, uint32_t(length), aligned, &read);
        // The first-read code is turned into a discontinuity mark on the sample; the length check
        // below then settles the result as for any other success.
        if (hr == MD_OLE_S_FIRST && context) {
            context->SetDiscontinuity(1);
            hr = MD_S_OK;
        }
        if (MdSucceeded(hr)) {
            if (read == uint32_t(length)) {
                hr = MD_S_OK;
            } else {
                // A short read overwrites the requested length with what arrived, and
                // WaitForCompleted relies on this to tell the end of the stream from a failure. A
                // request for 4096 bytes at 8192 in a stream of 10000 ends with length 1808 and
                // MD_S_FALSE.
                length = int32_t(read);
                hr = MD_S_FALSE;
            }
        }
    }
    stream->UnlockStream();
    // Kept for WaitForCompleted, which runs later on the puller's thread; synchronous callers use
    // the return value instead.
    result = hr;
    return hr;
}

// ---- The worker --------------------------------------------------------------------------------

MD_CAsyncReadWorker::MD_CAsyncReadWorker(MD_CAsyncStream *stream) : stream_(stream) {}

// The order matters: flushing empties the work queue and waits for a read in progress, then the
// thread is joined. Only after that can the done list be drained without taking listLock_.
MD_CAsyncReadWorker::~MD_CAsyncReadWorker() {
    BeginFlushing();
    CloseWorkerThread();
    while (done_.Count() > 0) delete static_cast<MD_CAsyncReadRequest *>(done_.DetachNode(done_.Head()));
}

// The mask test holds only for an alignment that is a power of two. With 512, 1536 & 511 is 0 and
// passes, while 1540 & 511 is 4 and fails.
bool MD_CAsyncReadWorker::Aligned(int64_t value) const {
    const int32_t alignment = stream_->GetAlignment();
    return (value & int64_t(alignment - 1)) == 0;
}

// Fills a request by value, for use on the stack by the synchronous reads or for copying to the
// heap by QueueRead. The result is not set here, so it keeps its initial value until Perform runs.
MD_CAsyncReadRequest MD_CAsyncReadWorker::Request(int64_t position, int32_t length, int32_t aligned,
                                                  uint8_t *buffer, MD_IMediaSample *context, uintptr_t user) {
    MD_CAsyncReadRequest request;
    request.worker = this;
    request.stream = stream_;
    request.position = position;
    request.aligned = aligned;
    request.length = length;
    request.buffer = buffer;
    request.context = context;
    request.user = user;
    return request;
}

MD_HRESULT MD_CAsyncReadWorker::QueueRead(int64_t position, int32_t length, int32_t aligned, uint8_t *buffer,
                                          MD_IMediaSample *context, uintptr_t user) {
    // The low 32 bits of the position are enough, since alignment depends only on the low bits.
    // Unaligned requests skip the whole check.
    if (aligned && (!Aligned(int64_t(uint32_t(position))) || !Aligned(length) || !Aligned(int64_t(uintptr_t(buffer)))))
        return MD_VFW_E_BADALIGN;
    MD_CAsyncReadRequest *request = new (std::nothrow) MD_CAsyncReadRequest;
    if (!request) return MD_E_OUTOFMEMORY;
    *request = Request(position, length, aligned, buffer, context, user);
    const MD_HRESULT hr = QueueWorkItem(request);
    if (MdFailed(hr)) delete request;
    return hr;
}

MD_HRESULT MD_CAsyncReadWorker::QueueWorkItem(MD_CAsyncReadRequest *request) {
    // The flushing test, the append and the thread start share one hold of the lock, so no request
    // slips in behind a flush and two callers cannot each start a thread.
    ScopedLock lock(&listLock_);
    if (flushing_) return MD_VFW_E_WRONG_STATE;
    if (!work_.AppendObject(request)) return MD_E_OUTOFMEMORY;
    // Set before the thread may exist; a newly started worker finds the event signalled at its
    // first wait.
    workEvent_.Set();
    return StartWorkerThread();
}

// Returns null once the queue is empty, which ends the loop in BeginFlushing. That loop calls this
// with listLock_ already held, so the lock has to be re-entrant.
MD_CAsyncReadRequest *MD_CAsyncReadWorker::TakeWorkItem() {
    ScopedLock lock(&listLock_);
    auto *request = static_cast<MD_CAsyncReadRequest *>(work_.DetachNode(work_.Head()));
    if (work_.Count() == 0) workEvent_.Reset();
    return request;
}

MD_CAsyncReadRequest *MD_CAsyncReadWorker::TakeDoneItem() {
    ScopedLock lock(&listLock_);
    auto *request = static_cast<MD_CAsyncReadRequest *>(done_.DetachNode(done_.Head()));
    // Once a flush has finished waiting, the event stays set even with the list empty, so that
    // pullers wake at once and leave with MD_VFW_E_WRONG_STATE instead of blocking.
    if (done_.Count() == 0 && (!flushing_ || waiting_)) doneEvent_.Reset();
    return request;
}

MD_HRESULT MD_CAsyncReadWorker::ReadNowAligned(int64_t position, int32_t length, uint8_t *buffer, int32_t *read,
                                               MD_IMediaSample *context) {
    if (!read) return MD_E_POINTER;
    if (!Aligned(int64_t(uint32_t(position))) || !Aligned(length) || !Aligned(int64_t(uintptr_t(buffer))))
        return MD_VFW_E_BADALIGN;
    // The request lives on the stack and is performed on the caller's thread, bypassing the queue;
    // only the stream lock orders it against the worker's reads.
    MD_CAsyncReadRequest request = Request(position, length, 1, buffer, context, 0);
    const MD_HRESULT hr = request.Perform();
    *read = request.length;
    return hr;
}

MD_HRESULT MD_CAsyncReadWorker::ReadNow(int64_t position, int32_t length, uint8_t *buffer) {
    // Position, length and buffer must all be aligned to take the aligned path. Otherwise the
    // stream is told, through the aligned flag of 0, that the read is not aligned.
    if (Aligned(int64_t(uint32_t(position))) && Aligned(length) && Aligned(int64_t(uintptr_t(buffer)))) {
        int32_t read = 0;
        return ReadNowAligned(position, length, buffer, &read, nullptr);
    }
    MD_CAsyncReadRequest request = Request(position, length, 0, buffer, nullptr, 0);
    return request.Perform();
}

MD_HRESULT MD_CAsyncReadWorker::WaitForCompleted(uint32_t timeoutMs, MD_IMediaSample **context, uintptr_t *user,
                                                 int32_t *read) {
    if (!context || !user || !read) return MD_E_POINTER;
    *context = nullptr;
    for (;;) {
        if (doneEvent_.Wait(timeoutMs) != MD_WAIT_OBJECT_0) return MD_VFW_E_TIMEOUT;
        MD_CAsyncReadRequest *request = TakeDoneItem();
        if (!request) {
            // An empty list after a wake means either a completed flush or another puller that got
            // there first. In the second case the wait starts over with the full time-out.
            ScopedLock lock(&listLock_);
            if (flushing_ && !waiting_) return MD_VFW_E_WRONG_STATE;
            continue;
        }
        MD_HRESULT hr = request->result;
        // A short read counts as success only when it ends exactly at the end of the stream: 8192
        // + 1808 equals a total of 10000 and gives MD_S_OK. Ending anywhere else gives MD_E_FAIL.
        if (hr == MD_S_FALSE) {
            int64_t available = 0;
            hr = request->position + request->length == stream_->GetTotalSize(&available) ? MD_S_OK : MD_E_FAIL;
        }
        *read = request->length;
        *context = request->context;
        *user = request->user;
        delete request;
        return hr;
    }
}

MD_HRESULT MD_CAsyncReadWorker::BeginFlushing() {
    listLock_.Enter();
    flushing_ = true;
    while (MD_CAsyncReadRequest *request = TakeWorkItem()) {
        // Cancelled: handed back with its time-out result, not performed. A node that cannot be had
        // drops the request.
        if (done_.AppendObject(request)) doneEvent_.Set();
        else delete request;
    }
    // Nothing is in the worker's hands, so the flush is complete; the event is set even if no
    // request was cancelled, to release blocked pullers.
    if (itemsOut_ == 0) {
        doneEvent_.Set();
        listLock_.Leave();
        return MD_S_OK;
    }
    // Asks the worker to signal allDoneEvent_ when its last item is handed back. Until it is
    // cleared, pullers that find the list empty keep waiting rather than report the flush. The
    // lock must be left before the wait, as the worker needs it to hand the item back.
    waiting_ = true;
    listLock_.Leave();
    for (;;) {
        allDoneEvent_.Wait();
        listLock_.Enter();
        if (itemsOut_ == 0) break;
        listLock_.Leave();
    }
    // The loop above breaks out with listLock_ still held, so the flag and the event change
    // together for pullers.
    waiting_ = false;
    doneEvent_.Set();
    listLock_.Leave();
    return MD_S_OK;
}

// Brings doneEvent_ back in line with the list, since the flush left it set regardless. Cancelled
// requests not yet pulled remain available.
MD_HRESULT MD_CAsyncReadWorker::EndFlushing() {
    ScopedLock lock(&listLock_);
    flushing_ = false;
    if (done_.Count() > 0) doneEvent_.Set();
    else doneEvent_.Reset();
    return MD_S_OK;
}

MD_HRESULT MD_CAsyncReadWorker::StartWorkerThread() {
    if (thread_) return MD_S_OK;
    stopEvent_.Reset();
    thread_ = PlatThreadCreate(ThreadMain, this);
    if (thread_) return MD_S_OK;
    const uint32_t code = g_FilterGraphWinApi.GetLastError();
    if (code == 0) return MD_E_FAIL;
    // A plain system code is wrapped as a Win32 failure, so 5 becomes 0x80070005; a code with the
    // top bit set is already a failure result and passes unchanged.
    return int32_t(code) > 0 ? MdHresult(0x80070000u | (code & 0xFFFF)) : MD_HRESULT(code);
}

MD_HRESULT MD_CAsyncReadWorker::CloseWorkerThread() {
    // The worker looks at this event only between drains of the queue, so the join lasts until the
    // queue is empty. The destructor flushes first to keep that short.
    stopEvent_.Set();
    if (thread_) {
        PlatThreadJoin(thread_);
        thread_ = nullptr;
    }
    return MD_S_OK;
}

void MD_CAsyncReadWorker::ThreadMain(void *worker) { static_cast<MD_CAsyncReadWorker *>(worker)->WorkerLoop(); }

void MD_CAsyncReadWorker::WorkerLoop() {
    void *const events[2] = {stopEvent_.Handle(), workEvent_.Handle()};
    for (;;) {
        // With both events signalled the wait reports the lower index, so stopping takes
        // precedence over new work. A failed wait also ends the thread.
        if (g_FilterGraphWinApi.WaitForMultipleObjects(2, events, 0, MD_INFINITE) != MD_WAIT_OBJECT_0 + 1) return;
        for (;;) {
            listLock_.Enter();
            auto *request = static_cast<MD_CAsyncReadRequest *>(work_.DetachNode(work_.Head()));
            if (work_.Count() == 0) workEvent_.Reset();
            if (!request) {
                listLock_.Leave();
                break;
            }
            // Counted under the same hold of the lock that detached it, so a flush sees each
            // request either in the queue or in itemsOut_. The lock is then left during the read,
            // letting others queue and pull meanwhile.
            ++itemsOut_;
            listLock_.Leave();
            request->Perform();
            listLock_.Enter();
            if (done_.AppendObject(request)) doneEvent_.Set();
            else delete request; // no node: dropped, its puller times out
            if (--itemsOut_ == 0 && waiting_) allDoneEvent_.Set();
            listLock_.Leave();
        }
    }
}

// ---- The output pin ----------------------------------------------------------------------------

MD_CAsyncOutputPin::MD_CAsyncOutputPin(MD_HRESULT *result, MD_CAsyncReader *reader, MD_CAsyncReadWorker *worker,
                                       MD_CCritSec *lock)
    : MD_CBasePin(nullptr, reader, lock, result, u"Output", MD_PINDIR_OUTPUT), reader_(reader), worker_(worker) {}

MD_CAsyncOutputPin::~MD_CAsyncOutputPin() { delete ownAllocator_; }

MD_HRESULT MD_COMCALL MD_CAsyncOutputPin::InnerQueryInterface(const MD_GUID &iid, void **out) {
    if (!out) return MD_E_POINTER;
    if (iid == MD_IID_IAsyncReader) {
        // Records that the peer asked for IAsyncReader. CheckPeer clears the flag at the start of
        // a connection and FinishConnection fails if it is still clear, so a peer that never asks
        // cannot connect.
        readerQueried_ = true;
        return AnswerInterface(static_cast<MD_IAsyncReader *>(this), out);
    }
    return MD_CBasePin::InnerQueryInterface(iid, out);
}

MD_HRESULT MD_CAsyncOutputPin::CheckType(const MD_AM_MEDIA_TYPE *type) {
    ScopedLock lock(reader_->ReaderLock());
    const MD_AM_MEDIA_TYPE *own = reader_->MediaType();
    if (type->majortype != own->majortype) return MD_S_FALSE;
    // A null subtype in the reader's own type accepts every subtype of the matching major type.
    return own->subtype == MD_GUID_NULL || own->subtype == type->subtype ? MD_S_OK : MD_S_FALSE;
}

MD_HRESULT MD_CAsyncOutputPin::ProposedType(int32_t position, MD_AM_MEDIA_TYPE *type) {
    if (position < 0) return MD_E_INVALIDARG;
    if (position > 0) return MD_VFW_S_NO_MORE_ITEMS;
    if (!type) return MD_E_POINTER;
    if (!reader_) return MD_E_UNEXPECTED;
    MD_AM_MEDIA_TYPE *own = reader_->MediaType();
    // When the caller passes the reader's own record, clearing its format first would destroy the
    // source of the copy.
    if (type == own) return MD_S_OK;
    ClearTypeFormat(type);
    return CopyTypeRecord(type, own);
}

MD_HRESULT MD_CAsyncOutputPin::CheckPeer(MD_IPin *peer) {
    readerQueried_ = false;
    MD_PIN_DIRECTION direction;
    if (MdFailed(peer->QueryDirection(&direction))) return MD_E_FAIL;
    return direction == Direction() ? MD_VFW_E_INVALID_DIRECTION : MD_S_OK;
}

MD_HRESULT MD_CAsyncOutputPin::ReleasePeer() {
    readerQueried_ = false;
    return MD_S_OK;
}

MD_HRESULT MD_CAsyncOutputPin::FinishConnection(MD_IPin *) { return readerQueried_ ? MD_S_OK : MD_E_FAIL; }

MD_HRESULT MD_COMCALL MD_CAsyncOutputPin::Connect(MD_IPin *receivePin, const MD_AM_MEDIA_TYPE *type) {
    return reader_->ConnectOutputPin(receivePin, type);
}

MD_HRESULT MD_COMCALL MD_CAsyncOutputPin::RequestAllocator(MD_IMemAllocator *preferred, MD_ALLOCATOR_PROPERTIES *props,
                                                           MD_IMemAllocator **actual) {
    if (!preferred || !props || !actual) return MD_E_POINTER;
    const int32_t alignment = worker_->Stream()->GetAlignment();
    // The caller's properties are changed in place. With a stream alignment of 512, a cbAlign of 1
    // becomes 512, while 1024 is a multiple and stays.
    if (props->cbAlign == 0 || props->cbAlign % alignment != 0) props->cbAlign = alignment;
    MD_ALLOCATOR_PROPERTIES granted{};
    if (MdSucceeded(preferred->SetProperties(props, &granted)) && granted.cbAlign % alignment == 0) {
        preferred->AddRef();
        *actual = preferred;
        return MD_S_OK;
    }
    // The pin's own memory allocator, made once and kept for the pin's life.
    if (!ownAllocator_) {
        MD_HRESULT hr = MD_S_OK;
        ownAllocator_ = new (std::nothrow) MD_CMemAllocator(&hr);
        if (!ownAllocator_) return MD_E_OUTOFMEMORY;
        if (MdFailed(hr)) {
            delete ownAllocator_;
            ownAllocator_ = nullptr;
            return hr;
        }
    }
    // The reference gained here passes to the caller on success and is released below when the
    // alignment granted does not suit the stream.
    MD_IMemAllocator *own = nullptr;
    if (MdFailed(ownAllocator_->QueryInterface(MD_IID_IMemAllocator, reinterpret_cast<void **>(&own))))
        return MD_E_NOINTERFACE;
    const MD_HRESULT hr = own->SetProperties(props, &granted);
    if (MdSucceeded(hr) && granted.cbAlign % alignment == 0) {
        *actual = own;
        return MD_S_OK;
    }
    own->Release();
    return MdFailed(hr) ? hr : MD_VFW_E_BADALIGN;
}

MD_HRESULT MD_CAsyncOutputPin::SampleRange(MD_IMediaSample *sample, int64_t *position, int32_t *length,
                                           uint8_t **buffer) {
    MD_REFERENCE_TIME start = 0, stop = 0;
    const MD_HRESULT hr = sample->GetTime(&start, &stop);
    if (MdFailed(hr)) return hr;
    int64_t pos = start / kUnitsPerByte;
    int32_t len = int32_t((stop - start) / kUnitsPerByte);
    int64_t available = 0;
    const int64_t total = worker_->Stream()->GetTotalSize(&available);
    // A range may run past the end only up to the next aligned boundary. With a total of 10000 and
    // alignment 512 that boundary is 10240, so 4096 bytes at 8192 are cut to 2048 and the sample's
    // stop time is moved to match.
    if (pos + len > total) {
        const int64_t alignment = worker_->Stream()->GetAlignment();
        const int64_t alignedTotal = (total + alignment - 1) & ~(alignment - 1);
        if (pos + len > alignedTotal) {
            len = int32_t(alignedTotal - pos);
            stop = alignedTotal * kUnitsPerByte;
            sample->SetTime(&start, &stop);
        }
    }
    *position = pos;
    *length = len;
    return sample->GetPointer(buffer);
}

MD_HRESULT MD_COMCALL MD_CAsyncOutputPin::Request(MD_IMediaSample *sample, uintptr_t user) {
    if (!sample) return MD_E_POINTER;
    int64_t position = 0;
    int32_t length = 0;
    uint8_t *buffer = nullptr;
    MD_HRESULT hr = SampleRange(sample, &position, &length, &buffer);
    if (MdFailed(hr)) return hr;
    // The sample travels as the request's context and comes back from WaitForNext. No AddRef is
    // made on it along this path, so the caller must keep it alive until then.
    return worker_->QueueRead(position, length, 1, buffer, sample, user);
}

MD_HRESULT MD_COMCALL MD_CAsyncOutputPin::WaitForNext(uint32_t timeoutMs, MD_IMediaSample **sample, uintptr_t *user) {
    if (!sample) return MD_E_POINTER;
    int32_t read = 0;
    MD_IMediaSample *context = nullptr;
    uintptr_t value = 0;
    const MD_HRESULT hr = worker_->WaitForCompleted(timeoutMs, &context, &value, &read);
    // A failed or cancelled request still hands its sample back, with its data length left
    // untouched; on a time-out the sample is null.
    if (MdSucceeded(hr) && context) context->SetActualDataLength(read);
    *sample = context;
    if (user) *user = value;
    return hr;
}

MD_HRESULT MD_COMCALL MD_CAsyncOutputPin::SyncReadAligned(MD_IMediaSample *sample) {
    if (!sample) return MD_E_POINTER;
    int64_t position = 0;
    int32_t length = 0;
    uint8_t *buffer = nullptr;
    MD_HRESULT hr = SampleRange(sample, &position, &length, &buffer);
    if (MdFailed(hr)) return hr;
    int32_t read = 0;
    // The sample is passed as context so that a first read can mark it as a discontinuity.
    hr = worker_->ReadNowAligned(position, length, buffer, &read, sample);
    sample->SetActualDataLength(read);
    return hr;
}

MD_HRESULT MD_COMCALL MD_CAsyncOutputPin::SyncRead(int64_t position, int32_t length, uint8_t *buffer) {
    return worker_->ReadNow(position, length, buffer);
}

MD_HRESULT MD_COMCALL MD_CAsyncOutputPin::Length(int64_t *total, int64_t *available) {
    if (!total || !available) return MD_E_POINTER;
    *total = worker_->Stream()->GetTotalSize(available);
    return MD_S_OK;
}

// Blocks while the worker is in the middle of a read, and new requests are refused until EndFlush.
MD_HRESULT MD_COMCALL MD_CAsyncOutputPin::BeginFlush() { return worker_->BeginFlushing(); }
MD_HRESULT MD_COMCALL MD_CAsyncOutputPin::EndFlush() { return worker_->EndFlushing(); }

// ---- The filter --------------------------------------------------------------------------------

MD_CAsyncReader::MD_CAsyncReader(const char *objectName, MD_IUnknown *outer, MD_CAsyncStream *stream,
                                 MD_HRESULT *result)
    : MD_CBaseFilter(objectName, outer, &lock_, MD_CLSID_AsyncReader), worker_(stream),
      pin_(result, this, &worker_, &lock_) {
    // The default type: all zero but fixed-size samples of 1 byte.
    mediaType_.type = MD_AM_MEDIA_TYPE{};
    mediaType_.type.bFixedSizeSamples = 1;
    mediaType_.type.lSampleSize = 1;
}

MD_CAsyncReader::~MD_CAsyncReader() = default;

MD_HRESULT MD_CAsyncReader::ConnectOutputPin(MD_IPin *receivePin, const MD_AM_MEDIA_TYPE *type) {
    // The qualified call goes straight to the base class; the pin's own Connect leads back here
    // and would recurse without end.
    return pin_.MD_CBasePin::Connect(receivePin, type);
}
