// The Theora decoder's own helpers shared between its files.
#pragma once

#include "MdTheoraState.h"

// The wanted frame into the Y graph and the U/V graph (made when missing) when the renderer has a
// shader path (model 2.0 or later); sets graphsDone.
void ConvertTheoraFrameToGraphs(THEORA_DECODE_STATE *state, const THEORA_YUV_FRAME *frame, int asyncFlag);
// Deletes the Y and U/V graphs.
void ReleaseTheoraGraphs(THEORA_DECODE_STATE *state);
