// The parameter block of every sound load (SOUND_LOAD_PARAMS, MdSoundRecords.h) and the global
// defaults it starts from, kept in g_SoundSystem.defaultLoadParams.
#pragma once

#include "MdSoundRecords.h"

// The parameter block as a load starts with it: the global defaults of the data kind, the 3-D flag
// and the loop-ignore switch, everything else off (decoder setting A 2). A block with loop
// positions and kind 0 gets kind 2.
void InitSoundLoadParams(SOUND_LOAD_PARAMS *block);
// The data kind of later loads: 0, 2 or 3 (1 is stored as 0). -1 for a kind above 3.
int SetDefaultSoundDataType(int kind);
int GetDefaultSoundDataType();
int SetDefaultIgnoreLoopTags(int flag);

// Loop positions given in the block: as times (start and end time differ) or as samples.
inline bool LoadLoopTimesGiven(const SOUND_LOAD_PARAMS *b) { return b->loopStartTime != b->loopEndTime; }
inline bool LoadLoopSamplesGiven(const SOUND_LOAD_PARAMS *b) { return b->loopStartSample != b->loopEndSample; }
