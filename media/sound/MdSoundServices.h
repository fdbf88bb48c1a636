// Fills the sound entries of the media layer's service table (MdMediaServices.h) that the layer's
// start and end call: the start and end of the sound converters.
#pragma once

int InstallSoundServices();
