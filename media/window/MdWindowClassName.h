// The names the main window goes by besides its title: its class name, by which a second start of
// the same game finds the first, and the title text as the window keeps it. Both are bounded here,
// whatever the length of the game's title.
#pragma once

#include <cstddef>

// The longest class name the window registers, in UTF-16 units: well inside the system's limit
// for class names (255), which some systems check poorly.
enum { WINDOW_CLASS_NAME_MAX = 128 };

// The length of `text` cut to at most `limit` UTF-16 units without splitting a surrogate pair.
size_t CutUtf16AtCharBoundary(const char16_t *text, size_t limit);

// The class name of a window titled `title` into `out` (room for WINDOW_CLASS_NAME_MAX + 1
// units), terminated; returns its length. A title that fits is its own class name; a longer one
// gives its first units, cut at a character boundary, then "#" and 16 hexadecimal digits of a hash
// of the whole title, so that two starts of one game agree and titles that differ anywhere differ.
size_t MakeWindowClassName(const char16_t *title, char16_t *out);
