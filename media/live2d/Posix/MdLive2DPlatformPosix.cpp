// The native build loads no Live2D library.
#include "MdLive2DPlatform.h"

void *OpenCubismCoreLibrary_Platform(const char16_t *) { return nullptr; }
void *ResolveCubismCoreEntry_Platform(void *, const char *) { return nullptr; }
void CloseCubismCoreLibrary_Platform(void *) {}
