// Text conversion and formatting for the core parts (locks, log, handles, heap): one place that
// reaches the layer's character-code conversion and printf family.
#pragma once

#include <cstdarg>
#include <cstddef>

// Code pages used here.
enum { CORE_CP_SHIFT_JIS = 932, CORE_CP_UTF16LE = 1200, CORE_CP_UTF8 = 65001 };

// The layer's char format (narrow text), as a code page.
int CoreNarrowCodePage();

// Converts terminated text of the code page into UTF-16LE (terminated, cut to fit dstUnits).
// Returns the length in units, or -1 on bad arguments.
int CoreTextToUtf16(const char *src, int codePage, char16_t *dst, size_t dstUnits);
// Length in UTF-16 units that CoreTextToUtf16 would produce (no terminator).
size_t CoreTextToUtf16Length(const char *src, int codePage);
// UTF-16LE into terminated text of the code page, cut to fit dstBytes. Length in bytes, or -1.
int CoreUtf16ToText(const char16_t *src, int codePage, char *dst, size_t dstBytes);
// `units` UTF-16LE units into UTF-8 (dst holds at least units * 3 + 1 bytes; terminated).
// Returns the bytes written.
size_t CoreUtf16ToUtf8(const char16_t *src, size_t units, char *dst);

size_t CoreUtf16Length(const char16_t *s);

// printf into narrow text of the code page (bufferBytes includes the terminator).
int CoreFormatNarrowV(char *buffer, size_t bufferBytes, int codePage, const char *format, va_list args);
// printf into UTF-16LE (bufferUnits includes the terminator). %s takes char16_t text, %hs narrow.
int CoreFormatUtf16V(char16_t *buffer, size_t bufferUnits, const char16_t *format, va_list args);
// CoreFormatNarrowV with its arguments inline (the char format).
int CoreFormatNarrowVa(char *buffer, size_t bufferBytes, const char *format, ...);
