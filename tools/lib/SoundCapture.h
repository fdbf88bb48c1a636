// The capture back end: a portable output back end (MdSoundOutput.h) for the tests, the fuzz
// targets and the benchmarks, never part of the program. Like a device that lets the layer mix, it
// turns own mixing on at a chosen rate and sample format, and the layer's own mixer
// (MixOwnOutputBuffers) then produces every output frame into memory, sample for sample what a
// device would receive. Its clock counts the frames produced.
//
// Either the caller asks for frames (CaptureSoundFrames), or a thread mixes continuously, as a
// device's play thread does, and throws the frames away (for tests of what runs beside the mixer).
#pragma once

#include <cstdint>
#include <vector>

namespace zvtools {

struct SoundCaptureFormat {
    int channels = 2;
    int rate = 44100;
    int containerBits = 16; // bits of one sample in the device's frame (32 for float)
    int validBits = 16;     // bits that carry it
    bool floatSamples = false;
    int workFrames = 4410; // the mixer's work buffer made at the start
    bool mixThread = false;
    int threadFrames = 256; // frames a turn of the thread
};

// Installs the capture back end; the next InitSoundSystem starts it. The format stays until the
// next install.
void InstallSoundCapture(const SoundCaptureFormat &format = SoundCaptureFormat());
// Puts the defaults back (no output back end).
void RemoveSoundCapture();
// Bytes of one device frame.
int CaptureFrameBytes();
// Mixes `frames` frames into memory as a device would receive them (block alignment x frames bytes;
// the channels past the first two stay 0). Empty when the back end is not running or mixes by its
// thread.
std::vector<uint8_t> CaptureSoundFrames(int frames);
// Frames produced since the back end started.
uint64_t CapturedFrameCount();

} // namespace zvtools
