// Text conversion and formatting for the core parts (locks, log, heap, handles): one place that
// reaches the layer's character-code conversion and printf family (MdChar).
#pragma once

#include <cstdarg>
#include <cstddef>

#include "MdChar.h"

// The layer's char format (narrow text).
int CoreNarrowCodePage();

// Converts terminated text of the format into UTF-16LE (terminated, cut to fit dstUnits).
// Returns the length in units, or -1 on bad arguments.
int CoreTextToUtf16(const char *src, int format, char16_t *dst, size_t dstUnits);
// Converts the next piece of terminated text of the format into UTF-16LE: as many whole
// characters from *src as surely fit into dstUnits units with the terminator (dstUnits at least
// 3), so that the pieces of a text together give what CoreTextToUtf16 gives for it whole. *src
// moves past the characters taken. Returns the units written, or -1 when the text has no more
// characters (its terminator, or a byte that starts none).
int CoreTextToUtf16Piece(const char **src, int format, char16_t *dst, size_t dstUnits);
// UTF-16LE into terminated text of the format, cut to fit dstBytes. Length in bytes, or -1.
int CoreUtf16ToText(const char16_t *src, int format, char *dst, size_t dstBytes);
// `units` UTF-16LE units into UTF-8 (dst holds at least units * 3 + 1 bytes; terminated).
// Returns the bytes written.
size_t CoreUtf16ToUtf8(const char16_t *src, size_t units, char *dst);
size_t CoreUtf16Length(const char16_t *s);

// printf into narrow text of the format (bufferBytes includes the terminator); %s takes text of
// that format. Returns the bytes written.
int CoreFormatNarrowV(char *buffer, size_t bufferBytes, int format, const char *formatText, va_list args);
int CoreFormatNarrowVa(char *buffer, size_t bufferBytes, int format, const char *formatText, ...);
// printf into UTF-16LE (bufferUnits includes the terminator); %s takes UTF-16 text, %S narrow
// text of the char format. Returns the units written.
int CoreFormatUtf16V(char16_t *buffer, size_t bufferUnits, const char16_t *formatText, va_list args);
