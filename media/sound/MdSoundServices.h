// Fills the sound entries of the media layer's service table (MdMediaServices.h) that the layer's
// start and end call: the start and end of the sound converters and of the sound system, and the
// stop of the layer's music at its end.
#pragma once

int InstallSoundServices();
