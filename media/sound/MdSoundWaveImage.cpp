// WAVE file images in memory (MdSoundWaveImage.h).
#include "MdSoundWaveImage.h"

#include <cstring>

#include "MdLog.h"
#include "MdMemory.h"

namespace {

void Put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

int BuildWaveFileImage(void **image, int64_t *imageSize, const SOUND_WAVE_FORMAT *format, int formatSize,
                       const void *data, int64_t dataSize) {
    // The fixed 28 bytes are the 12-byte RIFF header and the two 8-byte chunk headers. With F = 16
    // and D = 4 the total is 48, the RIFF size 40, and the data starts at 44.
    const int64_t total = 28 + int64_t(formatSize) + dataSize;
    uint8_t *p = nullptr;
    // A negative size or a total too large skips the allocation and ends in the same failure as a
    // lack of memory.
    if (formatSize >= 0 && dataSize >= 0 && total - 8 <= int64_t(UINT32_MAX) && uint64_t(total) <= SIZE_MAX)
        p = static_cast<uint8_t *>(LIB_ALLOC(size_t(total)));
    if (!p) {
        WriteLogUtf16(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
        return -1;
    }
    std::memcpy(p, "RIFF", 4);
    Put32(p + 4, uint32_t(total - 8));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    Put32(p + 16, uint32_t(formatSize));
    std::memcpy(p + 20, format, size_t(formatSize));
    std::memcpy(p + 20 + formatSize, "data", 4);
    Put32(p + 24 + formatSize, uint32_t(dataSize));
    // Skipped for an empty sound, so `data` may then be null.
    if (dataSize > 0) std::memcpy(p + 28 + formatSize, data, size_t(dataSize));
    *image = p;
    *imageSize = total;
    return 0;
}
