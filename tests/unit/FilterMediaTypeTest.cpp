// The media-type record's operations: partial types, equality, matching, copies with their format
// blocks and pUnk references, and copies that fail.
#include "MdMediaType.h"

#include <gtest/gtest.h>

#include "unit/FilterGraphTestTypes.h"

namespace {

// Builds records from short descriptions, changes one aspect at a time and checks what the record
// operations answer. Ownership is followed from outside: CountingUnknown shows the references held
// through pUnk, and TaskMemoryCount shows the blocks still allocated. FailingTaskMemory replaces
// the allocator to reach the failure paths. The helpers that replace table entries restore them on
// destruction, so their scopes must nest, and a record that borrows a pointer has it reset before
// the record is cleared.
const MD_GUID kVideo = TestGuid(1), kAudio = TestGuid(2);
const MD_GUID kRgb = TestGuid(11), kPcm = TestGuid(12);
const MD_GUID kVideoInfo = TestGuid(21), kWave = TestGuid(22);
// The null GUID, short enough for the case tables; in a partial type it stands for "anything".
const MD_GUID N = MD_GUID_NULL;

// Makes the next `n` task-memory allocations fail for its life.
class FailingTaskMemory {
public:
    // Lets the first succeedFirst allocations through and fails those after them. With 1, the
    // first call sees 1 and is forwarded, the second sees 0 and gets null. The member saved_ is
    // constructed before this body runs, so it holds the table as it was before the replacement.
    explicit FailingTaskMemory(int succeedFirst = 0) {
        Remaining() = succeedFirst;
        g_FilterGraphWinApi.CoTaskMemAlloc = [](size_t bytes) -> void * {
            // The count is lowered on failing calls too, so it goes below zero and the failures
            // continue until the object is destroyed.
            if (Remaining()-- > 0) return Previous()(bytes);
            return nullptr;
        };
        // Taken from the saved table, not the live one: the live entry is already the lambda
        // above, which would then call itself without end.
        Previous() = saved_.Saved().CoTaskMemAlloc;
    }

private:
    // Static because the replacement is a plain function pointer and can't carry an object. The
    // state is therefore shared, and only one instance may be in use at a time.
    static int &Remaining() {
        static int remaining = 0;
        return remaining;
    }
    static decltype(FILTER_GRAPH_WIN_API::CoTaskMemAlloc) &Previous() {
        static decltype(FILTER_GRAPH_WIN_API::CoTaskMemAlloc) previous = nullptr;
        return previous;
    }
    // Its destructor puts the original allocator back.
    FilterGraphWinApiOverride saved_;
};

} // namespace

TEST(FilterMediaType, EmptyTypeHasFixedSamplesOfOneByte) {
    MD_AM_MEDIA_TYPE type;
    // Fills the record with a non-zero pattern, so a field that InitTypeRecord left alone would
    // fail the checks below.
    std::memset(&type, 0xCD, sizeof type);
    InitTypeRecord(&type);
    EXPECT_EQ(type.majortype, N);
    EXPECT_EQ(type.formattype, N);
    EXPECT_EQ(type.lSampleSize, 1u);
    EXPECT_EQ(type.bFixedSizeSamples, 1);
    EXPECT_EQ(type.bTemporalCompression, 0);
    EXPECT_EQ(type.pUnk, nullptr);
    EXPECT_EQ(type.cbFormat, 0u);
    EXPECT_EQ(type.pbFormat, nullptr);
}

TEST(FilterMediaType, PartialIsAMissingMajorOrFormatType) {
    const struct {
        MD_GUID major, sub, format;
        bool partial;
    } cases[] = {
        {N, N, N, true},
        {N, kRgb, kVideoInfo, true},   // no major type
        {kVideo, kRgb, N, true},       // no format type
        {kVideo, N, kVideoInfo, false}, // the subtype takes no part
        {kVideo, kRgb, kVideoInfo, false},
    };
    for (const auto &c : cases) {
        TestType type({c.major, c.sub, c.format});
        EXPECT_EQ(TypeIsPartial(&type.type), c.partial) << c.major.data1 << "/" << c.sub.data1 << "/" << c.format.data1;
    }
}

TEST(FilterMediaType, EqualityLooksAtTheGuidsAndTheFormatBytesOnly) {
    // Seven bytes is not a multiple of four, so the cases can place a difference in the first four
    // bytes or among the three left over.
    const TestTypeSpec base{kVideo, kRgb, kVideoInfo, {1, 2, 3, 4, 5, 6, 7}};
    const struct {
        const char *what;
        TestTypeSpec other;
        bool equal;
    } cases[] = {
        {"same", base, true},
        {"sample size", {kVideo, kRgb, kVideoInfo, {1, 2, 3, 4, 5, 6, 7}, 99}, true},
        {"major", {kAudio, kRgb, kVideoInfo, {1, 2, 3, 4, 5, 6, 7}}, false},
        {"subtype", {kVideo, kPcm, kVideoInfo, {1, 2, 3, 4, 5, 6, 7}}, false},
        {"format type", {kVideo, kRgb, kWave, {1, 2, 3, 4, 5, 6, 7}}, false},
        {"block size", {kVideo, kRgb, kVideoInfo, {1, 2, 3, 4, 5, 6}}, false},
        {"first word", {kVideo, kRgb, kVideoInfo, {9, 2, 3, 4, 5, 6, 7}}, false},
        {"last odd byte", {kVideo, kRgb, kVideoInfo, {1, 2, 3, 4, 5, 6, 8}}, false},
        {"no block", {kVideo, kRgb, kVideoInfo, {}}, false},
    };
    TestType a(base);
    for (const auto &c : cases) {
        // Each record has its own block, so equal answers have to come from the bytes and not from
        // a shared pointer.
        TestType b(c.other);
        EXPECT_EQ(TypesEqual(&a.type, &b.type), c.equal) << c.what;
        // Asked both ways round, because equality must not depend on which record comes first.
        EXPECT_EQ(TypesEqual(&b.type, &a.type), c.equal) << c.what;
    }
    // Temporal compression, fixed-size flags and pUnk take no part either.
    TestType b(base);
    CountingUnknown unknown;
    b.type.bTemporalCompression = 1;
    b.type.bFixedSizeSamples = 0;
    b.type.pUnk = &unknown;
    EXPECT_TRUE(TypesEqual(&a.type, &b.type));
    // b took no reference, and unknown, declared after b, is destroyed before it. A pointer left
    // here would make b's clearing release an object that is already gone.
    b.type.pUnk = nullptr;
}

TEST(FilterMediaType, TypesWithoutFormatBlocksAreEqualWhateverTheirPointersHold) {
    uint8_t x[4] = {1, 2, 3, 4}, y[4] = {5, 6, 7, 8};
    TestType a({kVideo, kRgb, kVideoInfo}), b({kVideo, kRgb, kVideoInfo});
    // The specs have no block, so cbFormat is 0 on both sides and these differing pointers must
    // not be followed.
    a.type.pbFormat = x;
    b.type.pbFormat = y;
    EXPECT_TRUE(TypesEqual(&a.type, &b.type));
    // The arrays live on the stack, not in task memory, so their addresses are removed before the
    // records are cleared.
    a.type.pbFormat = b.type.pbFormat = nullptr;
}

// A null GUID in the partial type matches any value, and a null format type also leaves the block
// out: the first case accepts the candidate's three bytes although it has none. Once a format type
// is given, the block has to match as well.
TEST(FilterMediaType, PartialTypesMatchWithWildcards) {
    const TestTypeSpec candidate{kVideo, kRgb, kVideoInfo, {7, 7, 7}};
    const struct {
        const char *what;
        TestTypeSpec partial;
        bool match;
    } cases[] = {
        {"all null, any block", {N, N, N}, true},
        {"major only", {kVideo, N, N}, true},
        {"other major", {kAudio, N, N}, false},
        {"subtype only", {N, kRgb, N}, true},
        {"other subtype", {N, kPcm, N}, false},
        {"format without block", {N, N, kVideoInfo}, false}, // block sizes differ (0 and 3)
        {"format with the block", {N, N, kVideoInfo, {7, 7, 7}}, true},
        {"format with another block", {N, N, kVideoInfo, {7, 7, 8}}, false},
        {"other format", {N, N, kWave, {7, 7, 7}}, false},
        {"complete and equal", candidate, true},
    };
    TestType c(candidate);
    for (const auto &k : cases) {
        TestType p(k.partial);
        // The order matters: the candidate comes first, the pattern with the wildcards second.
        EXPECT_EQ(TypeMatchesPartial(&c.type, &p.type), k.match) << k.what;
    }
}

TEST(FilterMediaType, CopyTakesANewBlockAndAReferenceOnPUnk) {
    // Declared before the records that point to it, so it outlives them and their last Release
    // finds it alive.
    CountingUnknown unknown;
    TestType source({kAudio, kPcm, kWave, {0xA1, 0xB2, 0xC3}});
    source.type.pUnk = &unknown;
    source.type.lSampleSize = 4;
    unknown.AddRef(); // the source's own reference, released when it is cleared
    OwnedMediaType copy;
    ASSERT_EQ(CopyTypeRecord(&copy.type, &source.type), MD_S_OK);
    // One reference from construction, one for source and one taken by the copy.
    EXPECT_EQ(unknown.references.load(), 3);
    EXPECT_NE(copy.type.pbFormat, source.type.pbFormat);
    EXPECT_EQ(copy.type.cbFormat, 3u);
    EXPECT_EQ(std::memcmp(copy.type.pbFormat, source.type.pbFormat, 3), 0);
    EXPECT_EQ(copy.type.lSampleSize, 4u);
    EXPECT_TRUE(TypesEqual(&copy.type, &source.type));
    // Changes 0xC3 to 0xC2 in the copy's own block; source keeps 0xC3.
    copy.type.pbFormat[2] ^= 1; // the third of three bytes, compared on its own
    EXPECT_FALSE(TypesEqual(&copy.type, &source.type));
    ClearTypeFormat(&copy.type);
    EXPECT_EQ(unknown.references.load(), 2);
    EXPECT_EQ(copy.type.pUnk, nullptr);
    EXPECT_EQ(copy.type.cbFormat, 0u);
    EXPECT_EQ(copy.type.pbFormat, nullptr);
    EXPECT_EQ(copy.type.majortype, kAudio); // the GUIDs stay
}

TEST(FilterMediaType, FailedCopiesKeepTheGuidsAndHoldNothing) {
    CountingUnknown unknown;
    TestType good({kAudio, kPcm, kWave, {1, 2, 3, 4, 5}});
    good.type.pUnk = &unknown;
    unknown.AddRef();
    TestType broken({kAudio, kPcm, kWave});
    // The size says 16 while pbFormat stays null; the size is put back to 0 before the record is
    // cleared.
    broken.type.cbFormat = 16; // claims a block it has not got
    const struct {
        const char *what;
        MD_AM_MEDIA_TYPE *source;
        bool failAllocation;
        MD_HRESULT result;
    } cases[] = {
        {"allocation fails", &good.type, true, MD_E_OUTOFMEMORY},
        {"block missing", &broken.type, false, MD_E_INVALIDARG},
    };
    for (const auto &c : cases) {
        OwnedMediaType copy;
        {
            // Zero fails the very first allocation. A thousand is more than the copy needs, so in
            // the other case the refusal can only come from the missing block.
            FailingTaskMemory failing(c.failAllocation ? 0 : 1000);
            EXPECT_EQ(CopyTypeRecord(&copy.type, c.source), c.result) << c.what;
        }
        EXPECT_EQ(copy.type.majortype, kAudio) << c.what;
        EXPECT_EQ(copy.type.formattype, kWave) << c.what;
        EXPECT_EQ(copy.type.cbFormat, 0u) << c.what;
        EXPECT_EQ(copy.type.pbFormat, nullptr) << c.what;
        EXPECT_EQ(copy.type.pUnk, nullptr) << c.what; // no reference held, none to give back
        // The object's own reference and the one held by good; a failed copy must add none.
        EXPECT_EQ(unknown.references.load(), 2) << c.what;
    }
    broken.type.cbFormat = 0;
    // A block that is missing equals no real block, and nothing reads through it.
    TestType sized({kAudio, kPcm, kWave, std::vector<uint8_t>(16, 0)});
    // Both sizes are now 16, so a size check alone can't tell the records apart and the answer
    // depends on the null pointer being noticed.
    broken.type.cbFormat = 16;
    EXPECT_FALSE(TypesEqual(&broken.type, &sized.type));
    EXPECT_FALSE(TypeMatchesPartial(&broken.type, &sized.type));
    broken.type.cbFormat = 0;
}

TEST(FilterMediaType, ClonesAreTaskMemoryAndFailWhole) {
    // Declared before source, so that source's block is counted when allocated and again when
    // freed.
    TaskMemoryCount blocks;
    TestType source({kVideo, kRgb, kVideoInfo, {1, 2, 3, 4, 5, 6, 7, 8}});
    // This is 1, for source's own format block; with the clone alive the count is 3.
    const int before = blocks.Blocks();
    MD_AM_MEDIA_TYPE *clone = CloneTypeRecord(&source.type);
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(TypesEqual(clone, &source.type));
    EXPECT_EQ(blocks.Blocks(), before + 2); // the record and its block
    DestroyTypeRecord(clone);
    EXPECT_EQ(blocks.Blocks(), before);
    DestroyTypeRecord(nullptr);
    for (int succeed = 0; succeed < 2; ++succeed) { // the record, then the block cannot be had
        // Sits on top of the counting table, so an allocation it lets through is still counted.
        // With succeed at 1 the record is obtained and its block is not; the count below returns
        // to before only if the clone gave that record back.
        FailingTaskMemory failing(succeed);
        EXPECT_EQ(CloneTypeRecord(&source.type), nullptr) << succeed;
    }
    EXPECT_EQ(blocks.Blocks(), before);
}

TEST(FilterMediaType, OwnedTypeClearsItsBlockAndPUnk) {
    CountingUnknown unknown;
    TaskMemoryCount blocks;
    {
        OwnedMediaType owned;
        FillTypeRecord(&owned.type, {kVideo, kRgb, kVideoInfo, {1, 2}});
        owned.type.pUnk = &unknown;
        unknown.AddRef();
        // The record itself is on the stack, so its format block is the only task memory in use.
        EXPECT_EQ(blocks.Blocks(), 1);
    }
    EXPECT_EQ(blocks.Blocks(), 0);
    EXPECT_EQ(unknown.references.load(), 1);
}
