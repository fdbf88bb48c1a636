// The native build has no window of its own: the portable window functions are all there is.
#include "MdGfxServices.h"

void AddPlatformWindowFunctions(GRAPHICS_HOST *) {}
