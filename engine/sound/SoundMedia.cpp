// The seams of the sound manager (see SoundMedia.h): the media layer's sound handles.
#include "sound/SoundMedia.h"

#include "text/EngineText.h"

#include "MdBaseFunc.h"
#include "MdHandle.h"
#include "MdSoundHandle.h"
#include "MdSoundLoad.h"
#include "MdSoundLoadParams.h"
#include "MdSoundPlay.h"

namespace {

// Passes sound calls straight to the media layer's free functions and keeps no state of its own,
// so a handle is just the layer's integer. Callers reach it through GetSoundMedia, which hands out
// this adapter unless another SoundMedia has been installed. The MIDI player pointer has no such
// fallback and stays null until one is set.
class MediaLayerSound final : public SoundMedia {
public:
    int LoadFromMemImage(const void *image, size_t size, int bufferCount) override {
        return LoadSoundHandleFromMemImage(image, static_cast<int64_t>(size), bufferCount, -1);
    }
    int LoadFromFile(const std::string &path) override {
        SOUND_LOAD_PARAMS block;
        InitSoundLoadParams(&block);
        // The temporary wide string lives until the end of this full expression, so its pointer is
        // valid for the whole call.
        return LoadSoundHandleFromFile(&block, Utf8ToWideString(path).c_str(), 1, -1, 0, 0);
    }
    void SetDefaultDataType(int kind) override { SetDefaultSoundDataType(kind); }
    // The leading :: is needed: without it the name would find this member and call itself without
    // end.
    void SetDefaultIgnoreLoopTags(int flag) override { ::SetDefaultIgnoreLoopTags(flag); }
    int GetFrequency(int handle) override { return GetSoundHandleFrequency(handle); }
    void SetFrequency(int frequency, int handle) override { SetSoundHandleFrequency(frequency, handle); }
    void ChangeVolume(int volume, int handle) override { ChangeSoundHandleVolume(volume, handle); }
    void SetPositionTime(int64_t milliseconds, int handle) override { SetSoundPositionTime(milliseconds, handle); }
    void SetLoopStartTime(int64_t milliseconds, int handle) override { SetSoundLoopStartTime(milliseconds, handle); }
    void SetLoopStartSample(int64_t sample, int handle) override { SetSoundLoopStartSample(sample, handle); }
    void SetLoopEndSample(int64_t sample, int handle) override { SetSoundLoopEndSample(sample, handle); }
    void Play(int handle, int playType, int fromTop) override { PlaySoundHandle(handle, playType, fromTop); }
    void Stop(int handle) override { StopSoundHandle(handle, 0); }
    int IsPlaying(int handle) override { return IsSoundHandlePlaying(handle); }
    int Duplicate(int handle, int bufferCount) override { return DuplicateSoundHandle(handle, bufferCount); }
    void Release(int handle) override { ReleaseHandle(handle); }
    void DeleteAll() override { DeleteAllSoundHandles(); }
    int64_t CurrentPositionSamples(int handle) override {
        const int64_t bytes = GetSoundCurrentPosition(handle);
        // A negative position skips the record lookup and ends as -1.
        const SOUND_HANDLE_DATA *record = bytes < 0 ? nullptr : GetSoundHandleData(handle, 0);
        if (!record || record->waveFormat.blockAlign == 0) return -1;
        // blockAlign is the bytes of one sample over all channels: with 4 (16-bit stereo), 176400
        // bytes give 44100 samples.
        return bytes / record->waveFormat.blockAlign;
    }
    int64_t TotalMilliseconds(int handle) override { return GetSoundTotalTime(handle); }
};

// Never destroyed: the sound manager may still reach it while the process's objects are destroyed.
SoundMedia &MediaLayer() {
    // Built at the first call, so it is ready even for constructors of other globals.
    static SoundMedia *media = new MediaLayerSound;
    return *media;
}

SoundMedia *g_soundMedia = nullptr;  // null: the media layer
MidiPlayer *g_midiPlayer = nullptr;

}  // namespace

SoundMedia &GetSoundMedia() { return g_soundMedia ? *g_soundMedia : MediaLayer(); }
// Only the pointer is kept: the object must outlive its use here, and null brings back the media
// layer.
void SetSoundMedia(SoundMedia *media) { g_soundMedia = media; }
MidiPlayer *GetMidiPlayer() { return g_midiPlayer; }
// The previous player is not deleted; its owner remains responsible for it.
void SetMidiPlayer(MidiPlayer *player) { g_midiPlayer = player; }
