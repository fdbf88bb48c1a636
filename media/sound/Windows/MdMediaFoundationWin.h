// The one start of Media Foundation per run, shared by the sound decoder and the movie reader.
#pragma once

// Calls MFStartup (version 0x20070, full start-up) unless it was called already: 0 when the
// platform is started, -1 when a start failed (a failed start is not tried again). `failedNow`,
// when given, is set when this call's start failed.
int StartMediaFoundation_Win(bool *failedNow);
// Calls MFShutdown only after a successful start; the next start starts the platform again.
void EndMediaFoundation_Win();
