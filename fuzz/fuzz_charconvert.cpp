// Conversions between character-code formats and the string functions over arbitrary bytes.
// Input: source format, destination format, a control byte, then the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MdChar.h"
#include "MdCharInternal.h"

namespace {

// The first two input bytes index this table modulo its 13 entries, so byte 14 picks 936. Adding
// or reordering entries changes what saved inputs test.
const int kFormats[] = {932, 936, 949, 950, 1252, 32764, 32765, 32766, 32767, 1200, 1201, 65001, 4321};
constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

void Check(bool condition) {
    if (!condition) std::abort();
}

// The string functions and walks over a terminated copy.
void Walk(const uint8_t *text, int format) {
    CountStringChars(text, format);
    for (int i = 0; i < 4; ++i) GetStringCharPointer(text, format, i);
    // The null destination makes this a sizing pass. The result is in bytes and counts the
    // terminating zero code, so `codes` has at least one entry for back() to read.
    size_t bytes = StringToCharCodeArray(text, format, nullptr);
    std::vector<uint32_t> codes(bytes / 4);
    Check(StringToCharCodeArray(text, format, codes.data()) == bytes);
    Check(codes.back() == 0);
    const uint8_t *p = text;
    // n starts at 1 only to enter the loop. It ends when a read reports no length or when the
    // character just passed was the terminator, which keeps p inside the text.
    for (int n = 1; n > 0;) {
        ReadCharCode(p, format, &n);
        p += n;
        if (n > 0 && ReadCharCode(p - n, format, nullptr) == 0) break;  // the terminator
    }
    size_t len = EncStrLen(format, text);
    int unit = GetCodeUnitBytes(format);
    if (unit > 0) {
        // The length is in code units, and the extra one takes in the terminator. The case
        // functions edit in place, so they get a copy and `text` stays as it was for the
        // comparisons.
        std::vector<uint8_t> copy(text, text + (len + 1) * static_cast<size_t>(unit));
        EncStrUpr(format, copy.data());
        EncStrLwr(format, copy.data());
        EncStrICmp(format, copy.data(), text);
        Check(EncStrCmp(format, text, text) == 0);
        EncStrChr(format, text, 'a');
        EncAtoi(format, text);
        EncAtoi64(format, text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const int src = kFormats[data[0] % kFormatCount];
    const int dst = kFormats[data[1] % kFormatCount];
    const uint8_t control = data[2];
    data += 3;
    size -= 3;

    // The source exactly as long as the input (no terminator), read with a length; and a
    // terminated copy read up to the terminator.
    const int srcUnit = GetCodeUnitBytes(src) > 0 ? GetCodeUnitBytes(src) : 1;
    // Rounds down to whole units: 7 bytes of a two-byte format give 3 units, and the last byte is
    // dropped.
    const size_t units = size / static_cast<size_t>(srcUnit);
    std::vector<uint8_t> exact(data, data + units * static_cast<size_t>(srcUnit));
    std::vector<uint8_t> terminated(exact);
    terminated.insert(terminated.end(), 4, 0);

    // With control 0x47 (71), 71 % 9 picks the last size, and bit 0x40 also passes an explicit
    // length.
    const size_t sizes[] = {0, 1, 2, 3, 5, 8, 64, 4 * size + 64, 8 * size + 64};
    const size_t dstBytes = sizes[control % (sizeof sizes / sizeof sizes[0])];
    std::vector<uint8_t> out(dstBytes);
    uint8_t *dstPtr = dstBytes ? out.data() : nullptr;
    const bool withLength = (control & 0x40) != 0;
    // An empty vector's data() may be null, so a zero-length source points at the terminator bytes
    // instead.
    const uint8_t *source = withLength ? (exact.empty() ? terminated.data() : exact.data()) : terminated.data();
    const ptrdiff_t srcLength = withLength ? static_cast<ptrdiff_t>(units) : -1;

    int r = ConvertStringCharCode(source, srcLength, src, dstPtr, dstBytes, dst);
    if (dstPtr) {
        Check(r <= static_cast<int>(dstBytes));
        int t = GetCodeUnitBytes(dst);
        if (r > 0) {
            // The result counts the terminator: with r = 6 and two-byte units, bytes 4 and 5 must
            // be zero.
            for (int k = 0; k < t; ++k) Check(out[static_cast<size_t>(r - t + k)] == 0);
        }
    }
    Check(r >= -1);
    int generic = ConvertStringCharCodeGeneric(source, srcLength, src, dstPtr, dstBytes, dst);
    if (dstPtr) Check(generic <= static_cast<int>(dstBytes));

    // Counting without a destination matches a conversion into that much room.
    int need = ConvertStringCharCode(source, srcLength, src, nullptr, 1 << 20, dst);
    if (need > 0 && src != dst) {
        std::vector<uint8_t> full(static_cast<size_t>(need));
        Check(ConvertStringCharCode(source, srcLength, src, full.data(), full.size(), dst) == need);
    }

    Walk(terminated.data(), src);
    if (units > 0) {
        uint32_t code = 0;
        std::memcpy(&code, exact.data(), srcUnit < 4 ? static_cast<size_t>(srcUnit) : 4);
        ConvertCharCode(code, src, dst);
        uint8_t one[8];
        // The limit runs from 0 to 8, never beyond `one`.
        WriteCharCode(code, dst, one, control % 9);
    }
    return 0;
}
