// The Win32 function table of the media layer. Most Windows functions the layer uses are not linked
// through the program's import table: LoadWinApiTable_Win loads them by name from their system
// libraries into one process-wide table, g_WinApi, and the layer calls them through its pointers.
// A library that did not load, or a function it does not export, leaves a null pointer; callers of
// optional functions (SetProcessDpiAwareness, DwmEnableComposition, the touch functions, ...) test
// the pointer first.
//
// The Call..._Win wrappers take the wide (W) form's arguments and choose between the W and the A
// function by the wide-API flag: without a working wide API they convert strings and records
// between the layer's wide format and its char format themselves.
#pragma once

// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <commctrl.h>
#include <dwmapi.h>
#include <imm.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <mmsystem.h>
#include <objbase.h>
#include <oleauto.h>
#include <propidl.h>
#include <propvarutil.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <usp10.h>
#include <winnls32.h>

// Declared by the driver kits only; exported by ntdll.dll.
extern "C" LONG WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW versionInformation);

// On 32-bit Windows the ...LongPtr functions are macros naming the plain functions, and user32.dll
// does not export them. The table keeps their own names (null pointers there); after this header
// the macros are back, so g_WinApi.GetWindowLongPtrW names the plain function on 32-bit builds.
#pragma push_macro("GetWindowLongPtrA")
#pragma push_macro("GetWindowLongPtrW")
#pragma push_macro("SetWindowLongPtrA")
#pragma push_macro("SetWindowLongPtrW")
#pragma push_macro("SetClassLongPtrA")
#pragma push_macro("SetClassLongPtrW")
#undef GetWindowLongPtrA
#undef GetWindowLongPtrW
#undef SetWindowLongPtrA
#undef SetWindowLongPtrW
#undef SetClassLongPtrA
#undef SetClassLongPtrW
#if !defined(_WIN64)
extern "C" {
LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index);
LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index);
LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
ULONG_PTR WINAPI SetClassLongPtrA(HWND window, int index, LONG_PTR value);
ULONG_PTR WINAPI SetClassLongPtrW(HWND window, int index, LONG_PTR value);
}
#endif

// The 19 libraries in load order, each followed by its functions in lookup order (361 in all).
// "ole32.dll" is loaded twice: the second time as "Ole32.dll" for its last two functions.
#define MD_WIN_API_TABLE_ENTRIES(LIB, FN) \
    LIB(Ws2_32, "ws2_32.dll") \
    FN(Ws2_32, WSAGetLastError) FN(Ws2_32, WSAStartup) FN(Ws2_32, WSACleanup) FN(Ws2_32, WSAAsyncSelect) \
    FN(Ws2_32, getaddrinfo) FN(Ws2_32, freeaddrinfo) FN(Ws2_32, gethostbyaddr) FN(Ws2_32, gethostbyname) \
    FN(Ws2_32, gethostname) FN(Ws2_32, ntohs) FN(Ws2_32, htons) FN(Ws2_32, connect) FN(Ws2_32, socket) \
    FN(Ws2_32, send) FN(Ws2_32, sendto) FN(Ws2_32, recvfrom) FN(Ws2_32, accept) FN(Ws2_32, closesocket) \
    FN(Ws2_32, shutdown) FN(Ws2_32, listen) FN(Ws2_32, bind) FN(Ws2_32, inet_addr) FN(Ws2_32, recv) \
    FN(Ws2_32, setsockopt) \
    LIB(Imm32, "Imm32.dll") \
    FN(Imm32, ImmAssociateContext) FN(Imm32, ImmGetContext) FN(Imm32, ImmReleaseContext) \
    FN(Imm32, ImmGetOpenStatus) FN(Imm32, ImmGetConversionStatus) FN(Imm32, ImmNotifyIME) \
    FN(Imm32, ImmSetOpenStatus) FN(Imm32, ImmGetCandidateListW) FN(Imm32, ImmGetCandidateListCountW) \
    FN(Imm32, ImmGetCompositionStringW) FN(Imm32, ImmSetCompositionStringW) \
    LIB(Winmm, "winmm.dll") \
    FN(Winmm, timeSetEvent) FN(Winmm, timeKillEvent) FN(Winmm, timeBeginPeriod) FN(Winmm, timeEndPeriod) \
    FN(Winmm, timeGetTime) FN(Winmm, timeGetDevCaps) FN(Winmm, joyGetPosEx) FN(Winmm, joyGetDevCapsW) \
    FN(Winmm, mciSendCommandW) FN(Winmm, waveOutOpen) FN(Winmm, waveOutClose) FN(Winmm, waveOutPrepareHeader) \
    FN(Winmm, waveOutUnprepareHeader) FN(Winmm, waveOutWrite) FN(Winmm, waveOutReset) \
    LIB(Kernel32, "kernel32.dll") \
    FN(Kernel32, GetModuleHandleA) FN(Kernel32, GetModuleHandleW) FN(Kernel32, VerifyVersionInfoA) \
    FN(Kernel32, VerifyVersionInfoW) FN(Kernel32, VerSetConditionMask) FN(Kernel32, CreateEventA) \
    FN(Kernel32, SetEvent) FN(Kernel32, ResetEvent) FN(Kernel32, CreateThread) FN(Kernel32, SetThreadPriority) \
    FN(Kernel32, GetThreadPriority) FN(Kernel32, ExitThread) FN(Kernel32, GetExitCodeThread) \
    FN(Kernel32, GetCurrentThread) FN(Kernel32, GetCurrentThreadId) FN(Kernel32, SuspendThread) \
    FN(Kernel32, ResumeThread) FN(Kernel32, WaitForSingleObject) FN(Kernel32, WaitForMultipleObjects) \
    FN(Kernel32, GetProcessHeap) FN(Kernel32, HeapAlloc) FN(Kernel32, HeapFree) FN(Kernel32, VirtualAlloc) \
    FN(Kernel32, VirtualFree) FN(Kernel32, VirtualQuery) FN(Kernel32, GlobalAlloc) FN(Kernel32, GlobalFree) \
    FN(Kernel32, GlobalLock) FN(Kernel32, GlobalUnlock) FN(Kernel32, GlobalSize) FN(Kernel32, CreateSemaphoreA) \
    FN(Kernel32, ReleaseSemaphore) FN(Kernel32, GetVersionExA) FN(Kernel32, GetVersionExW) \
    FN(Kernel32, GetSystemInfo) FN(Kernel32, lstrlenA) FN(Kernel32, lstrlenW) FN(Kernel32, lstrcmpA) \
    FN(Kernel32, lstrcmpW) FN(Kernel32, lstrcpyA) FN(Kernel32, lstrcpyW) FN(Kernel32, lstrcpynA) \
    FN(Kernel32, lstrcpynW) FN(Kernel32, GetTickCount) FN(Kernel32, QueryPerformanceCounter) \
    FN(Kernel32, QueryPerformanceFrequency) FN(Kernel32, CloseHandle) FN(Kernel32, GetTempPathA) \
    FN(Kernel32, GetTempPathW) FN(Kernel32, GetTempFileNameA) FN(Kernel32, GetTempFileNameW) \
    FN(Kernel32, CreateFileA) FN(Kernel32, CreateFileW) FN(Kernel32, DeleteFileA) FN(Kernel32, DeleteFileW) \
    FN(Kernel32, GetFileSize) FN(Kernel32, WriteFile) FN(Kernel32, ReadFile) FN(Kernel32, SetFilePointer) \
    FN(Kernel32, FindFirstFileA) FN(Kernel32, FindFirstFileW) FN(Kernel32, FindNextFileA) \
    FN(Kernel32, FindNextFileW) FN(Kernel32, FindClose) FN(Kernel32, SetCurrentDirectoryA) \
    FN(Kernel32, SetCurrentDirectoryW) FN(Kernel32, GetCurrentDirectoryA) FN(Kernel32, GetCurrentDirectoryW) \
    FN(Kernel32, Sleep) FN(Kernel32, InitializeCriticalSection) FN(Kernel32, DeleteCriticalSection) \
    FN(Kernel32, EnterCriticalSection) FN(Kernel32, LeaveCriticalSection) FN(Kernel32, ExitProcess) \
    FN(Kernel32, LoadResource) FN(Kernel32, FindResourceA) FN(Kernel32, FindResourceW) \
    FN(Kernel32, LockResource) FN(Kernel32, SizeofResource) FN(Kernel32, GetOEMCP) \
    FN(Kernel32, OutputDebugStringA) FN(Kernel32, OutputDebugStringW) FN(Kernel32, GlobalMemoryStatus) \
    FN(Kernel32, MulDiv) FN(Kernel32, GetLocalTime) FN(Kernel32, GetSystemPowerStatus) \
    FN(Kernel32, FileTimeToLocalFileTime) FN(Kernel32, FileTimeToSystemTime) FN(Kernel32, GetLastError) \
    FN(Kernel32, MultiByteToWideChar) \
    LIB(Ole32, "ole32.dll") \
    FN(Ole32, CoCreateInstance) FN(Ole32, CoTaskMemAlloc) FN(Ole32, CoTaskMemFree) FN(Ole32, CoInitializeEx) \
    FN(Ole32, CoFreeUnusedLibraries) FN(Ole32, CoUninitialize) FN(Ole32, CLSIDFromString) \
    LIB(OleAut32, "oleaut32.dll") \
    FN(OleAut32, SysAllocString) FN(OleAut32, SysFreeString) FN(OleAut32, VariantClear) \
    FN(OleAut32, VariantInit) \
    LIB(ComCtl32, "comctl32.dll") \
    FN(ComCtl32, InitCommonControls) \
    LIB(Ole32Second, "Ole32.dll") \
    FN(Ole32Second, CoSetProxyBlanket) FN(Ole32Second, PropVariantClear) \
    LIB(User32, "User32.dll") \
    FN(User32, WINNLSEnableIME) FN(User32, UpdateLayeredWindow) FN(User32, CreateWindowExA) \
    FN(User32, CreateWindowExW) FN(User32, DestroyWindow) FN(User32, IsWindow) FN(User32, ShowWindow) \
    FN(User32, UpdateWindow) FN(User32, BringWindowToTop) FN(User32, SetForegroundWindow) \
    FN(User32, GetWindowThreadProcessId) FN(User32, SetActiveWindow) FN(User32, GetForegroundWindow) \
    FN(User32, GetDesktopWindow) FN(User32, FindWindowA) FN(User32, FindWindowW) FN(User32, MoveWindow) \
    FN(User32, SetWindowPos) FN(User32, GetClientRect) FN(User32, AdjustWindowRectEx) FN(User32, GetWindowRect) \
    FN(User32, SetWindowLongA) FN(User32, SetWindowLongW) FN(User32, SetWindowLongPtrA) \
    FN(User32, SetWindowLongPtrW) FN(User32, GetWindowLongA) FN(User32, GetWindowLongW) \
    FN(User32, GetWindowLongPtrA) FN(User32, GetWindowLongPtrW) FN(User32, SetWindowTextA) \
    FN(User32, SetWindowTextW) FN(User32, ClientToScreen) FN(User32, EnumDisplayDevicesA) \
    FN(User32, EnumDisplayDevicesW) FN(User32, ShutdownBlockReasonCreate) FN(User32, ShutdownBlockReasonDestroy) \
    FN(User32, SetTimer) FN(User32, PostThreadMessageA) FN(User32, PostThreadMessageW) FN(User32, PeekMessageA) \
    FN(User32, PeekMessageW) FN(User32, GetMessageA) FN(User32, GetMessageW) FN(User32, SendMessageA) \
    FN(User32, SendMessageW) FN(User32, PostMessageA) FN(User32, PostMessageW) FN(User32, PostQuitMessage) \
    FN(User32, DefWindowProcA) FN(User32, DefWindowProcW) FN(User32, TranslateAcceleratorA) \
    FN(User32, TranslateAcceleratorW) FN(User32, TranslateMessage) FN(User32, DispatchMessageA) \
    FN(User32, DispatchMessageW) FN(User32, MsgWaitForMultipleObjects) FN(User32, GetQueueStatus) \
    FN(User32, RegisterWindowMessageA) FN(User32, RegisterWindowMessageW) FN(User32, RegisterClassA) \
    FN(User32, RegisterClassW) FN(User32, RegisterClassExA) FN(User32, RegisterClassExW) \
    FN(User32, UnregisterClassA) FN(User32, UnregisterClassW) FN(User32, SetClassLongA) \
    FN(User32, SetClassLongW) FN(User32, SetClassLongPtrA) FN(User32, SetClassLongPtrW) FN(User32, GetDC) \
    FN(User32, ReleaseDC) FN(User32, BeginPaint) FN(User32, EndPaint) FN(User32, MessageBoxA) \
    FN(User32, MessageBoxW) FN(User32, GetSystemMetrics) FN(User32, ChangeDisplaySettingsA) \
    FN(User32, ChangeDisplaySettingsW) FN(User32, ShowCursor) FN(User32, SetCursorPos) FN(User32, GetCursorPos) \
    FN(User32, SetCursor) FN(User32, LoadCursorA) FN(User32, LoadCursorW) FN(User32, LoadIconA) \
    FN(User32, LoadIconW) FN(User32, ClipCursor) FN(User32, LoadMenuA) FN(User32, LoadMenuW) \
    FN(User32, CreateMenu) FN(User32, DeleteMenu) FN(User32, DestroyMenu) FN(User32, EnableMenuItem) \
    FN(User32, GetSubMenu) FN(User32, SetMenuItemInfoA) FN(User32, SetMenuItemInfoW) \
    FN(User32, GetMenuItemInfoA) FN(User32, GetMenuItemInfoW) FN(User32, SetMenu) FN(User32, DrawMenuBar) \
    FN(User32, GetMenuItemCount) FN(User32, InsertMenuItemA) FN(User32, InsertMenuItemW) \
    FN(User32, SetWindowRgn) FN(User32, FillRect) FN(User32, SystemParametersInfoA) \
    FN(User32, SystemParametersInfoW) FN(User32, AttachThreadInput) FN(User32, UnhookWindowsHookEx) \
    FN(User32, GetKeyboardState) FN(User32, KillTimer) FN(User32, EnumDisplaySettingsA) \
    FN(User32, EnumDisplaySettingsW) FN(User32, EnumDisplayMonitors) FN(User32, IsDialogMessageA) \
    FN(User32, IsDialogMessageW) FN(User32, OpenClipboard) FN(User32, CloseClipboard) FN(User32, EmptyClipboard) \
    FN(User32, SetClipboardData) FN(User32, GetClipboardData) FN(User32, IsClipboardFormatAvailable) \
    FN(User32, CreateAcceleratorTableA) FN(User32, CreateAcceleratorTableW) FN(User32, DestroyAcceleratorTable) \
    FN(User32, CopyAcceleratorTableA) FN(User32, CopyAcceleratorTableW) FN(User32, GetMonitorInfoA) \
    FN(User32, GetMonitorInfoW) FN(User32, CharLowerBuffA) FN(User32, CharLowerBuffW) \
    FN(User32, GetRawInputDeviceList) FN(User32, GetRawInputDeviceInfoA) FN(User32, CloseTouchInputHandle) \
    FN(User32, GetTouchInputInfo) FN(User32, IsTouchWindow) FN(User32, RegisterTouchWindow) \
    FN(User32, UnregisterTouchWindow) \
    LIB(Gdi32, "gdi32.dll") \
    FN(Gdi32, AddFontMemResourceEx) FN(Gdi32, RemoveFontMemResourceEx) FN(Gdi32, GetFontUnicodeRanges) \
    FN(Gdi32, GetDeviceCaps) FN(Gdi32, EnumFontFamiliesExA) FN(Gdi32, EnumFontFamiliesExW) \
    FN(Gdi32, CreateFontA) FN(Gdi32, CreateFontW) FN(Gdi32, GetTextMetricsA) FN(Gdi32, GetTextMetricsW) \
    FN(Gdi32, GetTextExtentPoint32A) FN(Gdi32, GetTextExtentPoint32W) FN(Gdi32, GetCharacterPlacementA) \
    FN(Gdi32, GetCharacterPlacementW) FN(Gdi32, GetGlyphOutlineA) FN(Gdi32, GetGlyphOutlineW) \
    FN(Gdi32, TextOutA) FN(Gdi32, TextOutW) FN(Gdi32, SetTextColor) FN(Gdi32, SetBkColor) FN(Gdi32, SetBkMode) \
    FN(Gdi32, CreateCompatibleDC) FN(Gdi32, CreateDCA) FN(Gdi32, CreateDCW) FN(Gdi32, GetObjectA) \
    FN(Gdi32, GetObjectW) FN(Gdi32, GetStockObject) FN(Gdi32, SelectObject) FN(Gdi32, DeleteObject) \
    FN(Gdi32, DeleteDC) FN(Gdi32, CreateSolidBrush) FN(Gdi32, Rectangle) FN(Gdi32, BitBlt) \
    FN(Gdi32, CreateDIBSection) FN(Gdi32, StretchDIBits) FN(Gdi32, SetDIBitsToDevice) FN(Gdi32, CreateRectRgn) \
    FN(Gdi32, CombineRgn) FN(Gdi32, GetKerningPairsW) \
    LIB(AdvApi32, "advapi32.dll") \
    FN(AdvApi32, RegOpenKeyA) FN(AdvApi32, RegOpenKeyW) FN(AdvApi32, RegEnumKeyA) FN(AdvApi32, RegEnumKeyW) \
    FN(AdvApi32, RegOpenKeyExA) FN(AdvApi32, RegOpenKeyExW) FN(AdvApi32, RegQueryValueExA) \
    FN(AdvApi32, RegQueryValueExW) \
    LIB(Shell32, "shell32.dll") \
    FN(Shell32, DragQueryFileA) FN(Shell32, DragQueryFileW) FN(Shell32, DragFinish) FN(Shell32, DragAcceptFiles) \
    LIB(Ntdll, "ntdll.dll") \
    FN(Ntdll, RtlGetVersion) \
    LIB(Mfplat, "Mfplat.dll") \
    FN(Mfplat, MFStartup) FN(Mfplat, MFShutdown) FN(Mfplat, MFCreateMediaType) \
    FN(Mfplat, MFCreateWaveFormatExFromMFMediaType) FN(Mfplat, MFCreateAttributes) \
    FN(Mfplat, MFCreateAsyncResult) FN(Mfplat, MFInvokeCallback) FN(Mfplat, MFCreateSourceResolver) \
    LIB(Mfreadwrite, "Mfreadwrite.dll") \
    FN(Mfreadwrite, MFCreateSourceReaderFromURL) FN(Mfreadwrite, MFCreateSourceReaderFromByteStream) \
    FN(Mfreadwrite, MFCreateSourceReaderFromMediaSource) \
    LIB(Propsys, "Propsys.dll") \
    FN(Propsys, PropVariantToInt64) \
    LIB(Usp10, "usp10.dll") \
    FN(Usp10, ScriptItemize) FN(Usp10, ScriptShape) \
    LIB(Shcore, "shcore.dll") \
    FN(Shcore, SetProcessDpiAwareness) FN(Shcore, GetProcessDpiAwareness) FN(Shcore, GetDpiForMonitor) \
    LIB(Dwmapi, "dwmapi.dll") \
    FN(Dwmapi, DwmEnableComposition) FN(Dwmapi, DwmGetWindowAttribute)


struct WIN_API_TABLE {
    int loaded;  // 1 after a complete load, 0 before and after the free
    int wideApi; // 1 when the wide (W) forms of the API work
#define MD_WIN_API_LIB_MEMBER(id, file) HMODULE id##Module;
#define MD_WIN_API_FN_MEMBER(id, name) decltype(&::name) name;
    MD_WIN_API_TABLE_ENTRIES(MD_WIN_API_LIB_MEMBER, MD_WIN_API_FN_MEMBER)
#undef MD_WIN_API_LIB_MEMBER
#undef MD_WIN_API_FN_MEMBER
};

#pragma pop_macro("GetWindowLongPtrA")
#pragma pop_macro("GetWindowLongPtrW")
#pragma pop_macro("SetWindowLongPtrA")
#pragma pop_macro("SetWindowLongPtrW")
#pragma pop_macro("SetClassLongPtrA")
#pragma pop_macro("SetClassLongPtrW")

extern WIN_API_TABLE g_WinApi;

// Number of libraries and functions in the table.
enum { WIN_API_LIBRARY_NUM = 19, WIN_API_FUNCTION_NUM = 363 };

// Fills the table once (nothing when it is loaded). Returns 0.
int LoadWinApiTable_Win();
// Frees every loaded library and clears the table (nothing when it is not loaded). Returns 0.
int FreeWinApiTable_Win();
// What the layer's functions do before they call through the table: when it is not loaded, load
// it and set the process's DPI awareness (system aware) when the system has that function.
inline void EnsureWinApiTable_Win() {
    if (g_WinApi.loaded) return;
    LoadWinApiTable_Win();
    if (g_WinApi.SetProcessDpiAwareness) g_WinApi.SetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE);
}

// For diagnostics and tests: the table's entries by position (library index 0..18, function
// index 0..360 across all libraries), their names and the library each belongs to.
const char *GetWinApiLibraryName_Win(int library);
HMODULE GetWinApiLibraryModule_Win(int library);
const char *GetWinApiFunctionName_Win(int function);
int GetWinApiFunctionLibrary_Win(int function);
void *GetWinApiFunctionPointer_Win(int function);
// Overrides the wide-API flag until the next load (tests exercise the narrow paths with 0).
void SetWinApiWideFlag_Win(int wide);
// Tests: the next loads treat the library as missing (non-zero) or load it again (0).
void SetWinApiLibraryBlocked_Win(int library, int blocked);

// ---- Wrappers: the W arguments; the A function with converted text when the wide API is missing.

LRESULT CallDefWindowProc_Win(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallDispatchMessage_Win(const MSG *message);
LONG CallGetWindowLong_Win(HWND window, int index);
LONG CallSetWindowLong_Win(HWND window, int index, LONG value);
// The pointer-sized forms (the plain ones on 32-bit systems).
LONG_PTR CallGetWindowLongPtr_Win(HWND window, int index);
LONG_PTR CallSetWindowLongPtr_Win(HWND window, int index, LONG_PTR value);
ULONG_PTR CallSetClassLongPtr_Win(HWND window, int index, LONG_PTR value);
DWORD CallSetClassLong_Win(HWND window, int index, LONG value);
BOOL CallIsDialogMessage_Win(HWND dialog, MSG *message);
HCURSOR CallLoadCursor_Win(HINSTANCE instance, LPCWSTR name);
HICON CallLoadIcon_Win(HINSTANCE instance, LPCWSTR name);
BOOL CallPeekMessage_Win(MSG *message, HWND window, UINT first, UINT last, UINT remove);
BOOL CallPostMessage_Win(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallSendMessage_Win(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CallSystemParametersInfo_Win(UINT action, UINT param, PVOID data, UINT winIni);
int CallTranslateAccelerator_Win(HWND window, HACCEL table, MSG *message);

int CallEnumFontFamiliesEx_Win(HDC dc, LOGFONTW *logFont, FONTENUMPROCW proc, LPARAM lParam, DWORD flags);
DWORD CallGetCharacterPlacement_Win(HDC dc, LPCWSTR text, int count, int maxExtent, GCP_RESULTSW *results,
                                    DWORD flags);

HANDLE CallCreateFile_Win(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES *security, DWORD creation,
                          DWORD flags, HANDLE templateFile);
BOOL CallDeleteFile_Win(LPCWSTR path);
BOOL CallSetCurrentDirectory_Win(LPCWSTR path);
HMODULE CallGetModuleHandle_Win(LPCWSTR name);
void CallOutputDebugString_Win(LPCWSTR text);
BOOL CallSetWindowText_Win(HWND window, LPCWSTR text);
HFONT CallCreateFont_Win(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);
BOOL CallUnregisterClass_Win(LPCWSTR className, HINSTANCE instance);
HWND CallFindWindow_Win(LPCWSTR className, LPCWSTR windowName);
int CallMessageBox_Win(HWND window, LPCWSTR text, LPCWSTR caption, UINT type);
HWND CallCreateWindowEx_Win(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
ATOM CallRegisterClassEx_Win(const WNDCLASSEXW *windowClass);
LONG CallRegOpenKey_Win(HKEY key, LPCWSTR subKey, HKEY *result);
LONG CallRegOpenKeyEx_Win(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, HKEY *result);
LONG CallRegQueryValueEx_Win(HKEY key, LPCWSTR valueName, DWORD *reserved, DWORD *type, BYTE *data, DWORD *dataBytes);
LONG CallRegEnumKey_Win(HKEY key, DWORD index, LPWSTR name, DWORD nameUnits);
BOOL CallTextOut_Win(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL CallGetTextExtentPoint32_Win(HDC dc, LPCWSTR text, int count, SIZE *size);
HDC CallCreateDC_Win(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW *mode);
BOOL CallEnumDisplayDevices_Win(LPCWSTR device, DWORD index, DISPLAY_DEVICEW *info, DWORD flags);
BOOL CallEnumDisplaySettings_Win(LPCWSTR device, DWORD modeIndex, DEVMODEW *mode);
HANDLE CallFindFirstFile_Win(LPCWSTR pattern, WIN32_FIND_DATAW *data);
BOOL CallFindNextFile_Win(HANDLE find, WIN32_FIND_DATAW *data);
DWORD CallGetCurrentDirectory_Win(DWORD bufferUnits, LPWSTR buffer);
DWORD CallGetTempPath_Win(DWORD bufferUnits, LPWSTR buffer);
UINT CallGetTempFileName_Win(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR fileName);
UINT CallDragQueryFile_Win(HDROP drop, UINT index, LPWSTR buffer, UINT bufferUnits);
BOOL CallGetMenuItemInfo_Win(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW *info);
BOOL CallGetMonitorInfo_Win(HMONITOR monitor, MONITORINFO *info);
BOOL CallGetTextMetrics_Win(HDC dc, TEXTMETRICW *metrics);
BOOL CallGetVersionEx_Win(OSVERSIONINFOW *info);
BOOL CallVerifyVersionInfo_Win(OSVERSIONINFOEXW *info, DWORD typeMask, DWORDLONG conditionMask);
DWORD CallGetGlyphOutline_Win(HDC dc, UINT character, UINT format, GLYPHMETRICS *metrics, DWORD bufferBytes,
                              LPVOID buffer, const MAT2 *matrix);
int Calllstrcmp_Win(LPCWSTR a, LPCWSTR b);
LPWSTR Calllstrcpy_Win(LPWSTR destination, LPCWSTR source);
LPWSTR Calllstrcpyn_Win(LPWSTR destination, LPCWSTR source, int units);
int Calllstrlen_Win(LPCWSTR text);

// CoCreateInstance on behalf of a loader thread: with an asynchronous-load context (any non-null
// value: the caller runs on a loader thread) the call is handed to the main thread through
// RunOnMainThread; without one it is made at once.
HRESULT CallCoCreateInstanceAsync_Win(REFCLSID classId, IUnknown *outer, DWORD context, REFIID interfaceId,
                                      void **result, void *asyncContext);
