// What the Live2D binding's tests reach beside MdLive2D.h: the loader it opens the library with
// (a test's own loader can stand for the library, or refuse chosen names) and the shader packs it
// opens.
#pragma once

#include "MdArchiveFormat.h"

#include <string>

struct CUBISM_CORE_LOADER {
    void *(*open)(const char16_t *fullPath);           // the module, or null
    void *(*resolve)(void *module, const char *name);  // the entry, or null when missing
    void (*close)(void *module);
};
// Null restores the platform's loader (MdLive2DPlatform.h).
void SetCubismCoreLoader(const CUBISM_CORE_LOADER *loader);

// The full path the library is loaded from: the program's folder and "Live2DCubismCore.dll";
// empty when the program's path is unknown.
std::u16string GetCubismCoreLibraryPath();

// The pack opened for graphics API `api` (1 Direct3D 9, 2 Direct3D 11) in place of the program's
// own; null restores it.
void SetLive2DShaderPackOverride(int api, EMBEDDED_DATA_BLOCK *pack);
