// A sound source (a stream-access table with its handle: a file, an archive member or a memory
// image) as the system media reader's byte stream (IMFByteStream), readable and seekable, with
// asynchronous reads served one at a time by a thread of its own. The media reader's services
// (attribute store, asynchronous results, callbacks) come through g_SoundMediaReader.
//
// While a read is pending, Read, BeginRead and Seek are refused (E_FAIL) so that the source is
// never used by two threads at once; the current position and the end test answer from a position
// the stream keeps itself, never from the source the reader thread is reading.
//
// The stream can be cut from its source (DetachSource) while the system still holds it: from then
// on every read gives no bytes and a seek fails, so the source may go before the stream does.
#pragma once

#include "MdLock.h"
#include "MdSoundConvert.h"
#include "MdFilterInterfaces.h"

#include <atomic>
#include <cstdint>

struct PlatThread;
class PlatSemaphore;

inline constexpr MD_GUID MD_IID_IMFByteStream = {
    0xAD4C1B00, 0x4BF7, 0x422F, {0x91, 0x75, 0x75, 0x66, 0x93, 0xD9, 0x13, 0x0D}};
inline constexpr MD_GUID MD_IID_IMFAttributes = {
    0x2CD2D921, 0xC447, 0x44A7, {0xA1, 0x3C, 0x4A, 0xDA, 0xBF, 0xC2, 0x47, 0xE3}};

// The byte stream's capabilities: readable and seekable.
constexpr uint32_t MD_MFBYTESTREAM_IS_READABLE = 0x1;
constexpr uint32_t MD_MFBYTESTREAM_IS_SEEKABLE = 0x4;

// IMFByteStream, slot for slot. The callback, state and result of the asynchronous calls are the
// platform's IMFAsyncCallback, IUnknown and IMFAsyncResult, passed through as unknowns.
struct MD_IMFByteStream : MD_IUnknown {
    virtual MD_HRESULT MD_COMCALL GetCapabilities(uint32_t *capabilities) = 0;
    virtual MD_HRESULT MD_COMCALL GetLength(uint64_t *length) = 0;
    virtual MD_HRESULT MD_COMCALL SetLength(uint64_t length) = 0;
    virtual MD_HRESULT MD_COMCALL GetCurrentPosition(uint64_t *position) = 0;
    virtual MD_HRESULT MD_COMCALL SetCurrentPosition(uint64_t position) = 0;
    virtual MD_HRESULT MD_COMCALL IsEndOfStream(int32_t *end) = 0;
    virtual MD_HRESULT MD_COMCALL Read(uint8_t *buffer, MD_ULONG bytes, MD_ULONG *read) = 0;
    virtual MD_HRESULT MD_COMCALL BeginRead(uint8_t *buffer, MD_ULONG bytes, MD_IUnknown *callback,
                                            MD_IUnknown *state) = 0;
    virtual MD_HRESULT MD_COMCALL EndRead(MD_IUnknown *result, MD_ULONG *read) = 0;
    virtual MD_HRESULT MD_COMCALL Write(const uint8_t *buffer, MD_ULONG bytes, MD_ULONG *written) = 0;
    virtual MD_HRESULT MD_COMCALL BeginWrite(const uint8_t *buffer, MD_ULONG bytes, MD_IUnknown *callback,
                                             MD_IUnknown *state) = 0;
    virtual MD_HRESULT MD_COMCALL EndWrite(MD_IUnknown *result, MD_ULONG *written) = 0;
    virtual MD_HRESULT MD_COMCALL Seek(int32_t origin, int64_t offset, uint32_t flags, uint64_t *current) = 0;
    virtual MD_HRESULT MD_COMCALL Flush() = 0;
    virtual MD_HRESULT MD_COMCALL Close() = 0;

protected:
    ~MD_IMFByteStream() = default;
};

class MD_SoundConvertMFByteStream final : public MD_IMFByteStream {
public:
    // Over the source (not owned: it must outlive the stream) of `length` bytes, with a count of 1.
    MD_SoundConvertMFByteStream(const STREAM_ACCESS_HANDLE *source, uint64_t length);

    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override;
    MD_ULONG MD_COMCALL AddRef() override;
    // At 0 the stream is closed and destroyed.
    MD_ULONG MD_COMCALL Release() override;
    MD_HRESULT MD_COMCALL GetCapabilities(uint32_t *capabilities) override;
    MD_HRESULT MD_COMCALL GetLength(uint64_t *length) override;
    MD_HRESULT MD_COMCALL SetLength(uint64_t) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetCurrentPosition(uint64_t *position) override;
    MD_HRESULT MD_COMCALL SetCurrentPosition(uint64_t position) override;
    MD_HRESULT MD_COMCALL IsEndOfStream(int32_t *end) override;
    MD_HRESULT MD_COMCALL Read(uint8_t *buffer, MD_ULONG bytes, MD_ULONG *read) override;
    MD_HRESULT MD_COMCALL BeginRead(uint8_t *buffer, MD_ULONG bytes, MD_IUnknown *callback,
                                    MD_IUnknown *state) override;
    MD_HRESULT MD_COMCALL EndRead(MD_IUnknown *result, MD_ULONG *read) override;
    MD_HRESULT MD_COMCALL Write(const uint8_t *, MD_ULONG, MD_ULONG *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL BeginWrite(const uint8_t *, MD_ULONG, MD_IUnknown *, MD_IUnknown *) override {
        return MD_E_NOTIMPL;
    }
    MD_HRESULT MD_COMCALL EndWrite(MD_IUnknown *, MD_ULONG *) override { return MD_E_NOTIMPL; }
    // Origin 0 (the start) or 1 (the current position); the flags are not used.
    MD_HRESULT MD_COMCALL Seek(int32_t origin, int64_t offset, uint32_t flags, uint64_t *current) override;
    MD_HRESULT MD_COMCALL Flush() override { return MD_E_NOTIMPL; }
    // Ends the reader thread (waiting for it); S_OK, also when there is none.
    MD_HRESULT MD_COMCALL Close() override;

    // Starts the reader thread: S_OK, or E_FAIL when it cannot be made.
    MD_HRESULT StartReaderThread();
    // Cuts the stream from its source, once no read of it is under way: the source is not touched
    // again.
    void DetachSource();
    bool ReadPending();
    bool ThreadRunning() const { return thread_ != nullptr; }

private:
    ~MD_SoundConvertMFByteStream();
    static void ThreadMain(void *stream);
    void ReaderLoop();
    size_t SourceRead(uint8_t *buffer, size_t bytes);

    std::atomic<int32_t> references_{1};
    bool readPending_ = false;
    MD_IUnknown *asyncResult_ = nullptr;
    uint8_t *buffer_ = nullptr;
    uint32_t requested_ = 0;
    uint32_t bytesRead_ = 0;
    const STREAM_ACCESS_HANDLE *source_;
    uint64_t length_;
    uint64_t position_ = 0; // the source's position as the stream last left it
    MD_IUnknown *attributes_ = nullptr;
    LIB_CRITICAL_SECTION lock_;
    PlatThread *thread_ = nullptr;
    PlatSemaphore *request_ = nullptr;
    bool stop_ = false;
    bool detached_ = false;   // the source is not to be touched
    bool sourceBusy_ = false; // the reader thread reads the source outside the lock
};

// A new byte stream with a count of 1, or null when memory runs out.
MD_SoundConvertMFByteStream *CreateSoundConvertMFByteStream(const STREAM_ACCESS_HANDLE *source, uint32_t lengthLow,
                                                            uint32_t lengthHigh);
