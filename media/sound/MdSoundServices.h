// Fills the sound entries of the media layer's service table (MdMediaServices.h): the start and
// end of the sound converters and of the sound system, the stop of the layer's music at its end,
// the per-frame sound processes of the message pump and the pause while the window is inactive;
// and installs the platform's output back end (MdSoundOutputPlatform.h).
#pragma once

int InstallSoundServices();
