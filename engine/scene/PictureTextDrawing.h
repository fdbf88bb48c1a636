// A string picture's text through the text renderer: its size, typing and drawing, installed as
// the picture links' text entries (scene/PictureLinks.h).
#pragma once

#include "scene/TextRenderer.h"

// Lays the text out without drawing it (angle 0, scale 1) and gives the widest line's width and the
// text's height (the lowest line's top plus its height), game pixels; 0 x 0 without lines.
void MeasureTextLayout(TextLayout &text, TextCanvas &canvas, const TextEnvironment &environment, int &width,
                       int &height);

// Fills the picture links' measure, typing, fully-shown and drawing entries with the text renderer
// on the program's canvas (MediaTextCanvas) and the game's text values.
void InstallPictureTextDrawing();
