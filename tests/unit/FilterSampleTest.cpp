// Media samples and the memory allocator: properties and their refusals, the buffer block's layout
// and bound, commit and decommit with samples out, waits for a free sample, and the sample's times,
// flags, type and property records.
#include "MdMediaSample.h"
#include "MdMediaType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Exercises MD_CMemAllocator and the samples it hands out, comparing exact result codes, byte
// counts and pointers. The usual path is SetProperties, Commit, GetBuffer, use of the sample, then
// Release, which puts the sample back; small helpers run the first steps so that a test starts at
// the state it needs. Several tests replace entries of the global g_FilterGraphWinApi table to
// count or fail memory requests. Such hooks are plain functions without captures, so they keep
// their counters in statics, and a FilterGraphWinApiOverride in the same scope supplies the
// earlier table to forward to.
MD_ALLOCATOR_PROPERTIES Props(int32_t count, int32_t size, int32_t align, int32_t prefix) {
    return {count, size, align, prefix};
}

// An allocator committed with `props`, asserting each step.
void CommitWith(MD_CMemAllocator &allocator, MD_ALLOCATOR_PROPERTIES props) {
    MD_ALLOCATOR_PROPERTIES actual{};
    // SetProperties has to come first, since a committed allocator refuses it. A failed ASSERT
    // leaves just this helper, so the calling test still runs on.
    ASSERT_EQ(allocator.SetProperties(&props, &actual), MD_S_OK);
    ASSERT_EQ(allocator.Commit(), MD_S_OK);
}

// The caller owns the one reference returned and must Release it. With flags 0, GetBuffer waits
// for a free sample, so a call on the test's own thread while all samples are out would hang.
MD_IMediaSample *Take(MD_CMemAllocator &allocator, uint32_t flags = 0) {
    MD_IMediaSample *sample = nullptr;
    EXPECT_EQ(allocator.GetBuffer(&sample, nullptr, nullptr, flags), MD_S_OK);
    return sample;
}

// Counts the pages asked of the table.
struct PageWatch {
    // As a member it is constructed before the constructor body runs, so Saved() holds the table
    // as it was before VirtualAlloc is replaced.
    FilterGraphWinApiOverride scope;
    // Static because the hook has no captures and cannot reach the object. Watches therefore share
    // the counters, and the constructor sets them back to zero.
    static int &Calls() {
        static int calls = 0;
        return calls;
    }
    static size_t &Bytes() {
        static size_t bytes = 0;
        return bytes;
    }
    PageWatch() {
        Calls() = 0;
        Bytes() = 0;
        g_FilterGraphWinApi.VirtualAlloc = [](size_t bytes) -> void * {
            ++Calls();
            // Holds the size of the latest request, not a sum, so it equals the whole block just
            // when Calls() is 1.
            Bytes() = bytes;
            // Goes through the saved table; a call through g_FilterGraphWinApi would enter this
            // hook again without end.
            return g_FilterGraphWinApiSaved()->VirtualAlloc(bytes);
        };
        // Points into scope, so the hook may run only while this watch lives. No pages are asked
        // for between installing the hook and this line.
        g_FilterGraphWinApiSaved() = &scope.Saved();
    }
    static const FILTER_GRAPH_WIN_API *&g_FilterGraphWinApiSaved() {
        static const FILTER_GRAPH_WIN_API *saved = nullptr;
        return saved;
    }
};

// A release callback that lives on the stack: the count starts at 1 for the test itself, and
// Release reaching 0 deletes nothing. The tests read references to see whether the allocator took
// or gave up its reference, and notices to count returned samples.
class CountingNotify final : public MD_IMemAllocatorNotifyCallbackTemp {
public:
    int references = 1, notices = 0;
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &, void **out) override {
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return ++references; }
    MD_ULONG MD_COMCALL Release() override { return --references; }
    MD_HRESULT MD_COMCALL NotifyRelease() override { return ++notices, MD_S_OK; }
};

} // namespace

// ---- The allocator -----------------------------------------------------------------------------

TEST(FilterStream, AllocatorPropertiesAlignmentAndRefusals) {
    // Size plus prefix is rounded up to the alignment, then the prefix is taken off again. 100 at
    // 3 gives 102, so the alignment need not be a power of two; 100 + 8 at 16 gives 112, less 8 is
    // 104. INT32_MAX at 16 would round to 2147483648, one more than an int32_t holds.
    const struct {
        const char *what;
        MD_ALLOCATOR_PROPERTIES request;
        MD_HRESULT result;
        int32_t actualSize;
    } cases[] = {
        {"alignment 0", Props(2, 100, 0, 0), MD_VFW_E_BADALIGN, 0},
        {"alignment 3", Props(2, 100, 3, 0), MD_S_OK, 102},
        {"alignment 16", Props(2, 100, 16, 0), MD_S_OK, 112},
        {"alignment 65537", Props(2, 100, 65537, 0), MD_VFW_E_BADALIGN, 0},
        {"alignment -1", Props(2, 100, -1, 0), MD_VFW_E_BADALIGN, 0},
        {"100 + 8 at 16", Props(2, 100, 16, 8), MD_S_OK, 104},
        {"alignment 1", Props(2, 100, 1, 8), MD_S_OK, 100},
        // Count and size are tested by Commit, not here.
        {"count 0", Props(0, 100, 1, 0), MD_S_OK, 100},
        // Rounded in 64 bits: the largest size at 16 no longer fits 32 bits.
        {"size rounds past 2^31", Props(1, INT32_MAX, 16, 0), MD_E_INVALIDARG, 0},
    };
    for (const auto &c : cases) {
        MD_CMemAllocator allocator;
        // The nines make a refusal visible: cbBuffer must come back as 0, which an untouched
        // output would not show.
        MD_ALLOCATOR_PROPERTIES request = c.request, actual = Props(9, 9, 9, 9);
        EXPECT_EQ(allocator.SetProperties(&request, &actual), c.result) << c.what;
        EXPECT_EQ(actual.cbBuffer, c.actualSize) << c.what;
        MD_ALLOCATOR_PROPERTIES kept{};
        // Read back separately, because a refused request must not be stored either: the fresh
        // allocator still reports size 0.
        EXPECT_EQ(allocator.GetProperties(&kept), MD_S_OK);
        EXPECT_EQ(kept.cbBuffer, c.actualSize) << c.what;
    }
    MD_CMemAllocator allocator;
    MD_ALLOCATOR_PROPERTIES request = Props(1, 10, 1, 0);
    EXPECT_EQ(allocator.SetProperties(&request, nullptr), MD_E_POINTER);
    EXPECT_EQ(allocator.GetProperties(nullptr), MD_E_POINTER);
}

TEST(FilterStream, AllocatorBlockLayoutStridePrefixAndBound) {
    {
        // 100 + 8 at 16: buffers of 104 bytes, 112 apart, each 8 bytes into its stride.
        PageWatch pages;
        MD_CMemAllocator allocator;
        CommitWith(allocator, Props(3, 100, 16, 8));
        EXPECT_EQ(pages.Calls(), 1);
        // One request covers all the buffers: the stride is 104 + 8 = 112 bytes, and three of them
        // make 336.
        EXPECT_EQ(pages.Bytes(), 3u * 112u);
        std::vector<MD_IMediaSample *> samples;
        std::vector<ptrdiff_t> offsets;
        for (int i = 0; i < 3; ++i) {
            samples.push_back(Take(allocator));
            uint8_t *buffer = nullptr;
            ASSERT_EQ(samples.back()->GetPointer(&buffer), MD_S_OK);
            offsets.push_back(buffer - allocator.Block());
            EXPECT_EQ(samples.back()->GetSize(), 104);
            EXPECT_EQ(samples.back()->GetActualDataLength(), 104);
        }
        // Sorted because the order in which free samples are handed out is not what is tested. The
        // offsets are 8, 8 + 112 and 8 + 224.
        std::sort(offsets.begin(), offsets.end());
        EXPECT_EQ(offsets, (std::vector<ptrdiff_t>{8, 120, 232}));
        for (MD_IMediaSample *s : samples) s->Release();
        // A second commit with unchanged properties keeps the block.
        uint8_t *block = allocator.Block();
        // All samples are back, so this decommit completes at once. It still keeps the pages,
        // which is why the next commit finds the same block and the call count stays at 1.
        EXPECT_EQ(allocator.Decommit(), MD_S_OK);
        EXPECT_EQ(allocator.Commit(), MD_S_OK);
        EXPECT_EQ(allocator.Block(), block);
        EXPECT_EQ(pages.Calls(), 1);
    }
    // SetProperties accepts all of these requests and Commit turns them down. A count, size or
    // prefix that cannot be used gives MD_VFW_E_SIZENOTSET; a block larger than
    // kMaxBufferBlockBytes gives MD_E_OUTOFMEMORY. In the last row, half the bound plus one byte,
    // taken twice, is just over the bound.
    const struct {
        const char *what;
        MD_ALLOCATOR_PROPERTIES request;
        MD_HRESULT commit;
    } refused[] = {
        {"count 0", Props(0, 100, 1, 0), MD_VFW_E_SIZENOTSET},
        {"size 0", Props(2, 0, 1, 0), MD_VFW_E_SIZENOTSET},
        {"negative size", Props(2, -5, 1, 0), MD_VFW_E_SIZENOTSET},
        {"negative prefix", Props(2, 100, 1, -8), MD_VFW_E_SIZENOTSET},
        // count x stride wraps to 0x60000 in 32 bits; in 64 bits it is 6 GB.
        {"count x stride wraps 32 bits", Props(0x18000, 0x10004, 1, 0), MD_E_OUTOFMEMORY},
        {"largest count and size", Props(INT32_MAX, INT32_MAX - 16, 1, 0), MD_E_OUTOFMEMORY},
        {"just beyond the bound", Props(2, int32_t(kMaxBufferBlockBytes / 2) + 1, 1, 0), MD_E_OUTOFMEMORY},
    };
    for (const auto &c : refused) {
        PageWatch pages;
        MD_CMemAllocator allocator;
        MD_ALLOCATOR_PROPERTIES request = c.request, actual{};
        ASSERT_EQ(allocator.SetProperties(&request, &actual), MD_S_OK) << c.what;
        EXPECT_EQ(allocator.Commit(), c.commit) << c.what;
        // The bound must be tested before the system is asked, so MD_E_OUTOFMEMORY here does not
        // come from a failed request.
        EXPECT_EQ(pages.Calls(), 0) << c.what << ": no pages asked for";
        EXPECT_FALSE(allocator.Committed()) << c.what;
        // Starts as a non-null address, so the null found afterwards proves that GetBuffer cleared
        // it on failure.
        MD_IMediaSample *sample = reinterpret_cast<MD_IMediaSample *>(&sample);
        EXPECT_EQ(allocator.GetBuffer(&sample, nullptr, nullptr, 0), MD_VFW_E_NOT_COMMITTED) << c.what;
        EXPECT_EQ(sample, nullptr);
    }
    {
        // Pages that cannot be had.
        FilterGraphWinApiOverride scope;
        // The request below is small enough to pass the size tests, so here the error can come
        // only from the failed page request.
        g_FilterGraphWinApi.VirtualAlloc = [](size_t) -> void * { return nullptr; };
        MD_CMemAllocator allocator;
        MD_ALLOCATOR_PROPERTIES request = Props(2, 64, 1, 0), actual{};
        allocator.SetProperties(&request, &actual);
        EXPECT_EQ(allocator.Commit(), MD_E_OUTOFMEMORY);
        EXPECT_FALSE(allocator.Committed());
    }
}

// Follows two samples through a pending decommit, once completed by the returns and once cancelled
// by a new commit. SetProperties gives a different refusal in each state: already committed, or
// buffers outstanding.
TEST(FilterStream, AllocatorSamplesOutDecommitAndCommitAgain) {
    MD_CMemAllocator allocator;
    CommitWith(allocator, Props(2, 32, 1, 0));
    CountingNotify notify;
    EXPECT_EQ(allocator.SetNotify(&notify), MD_S_OK);
    EXPECT_EQ(notify.references, 2);

    MD_IMediaSample *a = Take(allocator);
    MD_IMediaSample *b = Take(allocator);
    int32_t free = -1;
    EXPECT_EQ(allocator.GetFreeCount(&free), MD_S_OK);
    EXPECT_EQ(free, 0);
    MD_IMediaSample *none = a;
    // With no sample free, kNoWait makes the call return at once with a timeout instead of
    // blocking this thread.
    EXPECT_EQ(allocator.GetBuffer(&none, nullptr, nullptr, MD_CBaseAllocator::kNoWait), MD_VFW_E_TIMEOUT);
    EXPECT_EQ(none, nullptr);
    allocator.Decommit(); // wake the counted waiter again (it counted itself)
    // Both samples are still out, so the decommit before it could not complete; this commit
    // cancels it and the allocator counts as committed again.
    ASSERT_EQ(allocator.Commit(), MD_S_OK);

    MD_ALLOCATOR_PROPERTIES request = Props(4, 32, 1, 0), actual{};
    EXPECT_EQ(allocator.SetProperties(&request, &actual), MD_VFW_E_ALREADY_COMMITTED);

    // Decommit with both out: pending; the samples stay usable.
    EXPECT_EQ(allocator.Decommit(), MD_S_OK);
    EXPECT_TRUE(allocator.DecommitPending());
    EXPECT_EQ(allocator.SetProperties(&request, &actual), MD_VFW_E_BUFFERS_OUTSTANDING);
    uint8_t *data = nullptr;
    a->GetPointer(&data);
    // Writes the last of the 32 bytes: the block must stay allocated as long as a sample is out.
    data[31] = 0x7F;
    EXPECT_EQ(a->SetActualDataLength(31), MD_S_OK);
    // Flags 0 would normally wait here, as nothing is free; during a pending decommit the call has
    // to fail at once instead.
    EXPECT_EQ(allocator.GetBuffer(&none, nullptr, nullptr, 0), MD_VFW_E_NOT_COMMITTED);

    // The count goes 1, 2, 1, 0, and just the Release that reaches 0 returns the sample. That is
    // why two Release calls on it produce a single notice.
    EXPECT_EQ(a->AddRef(), 2u);
    EXPECT_EQ(a->Release(), 1u);
    EXPECT_EQ(a->Release(), 0u);
    EXPECT_TRUE(allocator.DecommitPending()); // one still out
    EXPECT_EQ(notify.notices, 1);
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_FALSE(allocator.DecommitPending()); // the second return completed it
    EXPECT_EQ(notify.notices, 2);
    EXPECT_EQ(allocator.FreeCount(), 2);

    // A commit during a pending decommit cancels it and allocates nothing.
    MD_IMediaSample *c = nullptr;
    ASSERT_EQ(allocator.Commit(), MD_S_OK);
    c = Take(allocator);
    // Noted while the sample is out, to show that cancelling the decommit keeps the very block
    // this sample points into.
    uint8_t *block = allocator.Block();
    EXPECT_EQ(allocator.Decommit(), MD_S_OK);
    EXPECT_TRUE(allocator.DecommitPending());
    EXPECT_EQ(allocator.Commit(), MD_S_OK);
    EXPECT_FALSE(allocator.DecommitPending());
    EXPECT_EQ(allocator.Block(), block);
    c->Release();
    // Makes the allocator drop its reference to notify. This must happen before the test ends,
    // because notify is declared after the allocator and so is destroyed first.
    EXPECT_EQ(allocator.SetNotify(nullptr), MD_S_OK);
    EXPECT_EQ(notify.references, 1);

    // Release callbacks decide whether IMemAllocatorCallbackTemp is answered.
    void *out = nullptr;
    EXPECT_EQ(allocator.AllocatorInterface()->QueryInterface(MD_IID_IMemAllocatorCallbackTemp, &out), MD_S_OK);
    EXPECT_EQ(out, allocator.AllocatorInterface());
    // The smallest concrete allocator, with both overrides as stubs; it is only asked for
    // interfaces and never committed.
    class Plain final : public MD_CBaseAllocator {
    public:
        Plain() : MD_CBaseAllocator("plain", nullptr, nullptr, false, false) {}
        void ReleaseBuffers() override {}
        MD_HRESULT AllocateBuffers() override { return MD_S_OK; }
    } plain;
    EXPECT_EQ(plain.AllocatorInterface()->QueryInterface(MD_IID_IMemAllocatorCallbackTemp, &out), MD_E_NOINTERFACE);
    EXPECT_EQ(plain.AllocatorInterface()->QueryInterface(MD_IID_IMemAllocator, &out), MD_S_OK);
}

// A single buffer, held by the test, forces the other threads to block inside GetBuffer.
// WaitingCount tells when they are there; without that check a thread could arrive late and find
// its answer without having waited.
TEST(FilterStream, AllocatorWaitEndsWithAReturnOrADecommit) {
    MD_CMemAllocator allocator;
    CommitWith(allocator, Props(1, 16, 1, 0));
    MD_IMediaSample *held = Take(allocator);

    // A waiter gets the sample another thread returns.
    std::atomic<MD_HRESULT> got{MD_E_FAIL};
    // An ordinary pointer is enough, because it is read after join, which orders the waiter's
    // write before the read.
    MD_IMediaSample *received = nullptr;
    std::thread waiter([&] { got = allocator.GetBuffer(&received, nullptr, nullptr, 0); });
    while (allocator.WaitingCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    held->Release();
    waiter.join();
    EXPECT_EQ(got.load(), MD_S_OK);
    // There is one buffer, so the waiter must receive the same object. Its reference now belongs
    // to this test, which keeps the allocator empty for the next part.
    EXPECT_EQ(received, held);

    // A decommit wakes every waiter with VFW_E_NOT_COMMITTED.
    std::vector<std::thread> waiters;
    std::atomic<int> notCommitted{0};
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            MD_IMediaSample *s = nullptr;
            if (allocator.GetBuffer(&s, nullptr, nullptr, 0) == MD_VFW_E_NOT_COMMITTED) ++notCommitted;
        });
    while (allocator.WaitingCount() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Both threads must be woken by this one call; if one stayed asleep, the joins below would
    // hang.
    allocator.Decommit();
    for (std::thread &t : waiters) t.join();
    EXPECT_EQ(notCommitted.load(), 2);
    // The last sample out comes back here, which completes the decommit.
    received->Release();
    EXPECT_FALSE(allocator.DecommitPending());
}

// ---- The sample --------------------------------------------------------------------------------

namespace {

// One committed allocator with one sample taken: the sample under test.
struct OneSample {
    MD_CMemAllocator allocator;
    MD_CMediaSample *sample = nullptr;
    MD_IMediaSample2 *two = nullptr;
    OneSample() {
        MD_ALLOCATOR_PROPERTIES request = Props(1, 64, 1, 0), actual{};
        allocator.SetProperties(&request, &actual);
        allocator.Commit();
        MD_IMediaSample *taken = nullptr;
        allocator.GetBuffer(&taken, nullptr, nullptr, 0);
        // The downcast relies on the allocator's samples being MD_CMediaSample objects. It gives
        // the tests Flags(), Buffer() and ReferenceCount(), which they use beside the interface.
        sample = static_cast<MD_CMediaSample *>(static_cast<MD_IMediaSample2 *>(taken));
        two = sample;
    }
    ~OneSample() {
        // Runs before the allocator member is destroyed, so the sample is back by then. The count
        // is tested because a test may have released the sample itself, and a second Release at 0
        // would unbalance it.
        if (sample->ReferenceCount() > 0) sample->Release();
    }
};

// Zeroed, so a test sets just the fields it is about. cbData states how much of the record counts:
// 16 ends after lActual, before the times.
MD_AM_SAMPLE2_PROPERTIES Blank(uint32_t cbData = sizeof(MD_AM_SAMPLE2_PROPERTIES)) {
    MD_AM_SAMPLE2_PROPERTIES p;
    std::memset(&p, 0, sizeof p);
    p.cbData = cbData;
    return p;
}

// The byte count is passed apart from p.cbData, so a test can send a record cut short.
MD_HRESULT SetProps(MD_IMediaSample2 *sample, const MD_AM_SAMPLE2_PROPERTIES &p, size_t bytes = sizeof p) {
    return sample->SetProperties(static_cast<uint32_t>(bytes), reinterpret_cast<const uint8_t *>(&p));
}

} // namespace

TEST(FilterStream, SampleTimesMediaTimesAndFlags) {
    OneSample one;
    MD_IMediaSample *s = one.sample;
    MD_REFERENCE_TIME start = -1, stop = -1;
    EXPECT_EQ(s->GetTime(&start, &stop), MD_VFW_E_SAMPLE_TIME_NOT_SET);
    MD_REFERENCE_TIME t0 = 400000, t1 = 800000;
    // Without a stop time, GetTime makes one up as start + 1, here 400001, and says so through its
    // result code.
    s->SetTime(&t0, nullptr);
    EXPECT_EQ(s->GetTime(&start, &stop), MD_VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 400000);
    EXPECT_EQ(stop, 400001);
    s->SetTime(&t0, &t1);
    EXPECT_EQ(s->GetTime(&start, &stop), MD_S_OK);
    EXPECT_EQ(stop, 800000);
    s->SetTime(nullptr, nullptr);
    EXPECT_EQ(s->GetTime(&start, &stop), MD_VFW_E_SAMPLE_TIME_NOT_SET);

    int64_t m0 = -1, m1 = -1;
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), MD_VFW_E_MEDIA_TIME_NOT_SET);
    // The length is 2^32 + 5, of which the low 32 bits are 5, so the stop reads back as 0 + 5.
    int64_t from = 0, to = (int64_t(1) << 32) + 5;
    EXPECT_EQ(s->SetMediaTime(&from, &to), MD_S_OK);
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), MD_S_OK);
    EXPECT_EQ(m0, 0);
    EXPECT_EQ(m1, 5); // the length is kept in 32 bits
    // The length is -50; kept in 32 bits and sign-extended, it gives 100 - 50 = 50 again.
    from = 100, to = 50;
    s->SetMediaTime(&from, &to);
    s->GetMediaTime(&m0, &m1);
    EXPECT_EQ(m1, 50); // a negative length comes back sign-extended

    const struct {
        MD_HRESULT (MD_COMCALL MD_IMediaSample::*is)();
        MD_HRESULT (MD_COMCALL MD_IMediaSample::*set)(int32_t);
        uint32_t flag;
    } flags[] = {{&MD_IMediaSample::IsSyncPoint, &MD_IMediaSample::SetSyncPoint, 0x1},
                 {&MD_IMediaSample::IsPreroll, &MD_IMediaSample::SetPreroll, 0x2},
                 {&MD_IMediaSample::IsDiscontinuity, &MD_IMediaSample::SetDiscontinuity, 0x4}};
    for (const auto &f : flags) {
        // MD_S_FALSE means clear and MD_S_OK means set. Both are success codes, so the exact value
        // has to be compared.
        EXPECT_EQ((s->*f.is)(), MD_S_FALSE) << f.flag;
        (s->*f.set)(1);
        EXPECT_EQ((s->*f.is)(), MD_S_OK) << f.flag;
        EXPECT_TRUE(one.sample->Flags() & f.flag);
        (s->*f.set)(0);
        EXPECT_EQ((s->*f.is)(), MD_S_FALSE) << f.flag;
    }

    // The actual length: 0..the buffer size.
    EXPECT_EQ(s->SetActualDataLength(65), MD_VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(-1), MD_E_INVALIDARG);
    EXPECT_EQ(s->SetActualDataLength(INT32_MIN), MD_E_INVALIDARG);
    // Still the full 64 bytes the sample had when taken: the three refused calls left the length
    // alone.
    EXPECT_EQ(s->GetActualDataLength(), 64);
    EXPECT_EQ(s->SetActualDataLength(0), MD_S_OK);
}

// Counts the task memory blocks alive, up on each allocation and down on each free, so a leaked or
// doubly freed type shows as a count other than 0.
TEST(FilterStream, SampleTypeIsACopyFreedOnReturn) {
    int blocks = 0;
    static int *s_blocks;
    s_blocks = &blocks;
    FilterGraphWinApiOverride scope;
    static const FILTER_GRAPH_WIN_API *s_saved;
    s_saved = &scope.Saved();
    g_FilterGraphWinApi.CoTaskMemAlloc = [](size_t bytes) {
        ++*s_blocks;
        return s_saved->CoTaskMemAlloc(bytes);
    };
    g_FilterGraphWinApi.CoTaskMemFree = [](void *block) {
        // Freeing null is allowed and releases nothing, so it must not lower the count.
        if (block) --*s_blocks;
        s_saved->CoTaskMemFree(block);
    };
    {
        OneSample one;
        uint8_t format[12] = {1, 2, 3};
        MD_AM_MEDIA_TYPE type;
        InitTypeRecord(&type);
        type.majortype.data1 = 7;
        type.cbFormat = sizeof format;
        type.pbFormat = format;
        MD_AM_MEDIA_TYPE *out = reinterpret_cast<MD_AM_MEDIA_TYPE *>(&out);
        EXPECT_EQ(one.sample->GetMediaType(&out), MD_S_FALSE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(one.sample->SetMediaType(&type), MD_S_OK);
        EXPECT_EQ(blocks, 2); // record and format block
        EXPECT_TRUE(one.sample->Flags() & MD_AM_SAMPLE_TYPECHANGED);
        ASSERT_EQ(one.sample->GetMediaType(&out), MD_S_OK);
        EXPECT_TRUE(TypesEqual(out, &type));
        // The sample made its own format block, so it does not depend on the local array.
        EXPECT_NE(out->pbFormat, format);
        // The record from GetMediaType belongs to the caller. Left alive, its blocks would spoil
        // the count of 0 expected after the Release below.
        DestroyTypeRecord(out);
        // Released: the type is gone and 0x8 is clear before the sample is taken again.
        EXPECT_EQ(one.sample->Release(), 0u);
        EXPECT_EQ(blocks, 0);
        EXPECT_EQ(one.sample->Flags(), 0u);
        MD_IMediaSample *again = Take(one.allocator);
        EXPECT_EQ(again, one.sample);
        EXPECT_EQ(one.sample->GetMediaType(&out), MD_S_FALSE);
        // A copy that cannot be made.
        g_FilterGraphWinApi.CoTaskMemAlloc = [](size_t) -> void * { return nullptr; };
        // A failed copy must leave the sample without a type and the changed flag clear, or a
        // reader would look for a type that is not there.
        EXPECT_EQ(one.sample->SetMediaType(&type), MD_E_OUTOFMEMORY);
        EXPECT_FALSE(one.sample->Flags() & MD_AM_SAMPLE_TYPECHANGED);
    }
    EXPECT_EQ(blocks, 0);
}

TEST(FilterStream, SamplePropertiesReadAndRefused) {
    OneSample one;
    MD_IMediaSample2 *s = one.two;
    MD_REFERENCE_TIME t0 = 10, t1 = 20;
    s->SetTime(&t0, &t1);
    s->SetSyncPoint(1);
    int64_t m0 = 1, m1 = 2;
    s->SetMediaTime(&m0, &m1); // 0x20 is never reported

    // A read of 16 bytes writes cbData = 16 and nothing beyond.
    MD_AM_SAMPLE2_PROPERTIES read;
    // The fill pattern shows which bytes a short read touched: after 16 bytes, tStart must still
    // be all 0xCD.
    std::memset(&read, 0xCD, sizeof read);
    EXPECT_EQ(s->GetProperties(16, reinterpret_cast<uint8_t *>(&read)), MD_S_OK);
    EXPECT_EQ(read.cbData, 16u);
    // 0x1 is the sync point, and 0x10 and 0x100 stand for the start and stop set above.
    EXPECT_EQ(read.dwSampleFlags, 0x111u);
    EXPECT_EQ(read.lActual, 64);
    EXPECT_EQ(read.tStart, MD_REFERENCE_TIME(0xCDCDCDCDCDCDCDCDull));
    EXPECT_EQ(s->GetProperties(0, nullptr), MD_S_OK);
    EXPECT_EQ(s->GetProperties(4, nullptr), MD_E_POINTER);
    // The size is cut to that of the record, since the target here is no larger; cbData tells the
    // caller how much was written.
    EXPECT_EQ(s->GetProperties(1000, reinterpret_cast<uint8_t *>(&read)), MD_S_OK);
    EXPECT_EQ(read.cbData, sizeof read);
    EXPECT_EQ(read.tStop, 20);
    EXPECT_EQ(read.cbBuffer, 64);
    EXPECT_EQ(read.pbBuffer, one.sample->Buffer());
    EXPECT_EQ(read.pMediaType, nullptr);

    // Each row breaks one rule. A caller cannot exchange the buffer: a cbBuffer other than 64 or a
    // foreign pbBuffer is refused, while the null pbBuffer in the accepted record further down
    // passes. lActual must lie within 0 to 64, and flag 0x8 needs a type pointer.
    const size_t full = sizeof(MD_AM_SAMPLE2_PROPERTIES);
    const struct {
        const char *what;
        MD_AM_SAMPLE2_PROPERTIES p;
        size_t bytes;
        MD_HRESULT result;
    } refused[] = {
        {"flag 0x20", [] { auto p = Blank(); p.dwSampleFlags = 0x20; return p; }(), full, MD_E_INVALIDARG},
        {"flag 0x200", [] { auto p = Blank(); p.dwSampleFlags = 0x200; return p; }(), full, MD_E_INVALIDARG},
        {"cbData beyond the record", Blank(uint32_t(full + 4)), full + 4, MD_E_INVALIDARG},
        {"cbBuffer 0 with data", [] { auto p = Blank(); p.lActual = 8; return p; }(), full, MD_E_INVALIDARG},
        {"other cbBuffer", [] { auto p = Blank(); p.cbBuffer = 32; return p; }(), full, MD_E_INVALIDARG},
        {"other buffer", [] { auto p = Blank(); p.pbBuffer = reinterpret_cast<uint8_t *>(16); return p; }(), full,
         MD_E_INVALIDARG},
        {"type flag without type", [] { auto p = Blank(); p.dwSampleFlags = 0x8; return p; }(), full, MD_E_POINTER},
        {"negative actual", [] { auto p = Blank(16); p.lActual = -1; return p; }(), 16, MD_E_INVALIDARG},
        {"actual beyond buffer", [] { auto p = Blank(16); p.lActual = 65; return p; }(), 16, MD_E_INVALIDARG},
        {"start valid without times", [] { auto p = Blank(24); p.dwSampleFlags = 0x10; return p; }(), 24,
         MD_E_INVALIDARG},
    };
    // Clears the times before the reference copy is read, so the last row meets a sample that has
    // none.
    s->SetTime(nullptr, nullptr);
    s->GetProperties(full, reinterpret_cast<uint8_t *>(&read));
    for (const auto &c : refused) {
        EXPECT_EQ(SetProps(s, c.p, c.bytes), c.result) << c.what;
        MD_AM_SAMPLE2_PROPERTIES after;
        s->GetProperties(full, reinterpret_cast<uint8_t *>(&after));
        // The whole record is compared, so SetProperties must check everything before it stores
        // anything; a half-applied record would differ here.
        EXPECT_EQ(std::memcmp(&after, &read, full), 0) << c.what << ": nothing changed";
    }
    // Three bytes cannot even hold cbData, so the null pointer does not matter; from four bytes on
    // it does.
    EXPECT_EQ(s->SetProperties(3, nullptr), MD_S_OK);
    EXPECT_EQ(s->SetProperties(4, nullptr), MD_E_POINTER);

    // Accepted: a whole record, and one cut short at the type-specific flags.
    auto p = Blank();
    p.dwTypeSpecificFlags = 0xAB;
    // These bits add up to 0x151, the value expected back below.
    p.dwSampleFlags = 0x1 | 0x10 | 0x100 | 0x40;
    p.lActual = 12;
    p.tStart = 5;
    p.tStop = 9;
    p.dwStreamId = 3;
    p.cbBuffer = 64;
    EXPECT_EQ(SetProps(s, p), MD_S_OK);
    MD_REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(s->GetTime(&start, &stop), MD_S_OK);
    EXPECT_EQ(stop, 9);
    EXPECT_EQ(s->GetActualDataLength(), 12);
    // The media time set at the start survives, although the record did not mention it. It shows
    // in the sample's own flags but not in what GetProperties reports.
    EXPECT_EQ(one.sample->Flags(), 0x151u | kSampleMediaTimeValid);
    // Ten bytes hold cbData, the type-specific flags and just half of dwSampleFlags. A field that
    // is cut must be ignored: had its two zero bytes been stored, the 0x151 checked at the end
    // would be lost.
    auto cut = Blank(10);
    cut.dwTypeSpecificFlags = 0xCD;
    EXPECT_EQ(SetProps(s, cut, 10), MD_S_OK);
    s->GetProperties(full, reinterpret_cast<uint8_t *>(&read));
    EXPECT_EQ(read.dwTypeSpecificFlags, 0xCDu);
    EXPECT_EQ(read.dwSampleFlags, 0x151u);
}
