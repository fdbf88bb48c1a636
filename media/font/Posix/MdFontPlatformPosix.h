// The native glyph source (tests only): faces come from font files the tests register.
#pragma once

// Registers every face of a font file (".ttf", ".ttc", ".otf"); 0, or -1 when FreeType cannot read it.
int AddFontFilePosix(const char *path);
// Forgets every registered file.
void ClearFontFilesPosix();
