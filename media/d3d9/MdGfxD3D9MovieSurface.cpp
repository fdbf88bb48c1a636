// The Direct3D 9 half of a Theora decoder's frame surface (MdGfxD3D9MovieSurface.h).
#include "MdGfxD3D9MovieSurface.h"

#include "MdGfxD3D9Batch.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Wrap.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t Fourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t kFourccs[3] = {Fourcc('Y', 'V', '1', '2'), Fourcc('Y', 'U', 'Y', '2'), Fourcc('U', 'Y', 'V', 'Y')};

// Per FOURCC: the range measured on this device (1 full, 0 video), -1 not yet measured.
int s_fullRange[3] = {-1, -1, -1};

// The probe: a square of white in video range (Y 235, U and V 128).
constexpr int kProbeSide = 16;
constexpr uint8_t kProbeLuma = 235, kProbeChroma = 128;

IDirect3DSurface9 *Surface(void *s) { return static_cast<IDirect3DSurface9 *>(s); }

// Fills a locked probe surface of the FOURCC with the probe's samples.
void FillProbe(int index, uint8_t *bits, int pitch) {
    if (index == 0) { // YV12: the Y plane, then the V and U planes at half the pitch
        for (int row = 0; row < kProbeSide; ++row) std::memset(bits + size_t(row) * size_t(pitch), kProbeLuma, kProbeSide);
        uint8_t *chroma = bits + size_t(pitch) * kProbeSide;
        for (int row = 0; row < kProbeSide; ++row)
            std::memset(chroma + size_t(row) * size_t(pitch / 2), kProbeChroma, kProbeSide / 2);
        return;
    }
    for (int row = 0; row < kProbeSide; ++row) {
        uint8_t *out = bits + size_t(row) * size_t(pitch);
        for (int x = 0; x < kProbeSide; x += 2, out += 4) {
            const bool yuy2 = index == 1;
            out[0] = yuy2 ? kProbeLuma : kProbeChroma;
            out[1] = yuy2 ? kProbeChroma : kProbeLuma;
            out[2] = yuy2 ? kProbeLuma : kProbeChroma;
            out[3] = yuy2 ? kProbeChroma : kProbeLuma;
        }
    }
}

// The range the device reads the FOURCC in: the probe copied into a render target and read back
// through a system-memory surface. 1 when its white comes back darker than 245 (full range), 0
// when it comes back white (video range) or cannot be measured (the range Windows' drivers use).
int MeasureRange(int index) {
    IDirect3DSurface9 *probe = nullptr, *target = nullptr, *readBack = nullptr;
    int full = 0;
    MD_D3DLOCKED_RECT locked = {};
    if (DeviceCreateOffscreenPlainSurface_D3D9(kProbeSide, kProbeSide, kFourccs[index], MD_D3DPOOL_DEFAULT, &probe,
                                               0) == MD_D3D_OK &&
        probe && SurfaceLockRect_D3D9(probe, &locked, nullptr, 0, 0) == MD_D3D_OK && locked.pBits) {
        FillProbe(index, static_cast<uint8_t *>(locked.pBits), locked.Pitch);
        SurfaceUnlockRect_D3D9(probe, 0);
        if (DeviceCreateRenderTarget_D3D9(kProbeSide, kProbeSide, MD_D3DFMT_X8R8G8B8, 0, 0, 0, &target, 0) ==
                MD_D3D_OK &&
            target &&
            DeviceCreateOffscreenPlainSurface_D3D9(kProbeSide, kProbeSide, MD_D3DFMT_X8R8G8B8, MD_D3DPOOL_SYSTEMMEM,
                                                   &readBack, 0) == MD_D3D_OK &&
            readBack && DeviceStretchRect_D3D9(probe, nullptr, target, nullptr, MD_D3DTEXF_NONE) == MD_D3D_OK &&
            DeviceGetRenderTargetData_D3D9(target, readBack) == MD_D3D_OK) {
            locked = {};
            if (SurfaceLockRect_D3D9(readBack, &locked, nullptr, MD_D3DLOCK_READONLY, 0) == MD_D3D_OK && locked.pBits) {
                uint32_t pixel = 0;
                std::memcpy(&pixel, static_cast<const uint8_t *>(locked.pBits) + size_t(kProbeSide / 2) * size_t(locked.Pitch) +
                                        size_t(kProbeSide / 2) * 4,
                            4);
                SurfaceUnlockRect_D3D9(readBack, 0);
                full = (pixel >> 8 & 255) < 245 ? 1 : 0;
            }
        }
    }
    for (IDirect3DSurface9 *s : {readBack, target, probe})
        if (s) ReleaseObject_D3D9(s, 0);
    return full;
}

} // namespace

int CreateMovieFrameSurface_D3D9(int width, int height, void **surface, uint32_t *fourcc, int *fullRange) {
    *surface = nullptr;
    *fourcc = 0;
    *fullRange = 0;
    if (!IsDeviceCreated_D3D9() || width <= 0 || height <= 0) return -1;
    for (int i = 0; i < 3; ++i) {
        IDirect3DSurface9 *s = nullptr;
        if (DeviceCreateOffscreenPlainSurface_D3D9(uint32_t(width), uint32_t(height), kFourccs[i], MD_D3DPOOL_DEFAULT, &s,
                                                   0) != MD_D3D_OK ||
            !s)
            continue;
        if (s_fullRange[i] < 0) {
            // The copies run outside a scene, after what the batch holds.
            FlushPendingDraws_D3D9();
            EndSceneIfBegun_D3D9();
            s_fullRange[i] = MeasureRange(i);
        }
        *surface = s;
        *fourcc = kFourccs[i];
        *fullRange = s_fullRange[i];
        return 0;
    }
    return -1;
}

int LockMovieFrameSurface_D3D9(void *surface, void **bits, int *pitch, int async) {
    MD_D3DLOCKED_RECT locked = {};
    if (!surface || SurfaceLockRect_D3D9(Surface(surface), &locked, nullptr, 0, async) != MD_D3D_OK || !locked.pBits)
        return -1;
    *bits = locked.pBits;
    *pitch = locked.Pitch;
    return 0;
}

int UnlockMovieFrameSurface_D3D9(void *surface, int async) {
    return surface && SurfaceUnlockRect_D3D9(Surface(surface), async) == MD_D3D_OK ? 0 : -1;
}

int ReleaseMovieFrameSurface_D3D9(void *surface) {
    ReleaseObject_D3D9(surface, 0);
    return 0;
}

void ForgetMovieSurfaceRanges_D3D9() {
    for (int &r : s_fullRange) r = -1;
}
