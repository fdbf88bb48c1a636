// The screen flip: the bookkeeping around a presentation, the software presentation of the screen
// MEMIMG in the window (planned here, copied by the platform half), the front-screen timer and the
// conversion between window and screen positions in the scaled full-screen modes.
#include "MdGfx.h"

#include "MdBaseFunc.h"
#include "MdMemory.h"
#include "MdPixelConvert.h"
#include "MdPlatform.h"
#include "MdMask.h"
#include "MdGfxOs.h"
#include "MdGfxVSync.h"

namespace {

// Carries a finished frame to the window. RunScreenFlip is the common path: it lets the host draw
// its log over the frame, hands over to PresentScreen_Platform and then rolls the flip times and
// draw counts. For software output, PlanSoftwarePresent works out source size, copy mode and
// destination from g_GraphicsState, and PresentSoftwareScreen passes that plan to GfxOsPresent.
// The position converters read the same scalingRect as the plan and refresh it first. This flag is
// set while the log is drawn, so that a flip requested from there is ignored.
int s_screenLogReentry = 0;
// How long a hardware present counts as still on the window (the window's repaint interval).
constexpr uint64_t kFreshPresentMilliseconds = 64;

// Saves the draw area, blend mode and bright, draws the log over the whole screen with neutral
// settings, then puts the saved values back, so the log neither inherits nor changes the caller's
// drawing state.
void DrawScreenLogNeutral() {
    DRAW_SETTINGS &D = g_GraphicsState.draw;
    const MD_RECT area = D.drawArea;
    const int mode = D.blendMode, param = D.blendParam;
    const uint32_t bright = D.bright;
    ApplyDrawArea(0, 0, g_GraphicsState.effectiveScreenWidth, g_GraphicsState.effectiveScreenHeight);
    ApplyBlendMode(0, 0);
    // The top byte is masked off, so only the three colour bytes decide whether bright needs
    // resetting.
    if ((bright & 0xFFFFFF) != 0xFFFFFF) {
        D.bright = 0xFFFFFF;
        if (g_GraphicsState.hardwareActive) RefreshDrawColor_Platform(0, 0, 0);
        else MemImgSetBright(0xFFFFFF);
    }
    // If drawScreenLog flips the screen itself, RunScreenFlip sees this flag and returns 0 instead
    // of recursing into the log again.
    s_screenLogReentry = 1;
    g_GraphicsHost.drawScreenLog();
    s_screenLogReentry = 0;
    ApplyDrawArea(area.left, area.top, area.right, area.bottom);
    ApplyBlendMode(mode, param);
    // The stored bright is white now; the restore goes through the setter so both paths follow.
    ApplyDrawBright(int(bright >> 16) & 255, int(bright >> 8) & 255, int(bright) & 255);
}

} // namespace

int RunScreenFlip() {
    struct InFlip {
        // The destructor clears inFlip on every way out of RunScreenFlip, the early returns
        // included.
        InFlip() { g_GraphicsState.inFlip = 1; }
        ~InFlip() { g_GraphicsState.inFlip = 0; }
    } inFlip;
    if (s_screenLogReentry) return 0;
    if (!GfxHostStarted() || GetEndRequestFlag()) return -1;
    CloseMaskedDrawArea();
    if (g_GraphicsHost.isScreenLogOn()) DrawScreenLogNeutral();
    const int result = PresentScreen_Platform();
    // The old time must move over before flipTime is overwritten; their difference is the frame
    // interval in performance counter ticks. Times and counts roll over even when the present
    // returned an error.
    g_GraphicsState.previousFlipTime = g_GraphicsState.flipTime;
    g_GraphicsState.flipTime = int64_t(PlatPerformanceCounter());
    g_GraphicsState.lastFrameDrawCount = g_GraphicsState.drawCount;
    g_GraphicsState.drawCount = 0;
    return result;
}

int FlipScreen() { return RunScreenFlip(); }

int FlipScreenForWindow() {
    // The hardware scaling is refreshed before the present that uses it. PresentSoftwareScreen
    // needs no such step, as it reads the client size anew on each call.
    if (g_GraphicsState.hardwareActive) RefreshFullScreenScaling_Platform();
    return RunScreenFlip();
}

// Points target 0 at the back screen by writing the fields directly, locks it, converts the
// picture to 32-bit pixels and gives them to the host. A failed lock returns its own code, and the
// previous target is put back on every path.
int PresentScreenToLayeredWindow() {
    DRAW_SETTINGS &D = g_GraphicsState.draw;
    const int savedTarget = D.renderTargets[0], savedFace = D.renderTargetFaces[0];
    D.renderTargets[0] = SCREEN_BACK;
    D.renderTargetFaces[0] = 0;
    int width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    const MD_RECT whole = {0, 0, width, height};
    BASEIMAGE screen = {};
    int result = LockDrawTargetAsBaseImage(&whole, &screen, -1, 0, 0, 1, 0);
    if (result == 0) {
        // The window takes blue, green, red, alpha bytes.
        static const COLOR_FORMAT argbFormat = [] {
            COLOR_FORMAT f = {};
            InitColorDataFromMasks(&f, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u);
            return f;
        }();
        const COLOR_FORMAT *argb = &argbFormat;
        const int pitch = width * 4;
        void *pixels = LIB_ALLOC(size_t(pitch) * size_t(height));
        // Preset to failure, so a failed allocation or conversion returns -1; otherwise the host's
        // result replaces it.
        result = -1;
        if (pixels &&
            BltConvertPixelFormat(pixels, pitch, argb, screen.pixels, screen.pitch, &screen.colorFormat, nullptr, 0,
                                  nullptr, 0, 0, &whole, 0, 0, 0, 0, 0, 0, 0, 0) >= 0)
            result = g_GraphicsHost.presentToLayeredWindow(g_GraphicsHost.getOutputWindowHandle(), pixels, pitch,
                                                           width, height);
        // The buffer is freed as soon as the host returns, so presentToLayeredWindow must not keep
        // the pointer.
        if (pixels) LIB_FREE(pixels);
        UnlockDrawTarget();
    }
    D.renderTargets[0] = savedTarget;
    D.renderTargetFaces[0] = savedFace;
    return result;
}

// Sets only top and bottom. Without the size option the picture sits at the bottom of the stored
// client area: a client 510 high and h = 480 give 30 to 510. With it, the picture starts right
// under the tool bar.
void PlaceBelowToolBar(MD_RECT *d, int h, int sizeOptionOn, const MD_RECT *storedClient, int toolBarHeight) {
    if (!sizeOptionOn) {
        d->bottom = storedClient->bottom - storedClient->top;
        d->top = d->bottom - h;
    } else {
        d->top = toolBarHeight;
        d->bottom = d->top + h;
    }
}

// Stretches the graph over the whole back screen and flips only if that drawing succeeded. The
// caller's draw target is selected again in both cases.
int DrawInactiveWindowPicture(int graph) {
    if (!GfxHostStarted() || graph < 0 || !GetGraphRecord(graph, 0)) return -1;
    const int target = GetDrawTargetHandle();
    if (target != SCREEN_BACK) SelectDrawTarget(SCREEN_BACK);
    int width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    int result = BlitGraphStretched(0, 0, width, height, graph, 0);
    if (result == 0) result = FlipScreenForWindow();
    if (target != SCREEN_BACK) SelectDrawTarget(target);
    return result;
}

int IsHardwarePresentFresh() {
    if (!g_GraphicsState.hardwareActive || g_GraphicsState.flipTime == 0) return 0;
    const uint64_t age = PlatPerformanceCounter() - uint64_t(g_GraphicsState.flipTime);
    // Multiplying before dividing keeps the precision: at 10,000,000 ticks per second the limit is
    // 640,000 ticks. A flipTime of 0 was ruled out above, as it means no flip has happened yet.
    return age < PlatPerformanceFrequency() * kFreshPresentMilliseconds / 1000 ? 1 : 0;
}

int SetWaitVSync(int flag) {
    // The setting is accepted only before the graphics start; later calls return -1 and change
    // nothing. It is stored inverted, so flag 0 sets noVSyncWait.
    if (GfxHostStarted()) return -1;
    g_GraphicsState.noVSyncWait = flag == 0 ? 1 : 0;
    return 0;
}

// Fills the plan without touching the window, but it is no pure calculation: a full-screen call
// can use up one g_BlackFillCount and refresh scalingRect. Copy 1 goes with a destination of the
// source size, copy 2 with one that may differ from it.
void PlanSoftwarePresent(SOFTWARE_PRESENT_PLAN *plan, int windowed, int clientWidth, int clientHeight, double scaleX,
                         double scaleY) {
    *plan = SOFTWARE_PRESENT_PLAN{};
    const int sw = g_GraphicsState.screenWidth ? g_GraphicsState.screenWidth : g_GraphicsState.effectiveScreenWidth;
    const int sh = g_GraphicsState.screenHeight ? g_GraphicsState.screenHeight : g_GraphicsState.effectiveScreenHeight;
    plan->srcWidth = sw;
    plan->srcHeight = sh;
    int W = sw, H = sh;
    if (windowed || g_GraphicsState.fitMode == 0) {
        // The cast drops the fraction: 641 at scale 1.5 gives 961, not 962.
        W = int(sw * scaleX);
        H = int(sh * scaleY);
    }
    // The doubled mode has a fixed result, 320x240 shown as 640x480, whatever the scale. It
    // returns before the black fill, so g_BlackFillCount stays as it is.
    if (g_GraphicsState.doubled320x240 && (windowed || g_GraphicsState.fitMode == 0)) {
        plan->copy = 2;
        plan->srcWidth = 320;
        plan->srcHeight = 240;
        plan->dst = MD_RECT{0, 0, 640, 480};
        return;
    }
    if (!windowed) {
        // The count is the number of full-screen presents that still have to paint black over the
        // selected mode's area; each one also asks for the client size to be reset.
        if (g_BlackFillCount > 0) {
            --g_BlackFillCount;
            plan->resetClientSize = 1;
            plan->blackFill = 1;
            plan->blackWidth = g_GraphicsState.selectedMode.width;
            plan->blackHeight = g_GraphicsState.selectedMode.height;
        }
        if (g_GraphicsState.fitMode == 2) {
            plan->copy = 1;
            plan->dst = MD_RECT{0, 0, sw, sh};
        } else if (g_GraphicsState.fitMode == 0 || g_GraphicsState.fitMode == 1 || g_GraphicsState.fitMode == 3) {
            UpdateFullScreenScalingRect();
            plan->copy = 2;
            plan->dst = g_GraphicsState.scalingRect;
        }
        return;
    }
    if (W == sw && H == sh) {
        plan->copy = 1;
        plan->dst = MD_RECT{0, 0, sw, sh};
    } else {
        // Centres the scaled picture: client width 1000 and W = 960 give x = 20. A picture wider
        // than the client gets a negative x, so it is cut equally on both sides.
        const int x = (clientWidth - W) / 2, y = (clientHeight - H) / 2;
        plan->copy = 2;
        plan->dst = MD_RECT{x, y, x + W, y + H};
    }
}

// Returns 0 even when the images are not valid or there is no window, so the result does not tell
// whether anything was shown.
int PresentSoftwareScreen() {
    if (!MemImgIsValid(&g_GraphicsState.screenImage) || !MemImgIsValid(&g_GraphicsState.tempScreenImage)) return 0;
    // The wait comes before the window is measured and the pixels are copied, so the copy follows
    // the blank.
    if (!g_GraphicsState.noVSyncWait) WaitForVerticalBlank_Win();
    double scaleX = 1.0, scaleY = 1.0;
    g_GraphicsHost.getWindowScale(&scaleX, &scaleY);
    MD_RECT client = {0, 0, 0, 0};
    g_GraphicsHost.getWindowClientRect(&client);
    SOFTWARE_PRESENT_PLAN plan;
    const bool windowed = !GfxHostFullScreen();
    PlanSoftwarePresent(&plan, windowed, client.right - client.left, client.bottom - client.top,
                        windowed || g_GraphicsState.fitMode == 0 ? scaleX : 1.0, windowed || g_GraphicsState.fitMode == 0 ? scaleY : 1.0);
    void *window = g_GraphicsHost.getOutputWindowHandle();
    if (!window) return 0;
    if (plan.resetClientSize) g_GraphicsHost.setWindowClientSize(0, 0);
    const COLOR_FORMAT *f = g_GraphicsState.screenImage.base->colorFormat;
    GFX_OS_PRESENT p = {};
    p.pixels = g_GraphicsState.screenImage.pixels;
    p.bitsPerPixel = f->bitDepth;
    // Rounds the bitmap width up to 8 pixels for two-byte formats and to 4 for others: 1370
    // becomes 1376 or 1372. The padding goes into bitmapWidth only; p.width stays the visible
    // width.
    const int align = f->bytesPerPixel == 2 ? 8 : 4;
    p.bitmapWidth = (g_GraphicsState.screenImage.width + align - 1) / align * align;
    // The smaller size wins, so the copy cannot read past the screen image.
    p.width = plan.srcWidth < g_GraphicsState.screenImage.width ? plan.srcWidth : g_GraphicsState.screenImage.width;
    p.height = plan.srcHeight < g_GraphicsState.screenImage.height ? plan.srcHeight : g_GraphicsState.screenImage.height;
    p.redMask = f->redMask;
    p.greenMask = f->greenMask;
    p.blueMask = f->blueMask;
    p.copy = plan.copy;
    p.dst = plan.dst;
    p.blackFill = plan.blackFill;
    p.blackWidth = plan.blackWidth;
    p.blackHeight = plan.blackHeight;
    GfxOsPresent(window, &p);
    return 0;
}

// On Direct3D 9 the timed present is switched on or off with each target change. Elsewhere the
// timer is only started here; it ends by itself once FrontScreenFlipTimerProc_Win finds another
// target.
int SetDrawTarget_Platform(int target) {
    if (g_GraphicsApi == GRAPHICS_API_D3D9) {
        SetupTimedPresent_Platform(target == SCREEN_FRONT ? 1 : 0);
        return 0;
    }
    if (target == SCREEN_FRONT)
        GfxOsStartFrontScreenTimer(g_GraphicsHost.getOutputWindowHandle(), FrontScreenFlipTimerProc_Win);
    return 0;
}

void FrontScreenFlipTimerProc_Win() {
    void *window = g_GraphicsHost.getOutputWindowHandle();
    // The timer is stopped first and started again only after the flip, so a slow flip cannot pile
    // up ticks. Returning before the restart is what ends the chain; an inactive window skips the
    // flip but keeps the timer.
    GfxOsKillFrontScreenTimer(window);
    if (g_GraphicsState.draw.renderTargets[0] != SCREEN_FRONT || g_GraphicsState.draw.renderTargetFaces[0] != 0) return;
    if (g_GraphicsHost.isMainWindowActive()) FlipScreenForWindow();
    GfxOsStartFrontScreenTimer(window, FrontScreenFlipTimerProc_Win);
}

int ConvertWindowPosToScreenPos(int x, int y, int *outX, int *outY) {
    x -= g_GraphicsState.fullScreenMonitorRect.left;
    y -= g_GraphicsState.fullScreenMonitorRect.top;
    int rx = x, ry = y;
    if (g_GraphicsState.fitMode == 0 || g_GraphicsState.fitMode == 1 || g_GraphicsState.fitMode == 3) {
        UpdateFullScreenScalingRect();
        const MD_RECT &r = g_GraphicsState.scalingRect;
        // With a rectangle from 240 to 1680 and a screen width of 640, x = 960 gives 720 * 640 /
        // 1440 = 320. The 64-bit product cannot overflow, and positions in the black borders are
        // not clamped to the screen.
        if (r.right != r.left) rx = int((int64_t(x) - r.left) * g_GraphicsState.screenWidth / (int64_t(r.right) - r.left));
        if (r.bottom != r.top) ry = int((int64_t(y) - r.top) * g_GraphicsState.screenHeight / (int64_t(r.bottom) - r.top));
    }
    if (outX) *outX = rx;
    if (outY) *outY = ry;
    return 0;
}

int ConvertScreenPosToWindowPos(int x, int y, int *outX, int *outY) {
    int rx = x, ry = y;
    if (g_GraphicsState.fitMode == 0 || g_GraphicsState.fitMode == 1 || g_GraphicsState.fitMode == 3) {
        UpdateFullScreenScalingRect();
        const MD_RECT &r = g_GraphicsState.scalingRect;
        // The reverse scaling: 320 * 1440 / 640 + 240 = 960. Both directions truncate, so a round
        // trip can lose a pixel: screen 1 becomes 242, which converts back to 0.
        if (g_GraphicsState.screenWidth) rx = int((int64_t(r.right) - r.left) * x / g_GraphicsState.screenWidth + r.left);
        if (g_GraphicsState.screenHeight) ry = int((int64_t(r.bottom) - r.top) * y / g_GraphicsState.screenHeight + r.top);
    }
    if (outX) *outX = rx;
    if (outY) *outY = ry;
    return 0;
}
