// The output windows of the Direct3D 11 back end: one DXGI swap chain per window with the back
// buffer's two views, made, resized and made again as the screen mode changes, switched into and
// out of full-screen state with the activation, and the sub back buffer: the screen-sized target
// the layer draws into when the back buffer is not the screen.
#include "MdGfxD3D11.h"

#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Platform.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Steps.h"
#include "MdGfxD3D11Stretch.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdLog.h"
#include "MdMemory.h"

#include <cstdio>

// Starts zeroed, so mainIndex is 0, a valid index, before any window is added. A valid index alone
// therefore does not prove that a window exists, and its users also test the record's window, swap
// chain or back buffer.
D3D11_OUTPUT_WINDOWS g_D3D11Outputs = {};
// A non-null texture marks the sub back buffer as made; SetUpSubBackBuffer_D3D11 returns at once
// while it is set.
SUB_BACK_BUFFER g_D3D11SubBackBuffer = {};

namespace {

bool ValidIndex(int index) { return index >= 0 && index < D3D11_OUTPUT_WINDOW_NUM; }

// The render-target slot of the state cache that holds the record's back buffer, unbound; -1 when
// none does.
int UnbindBackBuffer(const OUTPUT_WINDOW &record) {
    // The returned slot goes to RebindBackBuffer once the new back buffer exists, so a caller that
    // was drawing into the window carries on in the same slot.
    if (!record.backBuffer) return -1;
    const int slot = FindRenderTargetSlot_D3D11(record.backBuffer);
    if (slot >= 0) SetRenderTarget_D3D11(nullptr, nullptr, slot);
    return slot;
}

void RebindBackBuffer(const OUTPUT_WINDOW &record, int slot) {
    // The record is read at this moment, so it is the newly made buffer and view that are bound. A
    // slot of -1 means the old buffer was not bound and nothing is to be restored.
    if (slot >= 0) SetRenderTarget_D3D11(record.backBuffer, record.backBufferTarget, slot);
}

// The pointers are cleared but backBufferDesc keeps the old size. Code that compares sizes must
// also test backBuffer for null, as the flip does, or a lost buffer of the right size would go
// unnoticed.
void ReleaseBackBuffer(OUTPUT_WINDOW &record) {
    ReleaseShaderResourceView_D3D11(record.backBufferView);
    ReleaseRenderTargetView_D3D11(record.backBufferTarget);
    ReleaseTexture2D_D3D11(record.backBuffer);
    record.backBufferView = nullptr;
    record.backBufferTarget = nullptr;
    record.backBuffer = nullptr;
}

// A sub-back-buffer failure line: the text with its format, width and height, once.
void LogSubBackBufferFailure(const char *text) {
    char line[256];
    // The text must hold exactly three int conversions, in the order format, width, height. A
    // longer line is cut to fit the 256 bytes with its terminator.
    std::snprintf(line, sizeof line, text, int(g_D3D11SubBackBuffer.format), g_D3D11SubBackBuffer.width, g_D3D11SubBackBuffer.height);
    WriteLogUtf8(line);
}

} // namespace

// Leaves window, mainTarget and the descriptions in place, which lets RecreateOutputWindow_D3D11
// build a new swap chain for the same window. Clearing each pointer allows the failure paths to
// call this again on a record that is already emptied.
void ReleaseOutputWindowObjects_D3D11(OUTPUT_WINDOW *record) {
    ReleaseBackBuffer(*record);
    ReleaseComObject(record->output1);
    ReleaseComObject(record->output);
    ReleaseComObject(record->swapChain);
    record->output1 = nullptr;
    record->output = nullptr;
    record->swapChain = nullptr;
}

// Returns the index of the window's record. A window that already has one gets its existing index,
// and no second swap chain is made.
int AddOutputWindow_D3D11(void *window, int mainTarget) {
    D3D11Platform().ensureSystemFunctions();
    int candidate = -1;
    // The scan ends once all used records have been seen and remembers the first gap on its way.
    // With records 0 and 2 in use it stops after 2 with candidate 1.
    for (int i = 0, seen = 0; i < D3D11_OUTPUT_WINDOW_NUM && seen < g_D3D11Outputs.count; ++i) {
        const OUTPUT_WINDOW &r = g_D3D11Outputs.records[i];
        if (!r.used) {
            if (candidate < 0) candidate = i;
            continue;
        }
        ++seen;
        if (r.swapChainDesc.OutputWindow == window) return i;
    }
    if (g_D3D11Outputs.count >= D3D11_OUTPUT_WINDOW_NUM) return -1;
    // Needed when the used records have no gap before the last of them: with 0, 1 and 2 in use the
    // first scan ends without a candidate and this one finds 3.
    for (int i = 0; candidate < 0 && i < D3D11_OUTPUT_WINDOW_NUM; ++i)
        if (!g_D3D11Outputs.records[i].used) candidate = i;
    if (candidate < 0) return -1;
    OUTPUT_WINDOW &record = g_D3D11Outputs.records[candidate];
    record = OUTPUT_WINDOW{};
    record.window = window;
    record.mainTarget = mainTarget;
    // Both steps work on a record that is not yet marked used. The mark and the count follow only
    // on success, so a failure needs nothing more than a release and a reset.
    if (CreateSwapChain_D3D11(candidate) < 0 || SetUpOutputWindowBuffer_D3D11(candidate) < 0) {
        ReleaseOutputWindowObjects_D3D11(&record);
        record = OUTPUT_WINDOW{};
        return -1;
    }
    record.used = 1;
    ++g_D3D11Outputs.count;
    return candidate;
}

int CreateSwapChain_D3D11(int index) {
    if (!ValidIndex(index)) return -1;
    OUTPUT_WINDOW &record = g_D3D11Outputs.records[index];
    // Full screen with fit mode 0 still gets a windowed swap chain of the screen's size; only the
    // other modes take the display mode chosen below.
    const bool fullScreen = GfxHostWindowed() != 1 && GetFullScreenFitMode() != 0;
    record.fullScreen = fullScreen ? 1 : 0;
    int width = 0, height = 0;
    if (fullScreen) {
        SelectFullScreenDisplayMode();
        width = g_GraphicsState.selectedMode.width;
        height = g_GraphicsState.selectedMode.height;
        WriteLogFormatUtf8("[フルスクリーンモード %dx%d]", width, height);
        // Records the state the swap chain is about to be created in, so that
        // SetFullScreenState_D3D11 can tell whether a later request changes anything.
        g_D3D11Outputs.fullScreenApplied = 1;
    } else {
        GetMainScreenSize(&width, &height);
        MD_RECT w = {0, 0, 0, 0};
        D3D11Platform().getWindowRect(record.window, &w);
        WriteLogFormatUtf8("[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]", width, height, w.left, w.top, w.right,
                           w.bottom);
        g_D3D11Outputs.fullScreenApplied = 0;
    }

    // A sample count of 0 or 1 ends as count 1 and quality 0, which is DXGI's description of no
    // multisampling.
    uint32_t count = 1, quality = 0;
    if (g_GraphicsState.screenSampleCount > 1) {
        count = uint32_t(g_GraphicsState.screenSampleCount);
        quality = uint32_t(g_GraphicsState.screenSampleQuality);
        // Count and quality are passed by address, and what the check leaves in them is stored
        // back below. The swap chain and a sub back buffer made later thus start from the same
        // numbers.
        DeviceCheckMultisampleDirect_D3D11(MD_DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0);
    }
    g_GraphicsState.screenSampleCount = int32_t(count);
    g_GraphicsState.screenSampleQuality = int32_t(quality);

    const uint32_t usage = MD_DXGI_USAGE_SHADER_INPUT | MD_DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // The rate is a fraction over 1; a missing rate of 0 or less becomes 60/1.
    const MD_DXGI_RATIONAL refresh = {uint32_t(g_GraphicsState.refreshRate > 0 ? g_GraphicsState.refreshRate : 60), 1};
    int result = 0;
    // The newer factory takes the window and the full-screen settings as separate arguments, the
    // older one takes them inside a single description. Both branches ask for the same size,
    // format, samples, usage and two buffers.
    if (g_D3D11.factory2) {
        WriteLogUtf8("IDXGISwapChain2 を作成します.... ");
        MD_DXGI_SWAP_CHAIN_DESC1 desc = {};
        desc.Width = uint32_t(width);
        desc.Height = uint32_t(height);
        desc.Format = MD_DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.Stereo = 0;
        desc.SampleDesc = MD_DXGI_SAMPLE_DESC{count, quality};
        desc.BufferUsage = usage;
        desc.BufferCount = 2;
        desc.Scaling = MD_DXGI_SCALING_STRETCH;
        desc.SwapEffect = MD_DXGI_SWAP_EFFECT_DISCARD;
        desc.AlphaMode = MD_DXGI_ALPHA_MODE_UNSPECIFIED;
        desc.Flags = MD_DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        MD_DXGI_SWAP_CHAIN_FULLSCREEN_DESC full = {};
        full.RefreshRate = refresh;
        full.ScanlineOrdering = MD_DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
        full.Scaling = MD_DXGI_MODE_SCALING_UNSPECIFIED;
        full.Windowed = fullScreen ? 0 : 1;
        result = FactoryCreateSwapChainForHwnd_D3D11(g_D3D11.device, record.window, &desc, &full, nullptr,
                                                     &record.swapChain);
    } else {
        WriteLogUtf8("IDXGISwapChain を作成します.... ");
        MD_DXGI_SWAP_CHAIN_DESC desc = {};
        desc.BufferDesc = MD_DXGI_MODE_DESC{uint32_t(width),
                                            uint32_t(height),
                                            refresh,
                                            MD_DXGI_FORMAT_R8G8B8A8_UNORM,
                                            MD_DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                                            MD_DXGI_MODE_SCALING_UNSPECIFIED};
        desc.SampleDesc = MD_DXGI_SAMPLE_DESC{count, quality};
        desc.BufferUsage = usage;
        desc.BufferCount = 2;
        desc.OutputWindow = record.window;
        desc.Windowed = fullScreen ? 0 : 1;
        desc.SwapEffect = MD_DXGI_SWAP_EFFECT_DISCARD;
        desc.Flags = MD_DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        result = FactoryCreateSwapChain_D3D11(&desc, &record.swapChain);
    }
    // A success code without a swap chain also counts as a failure. The release leaves the record
    // without half-made objects for the caller.
    if (result < 0 || !record.swapChain) {
        WriteLogFormatUtf8("失敗 エラーコード：0x%08x", unsigned(result));
        ReleaseOutputWindowObjects_D3D11(&record);
        return -1;
    }
    // Keeps DXGI from watching the window's messages and from switching to full screen on
    // Alt+Enter, so that mode changes come from the layer alone.
    FactoryMakeWindowAssociation_D3D11(record.window, MD_DXGI_MWA_NO_WINDOW_CHANGES | MD_DXGI_MWA_NO_ALT_ENTER);
    WriteLogUtf8("成功\n");
    WriteLogFormatUtf8(g_D3D11.factory2 ? "IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x"
                                        : "IDXGIFactory->CreateSwapChain の戻り値：0x%08x",
                       unsigned(result));

    // The description is read back for both kinds of factory. Its OutputWindow is the handle that
    // AddOutputWindow_D3D11 and RemoveOutputWindow_D3D11 look a window up by.
    GetComObjectDesc(record.swapChain, &record.swapChainDesc);
    WriteLogUtf8("IDXGIOutput を取得します.... ");
    result = SwapChainGetContainingOutput_D3D11(record.swapChain, &record.output);
    // The output is required, as SetFullScreenState_D3D11 passes it when entering full screen and
    // the flip waits on it; without one the whole swap chain is given up.
    if (result < 0 || !record.output) {
        WriteLogFormatUtf8("失敗 エラーコード：0x%08x", unsigned(result));
        ReleaseOutputWindowObjects_D3D11(&record);
        return -1;
    }
    void *output1 = nullptr;
    // This interface is optional: when the query fails, output1 stays null and the creation still
    // succeeds.
    if (D3D11Platform().queryInterface(record.output, MD_IID_IDXGIOutput1, &output1) >= 0)
        record.output1 = static_cast<IDXGIOutput1 *>(output1);
    WriteLogUtf8("成功\n");
    return 0;
}

// Expects a record whose earlier buffer and views have been released, since the three pointers are
// overwritten without a release.
int SetUpOutputWindowBuffer_D3D11(int index) {
    if (!ValidIndex(index)) return -1;
    OUTPUT_WINDOW &record = g_D3D11Outputs.records[index];
    // The tests run from left to right, so a record without a swap chain fails before the swap
    // chain is used.
    if (!record.swapChain || SwapChainGetBuffer_D3D11(record.swapChain, 0, &record.backBuffer) < 0 ||
        !record.backBuffer) {
        record.backBuffer = nullptr;
        WriteLogUtf8("スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
        return -1;
    }
    Texture2DGetDesc_D3D11(record.backBuffer, &record.backBufferDesc);
    ID3D11Resource *resource = ComBase<ID3D11Resource>(record.backBuffer);
    // A back buffer without both views cannot be drawn into or presented from: it is given up.
    if (DeviceCreateShaderResourceViewDirect_D3D11(resource, nullptr, &record.backBufferView) < 0 ||
        !record.backBufferView) {
        record.backBufferView = nullptr;
        WriteLogUtf8("スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
        ReleaseOutputWindowBuffer_D3D11(index);
        return -1;
    }
    if (DeviceCreateRenderTargetViewDirect_D3D11(resource, nullptr, &record.backBufferTarget) < 0 ||
        !record.backBufferTarget) {
        record.backBufferTarget = nullptr;
        WriteLogUtf8("スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
        ReleaseOutputWindowBuffer_D3D11(index);
        return -1;
    }
    return 0;
}

int ReleaseOutputWindowBuffer_D3D11(int index) {
    if (!ValidIndex(index)) return -1;
    ReleaseBackBuffer(g_D3D11Outputs.records[index]);
    return 0;
}

// On failure the record is left without a back buffer and the slot stays unbound. The swap chain
// remains, so the call can be repeated, as the flip does on its next run.
int ResizeOutputWindowBuffer_D3D11(int index, int width, int height) {
    // Zero must be refused here, because DXGI would take it as a request to use the client area's
    // size.
    if (width <= 0 || height <= 0 || !ValidIndex(index)) return -1;
    OUTPUT_WINDOW &record = g_D3D11Outputs.records[index];
    if (!record.swapChain) return -1;
    // DXGI resizes only when no reference to the back buffer is left, and a bound render target
    // counts as one. Hence the order: unbind, release the views and the buffer, resize, fetch them
    // again, bind.
    const int slot = UnbindBackBuffer(record);
    ReleaseOutputWindowBuffer_D3D11(index);
    if (SwapChainResizeBuffers_D3D11(record.swapChain, 2, uint32_t(width), uint32_t(height),
                                     MD_DXGI_FORMAT_R8G8B8A8_UNORM, 0) < 0) {
        WriteLogUtf8("バックバッファのサイズ変更に失敗しました\n");
        return -1;
    }
    if (SetUpOutputWindowBuffer_D3D11(index) < 0) return -1;
    RebindBackBuffer(record, slot);
    return 0;
}

// Used where the swap chain itself must change, not just its buffers. The window handle kept in
// the record is what the new one is made for.
int RecreateOutputWindow_D3D11(int index) {
    if (!ValidIndex(index)) return -1;
    OUTPUT_WINDOW &record = g_D3D11Outputs.records[index];
    const int slot = UnbindBackBuffer(record);
    // A swap chain must not be released while it is in full-screen state, so it is switched to
    // windowed first.
    if (record.fullScreen && record.swapChain) SwapChainSetFullscreenState_D3D11(record.swapChain, 0, nullptr);
    ReleaseOutputWindowObjects_D3D11(&record);
    if (CreateSwapChain_D3D11(index) < 0) {
        ReleaseOutputWindowObjects_D3D11(&record);
        return -1;
    }
    if (SetUpOutputWindowBuffer_D3D11(index) < 0) return -1;
    RebindBackBuffer(record, slot);
    return 0;
}

int RemoveOutputWindow_D3D11(void *window, int index) {
    int found = -1;
    // A non-null window decides alone, and the index is then ignored even if no record matches.
    // The index is used only with a null window.
    if (window) {
        for (int i = 0; i < D3D11_OUTPUT_WINDOW_NUM && found < 0; ++i)
            if (g_D3D11Outputs.records[i].used && g_D3D11Outputs.records[i].swapChainDesc.OutputWindow == window) found = i;
    } else if (ValidIndex(index) && g_D3D11Outputs.records[index].used) {
        found = index;
    }
    if (found < 0) return -1;
    OUTPUT_WINDOW &record = g_D3D11Outputs.records[found];
    ReleaseOutputWindowObjects_D3D11(&record);
    // Clearing the record also clears its used mark, which leaves a gap that AddOutputWindow_D3D11
    // fills again. The other records do not move, so their indices stay valid.
    record = OUTPUT_WINDOW{};
    --g_D3D11Outputs.count;
    return 0;
}

int SetFullScreenState_D3D11(int fullScreen) {
    const int state = fullScreen ? 1 : 0;
    if (!ValidIndex(g_D3D11Outputs.mainIndex)) return 0;
    OUTPUT_WINDOW &record = g_D3D11Outputs.records[g_D3D11Outputs.mainIndex];
    // A request for the state already applied does nothing, so repeated activation messages cause
    // no second mode switch.
    if (!record.swapChain || state == g_D3D11Outputs.fullScreenApplied) return 0;
    // The output is named only when entering full screen; DXGI requires null for it when leaving.
    SwapChainSetFullscreenState_D3D11(record.swapChain, state, state ? record.output : nullptr);
    g_D3D11Outputs.fullScreenApplied = state;
    return 0;
}

int SetUpSubBackBuffer_D3D11() {
    // Repeated calls are cheap and keep the buffer at its first size. A new screen size takes
    // effect only after ReleaseSubBackBuffer_D3D11.
    if (g_D3D11SubBackBuffer.texture) return 0;
    if (!IsDeviceCreated_D3D11()) return -1;
    // Queued draws belong to the target in use so far and must reach it before its picture is
    // copied over and the target changes.
    FlushPendingDraws();
    GetMainScreenSize(&g_D3D11SubBackBuffer.width, &g_D3D11SubBackBuffer.height);
    g_D3D11SubBackBuffer.format = MD_DXGI_FORMAT_R8G8B8A8_UNORM;

    MD_D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = uint32_t(g_D3D11SubBackBuffer.width);
    desc.Height = uint32_t(g_D3D11SubBackBuffer.height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = g_D3D11SubBackBuffer.format;
    desc.Usage = MD_D3D11_USAGE_DEFAULT;
    desc.BindFlags = MD_D3D11_BIND_RENDER_TARGET | MD_D3D11_BIND_SHADER_RESOURCE;
    // A multisampled screen resolves into the single-sample texture at each flip; a user screen
    // image is written into that texture directly, so it goes without.
    if (g_GraphicsState.screenSampleCount >= 2 && g_D3D11.featureLevel >= MD_D3D_FEATURE_LEVEL_10_0 && !g_GraphicsState.userScreenImage) {
        uint32_t count = uint32_t(g_GraphicsState.screenSampleCount), quality = uint32_t(g_GraphicsState.screenSampleQuality);
        // The check may change count. If it ends below 2, no multisampled texture is made and
        // drawing goes straight into the single-sample one.
        DeviceCheckMultisampleDirect_D3D11(g_D3D11SubBackBuffer.format, &count, &quality, 0);
        desc.SampleDesc = MD_DXGI_SAMPLE_DESC{count, quality};
        if (count >= 2 && (DeviceCreateTexture2DDirect_D3D11(&desc, nullptr, &g_D3D11SubBackBuffer.multisample) < 0 || !g_D3D11SubBackBuffer.multisample)) {
            g_D3D11SubBackBuffer.multisample = nullptr;
            LogSubBackBufferFailure(
                "サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
            // Each failure here releases everything made so far. That leaves texture null, so the
            // next call starts from the beginning instead of taking a partial set for a finished
            // one.
            ReleaseSubBackBuffer_D3D11();
            return -1;
        }
    }
    // The same description is used again for the resolve target, so the sample count has to go
    // back to 1.
    desc.SampleDesc = MD_DXGI_SAMPLE_DESC{1, 0};
    if (DeviceCreateTexture2DDirect_D3D11(&desc, nullptr, &g_D3D11SubBackBuffer.texture) < 0 || !g_D3D11SubBackBuffer.texture) {
        g_D3D11SubBackBuffer.texture = nullptr;
        LogSubBackBufferFailure("サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
        ReleaseSubBackBuffer_D3D11();
        return -1;
    }
    ID3D11Texture2D *drawTexture = g_D3D11SubBackBuffer.multisample ? g_D3D11SubBackBuffer.multisample : g_D3D11SubBackBuffer.texture;
    MD_D3D11_RENDER_TARGET_VIEW_DESC targetDesc = {};
    targetDesc.Format = g_D3D11SubBackBuffer.format;
    // The view's dimension must match the texture it is made on: the multisampled form when
    // drawing goes into that texture, else the plain one.
    targetDesc.ViewDimension = g_D3D11SubBackBuffer.multisample ? MD_D3D11_RTV_DIMENSION_TEXTURE2DMS : MD_D3D11_RTV_DIMENSION_TEXTURE2D;
    if (DeviceCreateRenderTargetViewDirect_D3D11(ComBase<ID3D11Resource>(drawTexture), &targetDesc, &g_D3D11SubBackBuffer.target) < 0 ||
        !g_D3D11SubBackBuffer.target) {
        g_D3D11SubBackBuffer.target = nullptr;
        LogSubBackBufferFailure(
            "サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
        ReleaseSubBackBuffer_D3D11();
        return -1;
    }
    MD_D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc = {};
    viewDesc.Format = g_D3D11SubBackBuffer.format;
    viewDesc.ViewDimension = MD_D3D11_SRV_DIMENSION_TEXTURE2D;
    viewDesc.Words[0] = 0; // most detailed mip
    viewDesc.Words[1] = 1; // mip levels
    // The view is made on the single-sample texture in both cases, because that is the one the
    // flip samples after the resolve.
    if (DeviceCreateShaderResourceViewDirect_D3D11(ComBase<ID3D11Resource>(g_D3D11SubBackBuffer.texture), &viewDesc, &g_D3D11SubBackBuffer.view) < 0 ||
        !g_D3D11SubBackBuffer.view) {
        g_D3D11SubBackBuffer.view = nullptr;
        LogSubBackBufferFailure(
            "サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
        ReleaseSubBackBuffer_D3D11();
        return -1;
    }

    // What the back buffer shows so far carries over (its overlapping top-left part).
    const OUTPUT_WINDOW *main = ValidIndex(g_D3D11Outputs.mainIndex) ? &g_D3D11Outputs.records[g_D3D11Outputs.mainIndex] : nullptr;
    if (main && main->backBuffer && main->backBufferView && main->backBufferTarget) {
        // An 800x600 back buffer and a 640x480 screen share 640x480. Using one rectangle for
        // source and destination keeps the copy unscaled.
        const int32_t w = int32_t(main->backBufferDesc.Width) < g_D3D11SubBackBuffer.width ? int32_t(main->backBufferDesc.Width) : g_D3D11SubBackBuffer.width;
        const int32_t h =
            int32_t(main->backBufferDesc.Height) < g_D3D11SubBackBuffer.height ? int32_t(main->backBufferDesc.Height) : g_D3D11SubBackBuffer.height;
        const MD_RECT both = {0, 0, w, h};
        StretchRect_D3D11(main->backBuffer, main->backBufferView, &both, drawTexture, g_D3D11SubBackBuffer.target, &both, 0, 0);
        const float black[4] = {0, 0, 0, 0};
        // The clear must follow the copy, which reads the same back buffer.
        ContextClearRenderTargetViewDirect_D3D11(main->backBufferTarget, black);
    }
    D3D11_DEVICE_STATE &state = g_D3D11State;
    const int32_t force = state.forceRefresh;
    // Forces the binding through even if the state cache already holds this target, then restores
    // the earlier setting. From here on slot 0 draws into the sub back buffer.
    state.forceRefresh = 1;
    SetRenderTarget_D3D11(drawTexture, g_D3D11SubBackBuffer.target, 0);
    state.forceRefresh = force;
    return 0;
}

// Width, height and format keep their old values; SetUpSubBackBuffer_D3D11 sets them again before
// it makes anything.
int ReleaseSubBackBuffer_D3D11() {
    ReleaseShaderResourceView_D3D11(g_D3D11SubBackBuffer.view);
    ReleaseRenderTargetView_D3D11(g_D3D11SubBackBuffer.target);
    ReleaseTexture2D_D3D11(g_D3D11SubBackBuffer.multisample);
    ReleaseTexture2D_D3D11(g_D3D11SubBackBuffer.texture);
    g_D3D11SubBackBuffer.view = nullptr;
    g_D3D11SubBackBuffer.target = nullptr;
    g_D3D11SubBackBuffer.multisample = nullptr;
    // The null texture is what allows the next SetUpSubBackBuffer_D3D11 to build a new set.
    g_D3D11SubBackBuffer.texture = nullptr;
    if (g_D3D11SubBackBuffer.convertBlock) FreeLibMemory(g_D3D11SubBackBuffer.convertBlock);
    g_D3D11SubBackBuffer.convertBlock = nullptr;
    // Size and block are reset together, or the next user image would find convertBytes large
    // enough and convert into a null block.
    g_D3D11SubBackBuffer.convertBytes = 0;
    return 0;
}
