// What the game's sound manager calls below it, behind two seams: the media layer's sound handles
// (SoundMedia) and the external MIDI player library (MidiPlayer). The program uses the media layer
// itself and, once the library is loaded at start-up, the library's player (sound/MidiPlayerDll.h);
// without it there is no MIDI player and MIDI rows stay silent. The tests install recording doubles
// of both.
//
// Every SoundMedia operation on a handle that is 0, -1 or deleted fails quietly in the media
// layer; the manager relies on that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SoundMedia {
public:
    virtual ~SoundMedia() = default;
    // A sound handle loaded from a file image in memory (the image may be freed afterwards), or -1.
    virtual int LoadFromMemImage(const void *image, size_t size, int bufferCount) = 0;
    // A sound handle loaded from a file through the file layer, or -1.
    virtual int LoadFromFile(const std::string &path) = 0;
    // Defaults of later loads: 0 decoded whole, 2 kept compressed and decoded while playing.
    virtual void SetDefaultDataType(int kind) = 0;
    virtual void SetDefaultIgnoreLoopTags(int flag) = 0;
    virtual int GetFrequency(int handle) = 0;
    virtual void SetFrequency(int frequency, int handle) = 0;  // -1: the frequency at load
    virtual void ChangeVolume(int volume, int handle) = 0;     // 0..255
    virtual void SetPositionTime(int64_t milliseconds, int handle) = 0;
    virtual void SetLoopStartTime(int64_t milliseconds, int handle) = 0;
    virtual void SetLoopStartSample(int64_t sample, int handle) = 0;
    virtual void SetLoopEndSample(int64_t sample, int handle) = 0;
    virtual void Play(int handle, int playType, int fromTop) = 0;  // 1 background, 3 loop
    virtual void Stop(int handle) = 0;
    virtual int IsPlaying(int handle) = 0;  // 1, 0 or -1
    virtual int Duplicate(int handle, int bufferCount) = 0;  // the new handle or -1
    virtual void Release(int handle) = 0;
    virtual void DeleteAll() = 0;
    virtual int64_t CurrentPositionSamples(int handle) = 0;  // -1 for a bad handle
    virtual int64_t TotalMilliseconds(int handle) = 0;       // -1 for a bad handle
};

// Play types of the media layer.
enum SoundPlayType : int { kPlayBackground = 1, kPlayLoop = 3 };

// The external MIDI player: a numbered list of MIDI files and one playing piece.
class MidiPlayer {
public:
    virtual ~MidiPlayer() = default;
    // The library is loaded and its device open.
    virtual bool Available() = 0;
    virtual void AddFromMemory(const void *image, size_t size, int listId) = 0;
    virtual void DeleteItem(int listId) = 0;
    virtual void Play(int listId, int startMilliseconds, int keyShift) = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Restart() = 0;
    virtual void SetMasterVolume(int volume) = 0;  // -127..0
    virtual void SetMasterTempo(double factor) = 0;
    virtual int PositionTicks() = 0;            // the player status's position
    virtual int LengthMilliseconds(int listId) = 0;
};

// The seams in use (main thread only). SetSoundMedia(nullptr) puts the media layer back;
// SetMidiPlayer(nullptr) leaves no MIDI player.
SoundMedia &GetSoundMedia();
void SetSoundMedia(SoundMedia *media);
// Null until the start-up loads the MIDI player library and installs its player.
MidiPlayer *GetMidiPlayer();
void SetMidiPlayer(MidiPlayer *player);
