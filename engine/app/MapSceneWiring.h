// The program's wiring of the map state, its events and the player: the game frame's map entries
// (app/SubsystemSteps.h), the title pass's map entries, the interpreter's map lookups and the
// map's links to the parts above it.
#pragma once

void InstallMapScene();
