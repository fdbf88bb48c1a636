// MP3 decoded whole through the system's filter graph (method 4). Not built yet: it refuses, and
// the media reader gets the file next.
#include "MdSoundConvertPlatformInternal.h"

int ConvertMp3WithDirectShow(SOUND_CONVERT *) { return -1; }
