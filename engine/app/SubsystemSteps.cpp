#include "app/SubsystemSteps.h"

SubsystemSteps g_SubsystemSteps = {};
