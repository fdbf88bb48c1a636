// The platform decoders' system services on Windows: the codec manager ("msacm32.dll", loaded by
// name) behind g_SoundAcm.
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

#include "MdSoundConvertPlatformInternal.h"

#include <cstring>

namespace {

// Binds eight functions of msacm32.dll at run time and offers them to the decoders as a table of
// six operations. LoadAcmFunctions fills the slots of g_acm and sets g_SoundAcm only once every
// slot is found, so the operations call through the slots without testing them. The layer's stream
// type is the codec manager's own handle under another pointer type. FreeAcmFunctions withdraws
// the table before it unloads the library, and no operation may run after that.
struct AcmLibrary {
    HMODULE module;
    decltype(&::acmFormatSuggest) acmFormatSuggest;
    decltype(&::acmStreamOpen) acmStreamOpen;
    decltype(&::acmStreamClose) acmStreamClose;
    decltype(&::acmMetrics) acmMetrics;
    decltype(&::acmStreamPrepareHeader) acmStreamPrepareHeader;
    decltype(&::acmStreamConvert) acmStreamConvert;
    decltype(&::acmStreamUnprepareHeader) acmStreamUnprepareHeader;
    decltype(&::acmStreamSize) acmStreamSize;
};
AcmLibrary g_acm;

uint32_t AcmMaxFormatSize() {
    DWORD bytes = 0;
    if (g_acm.acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &bytes) != MMSYSERR_NOERROR) return 0;
    return bytes;
}

int AcmSuggestPcm(const void *sourceFormat, SOUND_WAVE_FORMAT *pcm) {
    WAVEFORMATEX out{};
    // Only the tag is fixed, as the flag of the call says; the codec manager picks the channels,
    // rate and bits that suit the source.
    out.wFormatTag = WAVE_FORMAT_PCM;
    const MMRESULT r = g_acm.acmFormatSuggest(nullptr, static_cast<WAVEFORMATEX *>(const_cast<void *>(sourceFormat)),
                                              &out, sizeof out, ACM_FORMATSUGGESTF_WFORMATTAG);
    if (r != MMSYSERR_NOERROR) return -1;
    static_assert(sizeof out == sizeof *pcm, "a WAVEFORMATEX is 18 bytes");
    std::memcpy(pcm, &out, sizeof out);
    return 0;
}

SOUND_ACM_STREAM *AcmOpenStream(const void *sourceFormat, const SOUND_WAVE_FORMAT *pcm) {
    WAVEFORMATEX out;
    std::memcpy(&out, pcm, sizeof out);
    HACMSTREAM stream = nullptr;
    // The non-real-time flag also admits codecs too slow to convert at playing speed; without it
    // the open can fail for them.
    const MMRESULT r = g_acm.acmStreamOpen(&stream, nullptr,
                                           static_cast<WAVEFORMATEX *>(const_cast<void *>(sourceFormat)), &out,
                                           nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
    return r == MMSYSERR_NOERROR ? reinterpret_cast<SOUND_ACM_STREAM *>(stream) : nullptr;
}

void AcmCloseStream(SOUND_ACM_STREAM *stream) { g_acm.acmStreamClose(reinterpret_cast<HACMSTREAM>(stream), 0); }

int AcmConvert(SOUND_ACM_STREAM *stream, const uint8_t *source, uint32_t sourceBytes, uint8_t *dest,
               uint32_t destBytes, uint32_t *used, uint32_t *produced) {
    HACMSTREAM s = reinterpret_cast<HACMSTREAM>(stream);
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = const_cast<uint8_t *>(source);
    header.cbSrcLength = sourceBytes;
    header.pbDst = dest;
    header.cbDstLength = destBytes;
    if (g_acm.acmStreamPrepareHeader(s, &header, 0) != MMSYSERR_NOERROR) return -1;
    // Only whole blocks are converted, so *used can be less than sourceBytes and the caller has to
    // offer the rest again: of 1000 bytes in 300-byte blocks at most 900 are taken. A failed
    // conversion shows as zero counts with a result of 0; -1 means that the header could not be
    // prepared.
    const MMRESULT r = g_acm.acmStreamConvert(s, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
    *used = r == MMSYSERR_NOERROR ? header.cbSrcLengthUsed : 0;
    *produced = r == MMSYSERR_NOERROR ? header.cbDstLengthUsed : 0;
    // The lengths are put back as prepared before the header is unprepared.
    header.cbSrcLength = sourceBytes;
    header.cbDstLength = destBytes;
    g_acm.acmStreamUnprepareHeader(s, &header, 0);
    return 0;
}

int AcmOutputSize(SOUND_ACM_STREAM *stream, uint32_t sourceBytes, uint32_t *outputBytes) {
    DWORD bytes = 0;
    // The source flag sets the direction: source bytes go in, the destination size to provide for
    // them comes out.
    if (g_acm.acmStreamSize(reinterpret_cast<HACMSTREAM>(stream), sourceBytes, &bytes, ACM_STREAMSIZEF_SOURCE) !=
        MMSYSERR_NOERROR)
        return -1;
    *outputBytes = bytes;
    return 0;
}

const SOUND_ACM_FUNCS kAcmFuncs = {AcmMaxFormatSize, AcmSuggestPcm, AcmOpenStream, AcmCloseStream,
                                   AcmConvert,       AcmOutputSize};

// The slot supplies the function type, so nothing checks that the name belongs to it; the two must
// be kept matching by hand.
template <class F> bool Take(F *slot, const char *name) {
    *slot = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(g_acm.module, name)));
    return *slot != nullptr;
}

} // namespace

const SOUND_ACM_FUNCS *g_SoundAcm = nullptr;
const SOUND_MEDIA_READER_FUNCS *g_SoundMediaReader = nullptr;

int LoadAcmFunctions() {
    // A repeated call loads nothing and takes no second reference to the library.
    if (g_acm.module) return g_SoundAcm ? 0 : -1;
    g_acm.module = LoadLibraryA("msacm32.dll");
    if (!g_acm.module) return -1;
    const bool all = Take(&g_acm.acmFormatSuggest, "acmFormatSuggest") &&
                     Take(&g_acm.acmStreamOpen, "acmStreamOpen") && Take(&g_acm.acmStreamClose, "acmStreamClose") &&
                     Take(&g_acm.acmMetrics, "acmMetrics") &&
                     Take(&g_acm.acmStreamPrepareHeader, "acmStreamPrepareHeader") &&
                     Take(&g_acm.acmStreamConvert, "acmStreamConvert") &&
                     Take(&g_acm.acmStreamUnprepareHeader, "acmStreamUnprepareHeader") &&
                     Take(&g_acm.acmStreamSize, "acmStreamSize");
    if (!all) {
        // Empties the slots filled before the missing one and the module, so a later call starts
        // afresh.
        FreeAcmFunctions();
        return -1;
    }
    g_SoundAcm = &kAcmFuncs;
    return 0;
}

int FreeAcmFunctions() {
    g_SoundAcm = nullptr;
    if (g_acm.module) FreeLibrary(g_acm.module);
    // Clearing the module too makes a second call harmless to the library's reference count and
    // lets LoadAcmFunctions load again.
    g_acm = AcmLibrary{};
    return 0;
}
