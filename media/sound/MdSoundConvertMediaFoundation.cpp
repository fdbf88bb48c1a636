// The system's media reader (method 5). Not built yet: it refuses every file.
#include "MdSoundConvertPlatformInternal.h"

int OpenMediaFoundationConverter(SOUND_CONVERT *) { return -1; }
int DecodeMediaFoundationBlock(SOUND_CONVERT *) { return -1; }
int SeekMediaFoundationConverter(SOUND_CONVERT *c, int64_t sample) {
    SetSeekPosition(c, sample);
    return 0;
}
int64_t GetMediaFoundationConvertedSize(SOUND_CONVERT *) { return 0; }
int CloseMediaFoundationConverter(SOUND_CONVERT *) { return 0; }
