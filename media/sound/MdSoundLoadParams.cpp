// Load parameters and their defaults (MdSoundLoadParams.h).
#include "MdSoundLoadParams.h"

// Value-initialises the whole block before copying three fields from the defaults, so anything a
// caller put in it earlier is lost; per-load settings have to be written after this call.
void InitSoundLoadParams(SOUND_LOAD_PARAMS *b) {
    const SOUND_LOAD_PARAMS &d = g_SoundSystem.defaultLoadParams;
    *b = SOUND_LOAD_PARAMS{};
    b->is3D = d.is3D;
    b->dataKind = d.dataKind;
    b->pitchShiftRate = 1.0f;
    b->lengthStretchRate = 1.0f;
    b->ignoreLoopPositions = d.ignoreLoopPositions;
    b->decoderSettingA = 2;
    if (b->dataKind == 0 && (LoadLoopTimesGiven(b) || LoadLoopSamplesGiven(b)) && !b->ignoreLoopPositions) b->dataKind = 2;
}

int SetDefaultSoundDataType(int kind) {
    // The cast turns a negative kind into a huge unsigned value, so -1 is refused by the same test
    // as 4.
    if (unsigned(kind) > 3) return -1;
    g_SoundSystem.defaultLoadParams.dataKind = kind == 1 ? 0 : kind;
    return 0;
}

int GetDefaultSoundDataType() { return g_SoundSystem.defaultLoadParams.dataKind; }

int SetDefaultIgnoreLoopTags(int flag) {
    g_SoundSystem.defaultLoadParams.ignoreLoopPositions = flag;
    return 0;
}
