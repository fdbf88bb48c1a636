// What the image loaders share: stream reads, pixel blocks, the refusal reason and the PNG rules.
#include "MdImageDecodeInternal.h"

#include <cstring>

namespace {

// Each thread has its own reason, so decodes running side by side do not mix. It stays until the
// next set or clear on that thread, which also changes the text behind a pointer from
// GetImageDecodeRefusal.
thread_local char t_refusal[256];

} // namespace

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A short read counts as failure, though the stream has still moved.
bool ReadImageStream(IMAGE_STREAM *stream, void *buffer, size_t bytes) {
    if (bytes == 0) return true;
    return stream->funcs.Read(buffer, 1, bytes, stream->handle) == bytes;
}

bool SeekImageStream(IMAGE_STREAM *stream, int64_t offset, int origin) {
    return stream->funcs.Seek(stream->handle, offset, origin) == 0;
}

int64_t TellImageStream(IMAGE_STREAM *stream) { return stream->funcs.Tell(stream->handle); }

// The position is put back, so callers can measure in the middle of a read.
int64_t ImageStreamEnd(IMAGE_STREAM *stream) {
    const int64_t here = TellImageStream(stream);
    SeekImageStream(stream, 0, 2);
    const int64_t end = TellImageStream(stream);
    SeekImageStream(stream, here, 0);
    return end;
}

const MEMORY_STREAM *ImageStreamMemory(const IMAGE_STREAM *stream) {
    // The read function identifies a memory stream; with another one the handle is of a different
    // type and the cast would be wrong.
    if (!stream->handle || stream->funcs.Read != GetMemoryStreamFuncs()->Read) return nullptr;
    return static_cast<const MEMORY_STREAM *>(stream->handle);
}

void *AllocImageBytes(int64_t bytes, int line) {
    // Tested before the conversion to size_t, where a negative size would become huge.
    if (bytes <= 0 || bytes > IMAGE_MAX_PIXEL_BYTES) return nullptr;
    return AllocLibMemory(size_t(bytes), BASEIMAGE_MEMORY_TAG, line);
}

void *AllocImageBytesZeroed(int64_t bytes, int line) {
    if (bytes <= 0 || bytes > IMAGE_MAX_PIXEL_BYTES) return nullptr;
    return AllocLibMemoryZeroed(size_t(bytes), BASEIMAGE_MEMORY_TAG, line);
}

void SetImageDecodeRefusal(const char *format, const char *text) {
    size_t n = 0;
    auto append = [&n](const char *s) {
        // One byte is kept for the final 0, so long text is cut at 255 characters; null text adds
        // nothing.
        for (; s && *s && n + 1 < sizeof t_refusal; ++s) t_refusal[n++] = *s;
    };
    append(format);
    append(": ");
    append(text);
    // A library's message may end in a line break.
    while (n > 0 && (t_refusal[n - 1] == '\n' || t_refusal[n - 1] == '\r')) --n;
    t_refusal[n] = 0;
}

const char *GetImageDecodeRefusal() { return t_refusal; }

void ClearImageDecodeRefusal() { t_refusal[0] = 0; }
