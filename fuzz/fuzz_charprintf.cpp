// The formatting engine with arbitrary format texts. Input: output format and buffer size, then
// the format text. Every argument slot holds a pointer to a string that is terminated in every
// format, so any conversion may read any slot; the number of conversions is bounded so the
// arguments given are never exceeded.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzFormatText.h"
#include "MdChar.h"

namespace {

const int kFormats[] = {932, 936, 949, 950, 1252, 32764, 32765, 32766, 32767, 1200, 1201, 65001};
constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

alignas(8) const uint8_t kString[40] = {'a', 'B', 0xE3, 0x81, 0x82, 'z', '%', 'd', 0x82, 0xA0, 'q', 'r'};

int Run(int format, void *buffer, size_t units, const void *text, ...) {
    va_list args;
    va_start(args, text);
    int r = FormatStringEnc(format, GetCodeUnitBytes(format) == 2, 65001, 1200, buffer, units, text, args);
    va_end(args);
    return r;
}

}  // namespace

#define S8 kString, kString, kString, kString, kString, kString, kString, kString
#define D8 1.5, -0.0, 1e308, 5e-324, 0.125, 1e-7, 123456789.0, 2.5

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int format = kFormats[data[0] % kFormatCount];
    const size_t unitsChoices[] = {0, 1, 2, 4, 16, 100, 5000};
    const size_t units = unitsChoices[data[1] % (sizeof unitsChoices / sizeof unitsChoices[0])];
    data += 2;
    size -= 2;
    const size_t unit = static_cast<size_t>(GetCodeUnitBytes(format));
    const std::vector<uint8_t> text = FuzzFormatText(data, size, unit, 10);
    std::vector<uint8_t> out(units * unit + 1);
    int r = Run(format, units ? out.data() : nullptr, units, text.data(), S8, S8, S8, S8, D8, D8, D8, D8);
    if (r > static_cast<int>(units)) std::abort();
    return 0;
}
