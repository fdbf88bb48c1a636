// The Theora decoder's platform surface (MdTheoraSurface.h).
#include "MdTheoraSurface.h"

#include "MdASyncLoad.h"
#include "MdGfx.h"

#include <cstring>

namespace {

// Passes 0 for the flag, so the call does the work directly here instead of posting a second
// request.
int CreateOnMainThread(MAIN_THREAD_REQUEST *request) {
    CreateTheoraFrameSurface(static_cast<THEORA_DECODE_STATE *>(request->param), 0);
    return 0;
}

uint8_t Byte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// The video-range samples stretched to full range, rounded: luma and chroma.
struct FullRangeTables {
    uint8_t luma[256], chroma[256];
    FullRangeTables() {
        for (int i = 0; i < 256; ++i) {
            // (i - 16) x 255 / 219 and (i - 128) x 255 / 224 + 128, rounded half away from zero.
            const int y = (i - 16) * 255, c = (i - 128) * 255;
            // Integer division drops the fraction, so half the divisor is added first, and
            // negative values are negated around the division to round the same way. Luma 16 gives
            // 0 and 235 gives 255; luma 0 gives -19, which Byte clamps to 0. Chroma 128 stays 128,
            // while 240 gives 128 + 128 = 256 and is clamped to 255.
            luma[i] = Byte(y >= 0 ? (y + 109) / 219 : -((-y + 109) / 219));
            chroma[i] = Byte(128 + (c >= 0 ? (c + 112) / 224 : -((-c + 112) / 224)));
        }
    }
};

// The tables are built on the first call that needs stretching and shared by all later ones.
const FullRangeTables &Stretch() {
    static const FullRangeTables t;
    return t;
}

} // namespace

// Clears only the format and the present flag. The surface pointer is left as it is, so a surface
// still held has to be released before this.
int ResetTheoraSurfaceState_Platform(THEORA_DECODE_STATE *s) {
    const int api = GetGraphicsApi();
    if (api == 1 || api == 2) {
        s->surfaceFourcc = 0;
        s->surfacePresent = 0;
    }
    return 0;
}

void *GetTheoraFrameSurface_Platform(THEORA_DECODE_STATE *s) { return GetGraphicsApi() == 1 ? s->surface : nullptr; }

// Under API 1 the lost flag is cleared even when no surface is held, which lets a lost surface be
// made again. Under another API with no surface, nothing changes.
int ReleaseTheoraFrameSurface_Platform(THEORA_DECODE_STATE *s) {
    if (GetGraphicsApi() != 1 && !s->surface) return 0;
    s->surfaceLost = 0;
    if (s->surface) ReleaseMovieFrameSurface_Platform(s->surface);
    s->surface = nullptr;
    s->surfacePresent = 0;
    return 0;
}

// Overwrites the surface pointer without releasing the old one, so release comes first. The result
// is 0 even when creation fails; surfacePresent tells whether there is a surface.
int CreateTheoraFrameSurface_Platform(THEORA_DECODE_STATE *s) {
    // The video surfaces hold 4:2:0 frames only: a stream of another chroma layout gets none, and
    // its frames take the decoder's planes or image.
    if (GetGraphicsApi() != 1 || s->theoraInfo.pixelformat != OC_PF_420) return 0;
    void *surface = nullptr;
    uint32_t fourcc = 0;
    int fullRange = 0;
    if (CreateMovieFrameSurface_Platform(int(s->theoraInfo.width), int(s->theoraInfo.height), &surface, &fourcc,
                                         &fullRange) < 0)
        surface = nullptr;
    s->surface = surface;
    s->surfaceFourcc = surface ? fourcc : 0;
    s->surfaceFullRange = surface ? fullRange : 0;
    s->surfacePresent = surface ? 1 : 0;
    return 0;
}

void CreateTheoraFrameSurface(THEORA_DECODE_STATE *s, int asyncFlag) {
    if (asyncFlag) {
        // The request is a local, so this relies on RunOnMainThread being finished with it when it
        // returns.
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

// A lost surface still counts as used, although its pointer is null until it is made again.
bool TheoraUsesFrameSurface(const THEORA_DECODE_STATE *s) { return s->surfacePresent || s->surfaceLost; }

int FlagTheoraSurfaceLost(THEORA_DECODE_STATE *s) {
    if (s->surface) ReleaseMovieFrameSurface_Platform(s->surface);
    s->surface = nullptr;
    // Must be worked out before surfacePresent is cleared below. A state that never had a surface
    // does not become lost, and a second call keeps the flag.
    s->surfaceLost = s->surfacePresent || s->surfaceLost ? 1 : 0;
    s->surfacePresent = 0;
    // Every form becomes outstanding again, so the wanted frame is converted anew.
    s->imageDone = s->graphsDone = s->surfaceDone = 0;
    return 0;
}

// Returns false before writing a byte when the frame is not 4:2:0 or the format is none of the
// three handled.
bool PackTheoraFrameForSurface(uint32_t fourcc, const THEORA_YUV_FRAME *f, uint8_t *bits, int pitch, int fullRange) {
    if (f->yWidth != 2 * f->uvWidth || f->yHeight != 2 * f->uvHeight) return false;
    const FullRangeTables *stretch = fullRange ? &Stretch() : nullptr;
    auto luma = [&](uint8_t v) { return stretch ? stretch->luma[v] : v; };
    auto chroma = [&](uint8_t v) { return stretch ? stretch->chroma[v] : v; };
    if (fourcc == MakeFourcc('Y', 'V', '1', '2')) {
        for (int row = 0; row < f->yHeight; ++row) {
            const uint8_t *y = f->y + size_t(row) * f->yStride;
            uint8_t *out = bits + size_t(row) * pitch;
            if (!stretch) std::memcpy(out, y, size_t(f->yWidth));
            else
                for (int x = 0; x < f->yWidth; ++x) out[x] = stretch->luma[y[x]];
        }
        // The V plane follows the luma rows, then U, both at half the pitch. With pitch 640 and
        // 480 rows, V starts at 307200 and U at 307200 + 320 x 240 = 384000.
        uint8_t *vPlane = bits + size_t(pitch) * f->yHeight;
        uint8_t *uPlane = vPlane + size_t(pitch / 2) * f->uvHeight;
        for (int row = 0; row < f->uvHeight; ++row) {
            const uint8_t *uv = f->uv + size_t(row) * f->uvStride;
            uint8_t *v = vPlane + size_t(row) * (pitch / 2), *u = uPlane + size_t(row) * (pitch / 2);
            for (int x = 0; x < f->uvWidth; ++x) {
                v[x] = chroma(uv[2 * x + 1]);
                u[x] = chroma(uv[2 * x]);
            }
        }
        return true;
    }
    const bool yuy2 = fourcc == MakeFourcc('Y', 'U', 'Y', '2');
    if (!yuy2 && fourcc != MakeFourcc('U', 'Y', 'V', 'Y')) return false;
    for (int row = 0; row < f->yHeight; ++row) {
        const uint8_t *y = f->y + size_t(row) * f->yStride;
        // Packed formats carry chroma on every row, so rows 0 and 1 both read chroma row 0.
        const uint8_t *uv = f->uv + size_t(row / 2) * f->uvStride;
        uint8_t *out = bits + size_t(row) * pitch;
        // Each step writes two pixels in four bytes, sharing one U and V pair.
        for (int x = 0; x < f->uvWidth; ++x, out += 4) {
            const uint8_t y0 = luma(y[2 * x]), y1 = luma(y[2 * x + 1]), u = chroma(uv[2 * x]), v = chroma(uv[2 * x + 1]);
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
        // A lost surface skips the lock and goes straight to being made again, which also clears
        // the lost flag.
        locked = s->surfacePresent && !s->surfaceLost && s->surface &&
                 LockMovieFrameSurface_Platform(s->surface, &bits, &pitch, asyncFlag) == 0;
        if (!locked && attempt < 2) CreateTheoraFrameSurface(s, asyncFlag);
    }
    if (!locked) return;
    // A frame the surface's layout cannot take leaves the old contents, which are not marked as new.
    const bool packed = PackTheoraFrameForSurface(s->surfaceFourcc, frame, static_cast<uint8_t *>(bits), pitch,
                                                  s->surfaceFullRange);
    // The unlock is needed whether or not the frame was packed.
    UnlockMovieFrameSurface_Platform(s->surface, asyncFlag);
    if (packed) s->surfaceWritten = 1;
}
