// The window side of text entry: characters from WM_KEYDOWN and WM_CHAR, the IME through IMM32
// messages and, on Windows 7 and later, a Text Services Framework UI-element sink that takes the
// candidate list, and the per-frame text-input service.
#include "Windows/MdInputStringWin.h"

#include "Windows/MdWindowWin.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>

#include "MdMemory.h"
#include "MdBaseFunc.h"
#include "MdClock.h"
#include "MdInput.h"
#include "MdInputString.h"
#include "MdLibraryState.h"
#include "MdLog.h"
#include "Windows/MdInputWin.h"

namespace {

// Connects the window's messages and the IME to the text-input core.
// InstallTextInputWindowHandlers hooks the handlers in; typed characters and finished conversions
// go to the core, while the unfinished composition, its clauses and the candidate list are copied
// into g_ime. Candidates come from the TSF sink when InitTextInput could start it, and from IMM32
// notifications otherwise. Drawing code reads g_ime through ImeViewSource. ServiceTextInput
// restores a composition after activation and then has the core process its characters.
// TermTextInput ends the TSF side and frees the list.
typedef ITfUIElementSink MD_ITfUIElementSink;

// Takes the IME's candidate lists so that the layer draws them inside the game screen.
class MD_UIElementSink : public MD_ITfUIElementSink {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE BeginUIElement(DWORD id, BOOL *show) override;
    HRESULT STDMETHODCALLTYPE UpdateUIElement(DWORD id) override;
    HRESULT STDMETHODCALLTYPE EndUIElement(DWORD id) override;

    virtual ~MD_UIElementSink() {}

    // Starts with the creator's own reference, which StartTsf drops on failure and EndTsf drops at
    // the end.
    LONG references = 1;
};

} // namespace

namespace {

struct IME_STATE {
    // Null while the context is attached; ApplyImeSwitch and EndImeState give it back to the
    // window.
    HIMC savedContext;           // the window's input context while it is detached
    wchar_t composition[512];    // 1,024 bytes
    int compositionLength;
    // ImeViewSource hands these bytes out as uint32_t, hence the alignment.
    alignas(4) unsigned char clauses[4096]; // DWORD boundaries
    int clauseBytes;
    unsigned char attributes[1024];
    int attributeBytes;
    int cursor;                  // characters into the composition
    CANDIDATELIST *candidates;   // from the memory manager
    size_t candidateBytes;       // the size of its block
    // Kept apart from composition because cancelling the IME's composition sends messages that
    // clear that one.
    wchar_t savedComposition[512];
    int restoreStep;
    // Set while IMN_SETOPENSTATUS is being handled, since that handler pumps messages and could be
    // entered again.
    int inSetOpenStatus;
    ITfThreadMgrEx *threadManager;
    TfClientId clientId;
    MD_UIElementSink *sink;
    DWORD sinkCookie;
    // Candidate elements begun and not yet ended; the list is freed when this returns to 0.
    int openCandidateLists;
};

IME_STATE g_ime;

int ImeViewSource(IME_VIEW *view);

HWND Window() { return g_MainWindow.window; }

// Pointer and size are reset together because they are handed out as a pair. With no list held
// this does nothing more, so it can be called at any time.
void FreeCandidateList() {
    if (g_ime.candidates) LIB_FREE(g_ime.candidates);
    g_ime.candidates = nullptr;
    g_ime.candidateBytes = 0;
}

const char16_t kCandidateMemoryFailed[] =
    u"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )";

void ClearComposition() {
    g_ime.composition[0] = 0;
    g_ime.compositionLength = 0;
    g_ime.clauseBytes = g_ime.attributeBytes = 0;
    g_ime.cursor = 0;
}

// ---- Environment of the text entry -----------------------------------------------------------

int ShiftDown() { return IsKeyStateDown_Win(MD_DIK_LSHIFT) || IsKeyStateDown_Win(MD_DIK_RSHIFT); }
int CtrlDown() { return IsKeyStateDown_Win(MD_DIK_LCONTROL) || IsKeyStateDown_Win(MD_DIK_RCONTROL); }
// The same clock, cut to 32 bits, that HandleCharacterMessage stamps characters with, so the two
// can be compared.
uint32_t Milliseconds() { return static_cast<uint32_t>(GetMillisecondCount()); }

// The local copy is cleared first, so that nothing remains to be drawn even when there is no
// window or no input context to cancel in.
void CancelComposition() {
    ClearComposition();
    if (!Window() || !g_WinApi.ImmGetContext) return;
    HIMC context = g_WinApi.ImmGetContext(Window());
    if (!context) return;
    g_WinApi.ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    g_WinApi.ImmReleaseContext(Window(), context);
}

// Switches the IME by attaching or detaching the window's input context. The detached context is
// kept in g_ime.savedContext, for without it the window could not get its own context back.
void ApplyImeSwitch(int enable) {
    HWND window = Window();
    if (!window) return;
    if (g_WinApi.WINNLSEnableIME) g_WinApi.WINNLSEnableIME(window, enable ? TRUE : FALSE);
    if (!g_WinApi.ImmAssociateContext) return;
    if (enable) {
        if (g_ime.savedContext) g_WinApi.ImmAssociateContext(window, g_ime.savedContext);
        g_ime.savedContext = nullptr;
    } else {
        HIMC previous = g_WinApi.ImmAssociateContext(window, nullptr);
        // A second switch-off finds no context attached and gets null back; the test keeps that
        // null from replacing the saved context.
        if (previous) g_ime.savedContext = previous;
        FreeCandidateList();
    }
}

// The clipboard is the outer shell's: InitTextInput fills it in.
const TEXT_INPUT_ENVIRONMENT kWindowEnvironment = {ShiftDown,      CtrlDown,          nullptr,        nullptr,
                                                   RunMessagePump, CancelComposition, ApplyImeSwitch, Milliseconds};

// ---- Candidate lists -------------------------------------------------------------------------

// The IME's candidate list, or none: a block that cannot be had is logged and leaves no list, as
// on the TSF path (the program goes on without candidates).
void FetchCandidateList(HIMC context) {
    // The old list goes first, so any failure below leaves no list rather than a stale one.
    FreeCandidateList();
    // With no buffer the call only returns the size in bytes that the list needs; the second call
    // fills it.
    const DWORD size = g_WinApi.ImmGetCandidateListW(context, 0, nullptr, 0);
    if (size == 0) return;
    CANDIDATELIST *list = static_cast<CANDIDATELIST *>(LIB_ALLOC(size));
    if (!list) {
        WriteLogFormatUtf16(kCandidateMemoryFailed, static_cast<int>(size));
        return;
    }
    if (g_WinApi.ImmGetCandidateListW(context, 0, list, size) == 0) {
        WriteLogFormatUtf16(u"漢字変換候補の取得に失敗しました  BufSize:%d\n", static_cast<int>(size));
        LIB_FREE(list);
        return;
    }
    g_ime.candidates = list;
    g_ime.candidateBytes = size;
}

// The candidate list of a TSF element, in the CANDIDATELIST layout; a list too large to be had is
// logged and leaves no list.
void RebuildCandidateList(ITfCandidateListUIElement *element) {
    FreeCandidateList();
    UINT count = 0, selection = 0;
    // Nothing has been allocated yet, so this return has nothing to clean up.
    if (FAILED(element->GetCount(&count)) || FAILED(element->GetSelection(&selection))) return;
    // Sizes are added up in 64 bits, so that a huge count cannot wrap into a small allocation.
    const uint64_t stringsBytes = uint64_t(count) * sizeof(BSTR);
    BSTR *strings = nullptr;
    if (count) {
        strings = stringsBytes <= SIZE_MAX ? static_cast<BSTR *>(LIB_ALLOC_ZEROED(size_t(stringsBytes))) : nullptr;
        if (!strings) {
            WriteLogFormatUtf16(kCandidateMemoryFailed, static_cast<int>(stringsBytes > INT32_MAX ? INT32_MAX : stringsBytes));
            return;
        }
    }
    // Header, then one DWORD offset per candidate, then the strings, each with its terminator.
    // With a 28-byte header and the candidates "ab" and "c" this is 28 + 8 + 6 + 4 = 46 bytes. The
    // header already contains one offset, so the strings start 4 bytes later than they strictly
    // need to.
    uint64_t size = sizeof(CANDIDATELIST) + uint64_t(count) * sizeof(DWORD);
    for (UINT i = 0; i < count; ++i) {
        // A string that cannot be read is kept as an empty candidate, so the later ones keep their
        // index and the selection still points at the right one.
        if (FAILED(element->GetString(i, &strings[i]))) strings[i] = nullptr;
        size += (uint64_t(strings[i] ? wcslen(strings[i]) : 0) + 1) * sizeof(wchar_t);
    }
    // The block's offsets and size are DWORDs.
    CANDIDATELIST *list = size <= UINT32_MAX && size <= SIZE_MAX
                              ? static_cast<CANDIDATELIST *>(LIB_ALLOC_ZEROED(size_t(size)))
                              : nullptr;
    if (!list) {
        WriteLogFormatUtf16(kCandidateMemoryFailed, static_cast<int>(size > INT32_MAX ? INT32_MAX : size));
    } else {
        list->dwSize = static_cast<DWORD>(size);
        list->dwCount = count;
        list->dwSelection = selection;
        // Offsets count bytes from the start of the block. In the example above the first string
        // lies at 36 and the second at 36 + 6 = 42.
        DWORD offset = static_cast<DWORD>(sizeof(CANDIDATELIST) + count * sizeof(DWORD));
        DWORD *offsets = list->dwOffset;
        for (UINT i = 0; i < count; ++i) {
            offsets[i] = offset;
            wchar_t *text = reinterpret_cast<wchar_t *>(reinterpret_cast<char *>(list) + offset);
            const size_t length = strings[i] ? wcslen(strings[i]) : 0;
            if (length) std::memcpy(text, strings[i], length * sizeof(wchar_t));
            text[length] = 0;
            offset += static_cast<DWORD>((length + 1) * sizeof(wchar_t));
        }
        // From here g_ime owns the block, and FreeCandidateList releases it.
        g_ime.candidates = list;
        g_ime.candidateBytes = size_t(size);
    }
    // Reached with or without a list: the BSTRs belong to this function and are freed after their
    // text has been copied.
    for (UINT i = 0; i < count; ++i)
        if (strings[i]) g_WinApi.SysFreeString(strings[i]);
    if (strings) LIB_FREE(strings);
}

// Finds the UI element with this id and asks it for the candidate-list interface. The result is
// null for any other kind of element, which is how the sink's methods ignore those. A non-null
// result carries a reference that the caller must release.
ITfCandidateListUIElement *CandidateElement(DWORD id) {
    if (!g_ime.threadManager) return nullptr;
    ITfUIElementMgr *manager = nullptr;
    if (FAILED(g_ime.threadManager->QueryInterface(IID_ITfUIElementMgr, reinterpret_cast<void **>(&manager))) ||
        !manager)
        return nullptr;
    ITfUIElement *element = nullptr;
    ITfCandidateListUIElement *candidates = nullptr;
    if (SUCCEEDED(manager->GetUIElement(id, &element)) && element) {
        element->QueryInterface(kIID_ITfCandidateListUIElement, reinterpret_cast<void **>(&candidates));
        element->Release();
    }
    manager->Release();
    return candidates;
}

// Activates the thread manager and registers the sink with it. g_ime is filled in only after every
// step has succeeded, so a non-null threadManager means that TSF delivers the candidates;
// HandleImeMessage relies on this to choose between the two sources.
void StartTsf() {
    ITfThreadMgrEx *manager = nullptr;
    if (FAILED(g_WinApi.CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgrEx,
                                         reinterpret_cast<void **>(&manager))) ||
        !manager)
        return;
    TfClientId client = 0;
    if (FAILED(manager->ActivateEx(&client, TF_TMAE_UIELEMENTENABLEDONLY))) {
        manager->Release();
        return;
    }
    // The memory comes from LIB_ALLOC with placement new, so Release has to run the destructor
    // itself and use LIB_FREE instead of delete.
    void *memory = LIB_ALLOC(sizeof(MD_UIElementSink));
    MD_UIElementSink *sink = memory ? new (memory) MD_UIElementSink() : nullptr;
    ITfSource *source = nullptr;
    DWORD cookie = TF_INVALID_COOKIE;
    if (!sink || FAILED(manager->QueryInterface(IID_ITfSource, reinterpret_cast<void **>(&source))) || !source ||
        FAILED(source->AdviseSink(IID_ITfUIElementSink, static_cast<ITfUIElementSink *>(sink), &cookie))) {
        // Undoes what was reached: activation is ended before the manager's last reference here is
        // released.
        if (source) source->Release();
        if (sink) sink->Release();
        manager->Deactivate();
        manager->Release();
        return;
    }
    // The source was needed only to register the sink; EndTsf asks for it again.
    source->Release();
    g_ime.threadManager = manager;
    g_ime.clientId = client;
    g_ime.sink = sink;
    g_ime.sinkCookie = cookie;
}

// Takes StartTsf back in reverse: the sink is unregistered while the manager is still active, then
// the manager is shut down, and the sink's own reference goes last. Does nothing if TSF was not
// started.
void EndTsf() {
    if (!g_ime.threadManager) return;
    ITfSource *source = nullptr;
    if (SUCCEEDED(g_ime.threadManager->QueryInterface(IID_ITfSource, reinterpret_cast<void **>(&source))) && source) {
        source->UnadviseSink(g_ime.sinkCookie);
        source->Release();
    }
    g_ime.threadManager->Deactivate();
    g_ime.threadManager->Release();
    g_ime.threadManager = nullptr;
    if (g_ime.sink) g_ime.sink->Release();
    g_ime.sink = nullptr;
}

// Reads one composition string part of the context into a buffer of `bytes`; the bytes read.
int ReadCompositionPart(HIMC context, DWORD which, void *buffer, int bytes) {
    const LONG n = g_WinApi.ImmGetCompositionStringW(context, which, buffer, static_cast<DWORD>(bytes));
    // IMM32 reports errors as negative numbers, which count here as nothing read. The upper limit
    // keeps the result inside the buffer, as callers use it as an index or length.
    return n < 0 ? 0 : (n > bytes ? bytes : static_cast<int>(n));
}

void ReadComposition(HIMC context) {
    // Two bytes are held back for the terminator, so at most 1,022 bytes or 511 characters are
    // read.
    const int bytes = ReadCompositionPart(context, GCS_COMPSTR, g_ime.composition, sizeof g_ime.composition - 2);
    g_ime.compositionLength = bytes / 2;
    g_ime.composition[g_ime.compositionLength] = 0;
}

// Offers the selected text, or the whole field when nothing is selected, to the IME for conversion
// again. The message comes with lParam null to ask for the size, then with a buffer to fill. The
// part the IME picks is removed from the field, as it comes back as a composition.
LRESULT HandleReconversion(HWND window, LPARAM lParam) {
    KEY_INPUT_FIELD *field = GetKeyInputField(g_TextInput.activeHandle);
    if (!field) return 0;
    int start = 0, end = field->length;
    int selectionStart, selectionEnd;
    if (GetKeyInputFieldSelection(g_TextInput.activeHandle, &selectionStart, &selectionEnd) == 0 && selectionStart >= 0)
        start = selectionStart, end = selectionEnd;
    const int length = end - start;
    // 32 bytes of header, 2 for each character and 2 for the terminator: 5 characters need 44
    // bytes.
    const LRESULT size = static_cast<LRESULT>(length) * 2 + 34;
    if (!lParam) return size;
    RECONVERTSTRING *r = reinterpret_cast<RECONVERTSTRING *>(lParam);
    std::memset(r, 0, sizeof *r);
    r->dwSize = static_cast<DWORD>(size);
    r->dwStrLen = static_cast<DWORD>(length);
    r->dwStrOffset = 32;
    // The whole text is proposed as both composition and target; their offsets stay 0 from the
    // memset, which means the start of the string.
    r->dwCompStrLen = static_cast<DWORD>(length);
    r->dwTargetStrLen = static_cast<DWORD>(length);
    wchar_t *text = reinterpret_cast<wchar_t *>(reinterpret_cast<char *>(r) + 32);
    std::memcpy(text, field->text + start, length * sizeof(wchar_t));
    text[length] = 0;
    HIMC context = g_WinApi.ImmGetContext(window);
    if (!context) return 0;
    LRESULT result = 0;
    // The query lets the IME adjust the range in r to what it can convert; the second call then
    // starts the conversion with that range.
    if (g_WinApi.ImmSetCompositionStringW(context, SCS_QUERYRECONVERTSTRING, r, static_cast<DWORD>(size), nullptr, 0) &&
        g_WinApi.ImmSetCompositionStringW(context, SCS_SETRECONVERTSTRING, r, static_cast<DWORD>(size), nullptr, 0)) {
        // The offset is in bytes but the length is in characters, so only the offset is halved.
        // With start 3 and an offset of 4 the part begins at character 5.
        const int partStart = start + static_cast<int>(r->dwCompStrOffset / 2);
        SetKeyInputFieldSelection(g_TextInput.activeHandle, partStart, partStart + static_cast<int>(r->dwCompStrLen));
        DeleteKeyInputFieldSelection(g_TextInput.activeHandle);
        result = size;
    }
    g_WinApi.ImmReleaseContext(window, context);
    return result;
}

} // namespace

// ---- TSF sink --------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE MD_UIElementSink::QueryInterface(REFIID riid, void **out) {
    if (!out) return E_INVALIDARG;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITfUIElementSink)) {
        *out = static_cast<ITfUIElementSink *>(this);
        // COM requires the returned pointer to carry its own reference.
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE MD_UIElementSink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references)); }

ULONG STDMETHODCALLTYPE MD_UIElementSink::Release() {
    // The count is kept in a local because the object, references included, is gone before the
    // return.
    const LONG n = InterlockedDecrement(&references);
    if (n == 0) {
        this->~MD_UIElementSink();
        LIB_FREE(this);
    }
    return static_cast<ULONG>(n);
}

HRESULT STDMETHODCALLTYPE MD_UIElementSink::BeginUIElement(DWORD id, BOOL *show) {
    ITfCandidateListUIElement *element = CandidateElement(id);
    if (!element) return S_OK;
    // Only candidate lists reach this line, and EndUIElement filters the same way, so begins and
    // ends balance.
    ++g_ime.openCandidateLists;
    RebuildCandidateList(element);
    element->Release();
    // FALSE tells TSF not to show its own window for this element.
    if (show) *show = FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MD_UIElementSink::UpdateUIElement(DWORD id) {
    ITfCandidateListUIElement *element = CandidateElement(id);
    if (!element) return S_OK;
    RebuildCandidateList(element);
    element->Release();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MD_UIElementSink::EndUIElement(DWORD id) {
    ITfCandidateListUIElement *element = CandidateElement(id);
    if (!element) return S_OK;
    element->Release();
    // With several lists open the last one read stays until all have ended. The test for a
    // positive count keeps an unmatched end from taking it below 0.
    if (g_ime.openCandidateLists > 0 && --g_ime.openCandidateLists == 0) FreeCandidateList();
    return S_OK;
}

// ---- Start and end ---------------------------------------------------------------------------

int InitTextInput(int (*getClipboardText)(char16_t *buffer, size_t bufferBytes),
                  int (*setClipboardText)(const char16_t *text)) {
    WriteLogUtf16(u"文字コードバッファの初期化を行います... ");
    ResetTextInputCore();
    TEXT_INPUT_ENVIRONMENT environment = kWindowEnvironment;
    environment.getClipboardText = getClipboardText;
    environment.setClipboardText = setClipboardText;
    SetTextInputEnvironment(&environment);
    FreeCandidateList();
    ClearComposition();
    g_ime.restoreStep = 0;
    // A window that exists while the IME is off loses its input context here, as in
    // ApplyImeSwitch.
    if (!g_TextInput.imeEnabled && Window() && g_WinApi.ImmAssociateContext) {
        HIMC previous = g_WinApi.ImmAssociateContext(Window(), nullptr);
        if (previous) g_ime.savedContext = previous;
    }
    ResetKeyInputDrawSettings();
    SetImeViewSource(ImeViewSource);
    // The threadManager test keeps a second initialization from registering another sink over the
    // first.
    if (g_WindowSettings.osVersionCode >= 265 && !g_ime.threadManager) StartTsf();
    WriteLogUtf16(u"完了しました\n");
    return 0;
}

int TermTextInput() {
    // TSF ends first, so that the sink cannot build a new list after the free below.
    EndTsf();
    FreeCandidateList();
    return 0;
}

namespace {

// Runs when the window ends. The fields and the IME text go, and a detached context is attached to
// the window again while it still exists. The TSF side is left running; TermTextInput ends that.
int EndImeState() {
    DeleteAllKeyInputFields();
    FreeCandidateList();
    ClearComposition();
    if (g_ime.savedContext && Window() && g_WinApi.IsWindow(Window()) && g_WinApi.ImmAssociateContext)
        g_WinApi.ImmAssociateContext(Window(), g_ime.savedContext);
    g_ime.savedContext = nullptr;
    return 0;
}

// A new window starts from the wanted setting imeUse, and imeEnabled is brought into line with it.
void ApplyImeAtWindowCreation(HWND window) {
    if (g_WinApi.WINNLSEnableIME) g_WinApi.WINNLSEnableIME(window, g_TextInput.imeUse ? TRUE : FALSE);
    g_TextInput.imeEnabled = g_TextInput.imeUse;
}

// The window became active: an open IME gets its composition back at the next service.
void RequestImeRestore() {
    // Only a request is noted; the IMM32 calls wait for ServiceTextInput.
    if (g_TextInput.imeEnabled && g_TextInput.imeOpen) g_ime.restoreStep = 1;
}

// ---- Messages --------------------------------------------------------------------------------

void HandleCharacterMessage(UINT message, WPARAM wParam) {
    const uint32_t now = static_cast<uint32_t>(GetMillisecondCount());
    // wParam is a virtual-key code for WM_KEYDOWN and a character code otherwise, hence the two
    // ways into the core.
    if (message == WM_KEYDOWN) StoreKeyDownChar(static_cast<int>(wParam), now);
    else StoreCharMessage(static_cast<unsigned>(wParam), now);
}

LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
        g_TextInput.composing = 1;
        return 0;
    case WM_IME_ENDCOMPOSITION:
        g_TextInput.composing = 0;
        ClearComposition();
        return 0;
    case WM_IME_COMPOSITION: {
        HIMC context = g_WinApi.ImmGetContext ? g_WinApi.ImmGetContext(window) : nullptr;
        if (!context) return 0;
        if (lParam & GCS_COMPSTR) ReadComposition(context);
        // The finished text enters the core as if typed, character by character. The composition
        // is then read again, since the IME may already have started the next one, and the old
        // candidates no longer apply.
        if (lParam & GCS_RESULTSTR) {
            wchar_t result[512];
            const int bytes = ReadCompositionPart(context, GCS_RESULTSTR, result, sizeof result - 2);
            for (int i = 0; i < bytes / 2; ++i) PushInputChar(static_cast<char16_t>(result[i]));
            ReadComposition(context);
            FreeCandidateList();
        }
        if (lParam & GCS_CURSORPOS) {
            // A cursor outside the composition is ignored.
            const LONG cursor = g_WinApi.ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0);
            // Checked against the length read above, so the composition has to be read before the
            // cursor. A cursor that moved makes the old candidates stale.
            if (cursor >= 0 && cursor <= g_ime.compositionLength && cursor != g_ime.cursor) {
                g_ime.cursor = static_cast<int>(cursor);
                FreeCandidateList();
            }
        }
        if (lParam & GCS_COMPCLAUSE)
            g_ime.clauseBytes = ReadCompositionPart(context, GCS_COMPCLAUSE, g_ime.clauses, sizeof g_ime.clauses);
        if (lParam & GCS_COMPATTR)
            g_ime.attributeBytes = ReadCompositionPart(context, GCS_COMPATTR, g_ime.attributes, sizeof g_ime.attributes);
        g_WinApi.ImmReleaseContext(window, context);
        return 0;
    }
    // Zero for lParam clears the flags that ask for the IME's own windows, as the game draws them
    // itself.
    case WM_IME_SETCONTEXT: return CallDefWindowProc_Win(window, message, wParam, 0);
    case WM_IME_NOTIFY:
        switch (wParam) {
        case IMN_OPENCANDIDATE:
        case IMN_CHANGECANDIDATE:
        case IMN_SETCANDIDATEPOS:
            // With TSF running the sink delivers the list, and reading it here as well would
            // replace that one.
            if (!g_ime.threadManager && g_WinApi.ImmGetContext) {
                HIMC context = g_WinApi.ImmGetContext(window);
                if (context) {
                    FetchCandidateList(context);
                    g_WinApi.ImmReleaseContext(window, context);
                }
            }
            return 0;
        case IMN_CLOSECANDIDATE: FreeCandidateList(); return 0;
        case IMN_SETOPENSTATUS: {
            if (g_ime.inSetOpenStatus) return 0;
            g_ime.inSetOpenStatus = 1;
            const LRESULT r = CallDefWindowProc_Win(window, message, wParam, lParam);
            const DWORD start = g_WinApi.timeGetTime ? g_WinApi.timeGetTime() : GetTickCount();
            // Pumps messages for about 2 ms before the status is read. The unsigned difference
            // stays right when the timer wraps: from 0xFFFFFFFF to 1 is 2.
            while ((g_WinApi.timeGetTime ? g_WinApi.timeGetTime() : GetTickCount()) - start < 2)
                if (RunMessagePump() != 0) break;
            HIMC context = g_WinApi.ImmGetContext ? g_WinApi.ImmGetContext(window) : nullptr;
            if (context) {
                g_TextInput.imeOpen = g_WinApi.ImmGetOpenStatus(context) ? 1 : 0;
                g_WinApi.ImmReleaseContext(window, context);
            }
            g_ime.inSetOpenStatus = 0;
            return r;
        }
        default: return CallDefWindowProc_Win(window, message, wParam, lParam);
        }
    case WM_IME_REQUEST:
        if (wParam == IMR_RECONVERTSTRING && g_TextInput.activeHandle >= 0 && g_WinApi.ImmGetContext)
            return HandleReconversion(window, lParam);
        CallDefWindowProc_Win(window, message, wParam, lParam);
        return 0;
    default: return CallDefWindowProc_Win(window, message, wParam, lParam);
    }
}

} // namespace

// Fills the window layer's table of callbacks; until this has run, that table does not point to
// the handlers above.
void InstallTextInputWindowHandlers() {
    WINDOW_INPUT_HANDLERS &h = g_WindowInputHandlers;
    h.keyMessage = HandleCharacterMessage;
    h.imeMessage = HandleImeMessage;
    h.activating = RequestImeRestore;
    h.windowCreated = ApplyImeAtWindowCreation;
    h.windowEnding = EndImeState;
}

// ---- Per-frame service -----------------------------------------------------------------------

int ServiceTextInput() {
    // After activation the composition is saved, cancelled, the IME closed and reopened, and the
    // text put back as a new composition. Saving has to come first, because the cancel destroys
    // the text.
    if (g_ime.restoreStep && Window() && g_WinApi.ImmGetContext) {
        HIMC context = g_WinApi.ImmGetContext(Window());
        if (context) {
            const int bytes =
                ReadCompositionPart(context, GCS_COMPSTR, g_ime.savedComposition, sizeof g_ime.savedComposition - 2);
            g_ime.savedComposition[bytes / 2] = 0;
            g_WinApi.ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
            g_WinApi.ImmSetOpenStatus(context, FALSE);
            g_WinApi.ImmSetOpenStatus(context, TRUE);
            if (bytes > 0)
                g_WinApi.ImmSetCompositionStringW(context, SCS_SETSTR, g_ime.savedComposition, static_cast<DWORD>(bytes),
                                                  nullptr, 0);
            g_WinApi.ImmReleaseContext(Window(), context);
        }
        // Cleared even when no context was available, so a restore is tried once per request.
        g_ime.restoreStep = 0;
    }
    return ProcessKeyInputChars();
}

// ---- For the drawing of key-input fields -----------------------------------------------------

namespace {

// Fills the view with pointers into g_ime, not copies, so they hold only until the next IME
// message or candidate update. The result is -1 when there is no composition, although the view
// has been filled in.
int ImeViewSource(IME_VIEW *view) {
    view->composition = reinterpret_cast<const char16_t *>(g_ime.composition);
    view->compositionLength = g_ime.compositionLength;
    view->cursor = g_ime.cursor;
    view->attributes = g_ime.attributes;
    view->attributeCount = g_ime.attributeBytes;
    view->clauses = reinterpret_cast<const uint32_t *>(g_ime.clauses);
    // The entries are DWORD boundaries, one more than there are clauses: 12 bytes give 3
    // boundaries, which enclose 2 clauses.
    view->clauseCount = g_ime.clauseBytes / 4;
    view->candidateList = g_ime.candidates;
    view->candidateListBytes = g_ime.candidateBytes;
    return g_ime.compositionLength > 0 ? 0 : -1;
}

} // namespace

// The list stays owned by g_ime and must not be freed or kept by the caller, as the next update
// replaces it. Without a list the result is null and the size 0.
const CANDIDATELIST *GetImeCandidateList(size_t *bytes) {
    if (bytes) *bytes = g_ime.candidateBytes;
    return g_ime.candidates;
}
