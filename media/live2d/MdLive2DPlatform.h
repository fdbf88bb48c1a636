// The operating system's side of loading the Cubism Core library: a library opened by its full
// path, a name resolved in it, and its release. Windows: LoadLibraryW, GetProcAddress and
// FreeLibrary. Natively no library is ever found (the native build has no Live2D library).
#pragma once

// The module, or null when the file cannot be loaded.
void *OpenCubismCoreLibrary_Platform(const char16_t *fullPath);
// The address exported under `name`, or null.
void *ResolveCubismCoreEntry_Platform(void *module, const char *name);
void CloseCubismCoreLibrary_Platform(void *module);
