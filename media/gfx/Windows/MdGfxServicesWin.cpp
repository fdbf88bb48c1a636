// The Windows window functions the graphics front end uses: the output window, the window style,
// the client rectangle kept by the window layer, the activation state and file dropping.
#include <windows.h>

#include "Windows/MdWindowWin.h"
#include "MdGfxServices.h"

namespace {

void *OutputWindow() { return GetOutputWindowHandle(); }

int ClientRect(MD_RECT *rect) {
    const MD_RECT &r = g_MainWindow.clientOnScreen;
    *rect = MD_RECT{0, 0, r.right - r.left, r.bottom - r.top};
    return 0;
}

int InActivation() { return g_MainWindow.inActivation; }

} // namespace

void AddPlatformWindowFunctions(GRAPHICS_HOST *host) {
    host->getOutputWindowHandle = OutputWindow;
    host->applyWindowStyle = ApplyWindowStyle;
    host->getWindowClientRect = ClientRect;
    host->isActivationHandling = InActivation;
    host->applyDragAcceptFiles = ApplyDragAcceptFiles;
}
