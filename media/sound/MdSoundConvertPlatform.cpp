// The platform decoders behind the converter's own ones: their order under the disable bits, the
// dispatch of the method operations, and method 4 (PCM held in memory).
#include "MdSoundConvertPlatformInternal.h"
#include "MdMemory.h"
#include "MdSoundSystemCall.h"

#include <algorithm>
#include <cstring>

int StartPlatformConverters() { return LoadAcmFunctions(); }

int EndPlatformConverters() {
    EndIdleSoundSystemCallers();
    // A call given up that still runs may be inside the codec manager, and its release closes its
    // streams through it when it returns: the codec manager stays loaded for it (the next start
    // finds it loaded).
    if (CountLateSoundSystemCalls() > 0) return 0;
    return FreeAcmFunctions();
}

bool WaveHoldsNoAudio(SOUND_CONVERT *c) {
    if (IsWaveWithoutData(c)) return true;
    COMPRESSED_WAVE w;
    if (!FindCompressedWave(c, &w)) return false;
    SOUND_WAVE_FORMAT f;
    std::memcpy(&f, w.format, sizeof f);
    const int64_t first = std::min<int64_t>(w.dataSize, f.blockAlign);
    uint8_t *block = first > 0 ? static_cast<uint8_t *>(LIB_ALLOC(size_t(first))) : nullptr;
    const bool none = block && ReadConvertStreamAt(c, w.dataPos, block, size_t(first)) &&
                      CodecBlockBytes(w.format, size_t(w.formatBytes), block, first) == 0;
    LIB_FREE(block);
    LIB_FREE(w.format);
    return none;
}

int OpenPlatformConverter(SOUND_CONVERT *c, int bits) {
    // A WAVE without data, or with data that is no blocks of its format, has no audio for any
    // decoder (a decoder that takes any bytes would play the other chunks, or noise).
    if (WaveHoldsNoAudio(c)) return -1;
    SeekConvertStream(c, 0, 0);
    if (!(bits & SOUND_DECODER_NO_ACM_WAVE)) {
        if (OpenAcmWaveConverter(c) == 0) return 0;
        SeekConvertStream(c, 0, 0);
    }
    // The MP3 scanner and the filter graph measure and position the stream themselves.
    if (!(bits & SOUND_DECODER_NO_ACM_MP3) && OpenMp3Converter(c) == 0) return 0;
    if (!(bits & SOUND_DECODER_NO_GRAPH_MP3) && ConvertMp3WithDirectShow(c) == 0) return 0;
    if (!(bits & SOUND_DECODER_NO_MEDIA_FOUNDATION)) {
        SeekConvertStream(c, 0, 0);
        if (OpenMediaFoundationConverter(c) == 0) return 0;
        SeekConvertStream(c, 0, 0);
    }
    return -1;
}

int DecodePlatformBlock(SOUND_CONVERT *c, int64_t wanted) {
    switch (c->method) {
    case SOUND_CONVERT_ACM: return DecodeAcmBlock(c, wanted);
    case SOUND_CONVERT_PCM_MEMORY: return DecodePcmMemoryBlock(c);
    case SOUND_CONVERT_MEDIA_FOUNDATION: return DecodeMediaFoundationBlock(c, wanted);
    default: return -1;
    }
}

int SeekPlatformConverter(SOUND_CONVERT *c, int64_t sample) {
    switch (c->method) {
    case SOUND_CONVERT_ACM: return SeekAcmConverter(c, sample);
    case SOUND_CONVERT_PCM_MEMORY: return SeekPcmMemoryConverter(c, sample);
    case SOUND_CONVERT_MEDIA_FOUNDATION: return SeekMediaFoundationConverter(c, sample);
    default: SetSeekPosition(c, sample); return 0;
    }
}

int64_t GetPlatformConvertedSize(SOUND_CONVERT *c) {
    switch (c->method) {
    case SOUND_CONVERT_ACM: return GetAcmConvertedSize(c);
    case SOUND_CONVERT_PCM_MEMORY: return ConvertState<PCM_MEMORY_STATE>(c)->pcmBytes;
    case SOUND_CONVERT_MEDIA_FOUNDATION: return GetMediaFoundationConvertedSize(c);
    default: return 0;
    }
}

int ClosePlatformConverter(SOUND_CONVERT *c) {
    switch (c->method) {
    case SOUND_CONVERT_ACM: return CloseAcmConverter(c);
    case SOUND_CONVERT_PCM_MEMORY: {
        PCM_MEMORY_STATE *st = ConvertState<PCM_MEMORY_STATE>(c);
        LIB_FREE(st->pcmData);
        st->pcmData = nullptr;
        return 0;
    }
    case SOUND_CONVERT_MEDIA_FOUNDATION: return CloseMediaFoundationConverter(c);
    default: return 0;
    }
}

int DecodePcmMemoryBlock(SOUND_CONVERT *c) {
    PCM_MEMORY_STATE *st = ConvertState<PCM_MEMORY_STATE>(c);
    if (st->pcmRead >= st->pcmBytes) return -1;
    const int64_t n = std::min(st->pcmBytes - st->pcmRead, c->blockSize);
    std::memcpy(c->block, st->pcmData + st->pcmRead, size_t(n));
    c->blockValid = n;
    st->pcmRead += n;
    return 0;
}

int SeekPcmMemoryConverter(SOUND_CONVERT *c, int64_t sample) {
    PCM_MEMORY_STATE *st = ConvertState<PCM_MEMORY_STATE>(c);
    SetSeekPosition(c, sample);
    // Past the end the next decode reports the end.
    st->pcmRead = std::min(c->position, st->pcmBytes);
    return 0;
}
