// The native half of MdCharPlatform.h: conversions answer from the generated code-page data.
#include "MdCharPlatform.h"

#include "MdCharCodePageData.h"

static_assert(uint32_t(PLAT_MB_ERR_INVALID_CHARS) == uint32_t(CODE_PAGE_DATA_ERR_INVALID_CHARS),
              "the flag is passed on to the data converter unchanged");

int PlatMultiByteToWideChar(unsigned codePage, uint32_t flags, const char *src, int srcBytes, char16_t *dst,
                            int dstUnits) {
    return CodePageDataMultiByteToWideChar(codePage, flags, src, srcBytes, dst, dstUnits);
}

// A system without OEM code pages: 437 stands for "none of the layer's", so the default char
// format becomes Shift-JIS as on a Windows system with a Western OEM code page.
unsigned PlatGetOEMCodePage() { return 437; }
