// The Live2D binding of the layer. At library start (after the model system) it registers handle
// type 20 "Live2DModel", starts the framework support (MdLive2DFramework.h) with its ID manager,
// loads the outside Cubism Core library "Live2DCubismCore.dll" from the program's own folder and
// resolves its 36 entry points (MdLive2DCore.h), and opens the Live2D shader pack of the active
// graphics API as an archive; at library end it undoes all of it in reverse. Without the library
// the layer runs without Live2D and logs nothing; on the software renderer the library is loaded,
// logged and released again. No model is ever created: the binding only provides the loaded table
// and the opened shader archive. Main thread only.
#pragma once

#include "MdArchive.h"
#include "MdHandle.h"
#include "MdLive2DCore.h"
#include "MdLive2DFramework.h"

#include <cstdint>

// The record of a "Live2DModel" handle.
struct LIVE2D_MODEL_HANDLE_DATA {
    HANDLE_RECORD header;
    int32_t drawFlags[2];      // 0
    float scale[2];            // 1.0
    int32_t textureCount;      // 0
    int32_t maskGraph;         // -1
    MD_CubismObject *model;    // the framework's model object, destroyed with the handle
};

struct LIVE2D_STATE {
    int32_t started;
    void *coreModule;            // the loaded library, or null
    CUBISM_CORE_API core;        // its entry points, all null while it is not loaded
    CUBISM_ID_MANAGER *idManager;
    RESOURCE_ARCHIVE shaderArchive;
    void *shaderPackImage;       // the unpacked pack the archive is opened over, or null
};
extern LIVE2D_STATE g_Live2D;

// Library start: 0, or -1 after a full terminate (no library, a missing entry point, the software
// renderer, or a shader pack that cannot be opened). A second start after success returns 0.
int StartLive2D();
// Library end and the start's failure path: releases everything. Returns 0.
int TerminateLive2D();
// Deletes every "Live2DModel" handle (graphics end, screen-mode change).
int DeleteAllLive2DModelHandles();

// Loads "Live2DCubismCore.dll" by its full path in the program's folder and resolves the 36 entry
// points: 0; -1 without a log line when the library is absent; -1 after the missing entry's log
// line (the library then stays loaded until UnloadCubismCore). Logs the success line of the load.
int LoadCubismCore();
// Releases the library and clears every entry point. Returns 0.
int UnloadCubismCore();
// LoadCubismCore, then the shader archive of the active graphics API: 0 or -1.
int StartLive2DPlatform();
int StopLive2DPlatform();
// Unpacks a Live2D shader pack (its text is decoded in place once per process) and opens it as the
// shader archive: 0, or -1 with nothing kept.
int OpenLive2DShaderArchive(EMBEDDED_DATA_BLOCK *pack);

// Fills the Live2D entries of g_MediaServices (InitLive2DSystem, TermLive2DSystem).
int InstallLive2DServices();

// Log lines of the binding.
extern const char16_t kLogCubismCoreLoaded[]; // "Live2DCubismCore.dll の読み込みに成功しました\n"
