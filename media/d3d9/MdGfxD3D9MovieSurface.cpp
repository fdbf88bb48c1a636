// The Direct3D 9 half of a movie decoder's frame surface (MdGfxD3D9MovieSurface.h).
#include "MdGfxD3D9MovieSurface.h"

#include "MdGfxD3D9Wrap.h"

#include <initializer_list>

namespace {

constexpr uint32_t Fourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

IDirect3DSurface9 *Surface(void *s) { return static_cast<IDirect3DSurface9 *>(s); }

} // namespace

void *CreateMovieFrameSurface_D3D9(int width, int height, uint32_t *fourcc) {
    *fourcc = 0;
    if (!IsDeviceCreated_D3D9() || width <= 0 || height <= 0) return nullptr;
    for (uint32_t f : {Fourcc('Y', 'V', '1', '2'), Fourcc('Y', 'U', 'Y', '2'), Fourcc('U', 'Y', 'V', 'Y')}) {
        IDirect3DSurface9 *s = nullptr;
        if (DeviceCreateOffscreenPlainSurface_D3D9(uint32_t(width), uint32_t(height), f, MD_D3DPOOL_DEFAULT, &s, 0) ==
                MD_D3D_OK &&
            s) {
            *fourcc = f;
            return s;
        }
    }
    return nullptr;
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

void ReleaseMovieFrameSurface_D3D9(void *surface) { ReleaseObject_D3D9(surface, 0); }
