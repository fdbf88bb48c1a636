// The graphics front end's global drawing state GRAPHICS_STATE and the records it is made of: the
// displays, the draw settings, the device capabilities, the graph creation settings, the camera and
// the light table. Every part of the front end reads and writes this one record; the plain getters
// of the screen's size and format are here too.
#pragma once

#include "MdRect.h"
#include "MdMemImg.h"
#include "MdWindowGeometry.h"
#include "MdGfxMath.h"

#include <cstdint>

// ---- Displays --------------------------------------------------------------------------------------

struct DISPLAY_RECORD {
    int32_t primary;
    void *monitor;            // HMONITOR
    int32_t dpiX, dpiY;       // 0 without the per-monitor DPI query
    MD_RECT monitorRect;      // in virtual-screen coordinates
    int32_t width, height;    // logical resolution
    int32_t desktopWidth, desktopHeight;
    int32_t colorBits;
    int32_t refreshRate;
    char16_t name[128];
    int32_t modeCount;
    SCREEN_MODE_ENTRY *modes;
};

// ---- Draw settings ---------------------------------------------------------------------------------

enum {
    SCREEN_BACK = -2,
    SCREEN_FRONT = -4,
    SCREEN_CODE_3 = -3,
    SCREEN_CODE_16 = -16,
    DRAW_TARGET_STORED_SIZE = -6,
    MAX_RENDER_TARGET_SLOTS = 8,
    TEXTURE_STAGE_NUM = 16,
};

struct DRAW_SETTINGS {
    int32_t depth2D[4];      // use depth buffer, write depth, compare function, depth bias
    int32_t depth3D[4];
    int32_t drawAreaEmpty;
    int32_t fillMode;
    int32_t cullMode;
    int32_t addressU[TEXTURE_STAGE_NUM];
    int32_t addressV[TEXTURE_STAGE_NUM];
    int32_t addressW[TEXTURE_STAGE_NUM];
    int32_t fogEnable;
    int32_t fogMode;
    uint32_t fogColor;
    float fogStart, fogEnd;
    float depth2DValue;
    int32_t drawMode;
    int32_t maxAnisotropy;
    int32_t blendMode;
    int32_t blendParam;
    int32_t blendGraph;
    int32_t blendBorderParam;
    int32_t blendBorderRange;
    int32_t alphaTestMode;
    int32_t alphaTestRef;
    uint32_t bright;         // 0x00RRGGBB (bytes blue, green, red)
    float addColorF[3];
    int32_t addColor[3];
    int32_t renderTargets[MAX_RENDER_TARGET_SLOTS];
    int32_t renderTargetFaces[MAX_RENDER_TARGET_SLOTS];
    int32_t renderTargetMips[MAX_RENDER_TARGET_SLOTS];
    MD_RECT requestedDrawArea;
    MD_RECT drawArea;
    float drawAreaF[4];
    int32_t targetWidth, targetHeight;
    int32_t projection2DCurrent;
    int32_t alphaTarget;
    // Read by the hardware back ends' draw preparation; no setter of the front end writes them yet,
    // so they keep the values of the reset (0, the material-changed flag 1).
    int32_t customBlend[7];       // blend mode 32: enable, source, destination, operation, and the alpha three
    int32_t specularOff;
    int32_t ignoreTextureColor;
    int32_t keepDestAlpha;
    int32_t paramAlpha;           // the vertex alpha is the blend parameter in blend mode 0 too
    int32_t materialChanged;      // the camera's material waits to be sent
    float materialExtra[4];
    int32_t materialDiffuseFlag;  // 1: the material's diffuse colour, 0: the vertices'
    int32_t materialSpecularFlag; // 1: the material's specular colour, 0: the vertices'
    int32_t textureMatrixApplied; // the texture matrix below has reached the back end
    int32_t textureMatrixEnable;
    MAT4F textureMatrix;
    int32_t blendGraphX, blendGraphY; // the blend graph's place: relative to the drawn graph, or
    int32_t blendGraphScreenPos;      // 1: on the screen
    int32_t shader2D;                 // user shaders draw in 2-D: the blits do not clip to the draw area
    int32_t depthGraph;               // the graph whose depth buffer the targets use (0: none); no setter yet
    // Text drawing: with drawingOff set the string drawing draws nothing (nothing in this program
    // sets it); colorModulation is set while a text is drawn, and the back ends then modulate by the
    // draw bright even when it is white.
    int32_t drawingOff;
    int32_t colorModulation;
};

// The material as the back ends take it (diffuse, ambient, specular, emissive, power): the layout of
// the camera's material fields.
struct DRAW_MATERIAL {
    float diffuse[4], ambient[4], specular[4], emissive[4];
    float power;
};

// The flag word of both hardware back ends' draw preparation: what the coming draw needs of the
// device state (blend, lighting, depth, culling, address modes) and what its source graph brings.
enum : uint32_t {
    DRAW_PREP_TRANSPARENT = 0x1,
    DRAW_PREP_INTEGER_COORDS = 0x2,
    DRAW_PREP_GOURAUD = 0x8,
    DRAW_PREP_MODULATE_COLOR = 0x20,
    DRAW_PREP_MODULATE_ALPHA = 0x40,
    DRAW_PREP_FOG = 0x80,
    DRAW_PREP_KEEP_BLEND = 0x100,
    DRAW_PREP_LIGHTING = 0x200,
    DRAW_PREP_SPECULAR = 0x400,
    DRAW_PREP_DEPTH_3D = 0x800,
    DRAW_PREP_TEX_ADDRESS = 0x1000,
    DRAW_PREP_KEEP_SHADERS = 0x2000,
    DRAW_PREP_CULLING = 0x4000,
    DRAW_PREP_TEXTURED = 0x8000,
    DRAW_PREP_SRC_ALPHA_CHANNEL = 0x10000,
    DRAW_PREP_SRC_COLOR_KEY = 0x20000,
};
typedef uint32_t DRAW_PREP_FLAGS;

// ---- Graph creation settings -----------------------------------------------------------------------

// The creation settings at the moment of a call (all int32 unless stated).
struct GRAPH_CREATE_PARAM {
    uint32_t colorKey;          // 0x00RRGGBB
    int32_t colorBits;          // 0: the screen's
    int32_t floatChannels;
    int32_t channelCount;
    int32_t bitsPerChannel;
    int32_t transparencyAsAlpha;
    int32_t blankAlpha;         // alpha channel for blank graphs
    int32_t cubeMap;
    int32_t blendImage;
    int32_t managed;
    int32_t option;
    int32_t formatOverride;
    int32_t renderTarget;
    int32_t renderTargetAlpha;
    int32_t renderTargetFloat;
    int32_t depthBuffer;
    int32_t renderTargetMipCount;
    int32_t renderTargetChannelCount;
    int32_t depthBits;
    int32_t multisampleCount;
    int32_t multisampleQuality;
    int32_t mipCount;           // 0 one level, -1 full chain
    int32_t maxTextureSize;     // 0: the device's
    int32_t reserved;
    int32_t noAlphaImageFile;
    int32_t noPaletteTextures;
    int32_t systemFlag;
    int32_t protectedFlag;
    int32_t requestedHandle;    // 0: any free slot
    int32_t *handleList;
    int32_t handleListCount;
    int32_t exactSize;
};

typedef int (*GRAPH_RESTORE_CALLBACK)(void);

// ---- Lights ----------------------------------------------------------------------------------------

enum { LIGHT_TYPE_POINT = 1, LIGHT_TYPE_SPOT = 2, LIGHT_TYPE_DIRECTIONAL = 3 };
enum { MAX_LIGHT_NUM = 4096, MAX_DEVICE_LIGHT_SLOTS = 256 };

// The device's light layout.
struct LIGHT_PARAM {
    int32_t type;
    float diffuse[4], specular[4], ambient[4];
    float position[3], direction[3];
    float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};

struct LIGHT_RECORD {
    int32_t checkValue;
    int32_t handle;
    LIGHT_PARAM param;
    int32_t deviceSlot; // -1 before the first refresh
    int32_t enabled;
    int32_t dirty;
    int32_t shadowUse[3]; // 1: the shadow map of that slot darkens this light (1 at creation; no setter yet)
};

struct LIGHT_TABLE {
    LIGHT_RECORD *slots[MAX_LIGHT_NUM];
    int32_t count;
    int32_t highWater;  // one past the highest slot taken since the table was last empty
    int32_t nextCheck;  // 0..254
    int32_t deviceSlotMap[MAX_DEVICE_LIGHT_SLOTS];
    int32_t deviceSlotsUsed;       // at the last refresh
    int32_t previousDeviceSlotsUsed;
    int32_t changed;
    int32_t resendAll;
    int32_t defaultLight;          // handle, -1 for none
};

// ---- Camera and matrix store -----------------------------------------------------------------------

struct CAMERA_STATE {
    MAT4D worldD, viewD, projectionD, viewportD;
    MAT4F worldF, viewF, projectionF, viewportF;
    MAT4D worldView, viewProjectionViewport, worldToScreen;
    MAT4F worldToScreenF;
    MAT4D billboardD;
    MAT4F billboardF;
    int32_t productsValid;
    int32_t inverseValid;
    MAT4D screenToWorld;
    VEC3D frustumCorners[8];
    double frustumFaces[6][4];
    VEC3D eye, target, up;
    MAT4D cameraView;
    double horizontalRotation, verticalRotation, twist;
    double centerX, centerY;
    int32_t aspectWidth, aspectHeight;
    // Device-state flags the back ends read.
    int32_t deviceHasWorld, deviceHasView, mode3DSetUp;
    int32_t worldChanged, viewChanged, projectionChanged, viewportChanged, state3DChanged;
    // Projection parameters (the draw state's camera helpers).
    int32_t projectionMode; // 0 perspective, 1 orthographic, 2 explicit matrix
    double fov, orthoSize, nearZ, farZ, aspectScale;
    MAT4D explicitProjection;
    double viewportScale;
    int32_t matrixPrecisionDouble;
    float materialDiffuse[4], materialAmbient[4], materialSpecular[4], materialEmissive[4], materialPower;
};

// ---- The global state ------------------------------------------------------------------------------

// Filled by the back end when its device starts.
struct GRAPHICS_DEVICE_CAPS {
    int32_t blendSubtractSupported; // blend mode 3 drawn directly
    int32_t renderTargetSlots;      // simultaneous render targets
    int32_t programmableShaders;
    int32_t halfPixelFree;          // 1 on Direct3D 11
    int32_t colorOrder;             // 1: vertex colours keep red in bits 16..23
    int32_t maxTextureSize;
    int32_t pow2Required;
    int32_t nonPow2Conditional;
    int32_t squareOnly;
};

struct GRAPHICS_STATE {
    int32_t initialised;
    int32_t terminating;
    GRAPH_RESTORE_CALLBACK graphRestoreCallback;
    int32_t hardwareActive;
    int32_t softwareOnlyRequested;
    GRAPHICS_DEVICE_CAPS caps;
    // 1 while the hardware back end draws the graph filters with its shaders (its shader set-up
    // sets it); 0 on the software renderer: every graph filter then takes its software road.
    int32_t shaderAvailable;
    int32_t lastFrameDrawCount;
    int32_t drawCount;
    int64_t flipTime;
    int64_t previousFlipTime;
    MEMIMG screenImage;
    MEMIMG tempScreenImage;
    MEMIMG auxImage[2];
    MEMIMG *softwareTarget;
    const MEMIMG *softwareBlendImage;
    int32_t screenWidth, screenHeight;
    int32_t effectiveScreenWidth, effectiveScreenHeight;
    int32_t colorBits;
    int32_t refreshRate;
    int32_t doubled320x240;
    int32_t fitModeRequested;
    int32_t fitMode;
    int32_t scalingFilter;
    SCREEN_MODE_ENTRY selectedMode;
    MD_RECT scalingRect;
    MD_RECT fullScreenMonitorRect;
    int32_t noVSyncWait;
    // The screen's multisampling as asked for (a count of 0 or 1: none); a back end writes back what
    // its device allows.
    int32_t screenSampleCount, screenSampleQuality;
    // What a hardware flip presents: only flipRect of the screen while flipRectOn is set, and, while
    // userScreenImage is set, that caller's screen-sized image (rows of standard colour type
    // userScreenColorType, GetStandardColorData) in place of what was drawn. No setter yet.
    int32_t flipRectOn;
    MD_RECT flipRect;
    const void *userScreenImage;
    int32_t userScreenColorType;
    int32_t backgroundColor[4];
    int32_t backgroundColorSet;
    int32_t inFlip;
    int32_t modeChangeInProgress;
    int32_t sizeBeforeModeChange[2];
    int32_t displaySelected;
    int32_t selectedDisplay;
    int32_t displayCount;
    DISPLAY_RECORD *displays;
    int32_t primaryDisplay;
    int32_t gdiDialogMode;
    int32_t locked;                 // a draw-target lock is open
    int32_t stateChanged;           // the back ends re-send the draw state
    GRAPH_CREATE_PARAM createSettings;
    DRAW_SETTINGS draw;
    CAMERA_STATE camera;
    LIGHT_TABLE lights;
};

extern GRAPHICS_STATE g_GraphicsState;

// True while a hardware back end draws (false: the software renderer).
inline bool GfxHardwarePath() { return g_GraphicsState.hardwareActive != 0; }

// The screen's size (640 x 480 while it is not set), its size and colour bits as set, and its colour
// bits (16 while not set).
int GetMainScreenSize(int *widthOut, int *heightOut);
int GetMainScreenFormat(int *widthOut, int *heightOut, int *bitsOut);
int GetScreenColorBits();
