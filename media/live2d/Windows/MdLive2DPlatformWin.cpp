// The Cubism Core library through the loader's own calls (the only Win32 calls the layer makes
// without its function table).
#include "MdLive2DPlatform.h"

#include <windows.h>

void *OpenCubismCoreLibrary_Platform(const char16_t *fullPath) {
    return fullPath ? static_cast<void *>(LoadLibraryW(reinterpret_cast<const wchar_t *>(fullPath))) : nullptr;
}

void *ResolveCubismCoreEntry_Platform(void *module, const char *name) {
    return module ? reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name)) : nullptr;
}

void CloseCubismCoreLibrary_Platform(void *module) {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}
