// The program's wiring of the fonts and text: the title pass's font and icon steps
// (app/SubsystemSteps.h), the interpreter's font links (the text entry's face and the font-render
// mode), the message and choice windows in the game frame and the message and choice commands.
#pragma once

void InstallTextScene();
