// The fonts' and text's wiring (see TextSceneWiring.h).
#include "app/TextSceneWiring.h"

#include "app/SubsystemSteps.h"
#include "data/GameSettings.h"
#include "interpreter/InterpreterLinks.h"
#include "scene/FontTable.h"

void InstallTextScene() {
    SubsystemSteps &s = g_SubsystemSteps;
    s.selectSystemFonts = [] { GetFontTable().SelectSystemFonts(); };
    s.loadIconList = [] { GetFontTable().LoadIconList(); };

    InterpreterLinks &links = GetInterpreterLinks();
    links.textEntryFontFace = [] { return GetFontTable().TextEntryFace(); };
    links.fontRenderMode = [] { return GetGameSettings().FontRenderMode(); };
}
