// The software drawing path: the screen-size MEMIMGs the software renderer draws into, and the
// _MemImg wrappers that turn the front end's drawing calls into calls of the software renderer on
// the current software target.
#include "ZiReruvovo.h"

#include "DaVuzUzuVezeVivavido3.h"
#include "MdLog.h"

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

} // namespace

int SetUpScreenMemImgs() {
    const int format = G.colorBits == 16 ? 0 : 1;
    MemImgRelease(&G.screenImage);
    MemImgRelease(&G.tempScreenImage);
    MemImgRelease(&G.auxImage[0]);
    MemImgRelease(&G.auxImage[1]);
    if (MemImgSetUpScreenFormat(&G.screenImage, G.effectiveScreenWidth, G.effectiveScreenHeight, format) < 0) {
        WriteLogUtf16(u"仮画面用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    if (MemImgSetUpScreenFormat(&G.tempScreenImage, G.effectiveScreenWidth, G.effectiveScreenHeight, format) < 0) {
        WriteLogUtf16(u"補助用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    for (int i = 0; i < 2; ++i) {
        G.auxImage[i] = MEMIMG{};
        MemImgSetUp(&G.auxImage[i], G.effectiveScreenWidth, G.effectiveScreenHeight, -1, 0, format, 0, i, 0, nullptr);
    }
    const uint32_t color = PackColorCode(G.screenImage.base->colorFormat, G.backgroundColor[0], G.backgroundColor[1],
                                         G.backgroundColor[2], G.backgroundColor[3]);
    MemImgFillRect(&G.screenImage, nullptr, color);
    G.softwareTarget = &G.screenImage;
    return 0;
}

int ReleaseScreenMemImgs() {
    MemImgRelease(&G.screenImage);
    MemImgRelease(&G.tempScreenImage);
    MemImgRelease(&G.auxImage[0]);
    MemImgRelease(&G.auxImage[1]);
    if (G.softwareTarget == &G.screenImage || G.softwareTarget == &G.tempScreenImage) G.softwareTarget = nullptr;
    return 0;
}
