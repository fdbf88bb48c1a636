// The operations of the other media subsystems that the layer's start-up, end, message pump,
// window and input code call: graphics, images, sound, movies, models, the archive reader, the file
// layer and the on-screen log. Each subsystem fills its entries of g_MediaServices when it is
// linked in (before StartMediaLibrary); an entry left null is skipped (it counts as success) and a
// query left null gives the default written beside it.
#pragma once

#include <cstdint>

#include "MdWindowGeometry.h"

struct MEDIA_SERVICES {
    // ---- Graphics front end ------------------------------------------------------------------
    int (*InitGraphicsSystem)();                 // negative on failure
    int (*TermGraphicsSystem)();
    int (*FlipScreenForWindow)();
    // Draws the graph over the whole back screen and presents it for the window; 0 or -1.
    int (*DrawInactiveWindowPicture)(int graph);
    int (*IsHardwarePresentFresh)();                               // default 0
    int (*GetMainScreenSize)(int *width, int *height);           // default 640 x 480
    int (*GetScreenColorBits)();                                   // default 16
    int (*GetFullScreenFitMode)();                                 // default 0
    int (*IsHardwareRenderingUsed)();                              // default 1
    int (*Is320x240Emulation)();                                   // default 0 (half-size screen mode)
    int (*GetFullScreenDisplaySize)(int *width, int *height);      // default: GetMainScreenSize
    int (*SetScreenMode)(int width, int height, int colorBits, int refreshRate);
    int (*ApplyScreenMode)(int width, int height, int colorBits, int windowModeChange, int refreshRate, int force);
    int (*GetDisplayModeCount)(int display);                       // default 0
    int (*GetDisplayModeEntry)(SCREEN_MODE_ENTRY *entry, int mode, int display);
    // The display list: the chosen (or default) display's index, its desktop rectangle and DPI.
    // Defaults: display 0, the primary monitor's rectangle, 96 DPI.
    int (*GetCurrentDisplayIndex)();
    int (*GetDisplayDesktopRect)(int display, MD_RECT *rect);      // 0 or -1
    int (*GetDisplayCount)();
    int (*GetDisplayDpiOf)(int display, int *dpiX, int *dpiY);     // 0 or -1
    int (*ConvertWindowPosToScreenPos)(int x, int y, int *outX, int *outY); // 0 or -1
    int (*ConvertScreenPosToWindowPos)(int x, int y, int *outX, int *outY); // 0 or -1
    int (*SelectDrawTarget)(int target);
    int (*GetDrawTargetHandle)();                                  // default -2 (the back screen)
    int (*ReapplyDrawMask)();                                      // after the window moved
    int (*SetGraphRestoreCallback)(void (*callback)());
    int (*RestoreGraphicsSystem)();
    int (*ReleaseDevicePlatform)();
    int (*RecoverDeviceD3D9)();
    int (*ServiceGraphicsCaches)();
    int (*SetGdiScreenDrawing)(int flag);
    int (*GetGdiScreenDrawing)();
    int (*SetWaitVSync)(int flag);
    int (*GetWaitVSync)();
    int (*IsGraphicsRunning)();                                    // default 0
    int (*IsGraphicsBusy)();               // the graphics start-up or a screen flip runs; default 0
    unsigned (*GetBackgroundColorRef)();   // the window's fill colour (0x00BBGGRR); default black
    int (*IsD3D11Active)();
    int (*SetFullscreenStateD3D11)(int flag);
    void *(*GetDirectDraw7Object)();
    int (*ReleaseAllSoftImages)();
    int (*InitSoftImageHandles)();
    int (*TermSoftImageHandles)();

    // Drawing for the key-input fields: the draw area (left, top, right, bottom), a box, the screen
    // colour of 8-bit red, green and blue (default 0xFFRRGGBB).
    int (*CopyDrawAreaRect)(MD_RECT *rect);                        // default: the main screen
    int (*DrawBoxShape)(int x1, int y1, int x2, int y2, unsigned color, int filled);
    unsigned (*PackScreenColor)(int red, int green, int blue);

    // ---- Fonts ---------------------------------------------------------------------------------
    int (*EnsureDefaultFontHandle)();                              // default -1
    int (*QueryFontSize)(int fontHandle);                          // default 16
    int (*DrawStringWithFontW)(int x, int y, const char16_t *text, int length, unsigned color, int fontHandle,
                               unsigned edgeColor, int vertical);
    int (*MeasureStringWidthW)(const char16_t *text, int length, int fontHandle, int vertical); // default size/2 a unit

    // ---- Images --------------------------------------------------------------------------------
    int (*InitBaseImageSystem)();  // -1 fails the start-up
    int (*TermBaseImageSystem)();
    int (*SeedMersenneTwister)(unsigned seed); // the layer's generator, seeded at window start

    // ---- Sound ---------------------------------------------------------------------------------
    int (*InitSoundConvertSystem)();
    int (*TermSoundConvertSystem)();
    int (*InitSoundSystem)();
    int (*TermSoundSystem)();
    int (*EndMusicPlayback)();
    int (*ServiceSoundBuffers)();
    int (*ServiceStreamSounds)();
    int (*ServiceSoundCycles)();
    int (*ServicePlayingSoundList)();
    int (*ServiceDeleteAfterPlay)();
    int (*ServiceMusicState)();
    int (*ServiceAudioDeviceChange)();
    int (*PauseAllSounds)(int pause);
    int (*PauseStreamSounds)(int pause);
    int (*HandleMidiNotify)(void *window, unsigned message, uintptr_t wParam, intptr_t lParam);

    // ---- Movies --------------------------------------------------------------------------------
    int (*InitMovieSystem)();
    int (*TermMovieSystem)();
    int (*PauseAllMovies)();
    int (*ResumeAllMovies)();

    // ---- Models and Live2D ---------------------------------------------------------------------
    int (*InitModelSystem)();   // negative on failure
    int (*TermModelSystem)();
    int (*InitLive2DSystem)();
    int (*TermLive2DSystem)();

    // ---- Files and archives --------------------------------------------------------------------
    int (*InitArchiveReader)();
    int (*EndArchiveReader)();
    int (*InstallDefaultFileSystem)();    // SetFileSystemFuncs(null)
    int (*RegisterFileHandleType)();
    int (*RemoveFileHandleType)();

    // ---- Log -----------------------------------------------------------------------------------
    int (*StartOnScreenLog)();
    int (*EndOnScreenLog)();
};

extern MEDIA_SERVICES g_MediaServices;

// Calls a service entry when it is set; otherwise the fallback value.
#define CALL_MEDIA_SERVICE(name, fallback, ...) \
    (g_MediaServices.name ? g_MediaServices.name(__VA_ARGS__) : (fallback))
