// The media-type operations on records made from the input: GUIDs from a small set (so that equal
// and partial types are common) or taken whole, format blocks of exactly the size given (so a read
// past a block is caught), records that claim a block they have not got, pUnk objects, and task
// memory that runs out. Copies must succeed or be refused with their codes, and every block and
// reference must come back.
#include "MdFilterGraphWinApi.h"
#include "MdFilterInterfaces.h"
#include "MdMediaType.h"

#include "FilterGraphFuzz.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// An IUnknown that counts its references.
class Counted final : public MD_IUnknown {
public:
    int references = 0;
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &, void **out) override {
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return static_cast<MD_ULONG>(++references); }
    MD_ULONG MD_COMCALL Release() override { return static_cast<MD_ULONG>(--references); }
};

int g_blocks = 0;     // task-memory blocks handed out and not yet freed
int g_failAfter = -1; // allocations that still succeed; -1: all of them
const FILTER_GRAPH_WIN_API *g_system = nullptr;

void *CountedAlloc(size_t bytes) {
    if (g_failAfter == 0) return nullptr;
    if (g_failAfter > 0) --g_failAfter;
    void *block = g_system->CoTaskMemAlloc(bytes);
    if (block) ++g_blocks;
    return block;
}
void CountedFree(void *block) {
    if (block) --g_blocks;
    g_system->CoTaskMemFree(block);
}

MD_GUID ReadGuid(FuzzInput &in) {
    const uint8_t pick = in.Byte();
    MD_GUID guid = MD_GUID_NULL;
    if (pick < 0x40) return guid;
    if (pick < 0xF0) {
        guid.data1 = pick & 3;
        guid.data2 = 0x7E57;
        return guid;
    }
    size_t got = 0;
    const uint8_t *raw = in.Bytes(sizeof guid, &got);
    std::memcpy(&guid, raw, got);
    return guid;
}

// A record whose block (when it has one) is task memory of exactly cbFormat bytes.
void ReadRecord(FuzzInput &in, MD_AM_MEDIA_TYPE *type, Counted *unknown) {
    InitTypeRecord(type);
    type->majortype = ReadGuid(in);
    type->subtype = ReadGuid(in);
    type->formattype = ReadGuid(in);
    const uint8_t flags = in.Byte();
    type->bFixedSizeSamples = flags & 1;
    type->bTemporalCompression = (flags >> 1) & 1;
    type->lSampleSize = in.Byte();
    if (flags & 4) {
        type->pUnk = unknown;
        unknown->AddRef();
    }
    const size_t length = in.Byte();
    if (flags & 8) {
        type->cbFormat = static_cast<uint32_t>(length + 1); // claims a block it has not got
        return;
    }
    size_t got = 0;
    const uint8_t *bytes = in.Bytes(length, &got);
    if (got == 0) return;
    const int failAfter = g_failAfter;
    g_failAfter = -1;
    type->pbFormat = static_cast<uint8_t *>(g_FilterGraphWinApi.CoTaskMemAlloc(got));
    g_failAfter = failAfter;
    std::memcpy(type->pbFormat, bytes, got);
    type->cbFormat = static_cast<uint32_t>(got);
}

// Frees what ReadRecord made (a claimed block that is not there is only forgotten).
void Dispose(MD_AM_MEDIA_TYPE *type) {
    if (!type->pbFormat) type->cbFormat = 0;
    ClearTypeFormat(type);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FilterGraphWinApiOverride scope;
    g_system = &scope.Saved();
    g_FilterGraphWinApi.CoTaskMemAlloc = CountedAlloc;
    g_FilterGraphWinApi.CoTaskMemFree = CountedFree;
    g_blocks = 0;
    g_failAfter = -1;

    FuzzInput in(data, size);
    const uint8_t control = in.Byte();
    Counted unknown;
    MD_AM_MEDIA_TYPE a, b;
    ReadRecord(in, &a, &unknown);
    ReadRecord(in, &b, &unknown);
    const int heldByInputs = unknown.references;

    // Comparisons: symmetric, and an equal complete partner matches.
    const bool equal = TypesEqual(&a, &b);
    FUZZ_CHECK(equal == TypesEqual(&b, &a));
    TypeIsPartial(&a);
    const bool matches = TypeMatchesPartial(&a, &b);
    TypeMatchesPartial(&b, &a);
    if (equal) FUZZ_CHECK(matches);
    FUZZ_CHECK(TypesEqual(&a, &a));

    // Copies, with task memory running out after a number of blocks the input picks.
    g_failAfter = (control & 0x80) ? (control & 3) : -1;
    OwnedMediaType copy;
    const MD_HRESULT copied = CopyTypeRecord(&copy.type, &a);
    FUZZ_CHECK(copied == MD_S_OK || copied == MD_E_OUTOFMEMORY || copied == MD_E_INVALIDARG);
    FUZZ_CHECK(copy.type.majortype == a.majortype && copy.type.formattype == a.formattype);
    if (copied == MD_S_OK) {
        FUZZ_CHECK(TypesEqual(&copy.type, &a));
        FUZZ_CHECK(copy.type.cbFormat == 0 || copy.type.pbFormat != a.pbFormat);
    } else {
        FUZZ_CHECK(copy.type.cbFormat == 0 && !copy.type.pbFormat && !copy.type.pUnk);
    }
    MD_AM_MEDIA_TYPE *clone = CloneTypeRecord(&b);
    if (clone) FUZZ_CHECK(TypesEqual(clone, &b));
    DestroyTypeRecord(clone);
    g_failAfter = -1;

    // A copy over a record that is cleared first, as the pins store their types.
    if (control & 0x10) {
        ClearTypeFormat(&copy.type);
        if (CopyTypeRecord(&copy.type, &b) == MD_S_OK) FUZZ_CHECK(TypesEqual(&copy.type, &b));
    }
    ClearTypeFormat(&copy.type);
    FUZZ_CHECK(unknown.references == heldByInputs);

    Dispose(&a);
    Dispose(&b);
    FUZZ_CHECK(unknown.references == 0);
    FUZZ_CHECK(g_blocks == 0);
    return 0;
}
