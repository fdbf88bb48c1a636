// The IME's blocks from untrusted bytes: a composition with its clause boundaries and attributes,
// and a candidate list in the IMM32 layout, each in a block of exactly its own size (so that the
// sanitizers see a read past it). The readers give a shorter list or none and clauses that cover
// the composition in order; a key-input field then draws them through counting stand-ins of the
// graphics and the fonts.
//
// Input: composition length, cursor, boundary count, attribute count (one byte each), the
// candidate block's size (two bytes, little-endian), then the composition (UTF-16LE), the
// boundaries (four bytes each), the attributes and the candidate block; a short input cuts the
// last of them.
#include "MdChar.h"
#include "MdInputString.h"
#include "MdMediaServices.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <typename T> struct Block {
    std::unique_ptr<T[]> data;
    size_t count = 0;
};

template <typename T> Block<T> Take(const uint8_t *&data, size_t &size, size_t count) {
    Block<T> b;
    const size_t bytes = count * sizeof(T) <= size ? count * sizeof(T) : size / sizeof(T) * sizeof(T);
    b.count = bytes / sizeof(T);
    b.data.reset(new T[b.count ? b.count : 1]);
    if (bytes) std::memcpy(b.data.get(), data, bytes);
    data += bytes;
    size -= bytes;
    return b;
}

IME_VIEW g_view;
int g_calls;

int ViewSource(IME_VIEW *view) {
    *view = g_view;
    return 0;
}

void InstallStandIns() {
    MEDIA_SERVICES &s = g_MediaServices;
    s.MeasureStringWidthW = [](const char16_t *, int length, int, int) { return length * 7; };
    s.DrawStringWithFontW = [](int, int, const char16_t *text, int length, unsigned, int, unsigned, int) {
        for (int i = 0; i < length; ++i) g_calls += text[i] & 1; // touches every unit it is given
        return 0;
    };
    s.DrawBoxShape = [](int, int, int, int, unsigned, int) { return ++g_calls, 0; };
    s.QueryFontSize = [](int) { return 12; };
    s.CopyDrawAreaRect = [](MD_RECT *r) {
        *r = {0, 0, 200, 120};
        return 0;
    };
    s.GetMainScreenSize = [](int *w, int *h) {
        *w = 200;
        *h = 120;
        return 0;
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = [] {
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        SetTextInputEnvironment(nullptr);
        InstallStandIns();
        SetImeViewSource(ViewSource);
        return true;
    }();
    (void)started;
    if (size < 6) return 0;
    const int compositionLength = data[0], cursor = data[1], boundaryCount = data[2], attributeCount = data[3];
    const size_t candidateBytes = size_t(data[4]) | size_t(data[5]) << 8;
    data += 6;
    size -= 6;
    const Block<char16_t> composition = Take<char16_t>(data, size, size_t(compositionLength));
    const Block<uint32_t> boundaries = Take<uint32_t>(data, size, size_t(boundaryCount));
    const Block<unsigned char> attributes = Take<unsigned char>(data, size, size_t(attributeCount));
    const Block<unsigned char> candidates = Take<unsigned char>(data, size, candidateBytes);

    g_view = {composition.data.get(), int(composition.count), cursor, attributes.data.get(), int(attributes.count),
              boundaries.data.get(), int(boundaries.count), candidates.data.get(), candidates.count};

    // The candidates: a list that stays inside its block, texts no longer than asked.
    CANDIDATE_LIST_VIEW list;
    if (ReadCandidateList(candidates.data.get(), candidates.count, &list) == 0) {
        if (list.count == 0 || list.selection >= list.count || list.bytes > candidates.count ||
            24 + uint64_t(list.count) * 4 > list.bytes)
            std::abort();
        char16_t text[8];
        for (uint32_t i = 0; i < list.count; ++i)
            if (CopyCandidateText(list, i, text, 8) > 8) std::abort();
    }

    // The clauses: in order, without gaps, over the whole composition.
    std::unique_ptr<IME_CLAUSE[]> clauses(new IME_CLAUSE[composition.count ? composition.count : 1]);
    const int n = ReadImeClauses(g_view, clauses.get());
    int at = 0;
    for (int i = 0; i < n; ++i) {
        if (clauses[i].start != at || clauses[i].end <= at) std::abort();
        at = clauses[i].end;
    }
    if (at != int(composition.count)) std::abort();

    // A field with text drawn with the IME's composition and candidates.
    ResetTextInputCore();
    ResetKeyInputDrawSettings();
    const int field = CreateKeyInputField(64, 1, 0, 0, 0, 1);
    SetKeyInputFieldText("fuzz\nfield text that wraps", field);
    ActivateKeyInputField(field);
    g_TextInput.imeEnabled = g_TextInput.imeOpen = 1;
    if (DrawKeyInputField(190, 100, field, 1) != 0) std::abort();
    DestroyKeyInputHandle(field);
    return 0;
}
