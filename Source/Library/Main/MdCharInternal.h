// Internal helpers shared by the MdChar source files (not part of the layer's interface).
#pragma once

#include <cstddef>
#include <cstdint>

// The system's conversion from a code page to UTF-16 (see PlatMultiByteToWideChar).
typedef int (*CodePageConverter)(unsigned codePage, uint32_t flags, const char *src, int srcBytes, char16_t *dst,
                                 int dstUnits);
// Fills the forward and reverse tables (65,536 zeroed entries each) of a table code page by asking
// the converter for every code of the code page's range.
void BuildCodePageTables(int format, CodePageConverter convert, uint16_t *forward, uint16_t *reverse);
// Builds the tables of a table code page (nothing for other formats).
void CharCodeTablesEnsure(int format);
// The built forward (code to UTF-16) and reverse (UTF-16 to code) tables of a table code page, 65,536
// entries each; null for other formats.
const uint16_t *CharCodeForwardTable(int format);
const uint16_t *CharCodeReverseTable(int format);
// ReadCharCode that reads at most availBytes bytes; the length is 0 at the end of the text.
uint32_t ReadCharCodeLimited(const void *text, size_t availBytes, int format, int *bytesOut);
// ConvertStringCharCode through the generic path (read, ConvertCharCode, write) for any pair,
// also one that has a direct converter.
int ConvertStringCharCodeGeneric(const void *src, ptrdiff_t srcLength, int srcFormat, void *dst, size_t dstBytes,
                                 int dstFormat);
// InitDefaultCharCodeFormats with a given OEM code page.
void InitDefaultCharCodeFormatsFrom(unsigned oemCodePage);
// Clears the char and wide formats and the char-set index (tests only).
void ResetCharCodeFormatsForTest();
