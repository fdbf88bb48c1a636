// A growable byte ring buffer.
#include "MdRingBuffer.h"

#include <cstring>

#include "MdMemory.h"
#include "MdLog.h"

// Keeps a byte queue in one block from the layer's memory manager, wrapping at its end. Writes
// first go through the reserve step, which moves the stored bytes into a larger block when they
// would not fit; reads take the oldest bytes first. The stored byte count, not the positions,
// tells full from empty, since both positions are equal in either case. The code takes no lock of
// its own.
static void Normalise(RING_BUFFER *ring) {
    if (ring->readPos == ring->capacity) ring->readPos = 0;
    if (ring->writePos == ring->capacity) ring->writePos = 0;
}

// Releases nothing, so the ring must not own a block yet. The first write allocates one.
int InitRingBuffer(RING_BUFFER *ring) {
    std::memset(ring, 0, sizeof *ring);
    return 0;
}

// Makes room for this many bytes beyond those stored. On a failed allocation the ring is emptied
// and its stored bytes are lost.
int ReserveRingBuffer(RING_BUFFER *ring, int bytes) {
    Normalise(ring);
    if (bytes < 0) return -1;
    if (static_cast<long long>(ring->capacity) >= static_cast<long long>(ring->storedBytes) + bytes) return 0;
    // Computed in 64 bits so that a size beyond int is caught below. With 1000 bytes stored and
    // 500 requested it gives 1500 + 500 + 1000 = 3000.
    const long long newCapacity = static_cast<long long>(ring->storedBytes) * 3 / 2 + bytes + 1000;
    unsigned char *data = newCapacity > 0x7FFFFFFF
                              ? nullptr
                              : static_cast<unsigned char *>(AllocLibMemory(static_cast<size_t>(newCapacity), __FILE__, __LINE__));
    if (!data) {
        FreeLibMemory(ring->data);
        std::memset(ring, 0, sizeof *ring);
        WriteLogFormatUtf8("リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)",
                           static_cast<int>(newCapacity > 0x7FFFFFFF ? 0x7FFFFFFF : newCapacity));
        return -1;
    }
    // Unwraps the stored bytes to the new block's start, oldest first.
    if (ring->storedBytes > 0) {
        const int first = ring->capacity - ring->readPos;
        if (first >= ring->storedBytes) {
            std::memcpy(data, ring->data + ring->readPos, static_cast<size_t>(ring->storedBytes));
        } else {
            std::memcpy(data, ring->data + ring->readPos, static_cast<size_t>(first));
            std::memcpy(data + first, ring->data, static_cast<size_t>(ring->storedBytes - first));
        }
    }
    FreeLibMemory(ring->data);
    ring->data = data;
    ring->readPos = 0;
    ring->writePos = ring->storedBytes;
    ring->capacity = static_cast<int>(newCapacity);
    return 0;
}

int WriteRingBuffer(RING_BUFFER *ring, const void *source, int length) {
    if (length < 0) return -1;
    // Returning here also keeps the modulo below from dividing by a zero capacity.
    if (length == 0) return 0;
    if (ReserveRingBuffer(ring, length) != 0) return -1;
    const unsigned char *src = static_cast<const unsigned char *>(source);
    // Read after the reserve, which may move the write position. At position 2900 of 3000, 250
    // bytes split into 100 and 150.
    const int first = ring->capacity - ring->writePos;
    if (first >= length) {
        std::memcpy(ring->data + ring->writePos, src, static_cast<size_t>(length));
    } else {
        std::memcpy(ring->data + ring->writePos, src, static_cast<size_t>(first));
        std::memcpy(ring->data, src + first, static_cast<size_t>(length - first));
    }
    ring->writePos = (ring->writePos + length) % ring->capacity;
    ring->storedBytes += length;
    return 0;
}

// All or nothing: too few stored bytes fail without copying. A non-zero peek leaves the bytes for
// the next read.
int ReadRingBuffer(RING_BUFFER *ring, void *destination, int length, int peek) {
    if (length < 0 || ring->storedBytes < length) return -1;
    Normalise(ring);
    if (length == 0) return 0;
    unsigned char *dst = static_cast<unsigned char *>(destination);
    if (ring->readPos + length > ring->capacity) {
        const int first = ring->capacity - ring->readPos;
        std::memcpy(dst, ring->data + ring->readPos, static_cast<size_t>(first));
        std::memcpy(dst + first, ring->data, static_cast<size_t>(length - first));
    } else {
        std::memcpy(dst, ring->data + ring->readPos, static_cast<size_t>(length));
    }
    if (!peek) {
        ring->storedBytes -= length;
        ring->readPos = (ring->readPos + length) % ring->capacity;
    }
    return 0;
}

// The zeroed ring can be written to again.
int FreeRingBuffer(RING_BUFFER *ring) {
    FreeLibMemory(ring->data);
    std::memset(ring, 0, sizeof *ring);
    return 0;
}
