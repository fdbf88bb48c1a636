// The Win32 function table: loading, freeing, missing libraries, and the narrow wrapper paths
// checked against the wide ones.
#include "Windows/MdWinAPI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "MdASyncLoad.h"
#include "MdChar.h"
#include "unit/OutcomeWait.h"

namespace {

// Scans by exact, case-sensitive name and returns the first match, or -1. One name may stand under
// two libraries, in which case the index is that of the library loaded earlier.
int FindFunction(const char *name) {
    for (int i = 0; i < WIN_API_FUNCTION_NUM; ++i)
        if (std::strcmp(GetWinApiFunctionName_Win(i), name) == 0) return i;
    return -1;
}

// The spelling must be the table's own, capitals included: "Ole32.dll" is found, "ole32.dll" gives
// -1.
int FindLibrary(const char *file) {
    for (int i = 0; i < WIN_API_LIBRARY_NUM; ++i)
        if (std::strcmp(GetWinApiLibraryName_Win(i), file) == 0) return i;
    return -1;
}

// Each test starts from a loaded table with the wide API on.
class WinApiTable : public ::testing::Test {
protected:
    void SetUp() override {
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        EnsureWinApiTable_Win();
    }
    // A load on a loaded table changes nothing, so the free has to come first. The reload also
    // turns the wide flag back on for the next test, since a free alone keeps the value a test set
    // with SetWinApiWideFlag_Win(0).
    void TearDown() override {
        FreeWinApiTable_Win();
        LoadWinApiTable_Win();
    }
};

} // namespace

TEST_F(WinApiTable, EntriesFollowTheLibrariesInLoadOrder) {
    ASSERT_EQ(g_WinApi.loaded, 1);
    EXPECT_EQ(g_WinApi.wideApi, 1);
    // Keyed by library and name together: two libraries may export the same name, but one library
    // may not list a name twice.
    std::set<std::pair<int, std::string>> seen;
    int previousLibrary = 0;
    for (int i = 0; i < WIN_API_FUNCTION_NUM; ++i) {
        const int library = GetWinApiFunctionLibrary_Win(i);
        // The library index may stay or rise by one: 0, 0, 1, 1, 2 passes, while a jump from 0 to
        // 2 or a step back from 1 to 0 fails.
        EXPECT_TRUE(library == previousLibrary || library == previousLibrary + 1) << GetWinApiFunctionName_Win(i);
        previousLibrary = library;
        EXPECT_TRUE(seen.insert({library, GetWinApiFunctionName_Win(i)}).second) << GetWinApiFunctionName_Win(i);
    }
    // As no step is larger than one, ending on the last index means that no library in between was
    // left without a function.
    EXPECT_EQ(previousLibrary, WIN_API_LIBRARY_NUM - 1);
    EXPECT_STREQ(GetWinApiLibraryName_Win(0), "ws2_32.dll");
    EXPECT_STREQ(GetWinApiLibraryName_Win(7), "Ole32.dll");
    EXPECT_STREQ(GetWinApiLibraryName_Win(18), "dwmapi.dll");
    // Indexes just outside the table must be answered with null or -1, not read from memory beyond
    // it.
    EXPECT_EQ(GetWinApiFunctionName_Win(WIN_API_FUNCTION_NUM), nullptr);
    EXPECT_EQ(GetWinApiFunctionLibrary_Win(-1), -1);
}

TEST_F(WinApiTable, PointersAreTheLibrariesExports) {
    const struct {
        const char *module;
        const char *name;
    } cases[] = {{"user32.dll", "CreateWindowExW"}, {"kernel32.dll", "GetTickCount"}, {"gdi32.dll", "BitBlt"},
                 {"winmm.dll", "timeGetTime"},      {"imm32.dll", "ImmGetContext"},  {"ws2_32.dll", "htons"},
                 {"ole32.dll", "PropVariantClear"}, {"ntdll.dll", "RtlGetVersion"}};
    for (const auto &c : cases) {
        const int f = FindFunction(c.name);
        ASSERT_GE(f, 0) << c.name;
        // Finds only modules already in the process and adds no reference, so there is nothing to
        // free here. Windows ignores case in the name, which is why "ole32.dll" works although the
        // table spells it "Ole32.dll".
        HMODULE module = GetModuleHandleA(c.module);
        ASSERT_NE(module, nullptr) << c.module;
        EXPECT_EQ(GetWinApiFunctionPointer_Win(f), reinterpret_cast<void *>(GetProcAddress(module, c.name))) << c.name;
        // Needed beside the comparison above, which two null pointers would also pass.
        EXPECT_NE(GetWinApiFunctionPointer_Win(f), nullptr) << c.name;
    }
    // Ties the named member to the indexed lookup: both must reach the same slot.
    EXPECT_EQ(reinterpret_cast<void *>(g_WinApi.CreateWindowExW),
              GetWinApiFunctionPointer_Win(FindFunction("CreateWindowExW")));
    // ole32.dll is held under two handles.
    EXPECT_NE(g_WinApi.Ole32Module, nullptr);
    // A module's handle is its load address, so two handles of one loaded DLL are equal.
    EXPECT_EQ(g_WinApi.Ole32Module, g_WinApi.Ole32SecondModule);
}

TEST_F(WinApiTable, SecondLoadChangesNothingAndFreeOnUnloadedDoesNothing) {
    void *before = reinterpret_cast<void *>(g_WinApi.PeekMessageW);
    HMODULE user32 = g_WinApi.User32Module;
    // The repeated load also reports 0, so only the unchanged pointer and handle below show that
    // it left the table alone.
    EXPECT_EQ(LoadWinApiTable_Win(), 0);
    EXPECT_EQ(reinterpret_cast<void *>(g_WinApi.PeekMessageW), before);
    EXPECT_EQ(g_WinApi.User32Module, user32);

    EXPECT_EQ(FreeWinApiTable_Win(), 0);
    EXPECT_EQ(g_WinApi.loaded, 0);
    EXPECT_EQ(g_WinApi.User32Module, nullptr);
    // The assert stops at the first entry still set, and prints its index, rather than reporting
    // hundreds of them.
    for (int i = 0; i < WIN_API_FUNCTION_NUM; ++i) ASSERT_EQ(GetWinApiFunctionPointer_Win(i), nullptr) << i;
    EXPECT_EQ(g_WinApi.wideApi, 1); // kept until the next load
    EXPECT_EQ(FreeWinApiTable_Win(), 0);

    // The next user that tests the flag loads the table again.
    EnsureWinApiTable_Win();
    EXPECT_EQ(g_WinApi.loaded, 1);
    EXPECT_EQ(reinterpret_cast<void *>(g_WinApi.PeekMessageW), before);
}

TEST_F(WinApiTable, MissingLibraryLeavesItsEntriesNullAndTheRestLoaded) {
    const int dwm = FindLibrary("dwmapi.dll");
    ASSERT_GE(dwm, 0);
    // The table must be unloaded before the block is set, as a load on a loaded table would return
    // without trying any library.
    FreeWinApiTable_Win();
    SetWinApiLibraryBlocked_Win(dwm, 1);
    LoadWinApiTable_Win();
    // Lifted right after the load, with no assertion in between that could leave the test early,
    // so that the reload in TearDown gets the library again.
    SetWinApiLibraryBlocked_Win(dwm, 0);
    // A missing library does not count as a failed load: the flag is set all the same, and users
    // must test the single pointers.
    EXPECT_EQ(g_WinApi.loaded, 1);
    EXPECT_EQ(g_WinApi.DwmapiModule, nullptr);
    EXPECT_EQ(g_WinApi.DwmEnableComposition, nullptr);
    EXPECT_EQ(g_WinApi.DwmGetWindowAttribute, nullptr);
    EXPECT_NE(g_WinApi.CreateWindowExW, nullptr);
    EXPECT_NE(g_WinApi.GetDpiForMonitor, nullptr);
}

TEST_F(WinApiTable, GetVersionExWithNullRecordIsRefused) {
    EXPECT_EQ(CallGetVersionEx_Win(nullptr), 0);
    SetWinApiWideFlag_Win(0);
    EXPECT_EQ(CallGetVersionEx_Win(nullptr), 0);
}

TEST_F(WinApiTable, NarrowFileAndFolderPathsMatchTheWideOnes) {
    wchar_t wide[1024], narrow[1024];
    // The wide answers are taken first, while the flag is still on; the same calls are repeated
    // below with it off.
    const DWORD wideLength = CallGetCurrentDirectory_Win(1024, wide);
    wchar_t wideTemp[MAX_PATH + 1], narrowTemp[MAX_PATH + 1];
    const DWORD wideTempLength = CallGetTempPath_Win(MAX_PATH + 1, wideTemp);

    SetWinApiWideFlag_Win(0);
    EXPECT_EQ(CallGetCurrentDirectory_Win(1024, narrow), wideLength);
    EXPECT_STREQ(narrow, wide);
    // Success returns the length without the terminator, a short buffer the size with it: for a
    // folder of 7 characters, 7 above and 8 here. The call may spoil the buffer, so it follows the
    // text comparison.
    EXPECT_EQ(CallGetCurrentDirectory_Win(2, narrow), wideLength + 1); // too small: the size needed
    EXPECT_EQ(CallGetTempPath_Win(MAX_PATH + 1, narrowTemp), wideTempLength);
    EXPECT_STREQ(narrowTemp, wideTemp);

    // Create, find, and delete a file through the narrow paths.
    wchar_t tempName[MAX_PATH];
    // With the number 0 Windows picks a free name and creates the empty file itself, so the file
    // already exists when it is opened below.
    ASSERT_NE(CallGetTempFileName_Win(narrowTemp, L"zvt", 0, tempName), 0u);
    EXPECT_EQ(std::wstring(tempName).compare(0, wcslen(narrowTemp), narrowTemp), 0);
    // CREATE_ALWAYS empties the existing file where CREATE_NEW would fail. The share mode 0 keeps
    // others out until the handle is closed, so the close must come before the delete.
    HANDLE f = CallCreateFile_Win(tempName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, "abc", 3, &written, nullptr);
    CloseHandle(f);
    WIN32_FIND_DATAW found;
    HANDLE find = CallFindFirstFile_Win(tempName, &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(found.nFileSizeLow, 3u);
    // The record holds the bare name, so the folder is cut off after the last backslash:
    // "C:\Temp\zvt1.tmp" becomes "zvt1.tmp".
    EXPECT_EQ(std::wstring(tempName).substr(std::wstring(tempName).rfind(L'\\') + 1), found.cFileName);
    // The pattern is a full name without wildcards, so there can be no second match.
    EXPECT_FALSE(CallFindNextFile_Win(find, &found));
    FindClose(find);
    EXPECT_TRUE(CallDeleteFile_Win(tempName));
    EXPECT_FALSE(CallDeleteFile_Win(tempName));
    EXPECT_EQ(CallFindFirstFile_Win(tempName, &found), INVALID_HANDLE_VALUE);
}

TEST_F(WinApiTable, NarrowWindowClassAndTitlePaths) {
    SetWinApiWideFlag_Win(0);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA; // the narrow path registers an A class
    wc.hInstance = CallGetModuleHandle_Win(nullptr);
    wc.lpszClassName = L"ZvNarrowClass";
    const ATOM atom = CallRegisterClassEx_Win(&wc);
    ASSERT_NE(atom, 0);
    // A window without a parent is top-level, the only kind FindWindow searches. Without
    // WS_VISIBLE it stays off the screen.
    HWND w = CallCreateWindowEx_Win(0, L"ZvNarrowClass", L"First title", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(CallFindWindow_Win(L"ZvNarrowClass", L"First title"), w);
    EXPECT_TRUE(CallSetWindowText_Win(w, L"Second title"));
    EXPECT_EQ(CallFindWindow_Win(L"ZvNarrowClass", nullptr), w);
    // A null class matches any class, so this finds the window by its new title alone.
    EXPECT_EQ(CallFindWindow_Win(nullptr, L"Second title"), w);
    // Read with the system's own narrow function, so the title is checked without relying on
    // another wrapper.
    char title[64] = {};
    GetWindowTextA(w, title, sizeof title);
    EXPECT_STREQ(title, "Second title");
    // Must precede the unregistering, which Windows refuses while a window of the class exists.
    DestroyWindow(w);
    // The atom is a small number in place of a string pointer; the narrow path has to pass it on
    // and not convert it as text.
    EXPECT_TRUE(CallUnregisterClass_Win(MAKEINTATOM(atom), wc.hInstance));
    EXPECT_EQ(CallFindWindow_Win(L"ZvNarrowClass", nullptr), nullptr);
}

TEST_F(WinApiTable, NarrowRecordsMatchTheWideOnes) {
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    TEXTMETRICW wideMetrics, narrowMetrics;
    ASSERT_TRUE(CallGetTextMetrics_Win(dc, &wideMetrics));
    DEVMODEW wideMode = {}, narrowMode = {};
    wideMode.dmSize = sizeof wideMode;
    ASSERT_TRUE(CallEnumDisplaySettings_Win(nullptr, ENUM_CURRENT_SETTINGS, &wideMode));
    MONITORINFOEXW wideMonitor = {}, narrowMonitor = {};
    wideMonitor.cbSize = sizeof wideMonitor;
    const POINT origin = {0, 0};
    HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_TRUE(CallGetMonitorInfo_Win(monitor, &wideMonitor));
    OSVERSIONINFOW wideVersion = {}, narrowVersion = {};
    wideVersion.dwOSVersionInfoSize = sizeof wideVersion;
    ASSERT_TRUE(CallGetVersionEx_Win(&wideVersion));
    SIZE wideExtent, narrowExtent;
    ASSERT_TRUE(CallGetTextExtentPoint32_Win(dc, L"Extent", 6, &wideExtent));

    SetWinApiWideFlag_Win(0);
    ASSERT_TRUE(CallGetTextMetrics_Win(dc, &narrowMetrics));
    EXPECT_EQ(narrowMetrics.tmHeight, wideMetrics.tmHeight);
    EXPECT_EQ(narrowMetrics.tmAveCharWidth, wideMetrics.tmAveCharWidth);
    EXPECT_EQ(narrowMetrics.tmWeight, wideMetrics.tmWeight);
    EXPECT_EQ(narrowMetrics.tmCharSet, wideMetrics.tmCharSet);

    narrowMode.dmSize = sizeof narrowMode;
    ASSERT_TRUE(CallEnumDisplaySettings_Win(nullptr, ENUM_CURRENT_SETTINGS, &narrowMode));
    EXPECT_EQ(narrowMode.dmPelsWidth, wideMode.dmPelsWidth);
    EXPECT_EQ(narrowMode.dmPelsHeight, wideMode.dmPelsHeight);
    EXPECT_EQ(narrowMode.dmBitsPerPel, wideMode.dmBitsPerPel);
    EXPECT_EQ(narrowMode.dmDisplayFrequency, wideMode.dmDisplayFrequency);
    EXPECT_STREQ(narrowMode.dmDeviceName, wideMode.dmDeviceName);

    narrowMonitor.cbSize = sizeof narrowMonitor;
    ASSERT_TRUE(CallGetMonitorInfo_Win(monitor, &narrowMonitor));
    EXPECT_STREQ(narrowMonitor.szDevice, wideMonitor.szDevice);
    EXPECT_EQ(narrowMonitor.rcMonitor.right, wideMonitor.rcMonitor.right);
    // The shorter record has no device name. Its cbSize is the only sign of that, so the narrow
    // path must go by it and not write a name past the end.
    MONITORINFO plain = {};
    plain.cbSize = sizeof plain;
    EXPECT_TRUE(CallGetMonitorInfo_Win(monitor, &plain));
    EXPECT_EQ(plain.rcWork.bottom, wideMonitor.rcWork.bottom);

    narrowVersion.dwOSVersionInfoSize = sizeof narrowVersion;
    ASSERT_TRUE(CallGetVersionEx_Win(&narrowVersion));
    EXPECT_EQ(narrowVersion.dwMajorVersion, wideVersion.dwMajorVersion);
    EXPECT_EQ(narrowVersion.dwBuildNumber, wideVersion.dwBuildNumber);
    EXPECT_STREQ(narrowVersion.szCSDVersion, wideVersion.szCSDVersion);

    // The text is longer than the count: only the first 6 characters, "Extent", may be measured,
    // which gives the same size as the wide call.
    ASSERT_TRUE(CallGetTextExtentPoint32_Win(dc, L"Extent and more", 6, &narrowExtent));
    EXPECT_EQ(narrowExtent.cx, wideExtent.cx);
    EXPECT_EQ(narrowExtent.cy, wideExtent.cy);

    // No narrow form: refused without a call.
    LOGFONTW lf = {};
    lf.lfCharSet = DEFAULT_CHARSET;
    EXPECT_EQ(CallEnumFontFamiliesEx_Win(dc, &lf, nullptr, 0, 0), -1);
    EXPECT_EQ(CallGetCharacterPlacement_Win(dc, L"a", 1, 0, nullptr, 0), 0u);
    ReleaseDC(nullptr, dc);
}

TEST_F(WinApiTable, TextFunctionsAgreeInBothPaths) {
    for (int wide = 1; wide >= 0; --wide) {
        SetWinApiWideFlag_Win(wide);
        wchar_t buffer[16];
        EXPECT_EQ(Calllstrlen_Win(L"abcd"), 4) << wide;
        EXPECT_EQ(Calllstrlen_Win(nullptr), 0) << wide;
        EXPECT_EQ(Calllstrcmp_Win(L"abc", L"abc"), 0) << wide;
        EXPECT_LT(Calllstrcmp_Win(L"abc", L"abd"), 0) << wide;
        EXPECT_GT(Calllstrcmp_Win(L"abcd", L"abc"), 0) << wide;
        EXPECT_EQ(Calllstrcpy_Win(buffer, L"copy"), buffer) << wide;
        EXPECT_STREQ(buffer, L"copy") << wide;
        // The count includes the terminator: 4 leaves room for "tru" and the null.
        EXPECT_EQ(Calllstrcpyn_Win(buffer, L"truncate", 4), buffer) << wide;
        EXPECT_STREQ(buffer, L"tru") << wide;
    }
}

TEST_F(WinApiTable, CoCreateInstanceWithoutContextIsTheDirectCall) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IGlobalInterfaceTable *viaWrapper = nullptr, *direct = nullptr;
    const HRESULT a = CallCoCreateInstanceAsync_Win(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                                    IID_IGlobalInterfaceTable, reinterpret_cast<void **>(&viaWrapper),
                                                    nullptr);
    const HRESULT b = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IGlobalInterfaceTable, reinterpret_cast<void **>(&direct));
    EXPECT_EQ(a, b);
    ASSERT_TRUE(SUCCEEDED(a));
    EXPECT_NE(viaWrapper, nullptr);
    // Each creation handed out its own reference, so both are released, and before COM is closed
    // on this thread.
    viaWrapper->Release();
    direct->Release();
    // A bad class fails the same way.
    IUnknown *none = nullptr;
    // An interface id is no registered class, so both calls must fail, and with the same code.
    EXPECT_EQ(CallCoCreateInstanceAsync_Win(IID_IUnknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                            reinterpret_cast<void **>(&none), nullptr),
              CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void **>(&none)));
    CoUninitialize();
}

namespace {

// Filled on the loader thread and read by the test thread, which may trust the other fields only
// once done is set. The test owns the reference in object.
struct LoaderCoCreate {
    volatile LONG done;
    HRESULT result;
    // The thread that ran the load function and asked for the object, not the one that served the
    // request.
    DWORD creatingThread;
    IGlobalInterfaceTable *object;
};
LoaderCoCreate g_loaderCoCreate;

void CoCreateFromLoader(ASYNC_LOAD_RECORD *) {
    g_loaderCoCreate.creatingThread = GetCurrentThreadId();
    // The last argument only has to be non-null here to leave the direct route that a null context
    // takes.
    g_loaderCoCreate.result = CallCoCreateInstanceAsync_Win(
        CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
        reinterpret_cast<void **>(&g_loaderCoCreate.object), &g_loaderCoCreate);
    // Set last and with a full memory barrier, so that a reader who sees 1 also sees the result
    // and the object.
    InterlockedExchange(&g_loaderCoCreate.done, 1);
}

} // namespace

TEST_F(WinApiTable, CoCreateInstanceFromALoaderThreadRunsOnTheMainThread) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(StartASyncLoad(GetCurrentThreadId()), 0);
    ASSERT_EQ(SetupASyncLoadThreads(2), 0);
    // Cleared before the record is queued, since the loader may start writing at once.
    g_loaderCoCreate = LoaderCoCreate();
    ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(0);
    ASSERT_NE(r, nullptr);
    // Has to be set before queueing, as a loader thread may take the record immediately.
    r->processFunction = CoCreateFromLoader;
    ASSERT_EQ(QueueASyncLoadData(r), 0);
    // The wait itself must keep serving requests: the loader's call is answered from this thread,
    // and a plain sleep would leave it hanging until the time cap.
    zvwait::AwaitOutcome(
        [] {
            ServiceMainThreadRequests();
            return g_loaderCoCreate.done != 0;
        },
        zvwait::kOutcomeCapMs, 1);
    ASSERT_TRUE(g_loaderCoCreate.done);
    EXPECT_NE(g_loaderCoCreate.creatingThread, GetCurrentThreadId());
    EXPECT_EQ(g_loaderCoCreate.result, S_OK);
    ASSERT_NE(g_loaderCoCreate.object, nullptr);
    // Released before the loader threads end and COM closes.
    g_loaderCoCreate.object->Release();
    CloseASyncLoadThreads();
    EndASyncLoad();
    CoUninitialize();
}
