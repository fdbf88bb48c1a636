// The platform decoders natively: there is no codec manager and no media reader, so the decoders
// that need them refuse every file.
#include "MdSoundConvertPlatformInternal.h"

const SOUND_ACM_FUNCS *g_SoundAcm = nullptr;
const SOUND_MEDIA_READER_FUNCS *g_SoundMediaReader = nullptr;

int LoadAcmFunctions() { return 0; }

int FreeAcmFunctions() {
    g_SoundAcm = nullptr;
    return 0;
}
