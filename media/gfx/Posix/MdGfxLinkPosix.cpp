// The native build has no window of its own: the portable window functions are all there is.
#include "MdGfxLink.h"

void GfxLinkPlatformWindow(GFX_LINK_WINDOW *) {}
