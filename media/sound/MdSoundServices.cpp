// The sound subsystem's entries of the media layer's service table.
#include "MdSoundServices.h"
#include "MdMediaServices.h"
#include "MdSoundConvert.h"
#include "MdSoftSound.h"
#include "MdSoundHandle.h"
#include "MdSoundLoad.h"
#include "MdSoundOutputPlatform.h"
#include "MdSoundPlay.h"
#include "MdSoundSpeedChange.h"
#include "MdSoundSystem.h"

int InstallSoundServices() {
    MEDIA_SERVICES &s = g_MediaServices;
    s.InitSoundConvertSystem = StartSoundConverters;
    s.TermSoundConvertSystem = EndSoundConverters;
    s.InitSoundSystem = InitSoundSystem;
    s.TermSoundSystem = EndSoundSystem;
    s.EndMusicPlayback = StopMusic;
    // The per-frame processes the message pump runs (on a machine with one processor; the sound
    // thread runs the first four otherwise) and the pause while the window is inactive.
    s.ServiceStreamSounds = ProcessStreamSounds;
    s.ServiceSoundCycles = Process3DSoundHandles;
    s.ServicePlayingSoundList = ProcessPlayingSoundList;
    s.ServiceDeleteAfterPlay = ProcessAutoDeleteSounds;
    s.ServiceMusicState = ProcessMusicHandles;
    s.PauseAllSounds = PauseSoundHandles;
    s.ServiceSoundBuffers = ProcessSoftSoundPlayers;
    s.PauseStreamSounds = PauseSoftSoundPlayers;
    // The loads with a pitch or length change run through the soft sounds.
    g_LoadSoundWithSpeedChange = LoadSoundImageWithSpeedChange;
    // The device: the platform's output back end, its restart after a change of the default device
    // (ServiceAudioDeviceChange) and the MIDI notification.
    s.ServiceAudioDeviceChange = nullptr;
    s.HandleMidiNotify = nullptr;
    return InstallPlatformSoundOutput();
}
