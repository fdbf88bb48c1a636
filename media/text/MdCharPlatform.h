// The operating-system side of character-code conversion: the system's multi-byte to UTF-16
// conversion, from which the code-page tables are built, and the system's OEM code page, from
// which the default char format comes. Windows/MdCharPlatformWin.cpp asks Win32; the native
// build's Posix/MdCharPlatformPosix.cpp answers from the generated code-page data
// (MdCharCodePageData.h).
#pragma once

#include <cstdint>

// Flag: fail on bytes that do not form a character of the code page (Win32 MB_ERR_INVALID_CHARS).
enum : uint32_t { PLAT_MB_ERR_INVALID_CHARS = 0x00000008 };

// Converts srcBytes bytes of src (-1: up to and including its zero byte) in the code page into
// at most dstUnits UTF-16 units at dst. Returns the units written (with dstUnits 0: the units
// needed), 0 on failure. The contract of Win32 MultiByteToWideChar.
int PlatMultiByteToWideChar(unsigned codePage, uint32_t flags, const char *src, int srcBytes, char16_t *dst,
                            int dstUnits);

// The system's OEM code page (Win32 GetOEMCP).
unsigned PlatGetOEMCodePage();
