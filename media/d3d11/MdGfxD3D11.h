// The Direct3D 11 back end: its device with the formats and capabilities chosen for it, the output
// windows and their swap chains, the sub back buffer, the start, release, restart and end of the
// back end, and the flip. The graphics front end reaches it only through the back-end table
// (GRAPHICS_BACKEND_FUNCS) that InstallDirect3D11Backend installs; every call goes through
// the wrappers of MdGfxD3D11Wrap.h. All of it runs on the main thread.
#pragma once

#include "MdBaseImage.h"
#include "MdGfxD3D11Types.h"

// ---- The back-end table --------------------------------------------------------------------------

// Installs the back end's table (InstallGraphicsBackend), its graph filters and its window service
// (the full-screen switch on activation): the graphics start then tries Direct3D 11 first, unless
// Direct3D 11 is forbidden or only software is asked for. The program installs it before the media
// layer starts. Returns 0.
int InstallDirect3D11Backend();
// Takes all three out again: the graphics start goes on to Direct3D 9 or software. Returns 0.
int RemoveDirect3D11Backend();

// ---- Device and formats --------------------------------------------------------------------------

// The factory, the adapter list, the device, the main output window, the capabilities and the
// formats; 0, or -1 (the caller releases what was made).
int SetUpDeviceAndFormats_D3D11();
// Lists the adapters and their outputs once per process; 0, or -1 when it had to load "dxgi.dll" or
// make a factory and could not.
int EnumerateAdapters_D3D11();

// ---- Output windows ------------------------------------------------------------------------------

// The record of the window (an existing one when a record already presents to it), or -1 when the
// table is full or the swap chain or one of its views cannot be made.
int AddOutputWindow_D3D11(void *window, int mainTarget);
int CreateSwapChain_D3D11(int index);
// The back buffer and both of its views; -1 when any of them cannot be made.
int SetUpOutputWindowBuffer_D3D11(int index);
int ReleaseOutputWindowBuffer_D3D11(int index);
int RecreateOutputWindow_D3D11(int index);
int ResizeOutputWindowBuffer_D3D11(int index, int width, int height);
// By window handle, or by index when the handle is null.
int RemoveOutputWindow_D3D11(void *window, int index);
// Switches the main swap chain into (1) or out of (0) full-screen state; always 0.
int SetFullScreenState_D3D11(int fullScreen);
int SetUpSubBackBuffer_D3D11();
int ReleaseSubBackBuffer_D3D11();

// ---- Start, release, restart, end ----------------------------------------------------------------

int StartGraphicsDevice_D3D11();
int StartDevice_D3D11();
int FinishDeviceStart_D3D11();
// The back end's part of ReleaseDevice_Platform: the mask surfaces, the handles' device objects,
// then the device.
int ReleaseDeviceForRestart_D3D11();
int ReleaseHandleResources_D3D11();
int ReleaseDevice_D3D11();
// kind 1: a new screen mode (width, height, colour bits, refresh rate); 0: the same settings.
// A width or height below 1 keeps the screen's. 0, or -1 when the device could not be started
// again: then nothing of the back end is left and hardware drawing is off.
int RestartGraphicsSystem_D3D11(int kind, int width, int height, int colorBits, int refreshRate);
int EndGraphicsDevice_D3D11();

// ---- The flip ------------------------------------------------------------------------------------

// Brings the sub back buffer into the main output window and presents it. 0 (also when the frame is
// skipped), or -1 without a device, for a flip rectangle off the screen or when Present fails. A
// removed or reset device restarts the graphics system first.
int PresentScreen_D3D11();
// In full screen with a fit mode other than 0: makes sure the sub back buffer exists. 0.
int PrepareScreenFlip_D3D11();
