// The library heap against glibc malloc in the same run, and the handle table's cycle and look-up
// rates.
//
// Mixed workload: a fixed, seeded sequence over 1,000 slots; each step frees the slot's block, if
// any, and then, on a coin of the step, allocates one of a log-uniform size (8 B to 1 MB, or 8 B
// to 512 B for the small mix) and writes its first and last bytes. After the first pass every pass
// starts from the same half-full state. The same sequence runs through AllocLibMemory/FreeLibMemory (the
// memory manager over the TLSF heaps), through TlsfAllocate/FreeMemory on one heap directly, and
// through malloc/free, each after the same untimed warm-up passes; glibc is set to keep its memory
// as the library heap does. The program prints each library time as a ratio of malloc's (medians
// of interleaved repetitions).
//
// Small blocks (8 to 256 bytes, log-uniform, a fixed sequence of 1,024 sizes): pairs (each block
// freed at once) and batches (64 blocks allocated, then freed in the order they came), on one
// thread and on four threads at once, through AllocLibMemory/FreeLibMemory and malloc/free.
#include "MdMemory.h"
#include "MdHandle.h"
#include "MdHeap.h"

#include "BenchRatio.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

const int kSlots = 1000;
const int kSteps = 200000;
const int kWarmUpPasses = 8;

struct Step {
    int slot;
    int allocate;
    size_t size;
};

std::vector<Step> MakeSequence(size_t maxSize) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> slot(0, kSlots - 1);
    std::uniform_real_distribution<double> logSize(std::log(8.0), std::log(static_cast<double>(maxSize)));
    std::vector<Step> steps(kSteps);
    for (Step &s : steps) {
        s.slot = slot(rng);
        s.allocate = static_cast<int>(rng() & 1);
        s.size = static_cast<size_t>(std::exp(logSize(rng)));
    }
    return steps;
}

const std::vector<Step> &Mixed() {
    static const std::vector<Step> s = MakeSequence(1 << 20);
    return s;
}
const std::vector<Step> &Small() {
    static const std::vector<Step> s = MakeSequence(512);
    return s;
}

inline void Touch(void *p, size_t size) {
    unsigned char *b = static_cast<unsigned char *>(p);
    b[0] = 1;
    b[size - 1] = 2;
    benchmark::DoNotOptimize(b);
}

const std::vector<size_t> &SmallSizes() {
    static const std::vector<size_t> sizes = [] {
        std::mt19937 rng(256);
        std::uniform_real_distribution<double> logSize(std::log(8.0), std::log(257.0));
        std::vector<size_t> v(1024);
        for (size_t &n : v) n = static_cast<size_t>(std::exp(logSize(rng)));
        return v;
    }();
    return sizes;
}

template <typename Alloc, typename Free> void Pairs(benchmark::State &state, Alloc alloc, Free release) {
    const std::vector<size_t> &sizes = SmallSizes();
    for (auto _ : state) {
        for (size_t n : sizes) {
            void *p = alloc(n);
            Touch(p, n);
            release(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizes.size()));
}

template <typename Alloc, typename Free> void Batches(benchmark::State &state, Alloc alloc, Free release) {
    const std::vector<size_t> &sizes = SmallSizes();
    const size_t kBatch = 64;
    void *held[kBatch];
    for (auto _ : state) {
        for (size_t at = 0; at < sizes.size(); at += kBatch) {
            for (size_t i = 0; i < kBatch; ++i) {
                held[i] = alloc(sizes[at + i]);
                Touch(held[i], sizes[at + i]);
            }
            for (size_t i = 0; i < kBatch; ++i) release(held[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizes.size()));
}

template <typename Alloc, typename Free>
void Pass(std::vector<void *> &slots, const std::vector<Step> &steps, Alloc alloc, Free release) {
    for (const Step &s : steps) {
        void *&p = slots[static_cast<size_t>(s.slot)];
        if (p) {
            release(p);
            p = nullptr;
        }
        if (s.allocate) {
            p = alloc(s.size);
            Touch(p, s.size);
        }
    }
}

template <typename Alloc, typename Free> void Run(benchmark::State &state, const std::vector<Step> &steps, Alloc alloc, Free release) {
    ReleaseHeapPageCache(); // no pages left over from the run before
    std::vector<void *> slots(kSlots, nullptr);
    // Untimed: from empty to the steady state, where the footprint has settled and pages are no
    // longer touched for the first time (first touches dominate otherwise and vary by machine).
    for (int i = 0; i < kWarmUpPasses; ++i) Pass(slots, steps, alloc, release);
    for (auto _ : state) Pass(slots, steps, alloc, release);
    for (void *&p : slots)
        if (p) release(p);
    ReleaseHeapPageCache();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(steps.size()));
}

void *LibAlloc(size_t n) { return AllocLibMemory(n, __FILE__, __LINE__); }
void LibFree(void *p) { FreeLibMemory(p); }

LIB_HEAP *RawHeap() {
    static LIB_HEAP heap;
    static bool ready = SetupLibHeap(&heap, LIB_HEAP_ALLOCATOR_TLSF, 16, 1, 33554432, nullptr, HeapPageAllocate,
                                     HeapPageAddress, HeapPageSize, HeapPageFree) == 0;
    (void)ready;
    return &heap;
}
void *RawAlloc(size_t n) { return TlsfAllocate(RawHeap(), n, 0, __FILE__, __LINE__); }
void RawFree(void *p) { FreeMemory(p); }

void BM_Mixed_Malloc(benchmark::State &s) { Run(s, Mixed(), std::malloc, std::free); }
void BM_Mixed_LibMemory(benchmark::State &s) { Run(s, Mixed(), LibAlloc, LibFree); }
void BM_Mixed_TlsfHeap(benchmark::State &s) { Run(s, Mixed(), RawAlloc, RawFree); }
void BM_Small_Malloc(benchmark::State &s) { Run(s, Small(), std::malloc, std::free); }
void BM_Small_LibMemory(benchmark::State &s) { Run(s, Small(), LibAlloc, LibFree); }
void BM_Small_TlsfHeap(benchmark::State &s) { Run(s, Small(), RawAlloc, RawFree); }
BENCHMARK(BM_Mixed_Malloc);
BENCHMARK(BM_Mixed_LibMemory);
BENCHMARK(BM_Mixed_TlsfHeap);
BENCHMARK(BM_Small_Malloc);
BENCHMARK(BM_Small_LibMemory);
BENCHMARK(BM_Small_TlsfHeap);

void BM_Pairs_Malloc(benchmark::State &s) { Pairs(s, std::malloc, std::free); }
void BM_Pairs_LibMemory(benchmark::State &s) { Pairs(s, LibAlloc, LibFree); }
void BM_Batches_Malloc(benchmark::State &s) { Batches(s, std::malloc, std::free); }
void BM_Batches_LibMemory(benchmark::State &s) { Batches(s, LibAlloc, LibFree); }
BENCHMARK(BM_Pairs_Malloc);
BENCHMARK(BM_Pairs_LibMemory);
BENCHMARK(BM_Batches_Malloc);
BENCHMARK(BM_Batches_LibMemory);
BENCHMARK(BM_Pairs_Malloc)->Threads(4);
BENCHMARK(BM_Pairs_LibMemory)->Threads(4);
BENCHMARK(BM_Batches_Malloc)->Threads(4);
BENCHMARK(BM_Batches_LibMemory)->Threads(4);

// Handles: create, validate and delete, with 100 handles living around them; the reference is
// malloc + free of a record of the same size.
struct BenchRecord {
    HANDLE_RECORD head;
    int data[16];
};
const int kHandleType = 30;

void BM_Handle_CreateValidateDelete(benchmark::State &state) {
    RegisterHandleType(kHandleType, sizeof(BenchRecord), 32768, nullptr, nullptr, nullptr, u"Bench");
    std::vector<int> around;
    for (int i = 0; i < 100; ++i) around.push_back(CreateTypedHandle(kHandleType, 0, -1));
    for (auto _ : state) {
        const int h = CreateTypedHandle(kHandleType, 0, -1);
        benchmark::DoNotOptimize(GetHandleRecord(h));
        DeleteTypedHandle(h);
    }
    DeleteAllHandlesOfType(kHandleType);
    state.SetItemsProcessed(state.iterations());
}
void BM_Handle_MallocReference(benchmark::State &state) {
    for (auto _ : state) {
        BenchRecord *r = static_cast<BenchRecord *>(std::calloc(1, sizeof(BenchRecord)));
        benchmark::DoNotOptimize(r);
        std::free(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Handle_CreateValidateDelete);
BENCHMARK(BM_Handle_MallocReference);

// Handle look-ups, what every draw and every frame does: 4,096 live handles (some 64 KB of records,
// beside a table of 32,768 slots) looked up in a fixed shuffled order, through GetHandleRecord and
// through GetHandleRecordForUse (no load pending), each reading a field of the record found. The
// bare loop is a plain array of the same records indexed by the handle's slot and checked by the
// record's own check value, with nothing a second thread could need.
const int kLookupHandles = 4096;
const int kLookupType = 31; // kept for the whole run, beside the type the cycle above makes and ends

struct LookupSet {
    std::vector<int> handles;        // shuffled
    std::vector<HANDLE_RECORD *> bare; // by slot
};

const LookupSet &Lookups() {
    static LookupSet set = [] {
        LookupSet s;
        RegisterHandleType(kLookupType, sizeof(BenchRecord), 32768, nullptr, nullptr, nullptr, u"Lookup");
        s.bare.assign(32768, nullptr);
        for (int i = 0; i < kLookupHandles; ++i) {
            const int h = CreateTypedHandle(kLookupType, 0, -1);
            s.handles.push_back(h);
            s.bare[GetHandleIndex(h)] = GetHandleRecord(h);
        }
        std::shuffle(s.handles.begin(), s.handles.end(), std::mt19937(7));
        return s;
    }();
    return set;
}

template <typename Find> void LookUp(benchmark::State &state, Find find) {
    const LookupSet &s = Lookups();
    for (auto _ : state) {
        int sum = 0;
        for (int h : s.handles) {
            const HANDLE_RECORD *r = find(s, h);
            sum += r ? r->recordSize : -1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookupHandles);
}
void BM_Lookup_Table(benchmark::State &state) {
    LookUp(state, [](const LookupSet &, int h) { return GetHandleRecord(h); });
}
void BM_Lookup_ForUse(benchmark::State &state) {
    LookUp(state, [](const LookupSet &, int h) { return GetHandleRecordForUse(h, kLookupType); });
}
void BM_Lookup_Bare(benchmark::State &state) {
    LookUp(state, [](const LookupSet &s, int h) -> const HANDLE_RECORD * {
        const int index = GetHandleIndex(h);
        if (h < 0 || index >= static_cast<int>(s.bare.size())) return nullptr;
        const HANDLE_RECORD *r = s.bare[static_cast<size_t>(index)];
        return r && r->checkValue == GetHandleCheck(h) ? r : nullptr;
    });
}
BENCHMARK(BM_Lookup_Table)->Name("HandleLookup/Ours");
BENCHMARK(BM_Lookup_Bare)->Name("HandleLookup/Bare");
BENCHMARK(BM_Lookup_ForUse)->Name("HandleLookupForUse/Ours");
BENCHMARK(BM_Lookup_Bare)->Name("HandleLookupForUse/Bare");

} // namespace

int main(int argc, char **argv) {
    // glibc keeps its memory as the library heap does: blocks up to 32 MB come from its arenas,
    // never from their own mappings, and freed memory stays unless 96 MB lie free at the top
    // (the library heap grows by 4 and 32 MB and keeps given-back blocks up to 96 MB).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 96 << 20);
    return RunRatioBenchmarks(argc, argv, [](RatioReporter &r) {
        std::printf("\nTime ratios of the medians (lower is faster)\n");
        r.PrintRatio("mixed, LibMemory / malloc", "BM_Mixed_LibMemory", "BM_Mixed_Malloc");
        r.PrintRatio("mixed, TlsfHeap / malloc", "BM_Mixed_TlsfHeap", "BM_Mixed_Malloc");
        r.PrintRatio("small, LibMemory / malloc", "BM_Small_LibMemory", "BM_Small_Malloc");
        r.PrintRatio("small, TlsfHeap / malloc", "BM_Small_TlsfHeap", "BM_Small_Malloc");
        r.PrintRatio("pairs 8-256 B, LibMemory / malloc", "BM_Pairs_LibMemory", "BM_Pairs_Malloc");
        r.PrintRatio("batches 8-256 B, LibMemory / malloc", "BM_Batches_LibMemory", "BM_Batches_Malloc");
        r.PrintRatio("pairs 8-256 B, 4 threads, LibMemory / malloc", "BM_Pairs_LibMemory/threads:4",
                     "BM_Pairs_Malloc/threads:4");
        r.PrintRatio("batches 8-256 B, 4 threads, LibMemory / malloc", "BM_Batches_LibMemory/threads:4",
                     "BM_Batches_Malloc/threads:4");
        r.PrintRatio("handles / calloc and free", "BM_Handle_CreateValidateDelete", "BM_Handle_MallocReference");
        r.PrintRatio("handle look-ups / bare array", "HandleLookup/Ours", "HandleLookup/Bare", true);
        r.PrintRatio("handle look-ups for use / bare array", "HandleLookupForUse/Ours", "HandleLookupForUse/Bare", true);
    });
}
