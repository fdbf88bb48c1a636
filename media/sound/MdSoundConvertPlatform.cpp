// The seam of the platform decoders (compressed WAVE and MP3 through the system's codec manager,
// MP3 through a filter graph, the system's media reader): none is built yet, so every open
// refuses and the converter falls back to "no decoder accepted the data". The method operations
// are never reached while no platform open accepts.
#include "MdSoundConvertInternal.h"

int StartPlatformConverters() { return 0; }
int EndPlatformConverters() { return 0; }
int OpenPlatformConverter(SOUND_CONVERT *, int) { return -1; }
int DecodePlatformBlock(SOUND_CONVERT *) { return -1; }
int SeekPlatformConverter(SOUND_CONVERT *c, int64_t sample) {
    SetSeekPosition(c, sample);
    return 0;
}
int64_t GetPlatformConvertedSize(SOUND_CONVERT *) { return 0; }
int ClosePlatformConverter(SOUND_CONVERT *) { return 0; }
