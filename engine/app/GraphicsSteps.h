// The program's graphics: its two hardware back ends, the graphics front end's entries of the
// subsystem steps (the rendering request, the graph-creation defaults, the screen mode, the display,
// the draw target, the flip, the release of graphs and soft images), the loading screen's canvas
// with its images, and the loading of the transitions' mask images. The program installs them
// before the media layer starts; the unit tests of the start-up and the frame run without them.
#pragma once

// Installs the Direct3D 11 and Direct3D 9 back ends (tried in that order before the software
// renderer) and sets the graphics entries of g_SubsystemSteps, the loading screen's canvas and the
// scene control's mask loading.
void InstallGraphicsSteps();
