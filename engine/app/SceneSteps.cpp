// The scene's entries of the subsystem steps (see SceneSteps.h).
#include "app/SceneSteps.h"

#include "app/SubsystemSteps.h"
#include "data/ScreenState.h"
#include "scene/GraphicCache.h"
#include "scene/MaskScreen.h"
#include "scene/PictureLinks.h"
#include "scene/CachedImageFiles.h"
#include "scene/PictureList.h"
#include "scene/PictureTextDrawing.h"
#include "scene/SceneLinks.h"

#include "MdMask.h"

void InstallSceneSteps() {
    SubsystemSteps &s = g_SubsystemSteps;
    s.releaseEngineGraphics = [] {
        GetGraphicCache().ReleaseAllGraphics();
        ClearMaskScreen();
    };
    s.releaseGraphicCache = [] { GetGraphicCache().ReleaseAllGraphics(); };
    // The scene's reset builds the mask screen with its use off; the mask's own state is untouched.
    s.rebuildMaskScreen = [] {
        BuildMaskScreen();
        EnableMaskScreen(0);
    };
    // The pictures: the title pass empties the list with its sources; the frame updates them after
    // the windows and draws each layer at its place.
    s.clearPictureList = [] { GetPictureList().Clear(true); };
    // Files the pictures let go in the frame leave the source cache when no picture shows them.
    s.updatePictures = [] {
        GetPictureList().UpdatePictures();
        PurgeReleasedPictureFiles(GetPictureList());
    };
    s.drawPictures = [](int layer) { GetPictureList().DrawPicturesOfLayer(layer); };
    // The screen effects: drawing goes to the effect screen from the frame's start; group A
    // filters it before the pictures, group B at the frame's end. The map-screen capture is taken
    // between the map and the pictures.
    s.applyScreenEffects = [](int pass) { GetScreenState().DrawScreenEffects(pass); };
    s.captureScreenForPictures = [] {
        if (GetScreenState().CaptureScreenForPicture(kMapScreenCapture) == 1) InvalidateCachedImageFile("<MAP_SCREENSHOT>");
    };
    PictureLinks &links = GetPictureLinks();
    links.setScreenEffect = [](int kind, int v1, int v2, int v3, int frames) {
        GetScreenState().SetScreenEffect(kind, v1, v2, v3, frames);
    };
    links.captureScreenForPicture = [](int kind) { return GetScreenState().CaptureScreenForPicture(kind); };
    links.reattachPicturesOf = [](const std::string &key) { GetPictureList().ReattachPicturesOf(key); };
    links.registerLoadedFile = [](const std::string &name, int mode, int number) {
        TrackReleasedPictureFile(mode, number, name);
    };
    InstallPictureTextDrawing();
    GetSceneLinks().pictureProperty = [](int32_t picture, int32_t property, int32_t *value) {
        Picture *p = GetPictureList().Find(picture);
        if (!p) return false;
        *value = p->GetPictureProperty(property);
        return true;
    };
}
