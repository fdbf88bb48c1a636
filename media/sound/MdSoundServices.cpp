// The sound subsystem's entries of the media layer's service table.
#include "MdSoundServices.h"
#include "MdMediaServices.h"
#include "MdSoundConvert.h"
#include "MdSoundHandle.h"
#include "MdSoundSystem.h"

int InstallSoundServices() {
    MEDIA_SERVICES &s = g_MediaServices;
    s.InitSoundConvertSystem = StartSoundConverters;
    s.TermSoundConvertSystem = EndSoundConverters;
    s.InitSoundSystem = InitSoundSystem;
    s.TermSoundSystem = EndSoundSystem;
    s.EndMusicPlayback = StopMusic;
    return 0;
}
