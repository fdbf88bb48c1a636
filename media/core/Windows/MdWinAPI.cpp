// The Win32 function table: loading by name, freeing, and the wide/narrow wrappers.
#include "Windows/MdWinAPI.h"

#include <cstddef>
#include <cstring>

#include "MdMemory.h"
#include "MdASyncLoad.h"
#include "MdChar.h"

// This file names the table's members itself; the 32-bit macros of the ...LongPtr functions
// would rename them.
#undef GetWindowLongPtrA
#undef GetWindowLongPtrW
#undef SetWindowLongPtrA
#undef SetWindowLongPtrW
#undef SetClassLongPtrA
#undef SetClassLongPtrW

// Finds Win32 functions at run time and offers wide-text wrappers that also work where only the
// narrow API does. One macro list expands into library and function arrays whose offsets let
// loading, freeing and lookup treat the members of this table as plain slots. LoadWinApiTable_Win
// must run before the wrappers, which call through the table without loading it; it also sets
// wideApi. With that flag set, a wrapper passes its arguments straight to the W function.
// Otherwise strings go through NarrowText to the A function, and returned text is widened into the
// caller's buffer or record.
WIN_API_TABLE g_WinApi;

// ---- The entries by position -----------------------------------------------------------------

namespace {

// The list is expanded with its function entries producing nothing, so the libraries are numbered
// from 0 in list order and kLibCount ends up as their number.
enum WinApiLibraryId {
#define MD_LIB_ENUM(id, file) kLib##id,
#define MD_FN_NONE(id, name)
    MD_WIN_API_TABLE_ENTRIES(MD_LIB_ENUM, MD_FN_NONE)
#undef MD_LIB_ENUM
        kLibCount
};

struct WinApiLibraryEntry {
    const char *file;
    // Byte offset of the library's HMODULE member inside WIN_API_TABLE.
    size_t moduleOffset;
};

struct WinApiFunctionEntry {
    // The exported name as GetProcAddress expects it, including the A or W suffix where there is
    // one.
    const char *name;
    // Index into kLibraries, which equals the kLib value of the library.
    int library;
    size_t offset;
};

// Built from the same list as the enum, so a kLib value is also the index of its entry here.
const WinApiLibraryEntry kLibraries[] = {
#define MD_LIB_ENTRY(id, file) {file, offsetof(WIN_API_TABLE, id##Module)},
    MD_WIN_API_TABLE_ENTRIES(MD_LIB_ENTRY, MD_FN_NONE)
#undef MD_LIB_ENTRY
};

// The order matters: LoadWinApiTable_Win walks this array once, so the functions of one library
// must stand together and the groups must follow the order of kLibraries.
const WinApiFunctionEntry kFunctions[] = {
#define MD_LIB_NONE(id, file)
#define MD_FN_ENTRY(id, name) {#name, kLib##id, offsetof(WIN_API_TABLE, name)},
    MD_WIN_API_TABLE_ENTRIES(MD_LIB_NONE, MD_FN_ENTRY)
#undef MD_FN_ENTRY
#undef MD_LIB_NONE
};
#undef MD_FN_NONE

// The lookups check their index against kLibCount while s_blockedLibraries is sized by
// WIN_API_LIBRARY_NUM; the two must agree for the index to stay inside that array.
static_assert(static_cast<int>(kLibCount) == static_cast<int>(WIN_API_LIBRARY_NUM), "library count");
// Loops and range checks over kFunctions use WIN_API_FUNCTION_NUM, so a list entry added without
// raising that number stops the build here.
static_assert(sizeof(kFunctions) / sizeof(kFunctions[0]) == WIN_API_FUNCTION_NUM, "function count");
// StoreFunction writes a FARPROC into a slot that GetWinApiFunctionPointer_Win reads back as a
// void pointer.
static_assert(sizeof(FARPROC) == sizeof(void *), "function pointers are pointer-sized");

unsigned char *TableBytes() { return reinterpret_cast<unsigned char *>(&g_WinApi); }

// Returns a reference, so loading and freeing assign the handle in the table itself. The index is
// not checked; callers do that.
HMODULE &ModuleAt(int library) {
    return *reinterpret_cast<HMODULE *>(TableBytes() + kLibraries[library].moduleOffset);
}

// The slots have many different function pointer types; copying the bytes fills them all from one
// FARPROC without a cast for each type.
void StoreFunction(int function, FARPROC address) {
    std::memcpy(TableBytes() + kFunctions[function].offset, &address, sizeof address);
}

} // namespace

const char *GetWinApiLibraryName_Win(int library) {
    return library >= 0 && library < kLibCount ? kLibraries[library].file : nullptr;
}

// Null means a bad index as well as a library that is blocked, failed to load or has not been
// loaded yet.
HMODULE GetWinApiLibraryModule_Win(int library) {
    return library >= 0 && library < kLibCount ? ModuleAt(library) : nullptr;
}

const char *GetWinApiFunctionName_Win(int function) {
    return function >= 0 && function < WIN_API_FUNCTION_NUM ? kFunctions[function].name : nullptr;
}

// Gives -1 for a bad index, because 0 is the first library.
int GetWinApiFunctionLibrary_Win(int function) {
    return function >= 0 && function < WIN_API_FUNCTION_NUM ? kFunctions[function].library : -1;
}

// A null result does not tell a bad index from a function that was not found.
void *GetWinApiFunctionPointer_Win(int function) {
    if (function < 0 || function >= WIN_API_FUNCTION_NUM) return nullptr;
    void *p;
    std::memcpy(&p, TableBytes() + kFunctions[function].offset, sizeof p);
    return p;
}

// Overrides the result of the probe in LoadWinApiTable_Win. It should follow the load, since the
// next real load probes again and overwrites the flag.
void SetWinApiWideFlag_Win(int wide) { g_WinApi.wideApi = wide ? 1 : 0; }

static bool s_blockedLibraries[WIN_API_LIBRARY_NUM];

// Takes effect at the next real load and only for a library without a handle; one already in the
// table stays loaded.
void SetWinApiLibraryBlocked_Win(int library, int blocked) {
    if (library >= 0 && library < kLibCount) s_blockedLibraries[library] = blocked != 0;
}

// ---- Load and free ---------------------------------------------------------------------------

int LoadWinApiTable_Win() {
    // Makes repeated calls cheap, so callers may ask for the table whenever they need it.
    if (g_WinApi.loaded) return 0;

    // Runs on across the libraries: if the first one has 3 functions, they take 0 to 2 and the
    // second library starts at 3.
    int function = 0;
    for (int library = 0; library < kLibCount; ++library) {
        HMODULE &module = ModuleAt(library);
        // A handle already in the slot is kept, so the library is not loaded a second time.
        if (!module && !s_blockedLibraries[library]) module = LoadLibraryA(kLibraries[library].file);
        // A library that did not load leaves its functions null.
        for (; function < WIN_API_FUNCTION_NUM && kFunctions[function].library == library; ++function)
            StoreFunction(function, module ? GetProcAddress(module, kFunctions[function].name) : nullptr);
    }

    // The wide API works when GetCurrentDirectoryW writes into the buffer.
    static wchar_t probe[1024];
    // A marker that no path begins with. It survives when the function is absent or fails without
    // touching the buffer.
    probe[0] = 0xFFFF;
    if (g_WinApi.GetCurrentDirectoryW) g_WinApi.GetCurrentDirectoryW(1024, probe);
    g_WinApi.wideApi = probe[0] != 0xFFFF ? 1 : 0;

    // Set even when libraries or functions are absent, so these are not looked for again until the
    // table has been freed.
    g_WinApi.loaded = 1;
    return 0;
}

int FreeWinApiTable_Win() {
    if (!g_WinApi.loaded) return 0;
    for (int library = 0; library < kLibCount; ++library) {
        HMODULE &module = ModuleAt(library);
        if (module) FreeLibrary(module);
        // Cleared so that the next load fetches the library again instead of keeping a stale
        // handle.
        module = nullptr;
    }
    // The stored addresses pointed into libraries that may now be unloaded. No wrapper may run
    // from here until the table is loaded again.
    for (int function = 0; function < WIN_API_FUNCTION_NUM; ++function) StoreFunction(function, nullptr);
    g_WinApi.loaded = 0;
    return 0;
}

// ---- Text for the narrow paths ---------------------------------------------------------------

namespace {

// Both formats are asked for at each conversion, so a change of the layer's current format applies
// to the next call.
int WideFormat() { return GetCurrentWideCharCodeFormat(); }
int NarrowFormat() { return GetCurrentCharCodeFormat(); }

// A wide argument converted into the char format: on the stack up to 512 bytes, else from the
// memory manager. A null text and an integer resource (class atom, resource id) pass unchanged.
class NarrowText {
public:
    // A negative count means the text is terminated; with a count of 0 or more, exactly that many
    // units are converted and no terminator is needed.
    explicit NarrowText(const wchar_t *text, ptrdiff_t units = -1) {
        // A resource number sits in the pointer value itself, so reading it as text would access
        // an invalid address.
        if (!text || IS_INTRESOURCE(text)) {
            text_ = reinterpret_cast<const char *>(text);
            return;
        }
        if (units < 0) units = static_cast<ptrdiff_t>(wcslen(text));
        // Allows 6 bytes for each wide unit plus 16 spare. 82 units need 508 bytes and stay on the
        // stack; 83 need 514 and go to the heap.
        const size_t bytes = static_cast<size_t>(units) * 6 + 16;
        char *buffer = stack_;
        if (bytes > sizeof stack_) {
            heap_ = static_cast<char *>(AllocLibMemory(bytes, "MdWinAPI", __LINE__));
            if (!heap_) {
                // Recorded separately because a null text_ is also the proper result for a null
                // argument.
                failed_ = true;
                return;
            }
            buffer = heap_;
        }
        ConvertStringCharCode(text, units, WideFormat(), buffer, bytes, NarrowFormat());
        text_ = buffer;
    }
    // The text ends with the object, so get() must not be kept beyond the wrapper's call.
    ~NarrowText() {
        if (heap_) FreeLibMemory(heap_);
    }
    // A copy would point into the other object's stack_ or free the same heap block twice.
    NarrowText(const NarrowText &) = delete;
    NarrowText &operator=(const NarrowText &) = delete;

    // Has to be checked before get(): after a failed allocation get() returns null, which many
    // Win32 functions accept with a meaning of its own.
    bool failed() const { return failed_; }
    const char *get() const { return text_; }
    // Bytes before the terminator.
    int length() const { return text_ && !IS_INTRESOURCE(text_) ? static_cast<int>(strlen(text_)) : 0; }

private:
    char stack_[512];
    char *heap_ = nullptr;
    const char *text_ = nullptr;
    bool failed_ = false;
};

// Narrow text of the char format into a wide buffer of `units` units (terminated, cut to fit).
// Returns the units written before the terminator.
int WidenInto(const char *text, wchar_t *buffer, size_t units) {
    // With no room for even a terminator, nothing is written.
    if (!buffer || units == 0) return 0;
    const int bytes = ConvertStringCharCode(text ? text : "", -1, NarrowFormat(), buffer, units * sizeof(wchar_t),
                                            WideFormat());
    // The converter's byte count includes the 2-byte terminator: "abc" gives 8, and 8 / 2 - 1 is
    // 3. An error or an empty result below 2 becomes 0.
    return bytes >= 2 ? bytes / 2 - 1 : 0;
}

// Wide units (without the terminator) that the narrow text becomes.
int WidenedLength(const char *text) {
    // A null buffer makes the converter only measure, which tells the size needed before WidenInto
    // writes.
    const int bytes = ConvertStringCharCode(text ? text : "", -1, NarrowFormat(), nullptr, 0, WideFormat());
    return bytes >= 2 ? bytes / 2 - 1 : 0;
}

} // namespace

// ---- Same arguments, A or W ------------------------------------------------------------------

#define MD_AW(name) (g_WinApi.wideApi ? g_WinApi.name##W : g_WinApi.name##A)

// Only the choice of function differs. Text that lParam points at is passed on unconverted, so it
// must already be in the form that wideApi selects.
LRESULT CallDefWindowProc_Win(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return MD_AW(DefWindowProc)(window, message, wParam, lParam);
}
LRESULT CallDispatchMessage_Win(const MSG *message) { return MD_AW(DispatchMessage)(message); }
LONG CallGetWindowLong_Win(HWND window, int index) { return MD_AW(GetWindowLong)(window, index); }
LONG CallSetWindowLong_Win(HWND window, int index, LONG value) {
    return MD_AW(SetWindowLong)(window, index, value);
}
DWORD CallSetClassLong_Win(HWND window, int index, LONG value) { return MD_AW(SetClassLong)(window, index, value); }

#if defined(_WIN64)
// On 64-bit Windows pointers and handles do not fit the 32-bit LONG of GetWindowLong, so
// pointer-sized values need these functions.
LONG_PTR CallGetWindowLongPtr_Win(HWND window, int index) { return MD_AW(GetWindowLongPtr)(window, index); }
LONG_PTR CallSetWindowLongPtr_Win(HWND window, int index, LONG_PTR value) {
    return MD_AW(SetWindowLongPtr)(window, index, value);
}
ULONG_PTR CallSetClassLongPtr_Win(HWND window, int index, LONG_PTR value) {
    return MD_AW(SetClassLongPtr)(window, index, value);
}
#else
// On 32-bit Windows LONG and LONG_PTR have the same size, so the plain functions carry the whole
// value.
LONG_PTR CallGetWindowLongPtr_Win(HWND window, int index) { return CallGetWindowLong_Win(window, index); }
LONG_PTR CallSetWindowLongPtr_Win(HWND window, int index, LONG_PTR value) {
    return CallSetWindowLong_Win(window, index, value);
}
ULONG_PTR CallSetClassLongPtr_Win(HWND window, int index, LONG_PTR value) {
    return CallSetClassLong_Win(window, index, value);
}
#endif

BOOL CallIsDialogMessage_Win(HWND dialog, MSG *message) { return MD_AW(IsDialogMessage)(dialog, message); }

// The name may be a resource number, such as a system cursor; NarrowText hands it through
// unchanged.
HCURSOR CallLoadCursor_Win(HINSTANCE instance, LPCWSTR name) {
    if (g_WinApi.wideApi) return g_WinApi.LoadCursorW(instance, name);
    NarrowText n(name);
    return n.failed() ? nullptr : g_WinApi.LoadCursorA(instance, n.get());
}

HICON CallLoadIcon_Win(HINSTANCE instance, LPCWSTR name) {
    if (g_WinApi.wideApi) return g_WinApi.LoadIconW(instance, name);
    NarrowText n(name);
    return n.failed() ? nullptr : g_WinApi.LoadIconA(instance, n.get());
}

// Follows the same flag as CallDispatchMessage_Win, so fetching and dispatching use one form as
// long as the flag is not changed between them.
BOOL CallPeekMessage_Win(MSG *message, HWND window, UINT first, UINT last, UINT remove) {
    return MD_AW(PeekMessage)(message, window, first, last, remove);
}
BOOL CallPostMessage_Win(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return MD_AW(PostMessage)(window, message, wParam, lParam);
}
LRESULT CallSendMessage_Win(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return MD_AW(SendMessage)(window, message, wParam, lParam);
}
// The data block is not converted. Actions whose data holds text or a record with text use the
// narrow layout when wideApi is 0.
BOOL CallSystemParametersInfo_Win(UINT action, UINT param, PVOID data, UINT winIni) {
    return MD_AW(SystemParametersInfo)(action, param, data, winIni);
}
int CallTranslateAccelerator_Win(HWND window, HACCEL table, MSG *message) {
    return MD_AW(TranslateAccelerator)(window, table, message);
}

#undef MD_AW

// ---- No narrow form --------------------------------------------------------------------------

int CallEnumFontFamiliesEx_Win(HDC dc, LOGFONTW *logFont, FONTENUMPROCW proc, LPARAM lParam, DWORD flags) {
    // The callback and the font record exist here only in wide form, so without the wide API
    // nothing is enumerated and -1 says so.
    if (!g_WinApi.wideApi) return -1;
    return g_WinApi.EnumFontFamiliesExW(dc, logFont, proc, lParam, flags);
}

DWORD CallGetCharacterPlacement_Win(HDC dc, LPCWSTR text, int count, int maxExtent, GCP_RESULTSW *results,
                                    DWORD flags) {
    // Zero is also what the Win32 function returns on failure, so callers need no extra case.
    if (!g_WinApi.wideApi) return 0;
    return g_WinApi.GetCharacterPlacementW(dc, text, count, maxExtent, results, flags);
}

// ---- String arguments converted --------------------------------------------------------------

HANDLE CallCreateFile_Win(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES *security, DWORD creation,
                          DWORD flags, HANDLE templateFile) {
    if (g_WinApi.wideApi) return g_WinApi.CreateFileW(path, access, share, security, creation, flags, templateFile);
    NarrowText p(path);
    // CreateFile reports failure by this value and not by null, so running out of memory looks
    // like a failed open.
    if (p.failed()) return INVALID_HANDLE_VALUE;
    return g_WinApi.CreateFileA(p.get(), access, share, security, creation, flags, templateFile);
}

BOOL CallDeleteFile_Win(LPCWSTR path) {
    if (g_WinApi.wideApi) return g_WinApi.DeleteFileW(path);
    NarrowText p(path);
    return p.failed() ? FALSE : g_WinApi.DeleteFileA(p.get());
}

BOOL CallSetCurrentDirectory_Win(LPCWSTR path) {
    if (g_WinApi.wideApi) return g_WinApi.SetCurrentDirectoryW(path);
    NarrowText p(path);
    return p.failed() ? FALSE : g_WinApi.SetCurrentDirectoryA(p.get());
}

// A null name asks for the program's own module. It passes through NarrowText as null, and
// failed() keeps an allocation failure from turning into that request.
HMODULE CallGetModuleHandle_Win(LPCWSTR name) {
    if (g_WinApi.wideApi) return g_WinApi.GetModuleHandleW(name);
    NarrowText n(name);
    return n.failed() ? nullptr : g_WinApi.GetModuleHandleA(n.get());
}

void CallOutputDebugString_Win(LPCWSTR text) {
    if (g_WinApi.wideApi) {
        g_WinApi.OutputDebugStringW(text);
        return;
    }
    NarrowText t(text);
    if (!t.failed()) g_WinApi.OutputDebugStringA(t.get());
}

BOOL CallSetWindowText_Win(HWND window, LPCWSTR text) {
    if (g_WinApi.wideApi) return g_WinApi.SetWindowTextW(window, text);
    NarrowText t(text);
    return t.failed() ? FALSE : g_WinApi.SetWindowTextA(window, t.get());
}

// A null face name is allowed and reaches CreateFontA as null; just a failed conversion stops the
// call.
HFONT CallCreateFont_Win(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
    if (g_WinApi.wideApi)
        return g_WinApi.CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                                    charSet, outPrecision, clipPrecision, quality, pitchAndFamily, faceName);
    NarrowText f(faceName);
    if (f.failed()) return nullptr;
    return g_WinApi.CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                outPrecision, clipPrecision, quality, pitchAndFamily, f.get());
}

// The class may be given as an atom in place of a name, which NarrowText leaves as it is.
BOOL CallUnregisterClass_Win(LPCWSTR className, HINSTANCE instance) {
    if (g_WinApi.wideApi) return g_WinApi.UnregisterClassW(className, instance);
    NarrowText c(className);
    return c.failed() ? FALSE : g_WinApi.UnregisterClassA(c.get(), instance);
}

HWND CallFindWindow_Win(LPCWSTR className, LPCWSTR windowName) {
    if (g_WinApi.wideApi) return g_WinApi.FindWindowW(className, windowName);
    NarrowText c(className), w(windowName);
    // A null argument matches every class or title, so calling on after a failed conversion could
    // return an unrelated window.
    if (c.failed() || w.failed()) return nullptr;
    return g_WinApi.FindWindowA(c.get(), w.get());
}

int CallMessageBox_Win(HWND window, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (g_WinApi.wideApi) return g_WinApi.MessageBoxW(window, text, caption, type);
    NarrowText t(text), c(caption);
    // Zero is MessageBox's own failure value and differs from the button results.
    if (t.failed() || c.failed()) return 0;
    return g_WinApi.MessageBoxA(window, t.get(), c.get(), type);
}

HWND CallCreateWindowEx_Win(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    if (g_WinApi.wideApi)
        return g_WinApi.CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menu,
                                        instance, param);
    NarrowText c(className), w(windowName);
    // Either name may be null or the class an atom; only a failed conversion ends the call here.
    if (c.failed() || w.failed()) return nullptr;
    return g_WinApi.CreateWindowExA(exStyle, c.get(), w.get(), style, x, y, width, height, parent, menu, instance,
                                    param);
}

ATOM CallRegisterClassEx_Win(const WNDCLASSEXW *windowClass) {
    if (g_WinApi.wideApi) return g_WinApi.RegisterClassExW(windowClass);
    if (!windowClass) return 0;
    // These two hold the converted names and must outlive the RegisterClassExA call, since the
    // record below just points at their text.
    NarrowText menu(windowClass->lpszMenuName), name(windowClass->lpszClassName);
    if (menu.failed() || name.failed()) return 0;
    WNDCLASSEXA a;
    // The A record needs its own size here, as Windows uses it to recognise the record; the
    // caller's cbSize is not used on this path.
    a.cbSize = sizeof a;
    a.style = windowClass->style;
    // The same window procedure serves both forms. A class registered through the A function
    // receives its message text in narrow form.
    a.lpfnWndProc = windowClass->lpfnWndProc;
    a.cbClsExtra = windowClass->cbClsExtra;
    a.cbWndExtra = windowClass->cbWndExtra;
    a.hInstance = windowClass->hInstance;
    a.hIcon = windowClass->hIcon;
    a.hCursor = windowClass->hCursor;
    a.hbrBackground = windowClass->hbrBackground;
    a.lpszMenuName = menu.get();
    a.lpszClassName = name.get();
    a.hIconSm = windowClass->hIconSm;
    // An atom is 16 bits wide, so only the low half of the result counts.
    return static_cast<ATOM>(g_WinApi.RegisterClassExA(&a) & 0xFFFF);
}

LONG CallRegOpenKey_Win(HKEY key, LPCWSTR subKey, HKEY *result) {
    if (g_WinApi.wideApi) return g_WinApi.RegOpenKeyW(key, subKey, result);
    NarrowText s(subKey);
    // Registry functions return 0 on success, so -1 reads as failure without standing for a
    // particular system error.
    return s.failed() ? -1 : g_WinApi.RegOpenKeyA(key, s.get(), result);
}

LONG CallRegOpenKeyEx_Win(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, HKEY *result) {
    if (g_WinApi.wideApi) return g_WinApi.RegOpenKeyExW(key, subKey, options, desired, result);
    NarrowText s(subKey);
    return s.failed() ? -1 : g_WinApi.RegOpenKeyExA(key, s.get(), options, desired, result);
}

// Only the value's name is converted. The data comes back as the chosen function delivers it, so a
// text value is narrow when wideApi is 0, and dataBytes counts bytes in both cases.
LONG CallRegQueryValueEx_Win(HKEY key, LPCWSTR valueName, DWORD *reserved, DWORD *type, BYTE *data,
                             DWORD *dataBytes) {
    if (g_WinApi.wideApi) return g_WinApi.RegQueryValueExW(key, valueName, reserved, type, data, dataBytes);
    NarrowText v(valueName);
    return v.failed() ? -1 : g_WinApi.RegQueryValueExA(key, v.get(), reserved, type, data, dataBytes);
}

LONG CallRegEnumKey_Win(HKEY key, DWORD index, LPWSTR name, DWORD nameUnits) {
    if (g_WinApi.wideApi) return g_WinApi.RegEnumKeyW(key, index, name, nameUnits);
    char temporary[1024];
    const LONG result = g_WinApi.RegEnumKeyA(key, index, temporary, sizeof temporary);
    // The name is written only on success and is cut to nameUnits, terminator included.
    if (result == ERROR_SUCCESS) WidenInto(temporary, name, nameUnits);
    return result;
}

// The count is in units of the text: the narrow call gets the byte length of exactly those units.
BOOL CallTextOut_Win(HDC dc, int x, int y, LPCWSTR text, int count) {
    if (g_WinApi.wideApi) return g_WinApi.TextOutW(dc, x, y, text, count);
    // A negative count becomes 0, because NarrowText would take it as a request to read up to the
    // terminator.
    NarrowText t(text, count < 0 ? 0 : count);
    // Three wide units that convert to two bytes each give a length of 6, where passing the
    // original 3 would draw half the text.
    return t.failed() ? FALSE : g_WinApi.TextOutA(dc, x, y, t.get(), t.length());
}

// Converts and counts in the same way as CallTextOut_Win, so the measured text matches the text
// drawn.
BOOL CallGetTextExtentPoint32_Win(HDC dc, LPCWSTR text, int count, SIZE *size) {
    if (g_WinApi.wideApi) return g_WinApi.GetTextExtentPoint32W(dc, text, count, size);
    NarrowText t(text, count < 0 ? 0 : count);
    return t.failed() ? FALSE : g_WinApi.GetTextExtentPoint32A(dc, t.get(), t.length(), size);
}

namespace {

// The fields of a device mode record other than its two names, which lie at the same places
// relative to the names in both forms.
void CopyDevModeFields(const unsigned char *src, size_t srcSpec, size_t srcAfterForm, size_t srcSize,
                       unsigned char *dst, size_t dstSpec, size_t dstAfterForm, size_t dstSize) {
    // The span from dmSpecVersion up to dmFormName. It is 38 bytes in both records; only its start
    // differs, because the device name before it is 32 bytes in one and 64 in the other.
    const size_t middleA = offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion);
    std::memcpy(dst + dstSpec, src + srcSpec, middleA);
    // The shorter of the two tails, so the copy neither reads past the source nor writes past the
    // destination.
    const size_t tail = srcSize - srcAfterForm < dstSize - dstAfterForm ? srcSize - srcAfterForm : dstSize - dstAfterForm;
    std::memcpy(dst + dstAfterForm, src + srcAfterForm, tail);
}

void DevModeWToA(const DEVMODEW *w, DEVMODEA *a) {
    // Clears what the copies and conversions below leave unwritten, such as the rest of a short
    // name.
    std::memset(a, 0, sizeof *a);
    CopyDevModeFields(reinterpret_cast<const unsigned char *>(w), offsetof(DEVMODEW, dmSpecVersion),
                      offsetof(DEVMODEW, dmLogPixels), sizeof *w, reinterpret_cast<unsigned char *>(a),
                      offsetof(DEVMODEA, dmSpecVersion), offsetof(DEVMODEA, dmLogPixels), sizeof *a);
    ConvertStringCharCode(w->dmDeviceName, 32, WideFormat(), a->dmDeviceName, sizeof a->dmDeviceName, NarrowFormat());
    ConvertStringCharCode(w->dmFormName, 32, WideFormat(), a->dmFormName, sizeof a->dmFormName, NarrowFormat());
    // Must come after the copy, whose middle block brought the W record's size along. The extra
    // count is zeroed because driver data behind the W record is not copied.
    a->dmSize = sizeof *a;
    a->dmDriverExtra = 0;
}

void DevModeAToW(const DEVMODEA *a, DEVMODEW *w) {
    CopyDevModeFields(reinterpret_cast<const unsigned char *>(a), offsetof(DEVMODEA, dmSpecVersion),
                      offsetof(DEVMODEA, dmLogPixels), sizeof *a, reinterpret_cast<unsigned char *>(w),
                      offsetof(DEVMODEW, dmSpecVersion), offsetof(DEVMODEW, dmLogPixels), sizeof *w);
    // One byte more than the field: a name that fills all 32 bytes has no terminator of its own.
    char name[33];
    std::memcpy(name, a->dmDeviceName, 32);
    name[32] = 0;
    WidenInto(name, w->dmDeviceName, 32);
    // Overwrites only the first 32 bytes, so the terminator set above still ends the text.
    std::memcpy(name, a->dmFormName, 32);
    WidenInto(name, w->dmFormName, 32);
    // Replaces the A record's size, which the copied block carried in.
    w->dmSize = sizeof *w;
    w->dmDriverExtra = 0;
}

// A fixed-size text field of an A record, which need not be terminated.
int WidenField(const char *field, size_t fieldBytes, wchar_t *buffer, size_t units) {
    // Room for 260 bytes, the size of the file name in a find record, plus a terminator. Longer
    // fields are cut.
    char temporary[261];
    // For the 14-byte alternate name n is 14 and the terminator goes to index 14; for a longer
    // field n is 260.
    const size_t n = fieldBytes < sizeof temporary - 1 ? fieldBytes : sizeof temporary - 1;
    std::memcpy(temporary, field, n);
    temporary[n] = 0;
    return WidenInto(temporary, buffer, units);
}

// The text fields differ in size between the two records, so the plain fields are copied one by
// one and the two names are widened.
void FindDataAToW(const WIN32_FIND_DATAA &a, WIN32_FIND_DATAW *w) {
    w->dwFileAttributes = a.dwFileAttributes;
    w->ftCreationTime = a.ftCreationTime;
    w->ftLastAccessTime = a.ftLastAccessTime;
    w->ftLastWriteTime = a.ftLastWriteTime;
    w->nFileSizeHigh = a.nFileSizeHigh;
    w->nFileSizeLow = a.nFileSizeLow;
    w->dwReserved0 = a.dwReserved0;
    w->dwReserved1 = a.dwReserved1;
    WidenField(a.cFileName, sizeof a.cFileName, w->cFileName, 260);
    WidenField(a.cAlternateFileName, sizeof a.cAlternateFileName, w->cAlternateFileName, 14);
}

} // namespace

HDC CallCreateDC_Win(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW *mode) {
    if (g_WinApi.wideApi) return g_WinApi.CreateDCW(driver, device, output, mode);
    NarrowText d(driver), v(device), o(output);
    if (d.failed() || v.failed() || o.failed()) return nullptr;
    DEVMODEA a;
    if (mode) DevModeWToA(mode, &a);
    // A null mode stays null and asks for the default settings; the local record is filled only
    // when there is something to convert.
    return g_WinApi.CreateDCA(d.get(), v.get(), o.get(), mode ? &a : nullptr);
}

BOOL CallEnumDisplayDevices_Win(LPCWSTR device, DWORD index, DISPLAY_DEVICEW *info, DWORD flags) {
    if (g_WinApi.wideApi) return g_WinApi.EnumDisplayDevicesW(device, index, info, flags);
    if (!info) return FALSE;
    NarrowText d(device);
    if (d.failed()) return FALSE;
    DISPLAY_DEVICEA a;
    std::memset(&a, 0, sizeof a);
    // The function reads cb to learn the size of the record, so it must be set before the call.
    a.cb = sizeof a;
    const BOOL result = g_WinApi.EnumDisplayDevicesA(d.get(), index, &a, flags);
    if (result) {
        // All text fields are written at their full W sizes, so on this path info must be a
        // complete DISPLAY_DEVICEW; its cb is not looked at.
        WidenField(a.DeviceName, sizeof a.DeviceName, info->DeviceName, 32);
        WidenField(a.DeviceString, sizeof a.DeviceString, info->DeviceString, 128);
        info->StateFlags = a.StateFlags;
        WidenField(a.DeviceID, sizeof a.DeviceID, info->DeviceID, 128);
        WidenField(a.DeviceKey, sizeof a.DeviceKey, info->DeviceKey, 128);
    }
    return result;
}

BOOL CallEnumDisplaySettings_Win(LPCWSTR device, DWORD modeIndex, DEVMODEW *mode) {
    if (g_WinApi.wideApi) return g_WinApi.EnumDisplaySettingsW(device, modeIndex, mode);
    if (!mode) return FALSE;
    NarrowText d(device);
    if (d.failed()) return FALSE;
    DEVMODEA a;
    std::memset(&a, 0, sizeof a);
    // Must be set before the call, which uses it to tell how large the record is.
    a.dmSize = sizeof a;
    const BOOL result = g_WinApi.EnumDisplaySettingsA(d.get(), modeIndex, &a);
    // On failure the caller's record keeps its old content.
    if (result) DevModeAToW(&a, mode);
    return result;
}

HANDLE CallFindFirstFile_Win(LPCWSTR pattern, WIN32_FIND_DATAW *data) {
    if (g_WinApi.wideApi) return g_WinApi.FindFirstFileW(pattern, data);
    NarrowText p(pattern);
    // A missing data record is refused before the search starts, so no search handle is left open.
    if (p.failed() || !data) return INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA a;
    const HANDLE find = g_WinApi.FindFirstFileA(p.get(), &a);
    // The record a is filled only by a successful search, so converting it otherwise would read
    // uninitialised memory.
    if (find != INVALID_HANDLE_VALUE) FindDataAToW(a, data);
    return find;
}

// The handle must come from CallFindFirstFile_Win. When this returns FALSE, data still holds the
// previous entry.
BOOL CallFindNextFile_Win(HANDLE find, WIN32_FIND_DATAW *data) {
    if (g_WinApi.wideApi) return g_WinApi.FindNextFileW(find, data);
    if (!data) return FALSE;
    WIN32_FIND_DATAA a;
    const BOOL result = g_WinApi.FindNextFileA(find, &a);
    if (result) FindDataAToW(a, data);
    return result;
}

// Narrow: as the wide function, in wide units: the length without the terminator, or the size
// needed (terminator included) when the buffer is too small, or 0 on failure.
DWORD CallGetCurrentDirectory_Win(DWORD bufferUnits, LPWSTR buffer) {
    if (g_WinApi.wideApi) return g_WinApi.GetCurrentDirectoryW(bufferUnits, buffer);
    char temporary[1024];
    const DWORD result = g_WinApi.GetCurrentDirectoryA(sizeof temporary, temporary);
    // GetCurrentDirectoryA returns the size it needs when the buffer is too small, so 1024 or more
    // means temporary holds no path.
    if (result == 0 || result >= sizeof temporary) return 0;
    // Measured in wide units, since the narrow byte count can differ. A 7-unit path needs 8: with
    // bufferUnits 8 it is written and 7 is returned, with bufferUnits 7 nothing is written and 8
    // is returned.
    const DWORD needed = static_cast<DWORD>(WidenedLength(temporary)) + 1;
    if (!buffer || needed > bufferUnits) return needed;
    return static_cast<DWORD>(WidenInto(temporary, buffer, bufferUnits));
}

DWORD CallGetTempPath_Win(DWORD bufferUnits, LPWSTR buffer) {
    if (g_WinApi.wideApi) return g_WinApi.GetTempPathW(bufferUnits, buffer);
    char temporary[261];
    const DWORD result = g_WinApi.GetTempPathA(sizeof temporary, temporary);
    // A result of 261 or more is the size needed and not a length, so temporary then holds no path
    // to widen.
    if (result != 0 && result < sizeof temporary) WidenInto(temporary, buffer, bufferUnits);
    return result;
}

UINT CallGetTempFileName_Win(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR fileName) {
    if (g_WinApi.wideApi) return g_WinApi.GetTempFileNameW(path, prefix, unique, fileName);
    NarrowText p(path), x(prefix);
    if (p.failed() || x.failed()) return 0;
    // Three bytes for each of the MAX_PATH units leaves room for multi-byte characters.
    char temporary[MAX_PATH * 3];
    const UINT result = g_WinApi.GetTempFileNameA(p.get(), x.get(), unique, temporary);
    // The caller's buffer must hold MAX_PATH units, as there is no argument for its size.
    if (result) WidenInto(temporary, fileName, MAX_PATH);
    return result;
}

UINT CallDragQueryFile_Win(HDROP drop, UINT index, LPWSTR buffer, UINT bufferUnits) {
    if (g_WinApi.wideApi) return g_WinApi.DragQueryFileW(drop, index, buffer, bufferUnits);
    // Without a buffer the query goes straight on; with index 0xFFFFFFFF this is how a caller gets
    // the number of dropped files.
    if (!buffer) return g_WinApi.DragQueryFileA(drop, index, nullptr, 0);
    const UINT bytes = g_WinApi.DragQueryFileA(drop, index, nullptr, 0);
    if (bytes == 0 || bytes == 0xFFFFFFFFu) return 0;
    // The reported length leaves out the terminator, hence one byte more.
    char *temporary = static_cast<char *>(AllocLibMemory(bytes + 1, "MdWinAPI", __LINE__));
    if (!temporary) return 0;
    UINT result = 0;
    // Returns the wide units stored, which are fewer than the name has when bufferUnits is too
    // small.
    if (g_WinApi.DragQueryFileA(drop, index, temporary, bytes + 1)) result = WidenInto(temporary, buffer, bufferUnits);
    FreeLibMemory(temporary);
    return result;
}

BOOL CallGetMenuItemInfo_Win(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW *info) {
    if (g_WinApi.wideApi) return g_WinApi.GetMenuItemInfoW(menu, item, byPosition, info);
    if (!info) return FALSE;
    // No text is to be stored, and the A and W records differ only in the type of their text
    // pointer, so the caller's record can be used directly.
    if (!(info->fMask & MIIM_TYPE) || !info->dwTypeData)
        return g_WinApi.GetMenuItemInfoA(menu, item, byPosition, reinterpret_cast<MENUITEMINFOA *>(info));
    // One buffer shared by every caller (the window thread only).
    static char shared[1024];
    MENUITEMINFOA a;
    // Copies no more than the smaller of the two sizes, so a caller with a shorter form of the
    // record is accepted as well.
    std::memcpy(&a, info, sizeof a < info->cbSize ? sizeof a : info->cbSize);
    a.cbSize = sizeof a < info->cbSize ? sizeof a : info->cbSize;
    // The A function must not write narrow text into the caller's wide buffer, so it is pointed at
    // the shared one.
    a.dwTypeData = shared;
    a.cch = sizeof shared;
    const BOOL result = g_WinApi.GetMenuItemInfoA(menu, item, byPosition, &a);
    if (!result) return result;
    // Saved before the copy below, which overwrites both with the shared buffer's pointer and the
    // narrow length.
    wchar_t *callerText = info->dwTypeData;
    const UINT callerUnits = info->cch;
    std::memcpy(info, &a, a.cbSize);
    info->dwTypeData = callerText;
    // For bitmaps and separators the shared buffer holds no text. For the other items cch becomes
    // the number of wide units written.
    if (!(a.fType & (MFT_BITMAP | MFT_SEPARATOR))) info->cch = static_cast<UINT>(WidenInto(shared, callerText, callerUnits));
    return result;
}

BOOL CallGetMonitorInfo_Win(HMONITOR monitor, MONITORINFO *info) {
    if (g_WinApi.wideApi) return g_WinApi.GetMonitorInfoW(monitor, info);
    if (!info) return FALSE;
    // The size tells which record was passed. The plain MONITORINFO has 40 bytes and no text, so
    // the A function can fill it directly; the extended W form has 104.
    if (info->cbSize < sizeof(MONITORINFOEXW)) return g_WinApi.GetMonitorInfoA(monitor, info);
    MONITORINFOEXA a;
    a.cbSize = sizeof a;
    const BOOL result = g_WinApi.GetMonitorInfoA(monitor, &a);
    if (result) {
        // The size check above shows that the caller's record has the device name behind the plain
        // fields.
        MONITORINFOEXW *w = reinterpret_cast<MONITORINFOEXW *>(info);
        w->rcMonitor = a.rcMonitor;
        w->rcWork = a.rcWork;
        w->dwFlags = a.dwFlags;
        WidenField(a.szDevice, sizeof a.szDevice, w->szDevice, CCHDEVICENAME);
    }
    return result;
}

BOOL CallGetTextMetrics_Win(HDC dc, TEXTMETRICW *metrics) {
    if (g_WinApi.wideApi) return g_WinApi.GetTextMetricsW(dc, metrics);
    if (!metrics) return FALSE;
    TEXTMETRICA a;
    const BOOL result = g_WinApi.GetTextMetricsA(dc, &a);
    if (!result) return result;
    // Copied field by field because the character fields are one byte in the A record and two in
    // the W record, which shifts what follows them.
    metrics->tmHeight = a.tmHeight;
    metrics->tmAscent = a.tmAscent;
    metrics->tmDescent = a.tmDescent;
    metrics->tmInternalLeading = a.tmInternalLeading;
    metrics->tmExternalLeading = a.tmExternalLeading;
    metrics->tmAveCharWidth = a.tmAveCharWidth;
    metrics->tmMaxCharWidth = a.tmMaxCharWidth;
    metrics->tmWeight = a.tmWeight;
    metrics->tmOverhang = a.tmOverhang;
    metrics->tmDigitizedAspectX = a.tmDigitizedAspectX;
    metrics->tmDigitizedAspectY = a.tmDigitizedAspectY;
    // The four character fields are widened as they are, without conversion.
    metrics->tmFirstChar = static_cast<unsigned char>(a.tmFirstChar);
    metrics->tmLastChar = static_cast<unsigned char>(a.tmLastChar);
    metrics->tmDefaultChar = static_cast<unsigned char>(a.tmDefaultChar);
    metrics->tmBreakChar = static_cast<unsigned char>(a.tmBreakChar);
    metrics->tmItalic = a.tmItalic;
    metrics->tmUnderlined = a.tmUnderlined;
    metrics->tmStruckOut = a.tmStruckOut;
    metrics->tmPitchAndFamily = a.tmPitchAndFamily;
    metrics->tmCharSet = a.tmCharSet;
    return result;
}

BOOL CallGetVersionEx_Win(OSVERSIONINFOW *info) {
    // Checked ahead of the choice of form, so null gives 0 on both paths.
    if (!info) return 0;
    if (g_WinApi.wideApi) return g_WinApi.GetVersionExW(info);
    OSVERSIONINFOA a;
    std::memset(&a, 0, sizeof a);
    // GetVersionEx fails unless the size matches a record it knows. The caller's own size field is
    // neither read nor changed here.
    a.dwOSVersionInfoSize = sizeof a;
    const BOOL result = g_WinApi.GetVersionExA(&a);
    if (!result) return result;
    info->dwMajorVersion = a.dwMajorVersion;
    info->dwMinorVersion = a.dwMinorVersion;
    info->dwBuildNumber = a.dwBuildNumber;
    info->dwPlatformId = a.dwPlatformId;
    WidenField(a.szCSDVersion, sizeof a.szCSDVersion, info->szCSDVersion, 128);
    return result;
}

BOOL CallVerifyVersionInfo_Win(OSVERSIONINFOEXW *info, DWORD typeMask, DWORDLONG conditionMask) {
    if (g_WinApi.wideApi) return g_WinApi.VerifyVersionInfoW(info, typeMask, conditionMask);
    if (!info) return FALSE;
    OSVERSIONINFOEXA a;
    std::memset(&a, 0, sizeof a);
    // Only the size belongs to the A record; the values to compare, typeMask and conditionMask
    // mean the same in both forms.
    a.dwOSVersionInfoSize = sizeof a;
    a.dwMajorVersion = info->dwMajorVersion;
    a.dwMinorVersion = info->dwMinorVersion;
    a.dwBuildNumber = info->dwBuildNumber;
    a.dwPlatformId = info->dwPlatformId;
    ConvertStringCharCode(info->szCSDVersion, -1, WideFormat(), a.szCSDVersion, sizeof a.szCSDVersion, NarrowFormat());
    a.wServicePackMajor = info->wServicePackMajor;
    a.wServicePackMinor = info->wServicePackMinor;
    a.wSuiteMask = info->wSuiteMask;
    a.wProductType = info->wProductType;
    a.wReserved = info->wReserved;
    return g_WinApi.VerifyVersionInfoA(&a, typeMask, conditionMask);
}

DWORD CallGetGlyphOutline_Win(HDC dc, UINT character, UINT format, GLYPHMETRICS *metrics, DWORD bufferBytes,
                              LPVOID buffer, const MAT2 *matrix) {
    if (g_WinApi.wideApi) return g_WinApi.GetGlyphOutlineW(dc, character, format, metrics, bufferBytes, buffer, matrix);
    // The character arrives as a code of the wide format, while the A function expects that
    // character's code in the char format.
    const UINT code = ConvertCharCode(character, WideFormat(), NarrowFormat());
    return g_WinApi.GetGlyphOutlineA(dc, code, format, metrics, bufferBytes, buffer, matrix);
}

// ---- Text functions of the layer's own, in the wide format -----------------------------------

int Calllstrcmp_Win(LPCWSTR a, LPCWSTR b) {
    if (g_WinApi.wideApi) return g_WinApi.lstrcmpW(a, b);
    // Null counts as empty text, so two nulls compare equal and null sorts before other text.
    if (!a) a = L"";
    if (!b) b = L"";
    while (*a && *a == *b) ++a, ++b;
    // This path orders by unit value: "a" (97) against "B" (66) gives 1, while lstrcmpW sorts by
    // locale and puts "a" first.
    return *a == *b ? 0 : (static_cast<unsigned>(*a) < static_cast<unsigned>(*b) ? -1 : 1);
}

// Copies up to and including the terminator without a limit, so the destination must have room for
// the whole source.
LPWSTR Calllstrcpy_Win(LPWSTR destination, LPCWSTR source) {
    if (g_WinApi.wideApi) return g_WinApi.lstrcpyW(destination, source);
    if (!destination || !source) return nullptr;
    wchar_t *d = destination;
    while ((*d++ = *source++) != 0) {
    }
    return destination;
}

LPWSTR Calllstrcpyn_Win(LPWSTR destination, LPCWSTR source, int units) {
    if (g_WinApi.wideApi) return g_WinApi.lstrcpynW(destination, source, units);
    if (!destination || !source || units <= 0) return nullptr;
    int i = 0;
    // Stops one unit early to leave room for the terminator: with units 4, "abcdef" becomes "abc".
    // The result is terminated even when cut.
    for (; i < units - 1 && source[i]; ++i) destination[i] = source[i];
    destination[i] = 0;
    return destination;
}

int Calllstrlen_Win(LPCWSTR text) {
    if (g_WinApi.wideApi) return g_WinApi.lstrlenW(text);
    // Null has length 0, as with lstrlenW.
    return text ? static_cast<int>(wcslen(text)) : 0;
}

// ---- COM objects for loader threads ----------------------------------------------------------

namespace {

struct CoCreateRequest {
    // Must stay the first member: RunCoCreateOnMainThread receives a pointer to it and casts that
    // back to the whole record.
    MAIN_THREAD_REQUEST request;
    CLSID classId;
    IID interfaceId;
    IUnknown *outer;
    DWORD context;
    // The caller's own pointer, through which the main thread stores the created object.
    void **result;
};

int RunCoCreateOnMainThread(MAIN_THREAD_REQUEST *request) {
    CoCreateRequest *r = reinterpret_cast<CoCreateRequest *>(request);
    // The HRESULT travels as the request's int result and is turned back by the caller.
    return static_cast<int>(g_WinApi.CoCreateInstance(r->classId, r->outer, r->context, r->interfaceId, r->result));
}

} // namespace

HRESULT CallCoCreateInstanceAsync_Win(REFCLSID classId, IUnknown *outer, DWORD context, REFIID interfaceId,
                                      void **result, void *asyncContext) {
    // Without an async context the object is created on the calling thread. The context is only
    // tested for null and not used further.
    if (!asyncContext) return g_WinApi.CoCreateInstance(classId, outer, context, interfaceId, result);
    CoCreateRequest r;
    // Clears the fields of the embedded request that are not set below.
    std::memset(&r, 0, sizeof r);
    r.request.function = RunCoCreateOnMainThread;
    r.classId = classId;
    r.interfaceId = interfaceId;
    r.outer = outer;
    r.context = context;
    r.result = result;
    // The request and the result pointer live in the callers' stack frames, so this relies on
    // RunOnMainThread returning only once the function has run.
    return static_cast<HRESULT>(RunOnMainThread(&r.request));
}
