// The program's graphics steps and the loading screen's canvas (see GraphicsSteps.h).
#include "app/GraphicsSteps.h"

#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "app/WindowTitle.h"
#include "data/SceneControl.h"

#include "MdGfx.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D9.h"
#include "MdGraphLoad.h"
#include "MdSoftImage.h"
#include "MdHandle.h"

namespace {

// The loading screen's drawing: its background and gauge images, the black screen with its fades and
// the names of missing images.
const LoadingScreenCanvas kLoadingCanvas = {
    [](const char *path, int *width, int *height) {
        const int handle = LoadGraphFile(path, 0);
        if (handle >= 0) GetGraphDimensions(handle, width, height);
        return handle;
    },
    [](int handle) { ReleaseHandle(handle); },
    [] { ClearDrawTarget(nullptr); },
    [](int mode, int parameter) { ApplyBlendMode(mode, parameter); },
    [](int handle, int srcWidth, int srcHeight, int x1, int y1, int x2, int y2) {
        BlitGraphRegionStretched(x1, y1, x2, y2, 0, 0, srcWidth, srcHeight, handle, 1);
    },
    [](int width, int height, int alpha) {
        ApplyBlendMode(1, alpha);
        DrawBoxShape(0, 0, width, height, PackScreenColor(0, 0, 0), 1);
        ApplyBlendMode(0, 255);
    },
    DrawLoadingMessage,
    [] { FlipScreen(); },
};

}  // namespace

void InstallGraphicsSteps() {
    // The renderers in their order of choice: Direct3D 11, then Direct3D 9, then software.
    // "Old_DirectX_Use=1" skips Direct3D 11 (preferDirect3D9) and "SoftModeFlag=1" both back ends
    // (useSoftwareRenderingOnly); a back end whose device does not start passes to the next.
    InstallDirect3D11Backend();
    InstallDirect3D9Backend();
    SubsystemSteps &s = g_SubsystemSteps;
    // The frame loop paces the frames itself (16,650 µs apart); a flip that also waited for the
    // display's vertical blank would add a second wait wherever the blank is not in step with it
    // (under Wine every frame then took two periods and the game ran at 30 frames a second).
    s.requestHardwareRendering = [] {
        RequestHardwareRendering(1);
        SetWaitVSync(0);
    };
    s.setScreenMode = SetScreenMode;
    // 0 linear, 1 nearest.
    s.setFullScreenFilter = [](int linear) { SetFullScreenScalingFilter(linear ? 0 : 1, 0); };
    s.selectDisplay = [](int index) { SelectDisplay(index); };
    s.preferDirect3D9 = [] { SelectGraphicsApi(1); };
    // The three graph-creation defaults the start-up switches: no companion alpha image files, no
    // palette graphs (software rendering only), and no colour key when images are transferred.
    s.enableGraphCreationDefault = [] { SetUseAlphaImageFile(0); };
    s.useSoftwareRenderingOnly = [] {
        SetHardwareRenderingWanted(0);
        SetDirect3D11Allowed(0);
        SetUsePaletteTextures(0);
    };
    s.disableGraphCreationDefault = [] { SetUseColorKeyOnTransfer(0); };
    s.readRefreshRate = [] { GetStartupState().refreshRate = GetDisplayRefreshRate(); };
    s.selectBackBuffer = [] { SelectDrawTarget(-2); };
    s.releaseGraphs = [] {
        ReleaseAllGraphs();
        ReleaseAllSoftImages();
    };
    s.releaseGraphsAtEnd = s.releaseGraphs;
    s.flipScreen = [] { FlipScreen(); };
    s.graphHandleCount = GetGraphHandleCount;
    SetLoadingScreenCanvas(&kLoadingCanvas);
    // The transitions' mask images.
    GetSceneControlServices().loadBlendGraphFile = [](const std::string &path) {
        return LoadBlendGraphFile(path.c_str());
    };
}
