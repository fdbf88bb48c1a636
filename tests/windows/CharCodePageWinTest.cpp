// The code-page tables as the system builds them against the ones the native build makes from its
// generated data (MdCharCodePageData). Differences are printed; only the known ones are allowed.
#include "MdChar.h"
#include "MdCharCodePageData.h"
#include "MdCharInternal.h"
#include "MdCharPlatform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <set>
#include <utility>
#include <vector>

namespace {

// Codes where wine's tables and the generated data are known to disagree: Python's cp932 (as
// Microsoft's published table) maps the single bytes 0xA0 and 0xFD to 0xFF to U+F8F0 to U+F8F3,
// which wine refuses.
const std::set<std::pair<int, uint32_t>> kKnownForward = {{932, 0xA0}, {932, 0xFD}, {932, 0xFE}, {932, 0xFF}};

struct Difference {
    uint32_t first, last;  // code or unit range
    uint32_t system, data;  // value at `first`
};

// Groups consecutive differences whose values run in step, for a short listing.
void Print(const char *what, int format, const std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> &d) {
    std::vector<Difference> runs;
    for (const auto &e : d) {
        if (!runs.empty()) {
            Difference &r = runs.back();
            uint32_t n = e.first - r.first;
            if (e.first == r.last + 1 && (e.second.first == 0 ? r.system == 0 : e.second.first == r.system + n) &&
                (e.second.second == 0 ? r.data == 0 : e.second.second == r.data + n)) {
                r.last = e.first;
                continue;
            }
        }
        runs.push_back({e.first, e.first, e.second.first, e.second.second});
    }
    for (const Difference &r : runs)
        std::printf("  %d %s %04X-%04X: system %04X, generated data %04X\n", format, what, r.first, r.last, r.system,
                    r.data);
}

}  // namespace

TEST(CharCodePageWin, SystemTablesAgreeWithGeneratedData) {
    const int formats[] = {932, 936, 949, 950, 1252, 32764};
    std::vector<uint16_t> forward(65536), reverse(65536);
    for (int format : formats) {
        std::fill(forward.begin(), forward.end(), 0);
        std::fill(reverse.begin(), reverse.end(), 0);
        BuildCodePageTables(format, &CodePageDataMultiByteToWideChar, forward.data(), reverse.data());
        const uint16_t *sysForward = CharCodeForwardTable(format);
        const uint16_t *sysReverse = CharCodeReverseTable(format);
        ASSERT_NE(sysForward, nullptr);
        std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> fwd, rev;
        int unexpected = 0;
        size_t mapped = 0;
        for (uint32_t c = 0; c < 65536; ++c) {
            if (sysForward[c]) ++mapped;
            if (sysForward[c] != forward[c]) {
                fwd.push_back({c, {sysForward[c], forward[c]}});
                if (!kKnownForward.count({format == 32764 ? 1252 : format, c})) ++unexpected;
            }
            if (sysReverse[c] != reverse[c]) {
                rev.push_back({c, {sysReverse[c], reverse[c]}});
                bool known = false;
                for (const auto &k : kKnownForward)
                    known = known || (k.first == format && (k.second == sysReverse[c] || k.second == reverse[c]));
                if (!known) ++unexpected;
            }
        }
        std::printf("code page %d: %zu codes mapped by the system, %zu forward and %zu reverse differences\n", format,
                    mapped, fwd.size(), rev.size());
        Print("code", format, fwd);
        Print("unit", format, rev);
        EXPECT_EQ(unexpected, 0) << "code page " << format;
    }
}

TEST(CharCodePageWin, OemCodePageIsTheSystems) { EXPECT_EQ(PlatGetOEMCodePage(), GetOEMCP()); }

TEST(CharCodePageWin, PlatformConversionIsMultiByteToWideChar) {
    const char text[] = "\x82\xa0\x41";
    char16_t out[8] = {};
    EXPECT_EQ(PlatMultiByteToWideChar(932, PLAT_MB_ERR_INVALID_CHARS, text, -1, out, 8), 3);
    EXPECT_EQ(out[0], 0x3042);
    EXPECT_EQ(out[1], u'A');
    EXPECT_EQ(PlatMultiByteToWideChar(932, PLAT_MB_ERR_INVALID_CHARS, "\x82", -1, out, 8), 0);
    EXPECT_EQ(PLAT_MB_ERR_INVALID_CHARS, static_cast<uint32_t>(MB_ERR_INVALID_CHARS));
}
