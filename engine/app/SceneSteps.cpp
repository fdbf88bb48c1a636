// The scene's entries of the subsystem steps (see SceneSteps.h).
#include "app/SceneSteps.h"

#include "app/SubsystemSteps.h"
#include "scene/GraphicCache.h"

void InstallSceneSteps() {
    SubsystemSteps &s = g_SubsystemSteps;
    // The mask screen's release joins the graphic cache's when the pictures build it.
    s.releaseEngineGraphics = [] { GetGraphicCache().ReleaseAllGraphics(); };
    s.releaseGraphicCache = [] { GetGraphicCache().ReleaseAllGraphics(); };
}
