// The Theora decoder's platform surface (MdTheoraSurface.h).
#include "MdTheoraSurface.h"

#include "MdASyncLoad.h"
#include "MdGfx.h"

#include <cstring>

namespace {

THEORA_SURFACE_D3D9_FUNCS g_d3d9 = {};

bool OnD3D9() { return GetGraphicsApi() == 1 && g_d3d9.create; }

int CreateOnMainThread(MAIN_THREAD_REQUEST *request) {
    CreateTheoraFrameSurface(static_cast<THEORA_DECODE_STATE *>(request->param), 0);
    return 0;
}

} // namespace

void SetTheoraSurfaceD3D9Funcs(const THEORA_SURFACE_D3D9_FUNCS *funcs) {
    g_d3d9 = funcs ? *funcs : THEORA_SURFACE_D3D9_FUNCS{};
}

int ResetTheoraSurfaceState_Platform(THEORA_DECODE_STATE *s) {
    const int api = GetGraphicsApi();
    if (api == 1 || api == 2) {
        s->surfaceFourcc = 0;
        s->surfacePresent = 0;
    }
    return 0;
}

void *GetTheoraFrameSurface_Platform(THEORA_DECODE_STATE *s) { return GetGraphicsApi() == 1 ? s->surface : nullptr; }

int ReleaseTheoraFrameSurface_Platform(THEORA_DECODE_STATE *s) {
    if (GetGraphicsApi() != 1 && !s->surface) return 0;
    s->surfaceLost = 0;
    if (s->surface && g_d3d9.release) g_d3d9.release(s->surface);
    s->surface = nullptr;
    s->surfacePresent = 0;
    return 0;
}

int CreateTheoraFrameSurface_Platform(THEORA_DECODE_STATE *s) {
    if (!OnD3D9()) return 0;
    uint32_t fourcc = 0;
    s->surface = g_d3d9.create(int(s->theoraInfo.width), int(s->theoraInfo.height), &fourcc);
    s->surfaceFourcc = s->surface ? fourcc : 0;
    s->surfacePresent = s->surface ? 1 : 0;
    return 0;
}

void CreateTheoraFrameSurface(THEORA_DECODE_STATE *s, int asyncFlag) {
    if (asyncFlag) {
        MAIN_THREAD_REQUEST request = {};
        request.function = CreateOnMainThread;
        request.param = s;
        RunOnMainThread(&request);
        return;
    }
    ReleaseTheoraFrameSurface_Platform(s);
    ResetTheoraSurfaceState_Platform(s);
    CreateTheoraFrameSurface_Platform(s);
}

void *GetTheoraFrameSurface(THEORA_DECODE_STATE *s) { return GetTheoraFrameSurface_Platform(s); }

bool PackTheoraFrameForSurface(uint32_t fourcc, const THEORA_YUV_FRAME *f, uint8_t *bits, int pitch) {
    if (f->yWidth != 2 * f->uvWidth || f->yHeight != 2 * f->uvHeight) return false;
    if (fourcc == MakeFourcc('Y', 'V', '1', '2')) {
        for (int row = 0; row < f->yHeight; ++row)
            std::memcpy(bits + size_t(row) * pitch, f->y + size_t(row) * f->yStride, size_t(f->yWidth));
        uint8_t *vPlane = bits + size_t(pitch) * f->yHeight;
        uint8_t *uPlane = vPlane + size_t(pitch / 2) * f->uvHeight;
        for (int row = 0; row < f->uvHeight; ++row) {
            const uint8_t *uv = f->uv + size_t(row) * f->uvStride;
            uint8_t *v = vPlane + size_t(row) * (pitch / 2), *u = uPlane + size_t(row) * (pitch / 2);
            for (int x = 0; x < f->uvWidth; ++x) {
                v[x] = uv[2 * x + 1];
                u[x] = uv[2 * x];
            }
        }
        return true;
    }
    const bool yuy2 = fourcc == MakeFourcc('Y', 'U', 'Y', '2');
    if (!yuy2 && fourcc != MakeFourcc('U', 'Y', 'V', 'Y')) return false;
    for (int row = 0; row < f->yHeight; ++row) {
        const uint8_t *y = f->y + size_t(row) * f->yStride;
        const uint8_t *uv = f->uv + size_t(row / 2) * f->uvStride;
        uint8_t *out = bits + size_t(row) * pitch;
        for (int x = 0; x < f->uvWidth; ++x, out += 4) {
            const uint8_t y0 = y[2 * x], y1 = y[2 * x + 1], u = uv[2 * x], v = uv[2 * x + 1];
            if (yuy2) {
                out[0] = y0, out[1] = u, out[2] = y1, out[3] = v;
            } else {
                out[0] = u, out[1] = y0, out[2] = v, out[3] = y1;
            }
        }
    }
    return true;
}

void CopyTheoraFrameToSurface_Platform(THEORA_DECODE_STATE *s, const THEORA_YUV_FRAME *frame, int asyncFlag) {
    if (GetGraphicsApi() != 1) return;
    void *bits = nullptr;
    int pitch = 0;
    bool locked = false;
    // A failed attempt makes the surface again for the next one; the third failure gives up.
    for (int attempt = 0; attempt < 3 && !locked; ++attempt) {
        locked = s->surfacePresent && !s->surfaceLost && s->surface && g_d3d9.lock &&
                 g_d3d9.lock(s->surface, &bits, &pitch, asyncFlag) == 0;
        if (!locked && attempt < 2) CreateTheoraFrameSurface(s, asyncFlag);
    }
    if (!locked) return;
    // A frame the surface's layout cannot take leaves the old contents, which are not marked as new.
    const bool packed = PackTheoraFrameForSurface(s->surfaceFourcc, frame, static_cast<uint8_t *>(bits), pitch);
    if (g_d3d9.unlock) g_d3d9.unlock(s->surface, asyncFlag);
    if (packed) s->surfaceWritten = 1;
}
