// Internal helpers shared by the MdChar source files (not part of the layer's interface).
#pragma once

#include <cstddef>
#include <cstdint>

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
