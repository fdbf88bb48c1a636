// The scene's entries of the subsystem steps (see SceneSteps.h).
#include "app/SceneSteps.h"

#include "app/SubsystemSteps.h"
#include "scene/GraphicCache.h"
#include "scene/MaskScreen.h"

#include "MdMask.h"

void InstallSceneSteps() {
    SubsystemSteps &s = g_SubsystemSteps;
    s.releaseEngineGraphics = [] {
        GetGraphicCache().ReleaseAllGraphics();
        ClearMaskScreen();
    };
    s.releaseGraphicCache = [] { GetGraphicCache().ReleaseAllGraphics(); };
    // The scene's reset builds the mask screen with its use off; the mask's own state is untouched.
    s.rebuildMaskScreen = [] {
        BuildMaskScreen();
        EnableMaskScreen(0);
    };
}
