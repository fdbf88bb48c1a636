// No sound device in the native build (MdSoundOutputPlatform.h).
#include "MdSoundOutputPlatform.h"

int InstallPlatformSoundOutput() { return 0; }
