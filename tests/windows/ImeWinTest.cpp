// The IME end to end in the window layer, with the IMM32 and TSF calls of the Win32 function table
// replaced by fakes (Wine here has no IME): the IMM32 messages bring a composition with its
// clauses, attributes and cursor, the candidate list and the result into a key-input field, which
// draws them; the TSF sink builds the candidate list from a candidate element. A candidate list
// that cannot be had is logged and leaves no list on both paths, and the program goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MdChar.h"
#include "MdInputString.h"
#include "MdMediaServices.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "Windows/MdInputStringWin.h"
#include "Windows/MdWinAPI.h"
#include "unit/LogCapture.h"

namespace {

// ---- The fake IME --------------------------------------------------------------------------------

struct FakeIme {
    // UTF-16 texts without a terminator in the reported size: four units are answered as 8 bytes.
    std::u16string composition, result;
    // Clause boundaries in composition units, with the composition's length as the last entry: {0,
    // 4} is one clause over four units.
    std::vector<uint32_t> clauses;
    // One attribute byte for each composition unit.
    std::vector<unsigned char> attributes;
    // Handed out unchecked, so a test can set a position beyond the composition.
    LONG cursor = 0;
    std::vector<unsigned char> candidates; // IMM32 layout
    DWORD candidateSizeClaimed = 0;        // when set, the size the first call answers
    BOOL open = FALSE;
    int cancels = 0;
};
// Global because the fakes are plain function pointers without user data. Start resets it, so
// nothing carries over from one test to the next.
FakeIme g_ime;
// An arbitrary non-null handle. The fakes ignore the context they are given, so it is never
// dereferenced.
const HIMC kContext = reinterpret_cast<HIMC>(static_cast<uintptr_t>(0x5150));

// Follows the IMM32 habit of two calls: without a buffer it answers the size needed in bytes, with
// one it copies at most the buffer's size and answers the bytes copied. A short buffer cuts the
// data instead of failing.
LONG Copy(const void *data, size_t bytes, LPVOID buffer, DWORD bufferBytes) {
    if (!buffer || bufferBytes == 0) return LONG(bytes);
    const size_t n = bytes < bufferBytes ? bytes : bufferBytes;
    std::memcpy(buffer, data, n);
    return LONG(n);
}

HIMC WINAPI FakeGetContext(HWND) { return kContext; }
BOOL WINAPI FakeReleaseContext(HWND, HIMC) { return TRUE; }
BOOL WINAPI FakeGetOpenStatus(HIMC) { return g_ime.open; }
// The comma expression stores the new state and then answers TRUE, whichever state was asked for.
BOOL WINAPI FakeSetOpenStatus(HIMC, BOOL open) { return g_ime.open = open, TRUE; }
BOOL WINAPI FakeNotifyIme(HIMC, DWORD action, DWORD index, DWORD) {
    g_ime.cancels += action == NI_COMPOSITIONSTR && index == CPS_CANCEL;
    return TRUE;
}
BOOL WINAPI FakeSetCompositionString(HIMC, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return FALSE; }

// Every size here is in bytes, as IMM32 counts them: 2 for a UTF-16 unit, 4 for a clause boundary,
// 1 for an attribute.
LONG WINAPI FakeGetCompositionString(HIMC, DWORD which, LPVOID buffer, DWORD bytes) {
    switch (which) {
    case GCS_COMPSTR: return Copy(g_ime.composition.data(), g_ime.composition.size() * 2, buffer, bytes);
    case GCS_RESULTSTR: return Copy(g_ime.result.data(), g_ime.result.size() * 2, buffer, bytes);
    case GCS_COMPCLAUSE: return Copy(g_ime.clauses.data(), g_ime.clauses.size() * 4, buffer, bytes);
    case GCS_COMPATTR: return Copy(g_ime.attributes.data(), g_ime.attributes.size(), buffer, bytes);
    // The cursor position is the return value itself; the buffer is not used for it.
    case GCS_CURSORPOS: return g_ime.cursor;
    default: return IMM_ERROR_GENERAL;
    }
}

DWORD WINAPI FakeGetCandidateList(HIMC, DWORD, LPCANDIDATELIST list, DWORD bytes) {
    // Only the size query tells the claimed size. A call with a buffer still gets the real block,
    // so a test can claim a huge list without building one.
    if (!list && g_ime.candidateSizeClaimed) return g_ime.candidateSizeClaimed;
    return DWORD(Copy(g_ime.candidates.data(), g_ime.candidates.size(), list, bytes));
}

// Builds a CANDIDATELIST as IMM32 lays it out: a 24-byte header, one 4-byte offset for each
// candidate, then the zero-terminated texts. Texts of 3, 3 and 4 units start at 36, 44 and 52, and
// the block ends at 62 bytes.
std::vector<unsigned char> CandidateBlock(const std::vector<std::u16string> &candidates, uint32_t selection) {
    const uint32_t count = uint32_t(candidates.size());
    std::vector<unsigned char> block(24 + count * 4);
    for (uint32_t i = 0; i < count; ++i) {
        // The text goes at the current end of the block, so its offset, counted from the block's
        // start, is known before the block grows.
        const uint32_t offset = uint32_t(block.size());
        std::memcpy(block.data() + 24 + i * 4, &offset, 4);
        block.resize(block.size() + (candidates[i].size() + 1) * 2);
        // The address is taken from data() again because the resize may have moved the block.
        std::memcpy(block.data() + offset, candidates[i].c_str(), (candidates[i].size() + 1) * 2);
    }
    // Written last, since the total size is known only after the texts are in. The fields are
    // size, style, count, selection, page start and page size; the page starts at 0 and holds 5.
    const uint32_t header[6] = {uint32_t(block.size()), 0, count, selection, 0, 5};
    std::memcpy(block.data(), header, sizeof header);
    return block;
}

// The candidates the window side holds, as texts; empty without a list.
std::vector<std::u16string> HeldCandidates(uint32_t *selection = nullptr) {
    size_t bytes = 0;
    const CANDIDATELIST *block = GetImeCandidateList(&bytes);
    CANDIDATE_LIST_VIEW list;
    std::vector<std::u16string> texts;
    // A missing block and one the reader rejects both end here, and the caller's selection is then
    // left as it was.
    if (!block || ReadCandidateList(block, bytes, &list) != 0) return texts;
    for (uint32_t i = 0; i < list.count; ++i) {
        char16_t text[64];
        // The string is built only after its length argument has been evaluated, so the buffer is
        // already filled when it is copied.
        texts.emplace_back(text, size_t(CopyCandidateText(list, i, text, 64)));
    }
    if (selection) *selection = list.selection;
    return texts;
}

// ---- A fake TSF thread manager with one candidate element ----------------------------------------

class FakeCandidateElement : public ITfCandidateListUIElement {
public:
    // A test changes these between sink calls; the sink sees the new values only when it asks the
    // element again.
    std::vector<std::u16string> texts;
    UINT selection = 0;
    UINT countClaimed = 0; // when set, GetCount's answer

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
        // All three interfaces lie on one inheritance line, so a single pointer serves for each of
        // them.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITfUIElement) ||
            IsEqualIID(riid, kIID_ITfCandidateListUIElement)) {
            *out = static_cast<ITfCandidateListUIElement *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants: the element is a member of the fake manager and must not delete
    // itself when the layer releases it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGUID(GUID *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Show(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsShown(WINBOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDocumentMgr(ITfDocumentMgr **) override { return E_NOTIMPL; }
    // The claimed count can exceed the texts present, which lets a test ask for an impossible list
    // without storing it.
    HRESULT STDMETHODCALLTYPE GetCount(UINT *count) override {
        *count = countClaimed ? countClaimed : UINT(texts.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSelection(UINT *index) override {
        *index = selection;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR *text) override {
        // Reading past the real texts fails, even when GetCount claims more.
        if (index >= texts.size()) return E_INVALIDARG;
        *text = g_WinApi.SysAllocString(reinterpret_cast<const OLECHAR *>(texts[index].c_str()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPageIndex(UINT *, UINT, UINT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPageIndex(UINT *, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPage(UINT *) override { return E_NOTIMPL; }
};

// One object plays the thread manager, the source that takes the sink and the manager of UI
// elements. The layer gets it through FakeCoCreateInstance and leaves its sink here, and the test
// then calls that sink as TSF would.
class FakeThreadManager : public ITfThreadMgrEx, public ITfSource, public ITfUIElementMgr {
public:
    // Set by AdviseSink and holding one reference until UnadviseSink; null while no sink is
    // registered.
    ITfUIElementSink *sink = nullptr;
    FakeCandidateElement element;
    static constexpr DWORD kElementId = 7;
    // ActivateEx raises it and Deactivate lowers it, so 1 means activated once and not yet ended.
    int activated = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
        // Each base carries its own IUnknown, so the cast must name one base. IUnknown always goes
        // through ITfThreadMgrEx, as COM wants one identity for an object.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITfThreadMgr) || IsEqualIID(riid, IID_ITfThreadMgrEx))
            *out = static_cast<ITfThreadMgrEx *>(this);
        else if (IsEqualIID(riid, IID_ITfSource))
            *out = static_cast<ITfSource *>(this);
        else if (IsEqualIID(riid, IID_ITfUIElementMgr))
            *out = static_cast<ITfUIElementMgr *>(this);
        else
            return *out = nullptr, E_NOINTERFACE;
        return S_OK;
    }
    // Constant counts again: the fixture owns the manager, and a release by the layer must not
    // destroy it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // ITfThreadMgr, ITfThreadMgrEx
    HRESULT STDMETHODCALLTYPE Activate(TfClientId *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Deactivate() override { return --activated, S_OK; }
    HRESULT STDMETHODCALLTYPE CreateDocumentMgr(ITfDocumentMgr **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDocumentMgrs(IEnumTfDocumentMgrs **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFocus(ITfDocumentMgr **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFocus(ITfDocumentMgr *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AssociateFocus(HWND, ITfDocumentMgr *, ITfDocumentMgr **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsThreadFocus(WINBOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFunctionProvider(REFCLSID, ITfFunctionProvider **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFunctionProviders(IEnumTfFunctionProviders **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGlobalCompartment(ITfCompartmentMgr **) override { return E_NOTIMPL; }
    // The only way to activate this manager, as plain Activate answers E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE ActivateEx(TfClientId *id, DWORD) override {
        *id = 1;
        return ++activated, S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetActiveFlags(DWORD *) override { return E_NOTIMPL; }
    // ITfSource
    HRESULT STDMETHODCALLTYPE AdviseSink(REFIID riid, IUnknown *unknown, DWORD *cookie) override {
        // Any other kind of sink is refused, so a non-null sink shows that the layer registered
        // for UI elements.
        if (!IsEqualIID(riid, IID_ITfUIElementSink)) return E_INVALIDARG;
        // QueryInterface both finds the right interface pointer and takes the reference that
        // UnadviseSink gives back.
        unknown->QueryInterface(IID_ITfUIElementSink, reinterpret_cast<void **>(&sink));
        *cookie = 42;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnadviseSink(DWORD cookie) override {
        // Only the cookie handed out by AdviseSink is accepted, and only once: the sink is null
        // after the first removal.
        if (cookie != 42 || !sink) return E_INVALIDARG;
        sink->Release();
        sink = nullptr;
        return S_OK;
    }
    // ITfUIElementMgr
    HRESULT STDMETHODCALLTYPE BeginUIElement(ITfUIElement *, WINBOOL *, DWORD *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UpdateUIElement(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndUIElement(DWORD) override { return E_NOTIMPL; }
    // Knows a single element. Its pointer stays valid as long as the manager, which contains it.
    HRESULT STDMETHODCALLTYPE GetUIElement(DWORD id, ITfUIElement **out) override {
        if (id != kElementId) return *out = nullptr, E_INVALIDARG;
        *out = static_cast<ITfUIElement *>(&element);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumUIElements(IEnumTfUIElements **) override { return E_NOTIMPL; }
};

FakeThreadManager *g_threadManager; // null: the thread manager cannot be made
// Saved by Start so that classes other than the thread manager can still be made.
decltype(g_WinApi.CoCreateInstance) g_realCoCreateInstance;

HRESULT WINAPI FakeCoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID *out) {
    if (!IsEqualCLSID(classId, CLSID_TF_ThreadMgr)) return g_realCoCreateInstance(classId, outer, context, riid, out);
    // Without a manager the class reports itself as not registered. TSF then cannot start, and the
    // tests go through the IMM32 messages.
    if (!g_threadManager) return *out = nullptr, REGDB_E_CLASSNOTREG;
    return g_threadManager->QueryInterface(riid, out);
}

// ---- Drawing stand-ins that record what a field draws ----------------------------------------------

std::vector<std::u16string> g_texts;

// Swaps the drawing services for recorders, draws the field once and puts the whole table back.
// The lambdas have to fit plain function pointers and cannot capture, so the texts go through the
// global g_texts.
std::vector<std::u16string> DrawnTexts(int handle) {
    const MEDIA_SERVICES saved = g_MediaServices;
    MEDIA_SERVICES &s = g_MediaServices;
    s.DrawStringWithFontW = [](int, int, const char16_t *text, int length, unsigned, int, unsigned, int) {
        g_texts.emplace_back(text, size_t(length));
        return 0;
    };
    // Fixed sizes, 8 for each unit and 10 for the font, keep the layout independent of the fonts
    // installed.
    s.MeasureStringWidthW = [](const char16_t *, int length, int, int) { return length * 8; };
    s.QueryFontSize = [](int) { return 10; };
    s.DrawBoxShape = [](int, int, int, int, unsigned, int) { return 0; };
    s.CopyDrawAreaRect = [](MD_RECT *r) {
        *r = {0, 0, 640, 480};
        return 0;
    };
    // Cleared first, so the result holds the texts of this draw only.
    g_texts.clear();
    DrawKeyInputField(10, 10, handle, 1);
    g_MediaServices = saved;
    return g_texts;
}

// Compares whole strings: a text the field drew in two calls would not be found.
bool Drew(const std::vector<std::u16string> &texts, const std::u16string &text) {
    for (const std::u16string &t : texts)
        if (t == text) return true;
    return false;
}

// Each test calls Start itself instead of SetUp, because the choice between TSF and IMM32 has to
// be made before the layer starts.
class ImeWin : public ::testing::Test {
protected:
    // Starts the layer with the fakes in the function table; `tsf` gives it a thread manager.
    void Start(bool tsf) {
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        SetRunWhileInactive(1);
        g_ime = FakeIme();
        g_threadManager = tsf ? &manager_ : nullptr;
        // The table must be loaded before it is patched: the real CoCreateInstance is read from
        // it, and loading later would write over the fakes.
        EnsureWinApiTable_Win();
        // Must be saved before the next line replaces it, or the fake would end up calling itself.
        g_realCoCreateInstance = g_WinApi.CoCreateInstance;
        g_WinApi.CoCreateInstance = FakeCoCreateInstance;
        g_WinApi.ImmGetContext = FakeGetContext;
        g_WinApi.ImmReleaseContext = FakeReleaseContext;
        g_WinApi.ImmGetOpenStatus = FakeGetOpenStatus;
        g_WinApi.ImmSetOpenStatus = FakeSetOpenStatus;
        g_WinApi.ImmNotifyIME = FakeNotifyIme;
        g_WinApi.ImmSetCompositionStringW = FakeSetCompositionString;
        g_WinApi.ImmGetCompositionStringW = FakeGetCompositionString;
        g_WinApi.ImmGetCandidateListW = FakeGetCandidateList;
        // The fakes and the thread manager choice are in place by now, so the layer meets them
        // from its first IME call.
        ASSERT_EQ(StartMediaLibrary(), 0);
        window_ = static_cast<HWND>(QueryMainWindowHandle());
        ASSERT_TRUE(window_);
        field_ = CreateKeyInputField(40, 1, 0, 0, 0, 0);
        ASSERT_EQ(ActivateKeyInputField(field_), 0);
        // The IME is enabled once a key-input field is active, and the tests need it on.
        ASSERT_EQ(g_TextInput.imeEnabled, 1);
    }
    void TearDown() override {
        // Ends the layer while g_threadManager and manager_ still exist, so the layer can still
        // reach the manager it was given while it shuts down.
        EndMediaLibrary(); // frees the function table and the fakes with it
        SetRunWhileInactive(0);
        g_threadManager = nullptr;
    }
    // SendMessageW returns only after the window procedure has handled the message, so a test can
    // check the effect on the next line.
    LRESULT Notify(WPARAM what) { return SendMessageW(window_, WM_IME_NOTIFY, what, 0); }
    // The GCS_ flags in lParam say which parts changed; the layer then fetches them from the
    // fakes.
    LRESULT Composition(LPARAM parts) { return SendMessageW(window_, WM_IME_COMPOSITION, 0, parts); }
    // The text comes back in the character format Start selected, UTF-8, so it compares directly
    // with the literals here.
    std::string FieldText() const {
        char text[256] = {};
        GetKeyInputFieldText(text, field_);
        return text;
    }

    // A member rather than a local of Start, so it outlives the layer's end in TearDown.
    FakeThreadManager manager_;
    HWND window_ = nullptr;
    int field_ = -1;
};

const char16_t kNihongo[] = u"\u306B\u307B\u3093\u3054";       // にほんご
const char16_t kJapanese[] = u"\u65E5\u672C\u8A9E";            // 日本語
const char16_t kTwoBooksLater[] = u"\u4E8C\u672C\u5F8C";       // 二本後
const char16_t kKatakana[] = u"\u30CB\u30DB\u30F3\u30B4";      // ニホンゴ
// The message up to its number, so it matches whatever size was asked for.
const char kCandidateMemoryFailed[] = "漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ ";

} // namespace

// The IME opens, composes "にほんご" as one clause being converted, shows three candidates and
// gives "日本語" as its result: the field draws the composition and the page of candidates, and
// the result becomes its text. A cursor outside the composition is ignored.
TEST_F(ImeWin, ImmCompositionCandidatesAndResultReachTheField) {
    Start(false);
    // The state is set before the message is sent: the message only announces a change, and the
    // layer reads the state from the fake.
    g_ime.open = TRUE;
    Notify(IMN_SETOPENSTATUS);
    EXPECT_EQ(g_TextInput.imeOpen, 1);

    SendMessageW(window_, WM_IME_STARTCOMPOSITION, 0, 0);
    EXPECT_EQ(g_TextInput.composing, 1);
    g_ime.composition = kNihongo;
    // One clause from 0 to 4, all four units marked 1 (ATTR_TARGET_CONVERTED), which is the clause
    // being converted. The cursor at 4 stands at the end and is still a valid position.
    g_ime.clauses = {0, 4};
    g_ime.attributes = {1, 1, 1, 1};
    g_ime.cursor = 4;
    EXPECT_EQ(Composition(GCS_COMPSTR | GCS_COMPCLAUSE | GCS_COMPATTR | GCS_CURSORPOS), 0);
    g_ime.candidates = CandidateBlock({kJapanese, kTwoBooksLater, kKatakana}, 0);
    Notify(IMN_OPENCANDIDATE);
    ASSERT_EQ(HeldCandidates().size(), 3u);

    const std::vector<std::u16string> drawn = DrawnTexts(field_);
    EXPECT_TRUE(Drew(drawn, kNihongo));
    // Candidates are numbered from 1 within the page, and "1/3" is the selected candidate, index 0
    // counted from 1, out of three.
    EXPECT_TRUE(Drew(drawn, u"1:" + std::u16string(kJapanese)));
    EXPECT_TRUE(Drew(drawn, u"3:" + std::u16string(kKatakana)));
    EXPECT_TRUE(Drew(drawn, u"1/3"));

    // A cursor past the composition's end is ignored: the candidates stay (a moved cursor drops them).
    g_ime.cursor = 9;
    Composition(GCS_CURSORPOS);
    EXPECT_EQ(HeldCandidates().size(), 3u);
    // Position 2 lies inside the four units and differs from the 4 set before, so it counts as a
    // move.
    g_ime.cursor = 2;
    Composition(GCS_CURSORPOS);
    EXPECT_TRUE(HeldCandidates().empty());

    // The result goes into the field at the next service; the composition is gone.
    g_ime.result = kJapanese;
    // Emptied along with the result, so a layer that asked for the composition again would find
    // nothing.
    g_ime.composition.clear();
    Composition(GCS_RESULTSTR);
    SendMessageW(window_, WM_IME_ENDCOMPOSITION, 0, 0);
    PumpWindowMessages();
    EXPECT_EQ(FieldText(), "日本語");
    // Draws again to see that the composition is gone from the screen too, not only from the IME
    // state.
    EXPECT_FALSE(Drew(DrawnTexts(field_), kNihongo));
}

// A candidate list too large to be had is logged and leaves no list (the one before is dropped);
// the program goes on and takes the next list.
TEST_F(ImeWin, ImmCandidateListThatCannotBeHadLeavesNone) {
    Start(false);
    g_ime.candidates = CandidateBlock({kJapanese}, 0);
    Notify(IMN_OPENCANDIDATE);
    // A list has to be held first, or the empty list after the failure would prove nothing.
    ASSERT_EQ(HeldCandidates().size(), 1u);
    LogCapture log;
    // The size query now answers 2 GiB, while the real block stays small.
    g_ime.candidateSizeClaimed = 0x80000000u;
    Notify(IMN_CHANGECANDIDATE);
    EXPECT_TRUE(HeldCandidates().empty());
    EXPECT_TRUE(log.Contains(kCandidateMemoryFailed));
    // The candidates themselves were never changed, so the same block loads again once its true
    // size is told.
    g_ime.candidateSizeClaimed = 0;
    Notify(IMN_CHANGECANDIDATE);
    EXPECT_EQ(HeldCandidates().size(), 1u);
    Notify(IMN_CLOSECANDIDATE);
    EXPECT_TRUE(HeldCandidates().empty());
}

// The TSF sink: its interfaces, the candidate list built from the element (and hidden from the
// IME's own window), rebuilt on update, dropped when the last list ends; while TSF runs the IMM32
// candidate messages change nothing. A count too large for memory leaves no list.
TEST_F(ImeWin, TsfSinkBuildsTheCandidateList) {
    Start(true);
    ASSERT_NE(manager_.sink, nullptr);
    EXPECT_EQ(manager_.activated, 1);
    // Kept in a local so the test can call the sink directly, in the role of TSF.
    ITfUIElementSink *sink = manager_.sink;

    const struct {
        const IID *iid;
        // ITfSource is a real interface that the sink does not offer, so it must fail and leave
        // the pointer null.
        HRESULT result;
    } interfaces[] = {{&IID_IUnknown, S_OK}, {&IID_ITfUIElementSink, S_OK}, {&IID_ITfSource, E_NOINTERFACE}};
    for (const auto &row : interfaces) {
        void *out = nullptr;
        EXPECT_EQ(sink->QueryInterface(*row.iid, &out), row.result);
        EXPECT_EQ(out != nullptr, row.result == S_OK);
        // A successful query took a reference, which is given back here.
        if (out) static_cast<IUnknown *>(out)->Release();
    }
    EXPECT_EQ(sink->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);

    manager_.element.texts = {kJapanese, kTwoBooksLater, kKatakana};
    manager_.element.selection = 1;
    // Starts as TRUE, so a FALSE afterwards can only have been written by the sink.
    WINBOOL show = TRUE;
    EXPECT_EQ(sink->BeginUIElement(FakeThreadManager::kElementId, &show), S_OK);
    EXPECT_FALSE(show);
    uint32_t selection = 0;
    std::vector<std::u16string> held = HeldCandidates(&selection);
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held[1], kTwoBooksLater);
    EXPECT_EQ(selection, 1u);

    // Changing the element alone does nothing; UpdateUIElement makes the sink read it again, and
    // the selection moves from 1 to 2.
    manager_.element.selection = 2;
    sink->UpdateUIElement(FakeThreadManager::kElementId);
    HeldCandidates(&selection);
    EXPECT_EQ(selection, 2u);
    // This IMM32 list has one candidate, so a count still at 3 shows that the message was ignored.
    g_ime.candidates = CandidateBlock({u"imm"}, 0);
    Notify(IMN_OPENCANDIDATE);
    EXPECT_EQ(HeldCandidates().size(), 3u);

    sink->EndUIElement(FakeThreadManager::kElementId);
    EXPECT_TRUE(HeldCandidates().empty());

    LogCapture log;
    // Only the count grows. With 4 bytes of offset for each candidate, 0x20000000 of them need
    // 0x80000000 bytes before any text.
    manager_.element.countClaimed = 0x20000000u;
    sink->BeginUIElement(FakeThreadManager::kElementId, &show);
    EXPECT_TRUE(HeldCandidates().empty());
    EXPECT_TRUE(log.Contains(kCandidateMemoryFailed));
    // Begin and end stay paired even though the list could not be built, so no element is left
    // open when the layer ends.
    sink->EndUIElement(FakeThreadManager::kElementId);
}
