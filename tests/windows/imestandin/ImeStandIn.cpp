// imestandin.dll, the stand-in IME of the program test (see ImeStandIn.h). Loaded into Zevud.exe
// before its entry point runs, it puts a jump to its own functions at the start of
// ImmGetCompositionStringW, ImmGetCandidateListW and ImmGetOpenStatus (the program reaches them
// through its function table, filled later from the same libraries), of msctf.dll's
// DllGetClassObject (so that no TSF thread manager can be made) and of SetDIBitsToDevice, through
// which the software renderer presents its frames: each frame is copied into the shared block,
// then drawn as it would have been. Direct3D 11 frames are counted: the jump at the start of the
// three DXGI factory entries gives each factory made a swap-chain creation that puts the counting
// present into its swap chains' tables of virtual functions.
#include <windows.h>
#include <dxgi1_2.h>
#include <imm.h>

#include <cstring>

#include "windows/ImeStandIn.h"

namespace {

IME_STAND_IN_BLOCK *g_block;

// A 14-byte absolute jump written over a function's first bytes; Restore puts them back.
struct Patch {
    unsigned char *target = nullptr;
    unsigned char saved[14] = {};
    unsigned char jump[14] = {0xFF, 0x25, 0, 0, 0, 0};

    bool Install(void *function, void *replacement) {
        if (!function) return false;
        target = static_cast<unsigned char *>(function);
        std::memcpy(saved, target, sizeof saved);
        std::memcpy(jump + 6, &replacement, 8);
        return Write(jump);
    }
    bool Restore() { return Write(saved); }
    bool Reinstall() { return Write(jump); }

private:
    bool Write(const unsigned char *bytes) {
        DWORD old;
        if (!VirtualProtect(target, sizeof saved, PAGE_EXECUTE_READWRITE, &old)) return false;
        std::memcpy(target, bytes, sizeof saved);
        VirtualProtect(target, sizeof saved, old, &old);
        FlushInstructionCache(GetCurrentProcess(), target, sizeof saved);
        return true;
    }
};

Patch g_present;

LONG Copy(const void *data, size_t bytes, LPVOID buffer, DWORD bufferBytes) {
    if (!buffer || bufferBytes == 0) return LONG(bytes);
    const size_t n = bytes < bufferBytes ? bytes : bufferBytes;
    std::memcpy(buffer, data, n);
    return LONG(n);
}

LONG WINAPI StandInCompositionString(HIMC, DWORD which, LPVOID buffer, DWORD bytes) {
    static const DWORD kClauses[] = {0, 4};
    static const BYTE kAttributes[] = {ATTR_TARGET_CONVERTED, ATTR_TARGET_CONVERTED, ATTR_TARGET_CONVERTED,
                                       ATTR_TARGET_CONVERTED};
    const bool composing = !g_block->resultGiven;
    switch (which) {
    case GCS_COMPSTR:
        return composing ? Copy(kStandInComposition, sizeof kStandInComposition - sizeof(wchar_t), buffer, bytes) : 0;
    case GCS_COMPCLAUSE: return composing ? Copy(kClauses, sizeof kClauses, buffer, bytes) : 0;
    case GCS_COMPATTR: return composing ? Copy(kAttributes, sizeof kAttributes, buffer, bytes) : 0;
    case GCS_CURSORPOS: return composing ? 4 : 0;
    case GCS_RESULTSTR:
        return composing ? 0 : Copy(kStandInResult, sizeof kStandInResult - sizeof(wchar_t), buffer, bytes);
    default: return IMM_ERROR_GENERAL;
    }
}

DWORD WINAPI StandInCandidateList(HIMC, DWORD, LPCANDIDATELIST list, DWORD bytes) {
    constexpr DWORD kCount = sizeof kStandInCandidates / sizeof kStandInCandidates[0];
    unsigned char block[256] = {};
    DWORD offset = sizeof(CANDIDATELIST) + (kCount - 1) * sizeof(DWORD);
    CANDIDATELIST *c = reinterpret_cast<CANDIDATELIST *>(block);
    c->dwCount = kCount;
    c->dwSelection = 0;
    c->dwPageSize = kCount;
    for (DWORD i = 0; i < kCount; ++i) {
        c->dwOffset[i] = offset;
        const size_t units = std::wcslen(kStandInCandidates[i]) + 1;
        std::memcpy(block + offset, kStandInCandidates[i], units * sizeof(wchar_t));
        offset += DWORD(units * sizeof(wchar_t));
    }
    c->dwSize = offset;
    return DWORD(Copy(block, offset, list, bytes));
}

BOOL WINAPI StandInOpenStatus(HIMC) { return g_block->open ? TRUE : FALSE; }

HRESULT WINAPI NoClassObjects(REFCLSID, REFIID, LPVOID *out) {
    if (out) *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

int WINAPI CopyPresentedFrame(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                              UINT lines, const VOID *bits, const BITMAPINFO *info, UINT usage) {
    const BITMAPINFOHEADER &h = info->bmiHeader;
    if (h.biBitCount == 32 && h.biHeight < 0 && width <= 1024 && height <= 768 && LONG(width) <= h.biWidth) {
        InterlockedIncrement(&g_block->frameSequence);
        for (DWORD row = 0; row < height; ++row)
            std::memcpy(g_block->frame + row * width, static_cast<const uint32_t *>(bits) + size_t(row) * h.biWidth,
                        width * 4);
        g_block->frameWidth = int32_t(width);
        g_block->frameHeight = int32_t(height);
        InterlockedIncrement(&g_block->frameSequence);
        InterlockedIncrement(&g_block->frames);
    }
    g_present.Restore();
    const int result = SetDIBitsToDevice(dc, x, y, width, height, sourceX, sourceY, startScan, lines, bits, info, usage);
    g_present.Reinstall();
    return result;
}

// ---- Direct3D 11 presents --------------------------------------------------------------------------

// The entries of the DXGI tables of virtual functions that are replaced.
constexpr int kFactoryCreateSwapChain = 10;         // IDXGIFactory::CreateSwapChain
constexpr int kFactoryCreateSwapChainForHwnd = 15;  // IDXGIFactory2::CreateSwapChainForHwnd
constexpr int kSwapChainPresent = 8;                // IDXGISwapChain::Present

using PresentEntry = HRESULT(STDMETHODCALLTYPE *)(IDXGISwapChain *, UINT, UINT);
using CreateSwapChainEntry = HRESULT(STDMETHODCALLTYPE *)(IDXGIFactory *, IUnknown *, DXGI_SWAP_CHAIN_DESC *,
                                                          IDXGISwapChain **);
using CreateSwapChainForHwndEntry = HRESULT(STDMETHODCALLTYPE *)(IDXGIFactory2 *, IUnknown *, HWND,
                                                                 const DXGI_SWAP_CHAIN_DESC1 *,
                                                                 const DXGI_SWAP_CHAIN_FULLSCREEN_DESC *, IDXGIOutput *,
                                                                 IDXGISwapChain1 **);
PresentEntry g_present11;
CreateSwapChainEntry g_createSwapChain;
CreateSwapChainForHwndEntry g_createSwapChainForHwnd;

// Puts replacement into entry `index` of the object's table (shared by every object of its class)
// once; *original keeps what was there.
template <class Entry> void ReplaceVirtual(void *object, int index, Entry replacement, Entry *original) {
    void **table = *static_cast<void ***>(object);
    if (table[index] == reinterpret_cast<void *>(replacement)) return;
    DWORD old;
    if (!VirtualProtect(&table[index], sizeof(void *), PAGE_READWRITE, &old)) return;
    *original = reinterpret_cast<Entry>(table[index]);
    table[index] = reinterpret_cast<void *>(replacement);
    VirtualProtect(&table[index], sizeof(void *), old, &old);
}

HRESULT STDMETHODCALLTYPE CountedPresent(IDXGISwapChain *swapChain, UINT syncInterval, UINT flags) {
    const HRESULT result = g_present11(swapChain, syncInterval, flags);
    if (SUCCEEDED(result) && !(flags & DXGI_PRESENT_TEST)) {
        InterlockedIncrement(&g_block->swapChainPresents);
        InterlockedIncrement(&g_block->frames);
    }
    return result;
}

HRESULT STDMETHODCALLTYPE CountingCreateSwapChain(IDXGIFactory *factory, IUnknown *device, DXGI_SWAP_CHAIN_DESC *desc,
                                                  IDXGISwapChain **out) {
    const HRESULT result = g_createSwapChain(factory, device, desc, out);
    if (SUCCEEDED(result) && out && *out) ReplaceVirtual(*out, kSwapChainPresent, CountedPresent, &g_present11);
    return result;
}

HRESULT STDMETHODCALLTYPE CountingCreateSwapChainForHwnd(IDXGIFactory2 *factory, IUnknown *device, HWND window,
                                                         const DXGI_SWAP_CHAIN_DESC1 *desc,
                                                         const DXGI_SWAP_CHAIN_FULLSCREEN_DESC *fullScreen,
                                                         IDXGIOutput *output, IDXGISwapChain1 **out) {
    const HRESULT result = g_createSwapChainForHwnd(factory, device, window, desc, fullScreen, output, out);
    if (SUCCEEDED(result) && out && *out) ReplaceVirtual(*out, kSwapChainPresent, CountedPresent, &g_present11);
    return result;
}

void CountSwapChainsOf(void *factory) {
    ReplaceVirtual(factory, kFactoryCreateSwapChain, CountingCreateSwapChain, &g_createSwapChain);
    IDXGIFactory2 *factory2 = nullptr;
    if (SUCCEEDED(static_cast<IUnknown *>(factory)->QueryInterface(__uuidof(IDXGIFactory2),
                                                                    reinterpret_cast<void **>(&factory2)))) {
        ReplaceVirtual(factory2, kFactoryCreateSwapChainForHwnd, CountingCreateSwapChainForHwnd,
                       &g_createSwapChainForHwnd);
        factory2->Release();
    }
}

// The three factory entries: CreateDXGIFactory2 takes flags before the interface asked for.
Patch g_factoryEntries[3];

template <int kEntry, class... Flags> HRESULT WINAPI CountingFactory(Flags... flags, REFIID iid, void **out) {
    using Entry = HRESULT(WINAPI *)(Flags..., REFIID, void **);
    Patch &patch = g_factoryEntries[kEntry];
    patch.Restore();
    const HRESULT result = reinterpret_cast<Entry>(reinterpret_cast<void *>(patch.target))(flags..., iid, out);
    patch.Reinstall();
    if (SUCCEEDED(result) && out && *out) CountSwapChainsOf(*out);
    return result;
}

// "dxgi.dll" loaded here, its factory entries patched before the program looks them up.
bool CountDirect3D11Presents() {
    HMODULE dxgi = LoadLibraryW(L"dxgi.dll");
    if (!dxgi) return false;
    auto entry = [&](const char *name) { return reinterpret_cast<void *>(GetProcAddress(dxgi, name)); };
    void *const factory2 = entry("CreateDXGIFactory2");
    return g_factoryEntries[0].Install(entry("CreateDXGIFactory"), reinterpret_cast<void *>(CountingFactory<0>)) &&
           g_factoryEntries[1].Install(entry("CreateDXGIFactory1"), reinterpret_cast<void *>(CountingFactory<1>)) &&
           (!factory2 ||
            g_factoryEntries[2].Install(factory2, reinterpret_cast<void *>(CountingFactory<2, UINT>)));
}

bool Start() {
    wchar_t name[64];
    ImeStandInBlockName(GetCurrentProcessId(), name, 64);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(IME_STAND_IN_BLOCK), name);
    if (!mapping) return false;
    g_block = static_cast<IME_STAND_IN_BLOCK *>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!g_block) return false;
    HMODULE imm = LoadLibraryW(L"imm32.dll"), msctf = LoadLibraryW(L"msctf.dll"), gdi = LoadLibraryW(L"gdi32.dll");
    static Patch composition, candidates, open, classes;
    return composition.Install(reinterpret_cast<void *>(GetProcAddress(imm, "ImmGetCompositionStringW")),
                               reinterpret_cast<void *>(StandInCompositionString)) &&
           candidates.Install(reinterpret_cast<void *>(GetProcAddress(imm, "ImmGetCandidateListW")),
                              reinterpret_cast<void *>(StandInCandidateList)) &&
           open.Install(reinterpret_cast<void *>(GetProcAddress(imm, "ImmGetOpenStatus")),
                        reinterpret_cast<void *>(StandInOpenStatus)) &&
           classes.Install(reinterpret_cast<void *>(GetProcAddress(msctf, "DllGetClassObject")),
                           reinterpret_cast<void *>(NoClassObjects)) &&
           g_present.Install(reinterpret_cast<void *>(GetProcAddress(gdi, "SetDIBitsToDevice")),
                             reinterpret_cast<void *>(CopyPresentedFrame)) &&
           CountDirect3D11Presents();
}

} // namespace

// Loading fails (and the test sees it) when a patch cannot be made.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    return Start() ? TRUE : FALSE;
}
