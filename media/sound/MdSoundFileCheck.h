// The framing check of a sound file held in memory: whether its own structure holds what it says.
// A file whose framing is irregular (cut short, changed, joined to another or followed by other
// bytes) is not refused for it: its decoder plays what decodes, and the loader refuses only a file
// from which no audio decodes. The loader writes what this check found to the log, so that test
// play tells the author.
//
// - WAVE ("RIFF" or "RF64" with "WAVE"), its chunks found as the decoders find them
//   (MdSoundWaveChunks.h): every chunk lies inside the file; only the pad byte of the last chunk
//   may be missing, and a "data" chunk of the unknown length 0xFFFFFFFF runs to the end (one that
//   states the size 0 before its data runs there too, and is irregular).
// - Ogg ("OggS"): every page is whole and passes its checksum, the pages follow each other to the
//   end of the file, and the last one ends its stream.
// - MP3 (an ID3v2 tag or a frame at the start): the frames, from the first one behind the tags
//   (one or more, with zero bytes between and after them), follow each other up to the end of the
//   audio (an ID3v1, APE or Lyrics3 tag, or zero bytes may follow), and the last one is whole.
//   FLAC, ADTS AAC, Ogg or WAVE behind the tags is a file of another kind.
// A file of another kind is left to the decoders. The sample data of a WAVE file and the audio of
// an MP3 frame carry no check of their own: a change inside them is not seen here.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    SOUND_FILE_WHOLE = 0,      // whole, or of a kind not checked here
    SOUND_FILE_IRREGULAR = -1,
};

// SOUND_FILE_WHOLE, or SOUND_FILE_IRREGULAR with a short reason (static ASCII text) in *reason when
// reason is given.
int CheckSoundFileImage(const void *image, size_t size, const char **reason);
