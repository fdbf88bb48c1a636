// The Direct3D 11 back end's state shared between its files: the adapter list, the formats and
// capabilities chosen for the device, the output windows with their swap chains, and the sub back
// buffer. The pieces of the back end that are not built yet are reached through g_D3D11Steps
// (MdGfxD3D11Steps.h).
#pragma once

#include "MdGfxHandles.h"
#include "MdBaseImage.h"
#include "MdGfxD3D11Types.h"
#include "MdHandle.h"

#include <cstddef>
#include <cstdint>

enum {
    D3D11_MAX_ADAPTERS = 16,
    D3D11_MAX_ADAPTER_OUTPUTS = 32,
    D3D11_OUTPUT_WINDOW_NUM = 256,
    D3D11_TEXTURE_FORMAT_NUM = 51, // TEXTURE_FORMAT_INDEX 0..50
    D3D11_RENDER_TARGET_SLOTS = 8,
};

// ---- Adapters ------------------------------------------------------------------------------------

struct ADAPTER_RECORD {
    MD_DXGI_ADAPTER_DESC desc;
    int32_t outputCount;
    MD_DXGI_OUTPUT_DESC outputs[D3D11_MAX_ADAPTER_OUTPUTS];
};

// Made once per process by EnumerateAdapters_D3D11.
struct D3D11_ADAPTER_LIST {
    int32_t made;
    int32_t count;
    ADAPTER_RECORD adapters[D3D11_MAX_ADAPTERS];
};
extern D3D11_ADAPTER_LIST g_D3D11Adapters;

// The adapter whose output holds the window: the current one (index `current`) when one of its
// outputs contains the rectangle, else the first adapter that has such an output, else the adapter
// whose last attached output overlaps the window most (the first on a tie), else `current`.
int ChooseAdapterForWindow(const D3D11_ADAPTER_LIST *list, const MD_RECT *window, int current);

// ---- Formats and capabilities --------------------------------------------------------------------

// TEXTURE_FORMAT_INDEX -> DXGI format; 0 marks a role the device cannot make.
struct D3D11_FORMAT_TABLE {
    uint32_t formats[D3D11_TEXTURE_FORMAT_NUM];
};

// Per depth width 16, 24, 32 bits: the formats of the depth texture, its shader-resource view and
// its depth-stencil view.
struct DEPTH_FORMAT_SET {
    uint32_t texture[3];
    uint32_t view[3];
    uint32_t depthView[3];
};

// The capabilities the front end's GRAPHICS_DEVICE_CAPS has no field for yet, and the names the
// front end keeps no buffer for yet.
struct D3D11_DEVICE_INFO {
    int32_t separateAlphaBlend;
    int32_t maxTextureHeight;
    int32_t minTextureSide;  // the smaller of the width and height limits
    int32_t maxPrimitiveCount;
    int32_t maxVertexIndex;
    char16_t deviceName[128];   // the adapter's description
    char16_t apiName[16];       // "DirectX 11" once the start has finished
};

extern uint32_t g_D3D11ScreenFormat; // DXGI_FORMAT_R8G8B8A8_UNORM
extern D3D11_FORMAT_TABLE g_D3D11FormatTable;
extern DEPTH_FORMAT_SET g_D3D11DepthFormats;
extern D3D11_DEVICE_INFO g_D3D11DeviceInfo;

// Fills the depth triples and the format table through DeviceCheckFormatSupport_D3D11 and logs
// each choice. colorBits picks the role of index 49 (32: the 32-bit drawable, else the 16-bit one).
void ChooseDeviceFormats_D3D11(int colorBits);

// ---- Mask screens (MdGfxD3D11Mask.h) --------------------------------------------------------------

struct MASK_DEVICE_OBJECTS_D3D11 {
    ID3D11Texture2D *imageTexture;           // exactly the mask's width x height, R8
    ID3D11ShaderResourceView *imageView;
    ID3D11Texture2D *screenTexture;          // the same size, the screen format
    ID3D11ShaderResourceView *screenView;
    ID3D11RenderTargetView *screenTarget;
    // The previous screen set, kept only between the two halves of a resize.
    ID3D11Texture2D *oldScreenTexture;
    ID3D11ShaderResourceView *oldScreenView;
    ID3D11RenderTargetView *oldScreenTarget;
    // The real draw target the open masked draw goes back into.
    ID3D11Texture2D *targetTexture;
    ID3D11RenderTargetView *targetView;
};
extern MASK_DEVICE_OBJECTS_D3D11 g_D3D11Mask;

// The mask screen's texture and view while mask drawing is on and the screen exists; false otherwise.
bool GetMaskScreenTarget_D3D11(ID3D11Texture2D **texture, ID3D11RenderTargetView **view);

// ---- Output windows ------------------------------------------------------------------------------

struct OUTPUT_WINDOW {
    int32_t used;
    void *window;           // HWND
    int32_t mainTarget;
    int32_t fullScreen;     // the swap chain was created in full-screen state
    IDXGISwapChain *swapChain;
    MD_DXGI_SWAP_CHAIN_DESC swapChainDesc;
    IDXGIOutput *output;
    IDXGIOutput1 *output1;
    ID3D11Texture2D *backBuffer;
    MD_D3D11_TEXTURE2D_DESC backBufferDesc;
    ID3D11ShaderResourceView *backBufferView;
    ID3D11RenderTargetView *backBufferTarget;
};

struct D3D11_OUTPUT_WINDOWS {
    OUTPUT_WINDOW records[D3D11_OUTPUT_WINDOW_NUM];
    int32_t count;
    int32_t mainIndex;
    int32_t fullScreenApplied; // the full-screen state last applied, 1 or 0
};
extern D3D11_OUTPUT_WINDOWS g_D3D11Outputs;

// The screen-sized render target the layer draws into when the back buffer is not the screen.
struct SUB_BACK_BUFFER {
    int32_t width, height;
    ID3D11Texture2D *multisample; // only with a sample count of 2 or more
    ID3D11Texture2D *texture;
    ID3D11RenderTargetView *target;
    ID3D11ShaderResourceView *view;
    uint32_t format;
    // The user screen image converted into `format` (kept between flips, freed with the buffer).
    void *convertBlock;
    size_t convertBytes;
};
extern SUB_BACK_BUFFER g_D3D11SubBackBuffer;

// Releases a record's views, back buffer, output interfaces and swap chain (the record stays).
void ReleaseOutputWindowObjects_D3D11(OUTPUT_WINDOW *record);

// ---- The flip's rectangles -----------------------------------------------------------------------

// The settings that decide where the screen lands in the back buffer.
struct D3D11_PRESENT_LAYOUT {
    int32_t screenWidth, screenHeight;
    int32_t windowed;
    int32_t fitMode;
    int32_t doubled320x240;
    int32_t flipRectOn;
    MD_RECT flipRect;
    int32_t firstOutputWindow;  // the output window is the layer's main one
    double scaleX, scaleY;      // the window scale
    int32_t maximisedCentre;    // maximised, the picture centred in maximisedClient
    MD_RECT maximisedClient;
    MD_RECT fullScreenScalingRect; // the front end's, for fit modes 0, 1 and 3
    uint32_t backBufferWidth, backBufferHeight;
    int32_t sizeOptionOn;       // the fixed- or keep-window-size option
    int32_t toolBarHeight;      // 0: no tool bar
    MD_RECT storedClient;       // the main window's client rectangle as the window layer keeps it
};

// The source rectangle in the sub back buffer and the destination rectangle in the back buffer,
// clipped to the back buffer (the source shrinks in proportion). -1 for a flip rectangle with
// less than one pixel on the screen.
int ComputePresentRects_D3D11(const D3D11_PRESENT_LAYOUT *layout, MD_RECT *source, MD_RECT *destination);

// ---- Handles -------------------------------------------------------------------------------------

// Calls fn with the record of every live handle of a type (MdGfxHandles.h).
template <class Fn> void ForEachLiveHandle_D3D11(int type, Fn fn) { ForEachLiveGfxHandle(type, fn); }

// ---- Formats -------------------------------------------------------------------------------------

// The COLOR_FORMAT of one of the seventeen DXGI formats the back end uploads, reads and presents;
// null for any other.
const COLOR_FORMAT *GetDxgiFormatColorData_D3D11(uint32_t format);
