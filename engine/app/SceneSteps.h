// The steps of engine/scene in the start-up, the title pass and the frame (app/SubsystemSteps.h):
// today the graphic cache's release at the title pass and at a reset, load, map change or return to
// the title. The program installs them before the media layer starts.
#pragma once

void InstallSceneSteps();
