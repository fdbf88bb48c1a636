// The Windows window functions the graphics front end uses: the output window, the window style,
// the client rectangle kept by the window layer, the activation state and file dropping.
#include <windows.h>

#include "Windows/MdWindowWin.h"
#include "MdGfxLink.h"

namespace {

void *OutputWindow() { return GetOutputWindowHandle(); }

int ClientRect(int rect[4]) {
    const MD_RECT &r = g_MainWindow.clientOnScreen;
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = r.right - r.left;
    rect[3] = r.bottom - r.top;
    return 0;
}

int InActivation() { return g_MainWindow.inActivation; }

} // namespace

void GfxLinkPlatformWindow(GFX_LINK_WINDOW *window) {
    window->getOutputWindowHandle = OutputWindow;
    window->applyWindowStyle = ApplyWindowStyle;
    window->getWindowClientRect = ClientRect;
    window->isActivationHandling = InActivation;
    window->applyDragAcceptFiles = ApplyDragAcceptFiles;
}
