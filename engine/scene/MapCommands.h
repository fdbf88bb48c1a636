// The event commands of the map and the party: transfer (130), the transition setting, prepare and
// run (160..162), the party command (270), the map shake (280) and the map scroll (281). They set
// up state; the frame carries out the transfer and the transition, the map its shake and scroll.
#pragma once

// Installs the handlers into the interpreter's dispatch.
void InstallMapCommands();
