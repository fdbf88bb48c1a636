// The program's wiring of the fonts and text: the title pass's font and icon steps
// (app/SubsystemSteps.h) and the interpreter's font links (the text entry's face and the
// font-render mode).
#pragma once

void InstallTextScene();
