// The Direct3D 9 back end, the fall-back behind Direct3D 11: its device with the formats and
// capabilities chosen for it, the start, the release, the restart after a change of screen mode or
// a lost device, the end, the two work pools of system-memory objects, and the flip. The graphics
// front end reaches it only through the back-end table (GRAPHICS_BACKEND_FUNCS) that
// InstallDirect3D9Backend installs; every call goes through the wrappers of
// MdGfxD3D9Wrap.h. All of it runs on the main thread.
#pragma once

#include "MdGfxD3D9Types.h"

// ---- The back-end table --------------------------------------------------------------------------

// Installs the back end's table (InstallGraphicsBackend) and its graph filters: the graphics start
// tries Direct3D 9 after Direct3D 11 (first when "Old_DirectX_Use=1" forbids Direct3D 11), unless
// only software is asked for. The program installs it before the media layer starts. Returns 0.
int InstallDirect3D9Backend();
// Takes both out again: the graphics start goes on to software. Returns 0.
int RemoveDirect3D9Backend();

// Before the layer has started: hardware drawing wanted, Direct3D 11 skipped, and Direct3D 9 made
// with Direct3DCreate9Ex (exAllowed 1) or Direct3DCreate9 alone (0). -1 after the start.
int SelectDirect3D9_D3D9(int exAllowed);

// ---- Start, release, restart, end ----------------------------------------------------------------

// The start of the front end's graphics start; 0 or -1 (nothing of the back end is left).
int StartGraphicsDevice_D3D9();
// The sequence of the start: the library, the vertical-blank object, the Direct3D object (plain
// after a failed Ex device), the device, then the pieces made on it. 0 or -1.
int InitializeDevice_D3D9();
// After the front end has set itself up: the cached states and the calibration of the shape span
// offset. 0.
int FinishGraphicsStartUp_D3D9();
// The mask surfaces, the handles' and pools' device objects, then the device. 0.
int ReleaseDevice_D3D9();
int ReleaseDeviceResources_D3D9();
int TerminateDevice_D3D9();
// kind 1: a new screen mode (width, height, colour bits, refresh rate; a value below 1 keeps the
// screen's); 0: the same settings after a loss. 0, or -1 when the device could not be made again:
// then nothing of the back end is left and hardware drawing is off.
int RestartGraphicsSystem_D3D9(int kind, int width, int height, int colorBits, int refreshRate);
// When the window becomes active: ends an open scene and restores a lost device. 0.
int RestoreIfDeviceLost_D3D9();
int EndGraphicsDevice_D3D9();
// Re-sends the cached states after a restart; -1 without a device.
int RestoreDeviceStates_D3D9();

// ---- Small device services -----------------------------------------------------------------------

// Ends an open scene and sets the device's dialog-box mode. 0.
int SetDialogBoxMode_D3D9(int on);
// 300, 200 or 0 from the adapter, while a device exists and programmable shaders are in use.
int GetShaderModelVersion_D3D9();

// ---- The flip ------------------------------------------------------------------------------------

// Brings the sub back buffer into the back buffer and presents it, painting the borders of a
// maximised window. 0 (also when the frame is skipped), or -1 for a flip rectangle off the screen, a
// failed copy or Present. A lost device found by Present is restored as soon as it can be.
int PresentScreen_D3D9();
// In full screen with a fit mode other than 0: makes sure the sub back buffer exists. 0.
int PrepareScreenFlip_D3D9();
// The sub back buffer's source rectangle into the back buffer over the full-screen scaling
// rectangle; 0 or -1.
int TransferSubBackBufferScaled_D3D9(const MD_RECT *source);
