// A WAVE file image of PCM in memory: the form in which the loaders hand decoded or changed sound
// back to the converter. All little-endian: "RIFF", 20 + F + D, "WAVE", "fmt ", F, the F format
// bytes, "data", D, the D data bytes; 28 + F + D bytes in all.
#pragma once

#include <cstdint>

#include "MdSoundConvert.h"

// A new block of the layer's allocator (the caller frees it with LIB_FREE). -1 with the log line
// "仮WAVEファイルイメージ用のメモリ確保に失敗しました\n" when the memory cannot be had or the
// image would pass 4 GB.
int BuildWaveFileImage(void **image, int64_t *imageSize, const SOUND_WAVE_FORMAT *format, int formatSize,
                       const void *data, int64_t dataSize);
