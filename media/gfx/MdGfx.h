// The graphics front end: the graphics start and end with the choice of the rendering path
// (Direct3D 11, Direct3D 9, the software renderer), screen modes and displays, the draw state and
// draw targets, the drawing entry points, the software drawing path, the screen flip and
// presentation. It sits on top of its parts, which it includes: the global drawing state
// (MdGfxState.h), the back-end dispatch, graphs, the host functions, the maths and the camera.
// Built on it, each in its own header: graphs from image files (MdGraphLoad.h), their restore
// (MdGraphRestore.h), saving (MdGraphSave.h), soft images (MdSoftImage.h) and graph movies
// (MdGraphMovie.h).
//
// Graphics functions return 0 on success and -1 on failure unless said otherwise; an invalid handle
// gives -1 (0 or null for Boolean and pointer queries) without a log line. Everything runs on the
// main thread.
#pragma once

#include "MdBaseImage.h"
#include "MdRect.h"
#include "MdMemImg.h"
#include "MdGfxState.h"
#include "MdGfxDispatch.h"
#include "MdGraph.h"
#include "MdGfxHost.h"
#include "MdGfxMath.h"
#include "MdGfxCamera.h"

#include <cstdint>

// The draw state SaveDrawState keeps and RestoreDrawState puts back.
struct DRAW_STATE_BACKUP {
    int32_t hardware;
    int32_t reserved;
    int32_t backgroundColor[4];
    int32_t blendMode, blendParam;
    int32_t drawMode;
    int32_t waitVSync;
    int32_t drawTarget;
    MAT4D view, projection, viewport, world;
    int32_t projectionMode;
    double fov, orthoSize, nearZ, farZ, aspectScale;
    MAT4D explicitProjection;
    MD_RECT drawArea;
    int32_t addressU[TEXTURE_STAGE_NUM], addressV[TEXTURE_STAGE_NUM], addressW[TEXTURE_STAGE_NUM];
    int32_t maxAnisotropy;
    int32_t cullMode;
};

// ---- Configuration before start-up -----------------------------------------------------------------

// 1 when the start may not choose Direct3D 11 (SetDirect3D11Allowed(0)).
extern int32_t g_Direct3D11Forbidden;

int SetScreenMode(int width, int height, int colorBits, int refreshRate); // 0, -1 or -2
int SetHardwareRenderingWanted(int flag);
int SetDirect3D11Allowed(int flag);
int RequestHardwareRendering(int flag);
// The codes of SelectGraphicsApi: software only; Direct3D 9 as the only hardware API, its plain
// device or the extended one tried first; Direct3D 11 allowed again (then Direct3D 9, then software).
enum : int {
    GRAPHICS_SELECT_SOFTWARE = 0,
    GRAPHICS_SELECT_D3D9 = 1,
    GRAPHICS_SELECT_D3D9_EX = 2,
    GRAPHICS_SELECT_D3D11 = 3,
};
int SelectGraphicsApi(int code);
int SetDoubled320x240(int flag);
int SetFullScreenFitMode(int mode);
int SetFullScreenScalingFilter(int filter, int extra);
int SetGdiDialogMode(int flag);
int GetGdiDialogMode();
int SetMainScreenSize(int width, int height);
// The Direct3D 9 back end's selector: Direct3D 9 becomes the only hardware API; tryExtended
// records whether its extended device is tried first.
int SelectDirect3D9(int tryExtended);
int GetDirect3D9TryExtended();

// ---- Start, end, restart ---------------------------------------------------------------------------

int InitGraphicsSystem();
int TermGraphicsSystem();
int ApplyScreenMode(int width, int height, int colorBits, int force, int refreshRate, int forceRestart);
int RestoreGraphicsSystem();
int CheckDeviceLost_Platform();

// ---- Getters ---------------------------------------------------------------------------------------

int GetFullScreenFitMode();
int IsScaledFullScreen();
int IsHardwareRenderingUsed();
int GetWaitVSync();
int GetDisplayRefreshRate();
int GetShaderModelVersion();
void *GetDirectDraw7Object();
int GetGraphicsApi();

// ---- Displays and full-screen modes ----------------------------------------------------------------

int EnumerateDisplays_Win();
void FreeDisplayList();
int GetDisplayCount();
int GetDisplayModeCount(int display);
SCREEN_MODE_ENTRY *GetDisplayModeEntry(SCREEN_MODE_ENTRY *out, int modeIndex, int display);
int SelectFullScreenDisplayMode();
int ChangeDisplayMode_Win();
int UpdateFullScreenScalingRect();
int SelectDisplay(int index);
// The display that full screen uses (the selected one, else the primary one), or null.
const DISPLAY_RECORD *GetChosenDisplay();

// ---- Draw state and draw targets -------------------------------------------------------------------

int ApplyBlendMode(int mode, int parameter);
int ApplyDrawBright(int red, int green, int blue);
int ApplyDrawMode(int mode);
int ApplyAlphaTest(int mode, int reference);
int ApplyDrawAddColor(int red, int green, int blue);
int ApplyDrawArea(int x1, int y1, int x2, int y2);
int SelectDrawTarget(int handle);
int BindRenderTarget(int slot, int handle, int face, int mipLevel);
int ApplyBlendGraph(int handle, int mode, const int *parameters);
int ApplyBlendGraphParams(int handle, int mode, ...);
int SetBlendGraphWithBorder(int handle, int borderParameter, int borderRange);
int ApplyTextureAddressModes(int modeU, int modeV, int stage);
int ApplyDepthEnable3D(int flag);
int ResetDrawSettings();
int SaveDrawState(DRAW_STATE_BACKUP *backup);
int RestoreDrawState(const DRAW_STATE_BACKUP *backup);
int GetDrawTargetHandle();
int GetDrawAddColor(int *red, int *green, int *blue);
int CopyDrawAreaRect(MD_RECT *rect);
int QueryBlendMode(int *mode, int *parameter);
int IsHalfPixelOffsetFree();
int RebindDrawTarget();
int ReserveDrawScratchBuffer(int index, size_t bytes);
void *GetDrawScratchBuffer(int index);
void FreeDrawScratchBuffers();
int SetBackgroundColor(int red, int green, int blue, int alpha);
// Writes the draw area directly (no viewport or camera change); the software clip follows it.
void SetDrawAreaDirect(const MD_RECT *area);
// The draw area over the whole draw target and the 2-D-friendly camera of its size.
int SetUpDefaultCameraForTarget();
// A graph handle's end (the handle table calls it): the graph leaves the draw-target slots it is
// bound to, then ReleaseGraphRecord releases it.
int TerminateGraphHandle(HANDLE_RECORD *record);

// ---- Draw-target pixel access ----------------------------------------------------------------------

int ClearDrawTarget(const MD_RECT *area);
int ClearWholeDrawTarget();
int ReadDrawTargetPixel(int x, int y);
int LockDrawTargetAsBaseImage(const MD_RECT *rect, BASEIMAGE *out, int handle, int face, int mipLevel, int readOnly,
                              int extra);
int UnlockDrawTarget();
int CopyDrawTargetToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE *destination);
int CopyDrawTargetToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE *destination, int dstX, int dstY);
int CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph);
int CopyGraphRegionToGraph(int srcGraph, int face, int mipLevel, int x1, int y1, int x2, int y2, int dstX, int dstY,
                           int dstGraph);

// ---- Drawing entry points --------------------------------------------------------------------------

int BlitGraph(int x, int y, int graph, int trans);
int BlitGraphF(float x, float y, int graph, int trans);
int BlitGraphStretched(int x1, int y1, int x2, int y2, int graph, int trans);
int BlitGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int trans);
int BlitGraphRegion(int x, int y, int srcX, int srcY, int w, int h, int graph, int trans, int turnX, int turnY);
int BlitGraphRegionF(float x, float y, int srcX, int srcY, int w, int h, int graph, int trans, int turnX, int turnY);
int BlitGraphRegionStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int w, int h, int graph, int trans);
int BlitGraphRegionStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int w, int h, int graph,
                              int trans);
int BlitGraphTurned(int x, int y, int graph, int trans, int turnX, int turnY);
int BlitGraphTurnedF(float x, float y, int graph, int trans, int turnX, int turnY);
int BlitGraphRotated(float x, float y, double scale, double angle, int graph, int trans, int turnX, int turnY);
int BlitGraphRotatedFast(float x, float y, float scale, float angle, int graph, int trans, int turnX, int turnY);
int BlitGraphRotatedScaledXY(int x, int y, int cx, int cy, double scaleX, double scaleY, double angle, int graph,
                             int trans, int turnX, int turnY);
int BlitGraphRotatedScaledXYFast(int x, int y, int cx, int cy, float scaleX, float scaleY, float angle, int graph,
                                 int trans, int turnX, int turnY);
int BlitGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                   int trans);
int BlitGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph, int trans,
                  int pixelCentre);
int BlitGraphVertexQuads(const QUAD_LIST_PARAM *param);
int BlitGraphTiled(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle, int graph,
                   int trans);
int BlitGraphWithBlendGraph(int x, int y, int graph, int trans, int blendGraph, int borderParameter, int borderRange);
int BlitBaseImage(int x, int y, const BASEIMAGE *image);
int FillGraphRect(int graph, int x, int y, int w, int h, int red, int green, int blue, int alpha);
void BeginDraw2D();
void BeginDraw3D(int skipWorld);
// The largest number of tiles along one axis that BlitGraphTiled draws; a scale so small that more
// would be needed is refused with -1 (a scale of exactly 0 draws nothing and returns 0).
constexpr int kMaxTiledBlitTilesPerAxis = 2049;

// ---- Shapes ----------------------------------------------------------------------------------------

int DrawBoxShape(int x1, int y1, int x2, int y2, uint32_t color, int fill);
int DrawFillBoxShape(int x1, int y1, int x2, int y2, uint32_t color);
int DrawBoxOutlineShape(int x1, int y1, int x2, int y2, uint32_t color);
int DrawLineShape(int x1, int y1, int x2, int y2, uint32_t color, int thickness);
int DrawThickLine(int x1, int y1, int x2, int y2, uint32_t color, int thickness);
int DrawCircleShape(int cx, int cy, int radius, uint32_t color, int fill, int thickness);
int DrawOvalShape(int cx, int cy, int radiusX, int radiusY, uint32_t color, int fill, int thickness);
int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill);
int DrawVertexList2D(const VTX2D_TEX *vertices, int count, int primitiveType, int graph, int trans);
// The packed colour of the current screen format; UnpackScreenColor splits one.
uint32_t PackScreenColor(int red, int green, int blue);
int UnpackScreenColor(uint32_t color, int *red, int *green, int *blue);

// ---- Software drawing path -------------------------------------------------------------------------

// The software triangle fill and rotated blit that the software path calls. The graphics start
// installs the software renderer's MemImgFillTriangle and MemImgBlitRotated (tests may install
// others); with none installed, quadrilaterals, filled triangles and rotated blits draw nothing on
// the software path.
typedef void (*MEMIMG_FILL_TRIANGLE_FUNC)(MEMIMG *dst, const MEMIMG *src, const MEMIMG_TRIANGLE_VERTEX *vertices,
                                          int transparent, const MEMIMG *blend, uint32_t color);
typedef void (*MEMIMG_BLIT_ROTATED_FUNC)(MEMIMG *dst, const MEMIMG *src, int x, int y, float angle, float scaleX,
                                         float scaleY, int transparent, int turnX, int turnY, const MEMIMG *blend);
void SetMemImgTriangleFunctions(MEMIMG_FILL_TRIANGLE_FUNC fillTriangle, MEMIMG_BLIT_ROTATED_FUNC blitRotated);

int BlitGraph_MemImg(int x, int y, GRAPH_RECORD *graph, int trans);
// BlitGraph_MemImg straight into `target` through the mask screen's stencil (MaskStencilFor).
int BlitGraphStenciled_MemImg(MEMIMG *target, int x, int y, GRAPH_RECORD *graph, int trans, const uint8_t *stencil,
                              ptrdiff_t stencilPitch);
int BlitGraphStretched_MemImg(int x1, int y1, int x2, int y2, GRAPH_RECORD *graph, int trans);
int BlitGraphRotated_MemImg(float x, float y, double scale, double angle, GRAPH_RECORD *graph, int trans, int turnX,
                            int turnY);
int BlitGraphRotatedFast_MemImg(float x, float y, float scale, float angle, GRAPH_RECORD *graph, int trans, int turnX,
                                int turnY);
int BlitGraphQuad_MemImg(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         GRAPH_RECORD *graph, int trans);
int BlitMemImgQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPH_RECORD *graph, int trans);
int BlitGraphTiled_MemImg(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle,
                          GRAPH_RECORD *graph, int trans);
int DrawFillBoxShape_MemImg(int x1, int y1, int x2, int y2, uint32_t color);
int DrawBoxOutlineShape_MemImg(int x1, int y1, int x2, int y2, uint32_t color);
int DrawLineShape_MemImg(int x1, int y1, int x2, int y2, uint32_t color);
int DrawFilledQuad_MemImg(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t color, int fill);
int DrawTriangleShape_MemImg(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill);
int DrawCircleShape_MemImg(int cx, int cy, int r, uint32_t color, int fill, int a, int b);
int DrawOvalShape_MemImg(int cx, int cy, int rx, int ry, uint32_t color, int fill, int a, int b);
int DrawThickCircle_MemImg(int cx, int cy, int r, uint32_t color, int thickness);
int DrawThickOval_MemImg(int cx, int cy, int rx, int ry, uint32_t color, int thickness);
int SetUpScreenMemImgs();
int ReleaseScreenMemImgs();

// ---- Screen flip and presentation ------------------------------------------------------------------

int FlipScreen();
int FlipScreenForWindow();
// 1 when a hardware back end presented the screen less than 64 ms ago: its swap chain still shows
// that frame, so a window repaint need not present it again (under Wine a Direct3D 9 present makes
// the window repaint, and a repaint that presented would repaint forever).
int IsHardwarePresentFresh();
int RunScreenFlip();
// A hardware flip's copy for a layered window: the back screen locked (slot 0 set to it for the
// lock and put back), converted to 32-bit pixels and copied into the output window
// (presentToLayeredWindow of the host). 0, or -1 when the screen cannot be locked or copied.
int PresentScreenToLayeredWindow();
// A hardware flip's destination rectangle in a window with a tool bar, for a picture h pixels high:
// without a window size option it ends at the bottom of the stored client rectangle (its height),
// with one it starts just below the tool bar. Left and right stay.
void PlaceBelowToolBar(MD_RECT *destination, int h, int sizeOptionOn, const MD_RECT *storedClient, int toolBarHeight);
// The window layer's picture for the inactive state: the graph stretched over the whole back
// screen, then presented for the window. 0, or -1 when it cannot be drawn.
int DrawInactiveWindowPicture(int graph);
int SetWaitVSync(int flag);
int ConvertWindowPosToScreenPos(int x, int y, int *outX, int *outY);
int ConvertScreenPosToWindowPos(int x, int y, int *outX, int *outY);
void FrontScreenFlipTimerProc_Win();
// The black-fill counter: software full-screen presentations left that paint the display black.
extern int32_t g_BlackFillCount;

// How the software presentation copies the screen into the window (computed portably, carried out
// by the platform half).
struct SOFTWARE_PRESENT_PLAN {
    int32_t copy;        // 0 nothing, 1 SetDIBitsToDevice, 2 StretchDIBits
    int32_t blackFill;   // 1: first paint (0, 0, blackWidth, blackHeight) black
    int32_t blackWidth, blackHeight;
    int32_t resetClientSize;
    MD_RECT dst;         // x, y, right, bottom of the picture in the window
    int32_t srcWidth, srcHeight;
};
void PlanSoftwarePresent(SOFTWARE_PRESENT_PLAN *plan, int windowed, int clientWidth, int clientHeight, double scaleX,
                         double scaleY);

// ---- Shared between the front end's files ----------------------------------------------------------

// 1 after the software start changed the display resolution (the end restores the desktop's).
extern int32_t g_DisplayModeChanged;
// The function that sets the display resolution (tests put a stand-in in; null: the system's).
void SetChangeDisplaySettingsFunction(int (*fn)(int width, int height, int bits, int frequency, int fullScreen));
// The software renderer's presentation of the screen MEMIMG in the output window.
int PresentSoftwareScreen();
// Frees the growable vertex buffer of DrawVertexList2D.
void FreeVertexListBuffer();
