// The program's graphics: the graphics front end's entries of the subsystem steps (the rendering
// request, the screen mode, the display, the draw target, the flip, the release of graphs) and
// the loading screen's canvas. The program installs them before the media layer starts; the unit
// tests of the start-up and the frame run without them.
#pragma once

// Sets the graphics entries of g_SubsystemSteps and the loading screen's canvas.
void InstallGraphicsSteps();
