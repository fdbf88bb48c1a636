// Code-page data generated from public mapping tables (tools/codepages/gen_codepages.py), with a
// converter that follows the contract of Win32 MultiByteToWideChar for the code pages 932, 936,
// 949, 950 and 1252. The native build's platform half answers with it; the Windows-side tests
// compare it with the system's own conversion.
#pragma once

#include <cstdint>

// True when the data holds this code page.
bool CodePageDataHas(unsigned codePage);
// The UTF-16 unit of one code (a single byte, or lead byte × 256 + trail byte); 0 when the code
// page has no character there.
char16_t CodePageDataLookup(unsigned codePage, uint32_t code);
// True when the byte starts a two-byte character in the code page.
bool CodePageDataIsLeadByte(unsigned codePage, unsigned char byte);
// Flag: fail on bytes that form no character (the value of Win32 MB_ERR_INVALID_CHARS, which the
// platform interface's PLAT_MB_ERR_INVALID_CHARS passes on unchanged).
enum : uint32_t { CODE_PAGE_DATA_ERR_INVALID_CHARS = 0x00000008 };
// MultiByteToWideChar over the data; the one flag understood is CODE_PAGE_DATA_ERR_INVALID_CHARS.
// Bytes that form no character become '?', or make the call fail under that flag. An unknown code
// page, a null source or a negative output size fail.
int CodePageDataMultiByteToWideChar(unsigned codePage, uint32_t flags, const char *src, int srcBytes, char16_t *dst,
                                    int dstUnits);
