// The scanning engine with arbitrary texts and format texts. Input: text format, then the text
// and the format text separated by a zero byte. Every argument points to a buffer large enough for
// whatever a conversion of this text can store.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzFormatText.h"
#include "MdChar.h"

namespace {

const int kFormats[] = {932, 936, 949, 950, 1252, 32764, 32765, 32766, 32767, 1200, 1201, 65001};
constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

int Run(int format, const void *text, const void *formatText, ...) {
    va_list args;
    va_start(args, formatText);
    int r = ScanStringEnc(format, GetCodeUnitBytes(format) == 2, 65001, 1200, text, formatText, args);
    va_end(args);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int format = kFormats[data[0] % kFormatCount];
    const size_t unit = static_cast<size_t>(GetCodeUnitBytes(format));
    ++data;
    --size;
    const uint8_t *split = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    size_t textSize = split ? static_cast<size_t>(split - data) : size;
    std::vector<uint8_t> text(data, data + textSize / unit * unit);
    text.insert(text.end(), 4, 0);
    const std::vector<uint8_t> fmt =
        split ? FuzzFormatText(split + 1, size - textSize - 1, unit, 12) : std::vector<uint8_t>(4, 0);
    // A stored string holds at most one character per text code, each at most 6 bytes.
    const size_t room = text.size() * 6 + 16;
    std::vector<std::vector<uint64_t>> slots(12, std::vector<uint64_t>(room / 8 + 1));
    Run(format, text.data(), fmt.data(), slots[0].data(), slots[1].data(), slots[2].data(), slots[3].data(),
        slots[4].data(), slots[5].data(), slots[6].data(), slots[7].data(), slots[8].data(), slots[9].data(),
        slots[10].data(), slots[11].data());
    return 0;
}
