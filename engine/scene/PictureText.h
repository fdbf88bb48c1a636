// The text of a string picture: a text layout of its own (scene/TextLayout.h), whose origin the
// drawing places and whose operations (measure, one frame of typing, the fully-shown test,
// drawing) are reached through the picture links (scene/PictureLinks.h).
#pragma once

#include "scene/TextLayout.h"

using PictureText = TextLayout;
