// The platform's output back end: InstallSoundServices installs it into g_SoundOutput, with its
// services of the media layer's table (the restart after a change of the default device, the MIDI
// notification). On Windows: WASAPI with the own mixer, else DirectSound (Windows/
// MdSoundOutputWin.h). The native build has no device: it installs nothing, and its tests install
// the capture back end of tools/lib.
#pragma once

int InstallPlatformSoundOutput();
