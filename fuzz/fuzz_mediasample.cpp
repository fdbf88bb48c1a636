// Allocator properties and sample property sets on values from the input: each call must succeed or
// be refused with its own codes, no buffer block beyond the bound is ever asked for, a committed
// allocator's samples lie inside its block, and every type copy comes back.
#include "MdFilterGraphWinApi.h"
#include "MdMediaSample.h"
#include "MdMediaType.h"

#include "FilterGraphFuzz.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

// A 32-bit value: small, near a power of two, or taken whole (so edges are common).
int32_t Value(FuzzInput &in) {
    const uint8_t pick = in.Byte();
    switch (pick & 3) {
    case 0: return static_cast<int32_t>(pick >> 2) - 8;
    case 1: {
        const uint32_t power = uint32_t(1) << (in.Byte() & 31);
        return static_cast<int32_t>(power + static_cast<int8_t>(in.Byte()));
    }
    default: {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | in.Byte();
        return static_cast<int32_t>(v);
    }
    }
}
int64_t Time(FuzzInput &in) {
    const uint64_t high = uint32_t(Value(in));
    const int64_t shifted = static_cast<int64_t>(high << (in.Byte() & 31));
    return static_cast<int64_t>(static_cast<uint64_t>(shifted) - static_cast<uint64_t>(int64_t(Value(in))));
}

const FILTER_GRAPH_WIN_API *g_system = nullptr;
size_t g_largestBlock = 0;
int g_typeBlocks = 0;

// The allocator's block as the system gives pages: zeroed, mapped whole and only touched pages
// committed. Past its end the rest of the last page is poisoned and one page is inaccessible, so
// a sample beyond the block still faults. Not from the C heap: under ASan the heap marks every
// byte of a block of hundreds of megabytes on allocation and again on free, which was most of
// this target's time.
struct MappedBlock {
    uint8_t *at = nullptr;
    size_t bytes = 0, mapped = 0;
};
MappedBlock g_mapped;

void *WatchedPages(size_t bytes) {
    if (bytes > g_largestBlock) g_largestBlock = bytes;
    if (bytes == 0 || g_mapped.at) return g_system->VirtualAlloc(bytes);
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t used = (bytes + page - 1) / page * page;
    void *at = ::mmap(nullptr, used + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    uint8_t *block = static_cast<uint8_t *>(at);
    if (::mprotect(block + used, page, PROT_NONE) != 0) {
        ::munmap(at, used + page);
        return nullptr;
    }
    ASAN_POISON_MEMORY_REGION(block + bytes, used - bytes);
    g_mapped = {block, bytes, used + page};
    return block;
}
int32_t ReleasedPages(void *block) {
    if (!block || block != g_mapped.at) return g_system->VirtualFree(block);
    ASAN_UNPOISON_MEMORY_REGION(g_mapped.at, g_mapped.mapped);
    ::munmap(g_mapped.at, g_mapped.mapped);
    g_mapped = {};
    return 1;
}
void *CountedAlloc(size_t bytes) {
    void *block = g_system->CoTaskMemAlloc(bytes);
    if (block) ++g_typeBlocks;
    return block;
}
void CountedFree(void *block) {
    if (block) --g_typeBlocks;
    g_system->CoTaskMemFree(block);
}

bool OneOf(MD_HRESULT hr, std::initializer_list<MD_HRESULT> codes) {
    for (MD_HRESULT c : codes)
        if (hr == c) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FilterGraphWinApiOverride scope;
    g_system = &scope.Saved();
    g_FilterGraphWinApi.VirtualAlloc = WatchedPages;
    g_FilterGraphWinApi.VirtualFree = ReleasedPages;
    g_FilterGraphWinApi.CoTaskMemAlloc = CountedAlloc;
    g_FilterGraphWinApi.CoTaskMemFree = CountedFree;
    g_largestBlock = 0;
    g_typeBlocks = 0;

    // On every way out, once the allocator is gone: its block was given back (the heap's leak
    // check does not see mapped pages).
    struct BlockReleased {
        ~BlockReleased() { FUZZ_CHECK(g_mapped.at == nullptr); }
    } released;

    FuzzInput in(data, size);
    {
        MD_CMemAllocator allocator;
        MD_ALLOCATOR_PROPERTIES request{Value(in), Value(in), Value(in), Value(in)};
        // Counts are kept small enough for the run, sizes are not.
        if (request.cBuffers > 64) request.cBuffers = 64;
        MD_ALLOCATOR_PROPERTIES actual{};
        const MD_HRESULT set = allocator.SetProperties(&request, &actual);
        FUZZ_CHECK(OneOf(set, {MD_S_OK, MD_VFW_E_BADALIGN, MD_E_INVALIDARG}));
        if (set != MD_S_OK) return 0;
        const MD_HRESULT committed = allocator.Commit();
        FUZZ_CHECK(OneOf(committed, {MD_S_OK, MD_VFW_E_SIZENOTSET, MD_E_OUTOFMEMORY}));
        FUZZ_CHECK(g_largestBlock <= static_cast<size_t>(kMaxBufferBlockBytes));
        if (committed != MD_S_OK) return 0;
        FUZZ_CHECK(actual.cbBuffer > 0 && actual.cbPrefix >= 0);

        MD_IMediaSample *taken = nullptr;
        FUZZ_CHECK(allocator.GetBuffer(&taken, nullptr, nullptr, MD_CBaseAllocator::kNoWait) == MD_S_OK);
        MD_IMediaSample2 *sample = static_cast<MD_IMediaSample2 *>(taken);
        uint8_t *buffer = nullptr;
        sample->GetPointer(&buffer);
        const int64_t offset = buffer - allocator.Block();
        FUZZ_CHECK(offset >= actual.cbPrefix &&
                   offset + sample->GetSize() <= static_cast<int64_t>(g_largestBlock));

        MD_AM_MEDIA_TYPE type;
        InitTypeRecord(&type);
        type.majortype.data1 = 1;
        type.formattype.data1 = 2;
        while (in.More()) {
            const uint8_t op = in.Byte();
            if (op < 0x80) {
                MD_AM_SAMPLE2_PROPERTIES props;
                std::memset(&props, 0, sizeof props);
                props.cbData = static_cast<uint32_t>(in.Byte() % (sizeof props + 8));
                props.dwTypeSpecificFlags = static_cast<uint32_t>(Value(in));
                props.dwSampleFlags = static_cast<uint32_t>(Value(in)) & 0x3FF;
                props.lActual = Value(in);
                props.tStart = Time(in);
                props.tStop = Time(in);
                props.dwStreamId = static_cast<uint32_t>(Value(in));
                props.pMediaType = (op & 1) ? &type : nullptr;
                props.pbBuffer = (op & 2) ? buffer : (op & 4) ? buffer + 1 : nullptr;
                props.cbBuffer = (op & 8) ? sample->GetSize() : Value(in);
                const uint32_t bytes = static_cast<uint32_t>(in.Byte() % (sizeof props + 1));
                MD_AM_SAMPLE2_PROPERTIES before;
                sample->GetProperties(sizeof before, reinterpret_cast<uint8_t *>(&before));
                const MD_HRESULT hr = sample->SetProperties(bytes, reinterpret_cast<const uint8_t *>(&props));
                FUZZ_CHECK(OneOf(hr, {MD_S_OK, MD_E_INVALIDARG, MD_E_POINTER}));
                MD_AM_SAMPLE2_PROPERTIES after;
                sample->GetProperties(sizeof after, reinterpret_cast<uint8_t *>(&after));
                if (hr != MD_S_OK) FUZZ_CHECK(std::memcmp(&before, &after, sizeof after) == 0);
            } else if (op < 0xA0) {
                const MD_HRESULT hr = sample->SetActualDataLength(Value(in));
                FUZZ_CHECK(OneOf(hr, {MD_S_OK, MD_VFW_E_BUFFER_OVERFLOW, MD_E_INVALIDARG}));
            } else if (op < 0xC0) {
                MD_REFERENCE_TIME s = Time(in), e = Time(in);
                sample->SetTime((op & 1) ? &s : nullptr, (op & 2) ? &e : nullptr);
                int64_t ms = Time(in), me = Time(in);
                sample->SetMediaTime((op & 4) ? &ms : nullptr, &me);
                MD_REFERENCE_TIME a = 0, b = 0;
                FUZZ_CHECK(OneOf(sample->GetTime(&a, &b), {MD_S_OK, MD_VFW_S_NO_STOP_TIME, MD_VFW_E_SAMPLE_TIME_NOT_SET}));
                FUZZ_CHECK(OneOf(sample->GetMediaTime(&a, &b), {MD_S_OK, MD_VFW_E_MEDIA_TIME_NOT_SET}));
            } else if (op < 0xE0) {
                sample->SetMediaType((op & 1) ? &type : nullptr);
            } else {
                // Back to the free list and out again: the type goes with the return.
                FUZZ_CHECK(sample->Release() == 0);
                taken = nullptr;
                FUZZ_CHECK(allocator.GetBuffer(&taken, nullptr, nullptr, MD_CBaseAllocator::kNoWait) == MD_S_OK);
                sample = static_cast<MD_IMediaSample2 *>(taken);
                FUZZ_CHECK(g_typeBlocks == 0);
            }
            const int32_t actualLength = sample->GetActualDataLength();
            FUZZ_CHECK(actualLength >= 0 && actualLength <= sample->GetSize());
        }
        sample->Release();
        FUZZ_CHECK(g_typeBlocks == 0);
    }
    return 0;
}
