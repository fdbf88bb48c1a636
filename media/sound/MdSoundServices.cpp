// The sound subsystem's entries of the media layer's service table.
#include "MdSoundServices.h"
#include "MdMediaServices.h"
#include "MdSoundConvert.h"

int InstallSoundServices() {
    MEDIA_SERVICES &s = g_MediaServices;
    s.InitSoundConvertSystem = StartSoundConverters;
    s.TermSoundConvertSystem = EndSoundConverters;
    return 0;
}
