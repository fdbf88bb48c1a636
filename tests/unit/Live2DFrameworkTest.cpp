// The framework support types of the Live2D binding: MD_csmString's inline and heap texts, its hash
// and conversion caches, the vector, the JSON values' slots and the shared values, and the
// managers, with allocations made to fail where the failure matters.
#include "MdLive2DFramework.h"
#include "MdLive2DFrameworkInternal.h"

#include "MdChar.h"
#include "MdMemory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fails the allocation numbered `failAt` (0-based) of those made while it is installed.
struct AllocFailure {
    // Static because the filter is a plain function without a context argument. Only one
    // AllocFailure may therefore be alive at a time.
    static int calls, failAt;
    // Returning false refuses the request. With failAt 2, calls 0 and 1 pass, call 2 is refused
    // and call 3 passes again, so exactly one allocation fails.
    static bool Filter(size_t) { return calls++ != failAt; }
    explicit AllocFailure(int at) {
        calls = 0;
        failAt = at;
        SetCubismAllocFilter(Filter);
    }
    // Ends the failure with the scope, which is why tests open an inner block when later steps
    // have to allocate normally.
    ~AllocFailure() { SetCubismAllocFilter(nullptr); }
};
int AllocFailure::calls = 0, AllocFailure::failAt = -1;

struct FrameworkStatics : ::testing::Test {
    // Also runs after a test that released the values itself, so both calls must cope with values
    // that are already gone.
    void TearDown() override {
        ReleaseJsonStatics();
        StopCubismFramework();
    }
};

TEST(Live2DString, TextsUpTo62BytesStayInlineLongerOnesGoToTheHeap) {
    const struct {
        size_t length;
        bool heap;
    } cases[] = {{0, false}, {1, false}, {62, false}, {63, true}, {64, true}, {1000, true}};
    for (const auto &c : cases) {
        const std::string text(c.length, 'x');
        MD_csmString s(text.c_str());
        EXPECT_EQ(s.GetLength(), int(c.length)) << c.length;
        EXPECT_EQ(s.IsOnHeap(), c.heap) << c.length;
        // Reading up to the terminator also checks that the stored text ends where its length
        // says.
        EXPECT_EQ(std::string(s.GetRawString()), text) << c.length;
        EXPECT_TRUE(s.Equals(text.c_str())) << c.length;
    }
}

TEST(Live2DString, HashRunsFromTheLastByteAndNeverStoresMinusOne) {
    // The hash starts at 0 and for each byte, last to first, becomes hash x 31 + byte. For "abc"
    // that is 99, then 99 x 31 + 98 = 3167, then 3167 x 31 + 97 = 98274.
    const struct {
        const char *text;
        int32_t hash;
    } cases[] = {
        {"", 0},
        {"ab", 3135},                       // 97 + 31 x 98
        {"\xFF", -2},                       // the signed byte -1 would give -1
        {"\x80", -128},                     // bytes count as signed
        {"abc", 97 + 31 * (98 + 31 * 99)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MD_csmString(c.text).GetHash(), c.hash) << c.text;
        EXPECT_EQ(MD_csmString::HashBytes(c.text, int(std::string(c.text).size())), c.hash) << c.text;
    }
    // A long text wraps at 32 bits, the same on every build.
    const std::string longText(200, 'z');
    // Computed unsigned, where wrapping is defined; signed overflow would not be. The cast at the
    // end keeps the same 32 bits.
    uint32_t expect = 0;
    for (size_t i = longText.size(); i-- > 0;) expect = expect * 31u + uint32_t('z');
    EXPECT_EQ(MD_csmString(longText.c_str()).GetHash(), int32_t(expect));
}

TEST(Live2DString, EqualityNeedsTheSameBytesLengthAndHash) {
    // "Parax" has the same length and differs only in its last byte, while "Para" is a true
    // prefix, so neither the length nor a common start is enough for equality.
    MD_csmString a("Param"), b("Param"), c("Parax"), d("Para");
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.Equals(c));
    EXPECT_FALSE(a.Equals(d));
    EXPECT_FALSE(a.Equals("Param "));
    EXPECT_TRUE(MD_csmString().Equals(""));
    // A null text counts as the empty one.
    EXPECT_TRUE(MD_csmString().Equals(nullptr));
}

TEST(Live2DString, AssignAndCopyKeepTheirOwnMemory) {
    const std::string longText(100, 'q');
    // 100 bytes do not fit inline, so a copy that merely took over the pointer would be noticed
    // below.
    MD_csmString a(longText.c_str());
    MD_csmString b(a);
    EXPECT_TRUE(b.IsOnHeap());
    EXPECT_NE(b.GetRawString(), a.GetRawString()) << "a copy has its own heap text";
    a.Assign("short");
    EXPECT_FALSE(a.IsOnHeap());
    EXPECT_EQ(std::string(b.GetRawString()), longText);
    // Here b gives up a heap text for an inline one, the opposite of the copy above.
    b = a;
    EXPECT_TRUE(b.Equals("short"));
    EXPECT_EQ(b.GetHash(), a.GetHash());
    b.Clear();
    EXPECT_EQ(b.GetLength(), 0);
    EXPECT_EQ(b.GetHash(), 0);
    EXPECT_TRUE(b.Equals(""));
}

TEST(Live2DString, AFailedHeapStoreLeavesTheEmptyString) {
    const std::string longText(63, 'a');
    MD_csmString s("keep");
    // Created after s, so allocation 0 is the one Assign needs for the 63 bytes, the shortest text
    // that goes to the heap. The old text "keep" is not retained when it fails.
    AllocFailure fail(0);
    EXPECT_EQ(s.Assign(longText.c_str()), -1);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetHash(), 0);
    EXPECT_FALSE(s.IsOnHeap());
    EXPECT_STREQ(s.GetRawString(), "");
}

TEST(Live2DString, ConversionsAreCachedInlineOrOnTheHeapByTheirSize) {
    // The char format is global and decides what GetNarrowText converts to, so it is put back at
    // the end.
    const int savedFormat = GetCurrentCharCodeFormat();
    SetCharCodeFormat(CHAR_CODE_FORMAT_SHIFTJIS);
    // "あ" is 3 bytes of UTF-8, 2 of Shift-JIS and 1 UTF-16 unit.
    const struct {
        int kana;
        bool narrowHeap, wideHeap;
    } cases[] = {{31, false, false}, {32, true, false}, {126, true, false}, {127, true, true}};
    for (const auto &c : cases) {
        std::string text;
        for (int i = 0; i < c.kana; ++i) text += "\xE3\x81\x82";
        MD_csmString s(text.c_str());
        const char *narrow = s.GetNarrowText();
        ASSERT_NE(narrow, nullptr);
        EXPECT_EQ(s.GetNarrowLength(), 2 * c.kana);
        EXPECT_EQ(s.IsNarrowCacheOnHeap(), c.narrowHeap) << c.kana;
        EXPECT_EQ(std::string(narrow), [&] {
            std::string sjis;
            for (int i = 0; i < c.kana; ++i) sjis += "\x82\xA0";
            return sjis;
        }());
        EXPECT_EQ(s.GetNarrowText(), narrow) << "the cache is returned again";
        const char16_t *wide = s.GetWideText();
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(s.GetWideLength(), c.kana);
        EXPECT_EQ(s.IsWideCacheOnHeap(), c.wideHeap) << c.kana;
        EXPECT_EQ(std::u16string(wide), std::u16string(size_t(c.kana), u'\u3042'));
        EXPECT_EQ(s.GetWideText(), wide);
        // A new text makes both conversions stale, so both caches have to go.
        s.Assign("x");
        EXPECT_FALSE(s.HasNarrowCache());
        EXPECT_FALSE(s.HasWideCache());
    }
    // A converted text of 62 bytes stays inline, one of 63 goes to the heap, in every char format.
    for (int format : {CHAR_CODE_FORMAT_SHIFTJIS, CHAR_CODE_FORMAT_WINDOWS_1252, CHAR_CODE_FORMAT_GBK}) {
        SetCharCodeFormat(format);
        for (int length : {62, 63, 200}) {
            const std::string text(size_t(length), 'k');
            MD_csmString s(text.c_str());
            ASSERT_NE(s.GetNarrowText(), nullptr);
            EXPECT_EQ(s.IsNarrowCacheOnHeap(), length >= 63) << format << " " << length;
            EXPECT_EQ(std::string(s.GetNarrowText()), text) << format;
        }
    }
    // A saved format of 0 is not handed back; UTF-8 is set in its place.
    SetCharCodeFormat(savedFormat ? savedFormat : CHAR_CODE_FORMAT_UTF8);
}

TEST(Live2DString, AHeapCacheThatCannotBeHadIsTriedAgain) {
    const std::string text(80, 'n');
    // Built before the failure is installed, so that allocation 0 below is the cache's and not the
    // string's own heap text.
    MD_csmString s(text.c_str());
    {
        AllocFailure fail(0);
        EXPECT_EQ(s.GetNarrowText(), nullptr);
        // The failure must leave no trace of a cache, or the next call would return it instead of
        // converting again.
        EXPECT_FALSE(s.HasNarrowCache());
    }
    ASSERT_NE(s.GetNarrowText(), nullptr);
    EXPECT_EQ(std::string(s.GetNarrowText()), text);
}

TEST(Live2DVector, GrowsAndClearsItsStrings) {
    const int before = GetLibAllocCount();
    {
        // The inner block destroys the vector before the allocation count is compared.
        MD_csmVector<MD_csmString> v;
        const std::string longText(70, 'v');
        // Even indexes hold an inline text and odd ones a heap text, so growing has to carry over
        // both kinds. Each pushed string is a temporary that is gone after its statement, so the
        // vector must have its own copy.
        for (int i = 0; i < 9; ++i) ASSERT_EQ(v.PushBack(MD_csmString(i % 2 ? longText.c_str() : "id")), 0);
        EXPECT_EQ(v.GetSize(), 9);
        EXPECT_GE(v.GetCapacity(), 9);
        EXPECT_TRUE(v[8].Equals("id"));
        EXPECT_TRUE(v[7].Equals(longText.c_str()));
        {
            AllocFailure fail(0);
            // Filling the spare capacity with short texts allocates nothing, which leaves
            // allocation 0 for the growth that the next push needs.
            for (int i = v.GetSize(); i < v.GetCapacity(); ++i) ASSERT_EQ(v.PushBack(MD_csmString("a")), 0);
            EXPECT_EQ(v.PushBack(MD_csmString("b")), -1) << "the array cannot grow";
        }
        v.Clear();
        EXPECT_EQ(v.GetSize(), 0);
        // Clear gives up the array too, so the push below starts from no storage. Its long text is
        // left for the destructor to free.
        EXPECT_EQ(v.GetCapacity(), 0);
        ASSERT_EQ(v.PushBack(MD_csmString(longText.c_str())), 0);
    }
    EXPECT_EQ(GetLibAllocCount(), before) << "nothing left behind";
}

TEST_F(FrameworkStatics, TheSharedValuesAnswerTheirSlots) {
    ASSERT_EQ(StartCubismFramework(), 0);
    CUBISM_FRAMEWORK_STATE &f = g_CubismFramework;
    ASSERT_TRUE(f.trueValue && f.falseValue && f.errorValue && f.nullValue && f.emptyStringVector);
    MD_JsonValue *t = f.trueValue, *e = f.errorValue, *n = f.nullValue;
    MD_JsonString text("abc");
    // The second argument makes this error non-static, unlike the shared one, as the static column
    // of the table below shows.
    MD_JsonError ownError("bad", false);

    EXPECT_STREQ(t->GetRawString(), "true");
    EXPECT_STREQ(f.falseValue->GetRawString(), "false");
    EXPECT_STREQ(e->GetRawString(), "ERROR");
    EXPECT_STREQ(n->GetRawString(), "MD_JsonNullValue");
    EXPECT_EQ(std::u16string(t->GetWideString()), u"true");

    // The type questions: 15 error, 16 null, 17 boolean, 19 string, 18/20/21 never; 27 static.
    MD_JsonValue *values[] = {t, e, n, &text, &ownError};
    // An error also answers as a string, since it carries a text. The null value does not,
    // although it has a raw text as well.
    const bool expect[][6] = {
        // error  null   bool   string static  false-slots
        {false, false, true, false, true, false},
        {true, false, false, true, true, false},
        {false, true, false, false, true, false},
        {false, false, false, true, false, false},
        {true, false, false, true, false, false},
    };
    for (int i = 0; i < 5; ++i) {
        MD_JsonValue *v = values[i];
        EXPECT_EQ(v->IsError(), expect[i][0]) << i;
        EXPECT_EQ(v->IsNull(), expect[i][1]) << i;
        EXPECT_EQ(v->IsBool(), expect[i][2]) << i;
        EXPECT_EQ(v->IsString(), expect[i][3]) << i;
        EXPECT_EQ(v->IsStatic(), expect[i][4]) << i;
        EXPECT_FALSE(v->IsFloat() || v->IsArray() || v->IsMap() || v->Equals(3) || v->Equals(1.5f)) << i;
        // None of these values is a number, so the caller's default comes back unchanged.
        EXPECT_EQ(v->ToInt(7), 7) << i;
        EXPECT_EQ(v->ToFloat(2.5f), 2.5f) << i;
        EXPECT_EQ(v->GetSize(), 0) << i;
        EXPECT_EQ(v->GetVector(&text), &text) << i;
        // The shared empty vector and not null, so a caller can loop over the keys of a value that
        // has none.
        EXPECT_EQ(v->GetKeys(), f.emptyStringVector) << i;
        EXPECT_EQ((*v)[3], e) << i;
    }
    // The default passed is the opposite of the value, so a method that only returned its default
    // would fail.
    EXPECT_TRUE(t->ToBoolean(false));
    EXPECT_FALSE(f.falseValue->ToBoolean(true));
    EXPECT_TRUE(text.ToBoolean(true));
    EXPECT_TRUE(t->Equals(true));
    EXPECT_FALSE(t->Equals(false));
    EXPECT_TRUE(text.Equals("abc"));
    EXPECT_TRUE(text.Equals(MD_csmString("abc")));
    EXPECT_FALSE(text.Equals("abd"));
    // The null value does not equal even its own raw text.
    EXPECT_FALSE(n->Equals("MD_JsonNullValue"));
    // A non-static error takes the new text and returns itself. A plain string cannot become an
    // error, so the last line of this test gets the shared error value instead.
    EXPECT_EQ(ownError.SetErrorNotForClientCall("own"), &ownError);
    EXPECT_STREQ(ownError.GetRawString(), "own");
    EXPECT_EQ(text.SetErrorNotForClientCall("x"), e);
}

TEST_F(FrameworkStatics, Slot14OfAnyValueGivesTheTypeMismatchError) {
    StartCubismFramework();
    MD_JsonString text("abc");
    MD_JsonValue *values[] = {g_CubismFramework.trueValue, g_CubismFramework.nullValue, g_CubismFramework.errorValue,
                              &text};
    for (MD_JsonValue *v : values) {
        // The previous round left the mismatch text in this shared value. Without the reset, later
        // rounds would pass even if the lookup wrote nothing.
        g_CubismFramework.errorValue->SetErrorNotForClientCall("ERROR");
        MD_JsonValue *result = (*v)["key"];
        ASSERT_EQ(result, g_CubismFramework.errorValue);
        EXPECT_STREQ(result->GetRawString(), kJsonTypeMismatchText);
    }
}

TEST_F(FrameworkStatics, AFailedAllocationLeavesOnlyThatValueMissing) {
    const int before = GetLibAllocCount();
    for (int failAt = 0; failAt < 5; ++failAt) {
        {
            // Ends before the checks, which create values of their own and need allocations to
            // work.
            AllocFailure fail(failAt);
            StartCubismFramework();
        }
        CUBISM_FRAMEWORK_STATE &f = g_CubismFramework;
        // Listed in the order StartCubismFramework allocates them, so that index i is missing
        // exactly when allocation i failed. A change of that order has to be made here too.
        void *made[] = {f.trueValue, f.falseValue, f.errorValue, f.nullValue, f.emptyStringVector};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(made[i] == nullptr, i == failAt) << failAt << " " << i;
        // Null in the round with failAt 2, where there is nothing to compare with.
        if (f.errorValue) {
            MD_JsonString text("x");
            EXPECT_EQ(text[0], f.errorValue) << "without a null value the error value is still found";
        }
        // Each round has to begin without any values, or the next start would not make all five
        // allocations again.
        ReleaseJsonStatics();
        EXPECT_TRUE(!f.trueValue && !f.falseValue && !f.errorValue && !f.nullValue && !f.emptyStringVector);
        EXPECT_EQ(GetLibAllocCount(), before) << failAt;
    }
}

TEST(Live2DManagers, TheIdManagerAndTheFrameworkObjectsAreFreedWhole) {
    const int before = GetLibAllocCount();
    CUBISM_ID_MANAGER *ids = CreateCubismIdManager();
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids->count, 0);
    ids->ids[0] = CubismNew(MD_csmString, "PartArm");
    // 90 bytes need a heap text, so deleting the manager has to free the string object and its
    // text as well.
    ids->ids[2] = CubismNew(MD_csmString, std::string(90, 'p').c_str());
    ids->count = 3; // slot 1 stays empty
    EXPECT_EQ(DeleteCubismIdManager(ids), 0);
    EXPECT_EQ(DeleteCubismIdManager(nullptr), 0);

    g_CubismFramework.renderStateManager = CubismNew(CUBISM_RENDER_STATE_MANAGER);
    ASSERT_NE(g_CubismFramework.renderStateManager, nullptr);
    // Gives the list an array of its own, which the stop must free with the manager.
    g_CubismFramework.renderStateManager->stored.PushBack(MD_CubismRenderState_DeDor::Stored{});
    static int destroyed;
    destroyed = 0; // not the count of an earlier run of this test in the process
    // Deleted through its base class, so the counter shows that the destructor of the derived type
    // runs. The counter is static because a local class cannot use an automatic variable.
    struct Model : MD_CubismObject {
        ~Model() override { ++destroyed; }
    };
    g_CubismFramework.frameworkObject = CubismNew(Model);
    StopCubismFramework();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(g_CubismFramework.renderStateManager, nullptr);
    EXPECT_EQ(g_CubismFramework.frameworkObject, nullptr);
    EXPECT_EQ(GetLibAllocCount(), before);

    {
        AllocFailure fail(0);
        EXPECT_EQ(CreateCubismIdManager(), nullptr);
    }
}

}  // namespace
