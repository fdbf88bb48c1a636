// The records of the sound front end: the sound system's one global state (g_SoundSystem), the
// record of a "Sound", "SoftSound" and "Music" handle, the output buffer (one playable voice) with
// the wave memory that own-mixed voices share, the tone buffers and the parameter block of a load.
//
// Units: positions are bytes of PCM; samples = bytes / block alignment. Volumes are hundredths of
// a decibel (0 full, -10000 silent), pan -10000 (left) .. 10000 (right). The operations on these
// records are in MdSoundBuffer.h (output buffers), MdSoundMixer.h (the own mixer), MdSoundOutput.h
// (the output back end), MdSoundHandle.h (handles) and MdSoundSystem.h (start and end).
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdHandle.h"
#include "MdRingBuffer.h"
#include "MdSoundConvert.h"

enum {
    MAX_SOUND_BUFFER_NUM = 10, // output buffers of one sound handle
    SOUND_CHANNEL_VOLUME_NUM = 8,
    SOUND_TONE_BUFFER_NUM = 3,
    SOUND_TONE_BUFFER_SAMPLES = 22050, // 0.5 s of 44100 Hz mono 16-bit
};

// The wave memory of own-mixed output buffers. Buffers that share wave data share one block and
// hold one reference each; the last reference frees the block. The data lies after this header,
// 16-byte aligned (AllocSoundBufferMemory).
struct OUTPUT_BUFFER_MEMORY {
    uint8_t *data;
    uint8_t *secondArea; // NULL for output buffers
    uint32_t size;       // bytes at data
    int32_t refCount;    // changed atomically
};

// One playable voice (MdSoundBuffer.h). With own mixing the record itself is the voice: its wave
// data lies in `memory` and the own mixer reads and advances its play fields under the own-mix lock.
// Otherwise the output back end keeps its device object in `backEndObject`.
struct SOUND_OUTPUT_BUFFER {
    int32_t valid;
    int32_t pan;                              // -10000 .. 10000
    int32_t volume[SOUND_CHANNEL_VOLUME_NUM]; // hundredths of a decibel, stored unchanged
    int32_t frequency;                        // Hz; -1: the format's own rate
    int32_t frequencySet;                     // a frequency was set since creation
    int32_t length;                           // frames of wave data
    SOUND_WAVE_FORMAT format;
    OUTPUT_BUFFER_MEMORY *memory;             // own mixing
    // Own mixing: the play state the mixer reads and advances.
    int32_t playing;
    int32_t mixPosition;          // the next frame the mixer reads
    int32_t resamplePosition;     // integer part of the resampling position
    double resamplePositionExact; // integer plus fraction
    int32_t resampling;           // the mixer interpolates this voice
    int32_t loop;                 // the last play was a looping play
    float panFactor;              // -1.0 .. 1.0
    float gain;                   // 0.0 .. 1.0
    int32_t clockStartValid;
    int64_t clockStart; // output clock, in frames of this voice's rate, at which its frame 0 played
    int32_t inOwnMixList;
    POINTER_LIST_NODE ownMixNode;
    // 3-D parameters.
    int32_t is3D;
    float position3D[3];
    float front3D[3];
    float up3D[3];
    float velocity3D[3];
    float cone3D[4]; // inner angle, outer angle, inner volume, outer volume
    float radius3D;  // the audible radius
    float innerRadius3D;
    int32_t dirty3D; // changed and not yet pushed
    float gain3D;    // the 3-D model's distance-and-angle gain (0..1)
    float pan3D;     // the 3-D model's left-right factor
    void *backEndObject; // the back end's device buffer; NULL with own mixing
};

// The device format of the own mixer's output: a WAVEFORMATEXTENSIBLE (40 bytes).
#pragma pack(push, 2)
struct SOUND_OUTPUT_FORMAT {
    SOUND_WAVE_FORMAT format;    // channels, rate, container bits per sample, block alignment
    uint16_t validBitsPerSample; // bits of each container that carry the sample
    uint32_t channelMask;
    uint8_t subFormat[16];
};
#pragma pack(pop)
static_assert(sizeof(SOUND_OUTPUT_FORMAT) == 40, "a WAVEFORMATEXTENSIBLE is 40 bytes");

// The parameter block of every sound load.
struct SOUND_LOAD_PARAMS {
    int32_t keepOnDeleteAll;
    int32_t is3D;
    int32_t dataKind; // 0 all in memory; 2 stream from a memory image; 3 stream from the open file
    int32_t pitchShiftOn;
    float pitchShiftRate;
    int32_t lengthStretchOn;
    float lengthStretchRate;
    int64_t loopStartTime;
    int64_t loopStartSample;
    int64_t loopEndTime;
    int64_t loopEndSample;
    int32_t ignoreLoopPositions;
    int32_t decoderDisableBits;
    int32_t decoderSettingA;
    int32_t decoderSettingB;
};

// The 3-D reverb parameters of a sound handle (room, room high-frequency, roll-off, decay time,
// decay high-frequency ratio, reflections, reflections delay, reverb, reverb delay, diffusion,
// density, high-frequency reference), as the back end's presets give them.
struct SOUND_REVERB_PARAM {
    float values[12];
};

// The 3-D listener.
struct SOUND_LISTENER_3D {
    float position[3];
    float front[3];
    float right[3];
    float velocity[3];
    float innerAngle; // radians
    float outerAngle;
    float innerVolume;
    float outerVolume;
    float distanceFactor; // 1.0, 0.0, 0.0 after the start; nothing here reads them
    float rolloffFactor;
    float dopplerFactor;
};

// One of the three tone buffers: a ring of 22050 mono 16-bit samples at 44100 Hz, refilled from a
// sample table while it plays.
struct TONE_BUFFER {
    SOUND_OUTPUT_BUFFER buffer;
    int32_t writePos;    // samples, 0 .. 22049
    int32_t tableIndex;
    int32_t tableLength; // samples
    int16_t *table;
    int32_t volumeRestorePending;
    int32_t volumeRestoreTime; // milliseconds when the restore was asked
    int32_t stopPending;
    int32_t stopTime;
};

struct SOUND_SYSTEM_DATA {
    int32_t initialised;
    int32_t outputFrequency; // 0 before the start means 44100
    SOUND_LISTENER_3D listener;

    // The lists of sound handles and their recursive locks.
    HANDLE_LIST_NODE handle3DListHead, handle3DListTail; // every 3-D handle; handle3DLock
    HANDLE_LIST_NODE play3DListHead, play3DListTail;     // playing 3-D handles; play3DListLock
    HANDLE_LIST_NODE playingListHead, playingListTail;   // playingListLock
    HANDLE_LIST_NODE streamListHead, streamListTail;     // streamListLock
    HANDLE_LIST_NODE softPlayerListHead, softPlayerListTail; // the "SoftSound" type lock
    HANDLE_LIST_NODE autoDeleteListHead, autoDeleteListTail; // no lock
    LIB_CRITICAL_SECTION handle3DLock;
    LIB_CRITICAL_SECTION play3DListLock;
    LIB_CRITICAL_SECTION playingListLock;
    LIB_CRITICAL_SECTION streamListLock;
    // The own mixer's playing voices, newest first, and the lock that guards them, their play
    // fields and the mixer's state. It is the innermost sound lock.
    POINTER_LIST_NODE ownMixPlayListHead, ownMixPlayListTail;
    LIB_CRITICAL_SECTION ownMixLock;
    int32_t listLocksReady; // the four list locks exist
    int32_t ownMixLockReady;

    int32_t volumeCurveMode;

    // The output back end (MdSoundOutput.h).
    int32_t outputKind; // which back end runs, in the back end's own numbering
    SOUND_OUTPUT_FORMAT outputFormat;
    int32_t floatOutput; // the device takes 32-bit float samples: float mixing
    int32_t ownMixing;   // the layer mixes every voice itself (MdSoundMixer.h)

    // The own mixer.
    uint64_t mixedFrames; // produced since the start
    int32_t limiterActive;
    float limiterGain;
    int32_t limiterCount;
    int32_t limiterRelease; // frames; the output rate / 2
    int32_t mixBufferValue; // the float-output flag the back end handed over
    int32_t mixBufferFrames;
    void *mixBuffer; // mixBufferFrames x 8 bytes: left and right accumulators

    // The mixed-output capture (nothing in this system starts one).
    int32_t captureActive;
    int64_t captureSamples;
    void *captureFile; // write-only platform file

    SOUND_LOAD_PARAMS defaultLoadParams;

    int32_t tonePlaying;
    int32_t toneIndex;
    TONE_BUFFER tones[SOUND_TONE_BUFFER_NUM];

    int16_t sineTable[65536];   // 16384 x sin(i x 2 x pi / 65536), a full turn
    int16_t pcm8To16Table[256]; // unsigned 8-bit sample to signed 16-bit
};

extern SOUND_SYSTEM_DATA g_SoundSystem;

enum { STREAM_SOUND_SOURCE_MAX = 3 };

// One source of a stream sound (MdSoundStream.h): a decoder over the whole file decoded into a
// WAVE image in memory (kind 0), over the file image in memory (kind 2) or over the caller's open
// stream (kind 3).
struct STREAM_SOUND_SOURCE {
    int8_t loopCount;            // -1: back to loopStartSample for ever; n: play n + 1 times
    int32_t sourceKind;          // 0, 2 or 3
    void *image;                 // kinds 0 and 2: the memory image, else NULL
    int64_t imageSize;
    STREAM_ACCESS_HANDLE imageStream; // kinds 0 and 2: the memory stream over `image`
    int64_t loopStartSample;     // 0 at creation
    int64_t loopEndSample;       // -1: none
    SOUND_CONVERT convert;       // the decoder; for kind 3 it holds the caller's stream
};

// The stream state of a "Sound" handle of kind 1: its sources and where the refill of its ring
// buffer stands. Byte positions are of the decoded PCM; buffer offsets are of the ring.
struct SOUND_STREAM_STATE {
    int32_t lastPlayType;
    int32_t sharedStreamHandle; // -1, or the stream handle whose buffer this one sounds through
    int32_t shareCount;         // handles sounding through this handle's buffer
    int32_t bufferOwner;        // -1, or the handle sounding through this handle's buffer now
    int32_t deletePending;      // deleted while others still share the buffer
    int32_t streamBufferSize;   // bytes of the ring
    int32_t streamWritePos;     // where the next refill writes; -800: nothing written since the start
    int32_t guardPos;           // the end of the gap after streamWritePos; -1 after a start
    STREAM_SOUND_SOURCE sources[STREAM_SOUND_SOURCE_MAX];
    int8_t sourceOwnsStream[STREAM_SOUND_SOURCE_MAX]; // the loader opened it; closed with the handle
    int32_t sourceCount;
    int32_t currentSource;
    int32_t repeatCounter;
    int64_t decodePos;          // bytes decoded from the current source
    int32_t fileStreaming;      // a kind-3 source exists: long ring and read-ahead
    int64_t totalSamples;
    int64_t playPos;            // bytes played since the start of the sound
    int32_t lastCursor;
    int8_t active;
    int8_t dataEnded;
    int8_t jumpPending;
    int8_t endReached;
    int64_t jumpBase;
    int32_t finishPass;
    int32_t endBufferPos;
    int32_t endCursor;
    int32_t jumpBufferPos;
    HANDLE_LIST_NODE streamListNode;
};

enum { SOUND_KIND_MEMORY = 0, SOUND_KIND_STREAM = 1 };

// One "Sound" handle.
struct SOUND_HANDLE_DATA {
    HANDLE_RECORD head;
    HANDLE_LIST_NODE handle3DNode;
    int32_t is3D;
    int32_t in3DPlayList;
    HANDLE_LIST_NODE play3DNode;
    int32_t inPlayingList;
    HANDLE_LIST_NODE playingNode;
    int32_t inAutoDeleteList;
    HANDLE_LIST_NODE autoDeleteNode;
    int32_t keepOnDeleteAll;
    int32_t bufferCount; // 0 .. 10
    int32_t pausedByDeactivation[MAX_SOUND_BUFFER_NUM];
    int32_t wasPlayingWhenPaused[MAX_SOUND_BUFFER_NUM];
    SOUND_OUTPUT_BUFFER buffers[MAX_SOUND_BUFFER_NUM];
    SOUND_WAVE_FORMAT waveFormat;
    int32_t kind; // SOUND_KIND_*
    SOUND_STREAM_STATE stream;
    int32_t dataSize;      // bytes of wave data of a memory sound
    void *data;            // that wave data
    int32_t *dataRefCount; // handles sharing `data`; the last one frees both
    int32_t currentBuffer;
    int32_t reverbOn;
    SOUND_REVERB_PARAM reverb;
    int32_t channelVolumeDb[SOUND_CHANNEL_VOLUME_NUM];
    int32_t channelVolume255[SOUND_CHANNEL_VOLUME_NUM];
    int32_t pan;
    int32_t frequency; // 0: the data's own rate
    float position3D[3];
    float radius3D;
    float velocity3D[3];
    int32_t pitchRateOn;
    float pitchRate;
};

// One "SoftSound" handle: sample data in memory (isPlayer 0) or a player that feeds an output
// buffer from a ring (isPlayer 1).
struct SOFT_SOUND_DATA {
    HANDLE_RECORD head;
    int32_t isPlayer;
    SOUND_WAVE_FORMAT format;
    int64_t sampleCount;         // soft sound
    void *samples;               // soft sound: sampleCount x block alignment bytes
    HANDLE_LIST_NODE playerNode; // player: membership of the soft-sound player list
    int32_t queuedFrames;
    RING_BUFFER ring;
    int32_t paused;
    int32_t wasPlaying;
    SOUND_OUTPUT_BUFFER buffer;
    int32_t bufferSize; // bytes, one second
    int32_t writePos;
    int32_t silenceStart; // -1: none
    int32_t lastCursor;
    int32_t starved;
    int32_t step;
    int32_t playing;
};

// One "Music" handle; the MIDI back end keeps the rest of the music's state.
struct MUSIC_HANDLE_DATA {
    HANDLE_RECORD head;
    int32_t playing;
    int32_t volume;         // 255 at creation
    int32_t backEndPlaying; // the back end's own play flag
    void *midiData;         // the MIDI data the back end plays, or NULL
    int32_t midiDataSize;
};

// The lock of the "Sound" handles' type.
inline LIB_CRITICAL_SECTION *SoundTypeLock() { return &g_HandleTypes[HANDLE_TYPE_SOUND].lock; }
