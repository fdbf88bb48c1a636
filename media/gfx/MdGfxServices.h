// The graphics front end's connection to the media layer: the graphics entries of the layer's
// service table and the window functions the front end takes from the window layer.
#pragma once

#include "MdGfxHost.h"

// Fills the media layer's service table with the graphics front end and hands the window layer's
// functions to it. The program calls it once before the media layer starts. Returns 0.
int InstallGraphicsServices();
// Adds the window functions that only the platform has (the output window, the window style, the
// client rectangle, the activation flag, file dropping) to host; InstallGraphicsServices adds the
// portable ones.
void AddPlatformWindowFunctions(GRAPHICS_HOST *host);
