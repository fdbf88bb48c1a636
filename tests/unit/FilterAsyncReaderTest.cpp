// The asynchronous reader and the memory reader natively: the memory stream's positions, reads and
// arrival rate (on a clock of the tests), the pin's one media type and its connection rule, queued
// reads trimmed at the end, flushing with a read in flight and one cancelled, the synchronous reads
// with their alignment, and the allocator choice.
#include "MdMemReader.h"
#include "unit/FilterGraphTestFilters.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Samples carry their byte range as times, so byte 64 stands at 64 * 10,000,000 = 640,000,000.
constexpr int64_t kUnit = 10000000; // sample time per byte

// The values run 7, 38, 69 and so on. As 31 is odd, 256 neighbouring bytes are all different, and
// a read from a wrong place nearby shows at once. The pattern repeats after 256 bytes.
std::vector<uint8_t> Pattern(size_t bytes) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(i * 31 + 7);
    return out;
}

// A clock of the tests behind timeGetTime; Sleep moves it on and is recorded.
struct TestClock {
    // The functions put into the table capture nothing and can reach only static data. The values
    // therefore outlive a clock, and the constructor resets them.
    static inline uint32_t now = 5000;
    static inline std::vector<uint32_t> sleeps;
    // As a member this is built before the constructor's body replaces the two functions, while
    // the table is still as it was.
    FilterGraphWinApiOverride saved;
    TestClock() {
        now = 5000;
        sleeps.clear();
        g_FilterGraphWinApi.timeGetTime = [] { return now; };
        // Sleeping only moves the clock, so the waits of a slow stream take no real time and their
        // lengths can be compared exactly.
        g_FilterGraphWinApi.Sleep = [](uint32_t ms) {
            sleeps.push_back(ms);
            now += ms;
        };
    }
};

// A byte source of the tests: the pattern, with an alignment, whose reads can be held until the
// test lets them go.
class GateStream final : public MD_CAsyncStream {
public:
    GateStream(size_t bytes, int32_t alignment) : data(Pattern(bytes)), alignment_(alignment) {}
    std::vector<uint8_t> data;
    MD_HRESULT SetPosition(int64_t position) override {
        // A position equal to the size is valid, as it is the end. One beyond it is refused and
        // the old position stays.
        if (position < 0 || position > int64_t(data.size())) return MD_S_FALSE;
        position_ = position;
        return MD_S_OK;
    }
    MD_HRESULT ReadData(uint8_t *buffer, uint32_t bytes, int32_t, uint32_t *read) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // The read counts itself and wakes the waiters before it stops at the gate. A test in
        // WaitUntilReading thus learns that the read is inside while it is still held.
        ++entered_;
        changed_.notify_all();
        // Waiting gives up mutex_, so Open() can take it and let the read go on.
        changed_.wait(lock, [this] { return open_; });
        // A read over the end is cut to what is left. The position is not moved on by a read, so
        // each one needs its own SetPosition.
        const int64_t n = std::min<int64_t>(bytes, int64_t(data.size()) - position_);
        std::memcpy(buffer, data.data() + position_, size_t(n));
        *read = uint32_t(n);
        return MD_S_OK;
    }
    int64_t GetTotalSize(int64_t *available) override {
        *available = int64_t(data.size());
        return int64_t(data.size());
    }
    int32_t GetAlignment() override { return alignment_; }
    // This lock is separate from mutex_, so a test can open the gate even while a caller holds the
    // stream around a read that is waiting there. It is recursive, so one thread may take it
    // again.
    void LockStream() override { streamLock_.lock(); }
    void UnlockStream() override { streamLock_.unlock(); }

    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Nobody waits for the gate to close, so no one is woken; only reads that reach the gate
        // afterwards are held.
        open_ = false;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void WaitUntilReading(int reads) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count runs from the construction and is not reset by Close(), so a test has to
        // include its earlier reads.
        changed_.wait(lock, [&] { return entered_ >= reads; });
    }

private:
    int32_t alignment_;
    int64_t position_ = 0;
    std::recursive_mutex streamLock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int entered_ = 0;
};

TestTypeSpec StreamMp3Type() {
    const MD_GUID mpeg1Audio = {0xE436EB87, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    return TestTypeSpec{MD_MEDIATYPE_Stream, mpeg1Audio};
}

// A sample of `bytes` bytes asking for [start, start + length) of the stream.
TestSample *RangeSample(int32_t bytes, int64_t start, int64_t length) {
    // The new sample belongs to the caller, who ends it with Release(). The stop time is
    // exclusive: 64 bytes from 450 end at 514 * kUnit.
    auto *s = new TestSample(bytes);
    s->start = start * kUnit;
    s->stop = (start + length) * kUnit;
    return s;
}

// Every test must end with as many live objects as it began with, so a reader, sample or allocator
// with a reference left over fails the test. TearDown runs after the test's local objects are
// gone, and the comparison is with the starting count because others may be alive already.
class FilterAsyncReader : public ::testing::Test {
protected:
    void SetUp() override { liveAtStart_ = LiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(LiveObjectCount(), liveAtStart_); }
    int32_t liveAtStart_ = 0;
};

} // namespace

TEST_F(FilterAsyncReader, MemoryStreamPositionsReadsAndArrival) {
    TestClock clock;
    const std::vector<uint8_t> data = Pattern(3000);
    EXPECT_EQ(CreateMemStream(data.data(), 3000, 0, 0), nullptr) << "a rate of 0 would divide by it";
    std::unique_ptr<MD_CMemStream> stream(CreateMemStream(data.data(), 3000, 0, 0xFFFFFFFFu));
    ASSERT_NE(stream, nullptr);
    struct { int64_t position; MD_HRESULT result; } positions[] = {
        {-1, MD_S_FALSE}, {0, MD_S_OK}, {2999, MD_S_OK}, {3000, MD_S_OK}, {3001, MD_S_FALSE}};
    // The order matters: 3001 is tried right after 3000, so the position read below shows that the
    // refusal left 3000 in place.
    for (const auto &p : positions) {
        SCOPED_TRACE(p.position);
        EXPECT_EQ(stream->SetPosition(p.position), p.result);
    }
    EXPECT_EQ(stream->Position(), 3000) << "a refused position changes nothing";
    uint8_t buffer[200];
    // The 99 shows that a read of nothing still writes its count.
    uint32_t read = 99;
    EXPECT_EQ(stream->ReadData(buffer, 10, 0, &read), MD_S_OK);
    EXPECT_EQ(read, 0u) << "at the end";
    ASSERT_EQ(stream->SetPosition(2900), MD_S_OK);
    EXPECT_EQ(stream->ReadData(buffer, 200, 1, &read), MD_S_OK);
    EXPECT_EQ(read, 100u) << "straddling the end";
    EXPECT_EQ(0, std::memcmp(buffer, data.data() + 2900, 100));
    // The clock has not moved since the construction, but at this rate the wait comes to less than
    // a millisecond and no sleep is made.
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(stream->GetAlignment(), 1);

    int64_t available = -1;
    EXPECT_EQ(stream->GetTotalSize(&available), 3000);
    EXPECT_EQ(available, 0) << "nothing has arrived in the millisecond of the construction";
    // One millisecond at the highest rate would bring far more than the stream holds, so the
    // amount is limited to 3000.
    ++TestClock::now;
    EXPECT_EQ(stream->GetTotalSize(&available), 3000);
    EXPECT_EQ(available, 3000);

    // One byte a millisecond: the first 1,000 bytes arrive a second after the construction.
    std::unique_ptr<MD_CMemStream> slow(CreateMemStream(data.data(), 3000, 0, 1));
    TestClock::now += 10;
    // 200 bytes need 200 ms from the construction. 10 ms have passed, so the read sleeps for the
    // other 190.
    EXPECT_EQ(slow->ReadData(buffer, 200, 0, &read), MD_S_OK);
    std::vector<uint8_t> first(1000);
    // Going back to 0 makes the second read end at byte 1000. It needs 1,000 ms in all, of which
    // 200 have passed, so it sleeps 800.
    ASSERT_EQ(slow->SetPosition(0), MD_S_OK);
    EXPECT_EQ(slow->ReadData(first.data(), 1000, 0, &read), MD_S_OK);
    ASSERT_EQ(clock.sleeps.size(), 2u);
    EXPECT_EQ(clock.sleeps[0], 190u);
    EXPECT_EQ(clock.sleeps[1], 800u) << "1,000 ms after the construction in all";
    slow->GetTotalSize(&available);
    EXPECT_EQ(available, 1000);
}

TEST_F(FilterAsyncReader, PinOffersOneTypeAndNeedsTheReaderInterface) {
    const std::vector<uint8_t> data = Pattern(100);
    std::unique_ptr<MD_CMemStream> stream(CreateMemStream(data.data(), 100, 0, 0xFFFFFFFFu));
    TestType mp3(StreamMp3Type());
    MD_HRESULT hr = MD_S_OK;
    std::unique_ptr<MD_CMemReader> reader(CreateMemReader(stream.get(), &mp3.type, &hr));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(hr, MD_S_OK);
    MD_CAsyncOutputPin *pin = reader->OutputPin();
    EXPECT_EQ(reader->PinTotal(), 1);
    EXPECT_EQ(reader->PinByIndex(1), nullptr);
    MD_IPin *found = nullptr;
    EXPECT_EQ(reader->FindPin(u"Output", &found), MD_S_OK);
    EXPECT_EQ(found, pin->PinInterface());
    EXPECT_EQ(reader->FindPin(u"Input", &found), MD_VFW_E_NOT_FOUND);
    EXPECT_EQ(reader->SetupInterface()->Register(), MD_S_OK);
    EXPECT_EQ(reader->SetupInterface()->Unregister(), MD_S_OK);

    OwnedMediaType proposed;
    EXPECT_EQ(pin->ProposedType(0, &proposed.type), MD_S_OK);
    EXPECT_TRUE(TypesEqual(&proposed.type, &mp3.type));
    // An index past the last type is answered with a success code that ends a listing, while a
    // negative one is an error.
    EXPECT_EQ(pin->ProposedType(1, &proposed.type), MD_VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin->ProposedType(-1, &proposed.type), MD_E_INVALIDARG);
    EXPECT_EQ(pin->ProposedType(0, nullptr), MD_E_POINTER);

    struct { const char *name; TestTypeSpec offered; TestTypeSpec own; MD_HRESULT result; } checks[] = {
        {"the same type", StreamMp3Type(), StreamMp3Type(), MD_S_OK},
        {"another subtype", {MD_MEDIATYPE_Stream, TestGuid(5)}, StreamMp3Type(), MD_S_FALSE},
        {"another major type", {MD_MEDIATYPE_Audio, StreamMp3Type().sub}, StreamMp3Type(), MD_S_FALSE},
        {"any subtype of a wildcard reader", {MD_MEDIATYPE_Stream, TestGuid(5)}, {MD_MEDIATYPE_Stream, MD_GUID_NULL},
         MD_S_OK},
    };
    // The major type must agree in each case; a reader whose own subtype is MD_GUID_NULL takes
    // whatever subtype is offered.
    for (const auto &c : checks) {
        SCOPED_TRACE(c.name);
        TestType own(c.own), offered(c.offered);
        std::unique_ptr<MD_CMemReader> r(CreateMemReader(stream.get(), &own.type, nullptr));
        EXPECT_EQ(r->OutputPin()->CheckType(&offered.type), c.result);
    }

    // A downstream pin that never asks for IAsyncReader cannot complete the connection.
    TestFilter sink;
    TestInputPin *in = sink.AddInput(u"In");
    EXPECT_TRUE(MdFailed(pin->Connect(in->PinInterface(), nullptr)));
    EXPECT_FALSE(pin->IsConnected());
    EXPECT_EQ(pin->FinishConnection(in->PinInterface()), MD_E_FAIL);
    MD_IAsyncReader *face = nullptr;
    // The test asks for the interface in place of the downstream pin. The pin remembers the
    // question, and that alone lets the same FinishConnection succeed now.
    ASSERT_EQ(pin->QueryInterface(MD_IID_IAsyncReader, reinterpret_cast<void **>(&face)), MD_S_OK);
    EXPECT_EQ(face, pin->ReaderInterface());
    EXPECT_EQ(pin->FinishConnection(in->PinInterface()), MD_S_OK);
    EXPECT_EQ(pin->CheckPeer(in->PinInterface()), MD_S_OK);
    EXPECT_EQ(pin->FinishConnection(in->PinInterface()), MD_E_FAIL) << "CheckPeer forgets the question";
    // The reader's own output pin serves as the peer here, since two outputs cannot be joined.
    EXPECT_EQ(pin->CheckPeer(reader->OutputPin()->PinInterface()), MD_VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(pin->QualityInterface()->Notify(nullptr, MD_Quality{}), MD_E_NOTIMPL);
}

TEST_F(FilterAsyncReader, QueuedReadsAreTrimmedAtTheEnd) {
    const std::vector<uint8_t> data = Pattern(1000);
    std::unique_ptr<MD_CMemStream> stream(CreateMemStream(data.data(), 1000, 0, 0xFFFFFFFFu));
    std::unique_ptr<MD_CMemReader> reader(CreateMemReader(stream.get(), nullptr, nullptr));
    MD_IAsyncReader *r = reader->OutputPin()->ReaderInterface();

    // The pointer starts as something other than null, so the check below shows that a timeout
    // clears it.
    MD_IMediaSample *got = reinterpret_cast<MD_IMediaSample *>(1);
    uintptr_t user = 0;
    EXPECT_EQ(r->WaitForNext(0, &got, &user), MD_VFW_E_TIMEOUT);
    EXPECT_EQ(got, nullptr);

    // The last case asks for bytes 900 to 1100 of 1000. It is trimmed to 100 bytes and its stop
    // time moves back to 1000 * kUnit.
    struct Case { int64_t start, length; int32_t expected; } cases[] = {{0, 100, 100}, {450, 64, 64}, {900, 200, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        TestSample *sample = RangeSample(256, c.start, c.length);
        // The user value is the start plus one, so it is different in each case and not 0 even for
        // the read at 0.
        ASSERT_EQ(r->Request(sample, uintptr_t(c.start + 1)), MD_S_OK);
        // The read is done by the reader's worker, so this needs a real time limit, unlike the
        // polls with 0.
        ASSERT_EQ(r->WaitForNext(zvwait::kOutcomeCapMs, &got, &user), MD_S_OK);
        EXPECT_EQ(got, sample);
        EXPECT_EQ(user, uintptr_t(c.start + 1));
        EXPECT_EQ(sample->actual, c.expected);
        EXPECT_EQ(sample->stop, (c.start + c.expected) * kUnit) << "the stop time follows the trimmed end";
        uint8_t *bytes = nullptr;
        sample->GetPointer(&bytes);
        EXPECT_EQ(0, std::memcmp(bytes, data.data() + c.start, size_t(c.expected)));
        // Queuing and handing back leave the test's own reference alone, so one release ends the
        // sample.
        sample->Release();
    }
    int64_t total = 0, available = 0;
    EXPECT_EQ(r->Length(&total, &available), MD_S_OK);
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(r->Length(nullptr, &available), MD_E_POINTER);
    EXPECT_EQ(r->Request(nullptr, 0), MD_E_POINTER);
    EXPECT_EQ(r->WaitForNext(0, nullptr, &user), MD_E_POINTER);
}

TEST_F(FilterAsyncReader, FlushHandsBackCancelledAndFinishedReads) {
    GateStream stream(4096, 1);
    MD_CAsyncReader reader("test reader", nullptr, &stream, nullptr);
    MD_IAsyncReader *r = reader.OutputPin()->ReaderInterface();
    uintptr_t user = 0;
    MD_IMediaSample *got = nullptr;
    {
        SCOPED_TRACE("a flush with nothing queued: the puller is told at once until the flush ends");
        EXPECT_EQ(r->BeginFlush(), MD_S_OK);
        EXPECT_EQ(r->WaitForNext(0, &got, &user), MD_VFW_E_WRONG_STATE);
        // Even with no time limit the call must return during a flush, or a puller would hang
        // here.
        EXPECT_EQ(r->WaitForNext(MD_INFINITE, &got, &user), MD_VFW_E_WRONG_STATE);
        TestSample *refused = RangeSample(64, 0, 64);
        // The refused sample is not queued and stays with the caller.
        EXPECT_EQ(r->Request(refused, 0), MD_VFW_E_WRONG_STATE);
        refused->Release();
        EXPECT_EQ(reader.Worker()->PendingCount(), 0);
        EXPECT_EQ(r->EndFlush(), MD_S_OK);
        // Once the flush has ended, an empty queue is an ordinary timeout again.
        EXPECT_EQ(r->WaitForNext(0, &got, &user), MD_VFW_E_TIMEOUT);
    }
    // The first read is held inside the stream; the second waits in the queue.
    stream.Close();
    TestSample *inFlight = RangeSample(64, 0, 64), *queued = RangeSample(64, 64, 64);
    ASSERT_EQ(r->Request(inFlight, 1), MD_S_OK);
    // The flush may start only when the first read is inside the stream. Before that it would
    // still be in the queue and could be cancelled like the second.
    stream.WaitUntilReading(1);
    ASSERT_EQ(r->Request(queued, 2), MD_S_OK);
    // The flush runs on a thread of its own. If it waits for the held read, it could not return on
    // this one, which is the thread that opens the gate.
    std::thread flusher([r] { r->BeginFlush(); });
    while (reader.Worker()->DoneCount() == 0) std::this_thread::yield(); // the queued one is cancelled
    // The gate opens only after the queued read was cancelled, so the worker cannot fetch it as
    // its next read. This also fixes the order in which the two come back.
    stream.Open();
    flusher.join();

    struct Back { MD_IMediaSample *sample; uintptr_t user; MD_HRESULT result; int32_t actual; };
    std::vector<Back> back;
    // During a flush the finished reads are handed out first, and MD_VFW_E_WRONG_STATE then says
    // that none is left. A timeout does not end the loop, since here it can carry a cancelled
    // sample. The limit of three stops the loop if the end never comes.
    for (;;) {
        const MD_HRESULT hr = r->WaitForNext(0, &got, &user);
        if (hr == MD_VFW_E_WRONG_STATE) break;
        back.push_back({got, user, hr, got ? got->GetActualDataLength() : -1});
        ASSERT_LT(back.size(), 3u);
    }
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].sample, queued);
    EXPECT_EQ(back[0].user, 2u);
    EXPECT_EQ(back[0].result, MD_VFW_E_TIMEOUT) << "cancelled, with its sample and user value";
    EXPECT_EQ(back[1].sample, inFlight);
    EXPECT_EQ(back[1].result, MD_S_OK);
    EXPECT_EQ(back[1].actual, 64);
    EXPECT_EQ(r->EndFlush(), MD_S_OK);
    // Both samples still belong to the test, the cancelled one as well as the finished one.
    inFlight->Release();
    queued->Release();
}

TEST_F(FilterAsyncReader, SynchronousReadsAndAlignment) {
    GateStream stream(1000, 4);
    MD_CAsyncReader reader("test reader", nullptr, &stream, nullptr);
    MD_IAsyncReader *r = reader.OutputPin()->ReaderInterface();
    alignas(16) uint8_t buffer[256];
    EXPECT_EQ(r->SyncRead(3, 10, buffer), MD_S_OK) << "an unaligned read is read as it is";
    EXPECT_EQ(0, std::memcmp(buffer, stream.data.data() + 3, 10));
    // From 996 only 4 of the 8 bytes exist, so the read is reported as short.
    EXPECT_EQ(r->SyncRead(996, 8, buffer), MD_S_FALSE) << "short";
    EXPECT_EQ(r->SyncRead(1001, 8, buffer), MD_S_FALSE) << "a position past the end is refused by the stream";
    // With an alignment of 4, the start 2 and the length 6 are each refused. The range from 992 to
    // 1008 is aligned and is cut to 8 bytes, and unlike the short SyncRead it still gives MD_S_OK.
    struct Case { int64_t start, length; MD_HRESULT result; int32_t actual; } cases[] = {
        {8, 16, MD_S_OK, 16}, {2, 16, MD_VFW_E_BADALIGN, 0}, {8, 6, MD_VFW_E_BADALIGN, 0},
        {992, 16, MD_S_OK, 8}}; // the last is trimmed to the end
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        TestSample *s = RangeSample(64, c.start, c.length);
        EXPECT_EQ(r->SyncReadAligned(s), c.result);
        EXPECT_EQ(s->actual, c.actual);
        // Request makes the same checks before it queues anything, so a refused sample brings no
        // result to wait for.
        EXPECT_EQ(r->Request(s, 0), c.result);
        if (c.result == MD_S_OK) {
            MD_IMediaSample *got = nullptr;
            uintptr_t user = 0;
            EXPECT_EQ(r->WaitForNext(zvwait::kOutcomeCapMs, &got, &user), MD_S_OK);
            EXPECT_EQ(got, s);
        }
        s->Release();
    }
    EXPECT_EQ(r->SyncReadAligned(nullptr), MD_E_POINTER);
}

TEST_F(FilterAsyncReader, AllocatorTheStreamCanUse) {
    GateStream stream(1000, 8);
    MD_CAsyncReader reader("test reader", nullptr, &stream, nullptr);
    MD_IAsyncReader *r = reader.OutputPin()->ReaderInterface();
    auto *preferred = new TestAllocator;
    MD_IMemAllocator *actual = nullptr;
    // The properties go in as a wish and come back changed: the reader writes the alignment it
    // settled on into them.
    MD_ALLOCATOR_PROPERTIES props{2, 4096, 0, 0};
    EXPECT_EQ(r->RequestAllocator(nullptr, &props, &actual), MD_E_POINTER);
    ASSERT_EQ(r->RequestAllocator(preferred, &props, &actual), MD_S_OK);
    EXPECT_EQ(props.cbAlign, 8) << "an alignment of 0 asks for the stream's";
    EXPECT_EQ(actual, preferred);
    // The allocator was handed out with a reference of its own, apart from the one the test holds
    // through `preferred`.
    actual->Release();

    // The preferred allocator refuses: the pin's own one (the same one each time).
    preferred->setPropertiesResult = MD_E_FAIL;
    // 12 is larger than the stream's 8 but no multiple of it, so buffers placed by it would not
    // all suit the stream.
    props = MD_ALLOCATOR_PROPERTIES{2, 4096, 12, 0};
    ASSERT_EQ(r->RequestAllocator(preferred, &props, &actual), MD_S_OK);
    EXPECT_EQ(props.cbAlign, 8) << "an alignment that is no multiple of the stream's is replaced";
    EXPECT_EQ(actual, reader.OutputPin()->OwnAllocator()->AllocatorInterface());
    MD_ALLOCATOR_PROPERTIES granted{};
    // The pin's own allocator must have been given the wanted properties too, not merely handed
    // out.
    actual->GetProperties(&granted);
    EXPECT_EQ(granted.cbBuffer, 4096);
    MD_IMemAllocator *again = nullptr;
    // The preferred allocator still refuses, so a second request must fall back again, and to the
    // same object.
    ASSERT_EQ(r->RequestAllocator(preferred, &props, &again), MD_S_OK);
    EXPECT_EQ(again, actual);
    preferred->Release();
}
