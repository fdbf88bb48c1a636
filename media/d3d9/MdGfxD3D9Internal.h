// The Direct3D 9 back end's state shared between its files: the device record with the capabilities
// and formats chosen for the device, the sub back buffer, the two work pools, the flags of the
// start, and the pieces of the flip. The pieces of the back end that are not built yet are reached
// through g_D3D9Steps (MdGfxD3D9Steps.h).
#pragma once

#include "MdBaseImage.h"
#include "MdGfxD3D9Types.h"

#include <cstdint>

enum {
    D3D9_TEXTURE_FORMAT_NUM = 51, // TEXTURE_FORMAT_INDEX 0..50
    D3D9_RENDER_TARGET_SLOTS = 8,
    D3D9_SYSMEM_POOL_SIZE = 2048,
    D3D9_DEVICE_NAME_BYTES = 512,
};

// ---- The device ----------------------------------------------------------------------------------

// One for the process, rewritten by every device set-up.
struct D3D9_DEVICE_INFO {
    MD_D3DCAPS9 caps;               // MaxTextureWidth and MaxTextureHeight 0 are taken as 256
    IDirect3DSurface9 *backBuffer;  // back buffer 0 of swap chain 0; one reference held
    uint32_t backBufferFormat;
    int32_t textureStageCount;
    int32_t tempRegisterUsable;
    int32_t blendOpNative;          // subtractive blending done by the device
    int32_t backBufferLockUsable;   // the screen is read by locking the back buffer
    int32_t vs20, ps20, vs30, ps30; // shader levels usable (3.0 only when both have it)
    // What the front end's GRAPHICS_DEVICE_CAPS has no field for yet.
    int32_t separateAlphaBlend;
    int32_t maxTextureWidth, maxTextureHeight, minTextureSide;
    int32_t maxPrimitiveCount, maxVertexIndex;
    int32_t movieGraphFlag;         // 1: movie graphs are made render targets that take a video
                                    // surface's frames (CanCopyMovieFramesToGraphs)
    // The adapter's driver name and description in the layer's char format, and the interface's
    // name once the device exists ("DirectX 9").
    char driverName[D3D9_DEVICE_NAME_BYTES];
    char description[D3D9_DEVICE_NAME_BYTES];
    char apiName[16];
};
extern D3D9_DEVICE_INFO g_D3D9DeviceInfo;

// TEXTURE_FORMAT_INDEX -> D3DFORMAT (0: the device cannot make that role), and the depth formats
// of 16-, 24- and 32-bit depth buffers.
struct D3D9_FORMAT_TABLE {
    uint32_t formats[D3D9_TEXTURE_FORMAT_NUM];
    uint32_t depth[3];
};
extern D3D9_FORMAT_TABLE g_D3D9FormatTable;

// The COLOR_FORMAT of one of the 25 formats the back end reads and writes pixels of; null for any
// other. Built once, at the first call.
const COLOR_FORMAT *GetFormatColorData_D3D9(uint32_t format);

// The adapter's shader model as the Direct3D object reports it: 300 when both shader versions are
// 3.0 or more, 200 when one of them is 2.0 or more, else 0 (also without the object).
int AdapterShaderModel_D3D9();

// The device with its fall-backs, its capabilities, the format table, the log report and the
// back-buffer lock timing. 0; -1 without the Direct3D object, when no device could be made or a
// required colour format is missing; -2 when the Ex device could not be made.
int SetUpDevice_D3D9();

// ---- The start's flags ---------------------------------------------------------------------------

struct D3D9_BACKEND_STATE {
    int32_t inScene;          // between BeginScene and EndScene
    // Added to the left and right ends of the spans of filled circles and ovals (-0.5 by default);
    // the start calibrates the left one. The GPU filters read the flag beside them.
    float spanOffsetLeft, spanOffsetRight;
    int32_t spanOffsetFilterFlag;
    int32_t borderPaintCount; // flips left that paint the borders of a maximised window
    int32_t borderRepaintRequest; // the frame changed; kept until a flip paints the borders
    // The window's frame at the last flip: a change asks for the borders to be painted again.
    int32_t lastMaximised;
    MD_RECT lastClient;
    // The screen's depth surface and its size (null until the depth buffer is made).
    IDirect3DSurface9 *screenDepth;
    int32_t screenDepthWidth, screenDepthHeight;
    // Settings that may be made before the start: the size is kept when screenDepthSizeSet is set
    // (else the smallest powers of two around the screen), the bit count (16, 24 or 32) when
    // screenDepthBitsSet is set (else 16).
    int32_t screenDepthSizeSet;
    int32_t screenDepthBits, screenDepthBitsSet;
    // The brightness volume (CreateBrightnessVolumeTexture_D3D9); null without one.
    IDirect3DVolumeTexture9 *brightnessVolume;
};
extern D3D9_BACKEND_STATE g_D3D9State;

// ---- The sub back buffer -------------------------------------------------------------------------

// The off-screen surface that stands in for the back buffer while the window is scaled, in a scaled
// full screen and while a user screen image is set: a texture with its level-0 surface, or a
// render-target surface alone.
struct D3D9_SUB_BACK_BUFFER {
    IDirect3DTexture9 *texture;
    IDirect3DSurface9 *surface;
    int32_t width, height;       // the texture's (powers of two where the device needs them)
    uint32_t format;
    uint32_t lastUserImageFormat; // kept between creations for an unknown colour type
};
extern D3D9_SUB_BACK_BUFFER g_D3D9SubBackBuffer;

int CreateSubBackBuffer_D3D9();
int ReleaseSubBackBuffer_D3D9();

// ---- Mask screens (MdGfxD3D9Mask.h) ---------------------------------------------------------------

struct MASK_DEVICE_OBJECTS_D3D9 {
    int32_t textureWidth, textureHeight; // the powers of two at or above the mask's size
    IDirect3DTexture9 *imageTexture;     // dynamic, the alpha-test format: the mask byte as alpha
    IDirect3DTexture9 *screenTexture;    // a render target in the back buffer's format
    IDirect3DSurface9 *screenSurface;    // its level 0
    // The previous set, kept only between the two halves of a resize.
    IDirect3DTexture9 *oldImageTexture, *oldScreenTexture;
    IDirect3DSurface9 *oldScreenSurface;
    // The real draw target the open masked draw goes back into.
    IDirect3DSurface9 *targetSurface;
};
extern MASK_DEVICE_OBJECTS_D3D9 g_D3D9Mask;

// The mask screen's surface while mask drawing is on and the surface exists; null otherwise.
IDirect3DSurface9 *MaskDrawSurface_D3D9();

// ---- The work pools ------------------------------------------------------------------------------

struct SYSMEM_POOL_ENTRY_D3D9 {
    uint8_t inUse;      // the entry holds an object
    uint8_t lent;       // a caller is using the object
    uint16_t key0;      // surfaces: the width; textures: the cube-map flag (low byte), mip levels (high)
    uint16_t key1;      // surfaces: the height; textures: the width
    uint16_t key2;      // textures: the height
    uint32_t format;
    uint32_t useCount;  // raised each time the entry is lent again
    uint32_t returnTime; // the millisecond clock when the object was last returned
    void *object;       // an IDirect3DSurface9 or IDirect3DTexture9 in system memory
};

struct SYSMEM_POOL_D3D9 {
    SYSMEM_POOL_ENTRY_D3D9 entries[D3D9_SYSMEM_POOL_SIZE];
    int32_t count;      // entries in use
    int32_t busy;       // the last get failed only because what it could use was lent: worth a wait
    int32_t failureDumped; // a failed object already listed the pool in the log (once per process)
};
extern SYSMEM_POOL_D3D9 g_D3D9SurfacePool;
extern SYSMEM_POOL_D3D9 g_D3D9TexturePool;

// An object returned more than this long ago and not lent again goes at the next purge.
constexpr uint32_t D3D9_POOL_IDLE_MS = 2000;

// The index of a lent system-memory surface of that size and format (one made when none is free),
// or -1 (sixteen of these keys lent, or a full pool all lent). The texture pool's likewise, keyed
// by cube flag, size, mip levels and format.
int GetSysMemSurface_D3D9(int width, int height, uint32_t format, int async);
int GetSysMemTexture_D3D9(int cube, int width, int height, int mipLevels, uint32_t format, int async);
int ReturnSysMemSurface_D3D9(int index, int async);
// The object of a pool entry from its keys, in system memory (a texture dynamic, a cube of the
// width's edge). 0, or -1 with the failure, the result code, the keys and the memory manager's
// totals in the log; the pool's first failure also lists the pool's entries in use.
int CreateSysMemSurfaceObject_D3D9(SYSMEM_POOL_ENTRY_D3D9 *entry);
int CreateSysMemTextureObject_D3D9(SYSMEM_POOL_ENTRY_D3D9 *entry);
int ReturnSysMemTexture_D3D9(int index, int async);
int ReleaseSysMemSurfaces_D3D9(int keepLent);
int ReleaseSysMemTextures_D3D9(int keepLent);
// Releases the objects of the entries in use and not lent that came back 2,000 ms or more before
// now (the millisecond clock). -1 off the main thread.
int PurgeIdleSysMemSurfaces_D3D9(uint32_t now);
int PurgeIdleSysMemTextures_D3D9(uint32_t now);

// ---- The start's calibration ---------------------------------------------------------------------

// Draws the probe circle with the left-end offset in force and reads the pixels (5, 16) and
// (26, 16) of the draw target into pixels (colours as ReadDrawTargetPixel gives them); -1 when it
// cannot draw or read.
typedef int (*SPAN_PROBE_D3D9)(uint32_t pixels[2]);
// Sets both offsets to -0.5 and the filters' flag to 0, then moves the left-end offset to -0.1 or 0
// when the probe shows the circle one pixel off; with a probe that cannot draw the offsets stay.
void CalibrateShapeSpanOffset_D3D9(SPAN_PROBE_D3D9 probe);
// The probe the start calibrates with: the front end's box, circle and pixel reads. Tests that look
// at the state the start leaves behind set it to null (the offsets then keep -0.5).
extern SPAN_PROBE_D3D9 g_D3D9StartSpanProbe;

// ---- The flip's rectangles -----------------------------------------------------------------------

// The settings that decide where the screen lands in the window.
struct D3D9_PRESENT_LAYOUT {
    int32_t screenWidth, screenHeight;
    int32_t windowed;          // windowed, or full screen with fit mode 0
    int32_t doubled320x240;
    double scaleX, scaleY;     // the window scale
    int32_t maximisedCentre;   // maximised, the picture centred in maximisedClient
    MD_RECT maximisedClient;
    int32_t overrideWindow;    // the present goes to the window layer's override window
    double overrideScaleX, overrideScaleY; // its picture's scales (stored window scale x factor)
    int32_t sizeOptionOn;      // the fixed- or keep-window-size option
    int32_t toolBarHeight;     // 0: no tool bar
    MD_RECT storedClient;      // the window layer's client rectangle
};

// The present's source and destination rectangles: the screen, scaled by the window scale, centred
// in a maximised window with each edge within one pixel of the client's edge moved onto it; in an
// override window at its own scales; with a tool bar, moved by PlaceBelowToolBar.
void ComputePresentRects_D3D9(const D3D9_PRESENT_LAYOUT *layout, MD_RECT *source, MD_RECT *destination);
// The strips of client outside destination (top, bottom, left, right, where they are not empty);
// their count.
int ComputeBorderStrips_D3D9(const MD_RECT *client, const MD_RECT *destination, MD_RECT strips[4]);
