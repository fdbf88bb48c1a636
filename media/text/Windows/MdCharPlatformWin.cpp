// The Win32 half of MdCharPlatform.h.
#include <windows.h>

#include "MdCharPlatform.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide characters are 16-bit");

int PlatMultiByteToWideChar(unsigned codePage, uint32_t flags, const char *src, int srcBytes, char16_t *dst,
                            int dstUnits) {
    // char16_t and wchar_t are distinct types, hence the cast; the equal size asserted above keeps
    // dstUnits a correct count for both.
    return MultiByteToWideChar(codePage, flags, src, srcBytes, reinterpret_cast<wchar_t *>(dst), dstUnits);
}

unsigned PlatGetOEMCodePage() { return GetOEMCP(); }
