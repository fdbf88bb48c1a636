// The panorama and fog layers (see PanoramaFogLayers.h).
#include "scene/PanoramaFogLayers.h"

#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/Database.h"
#include "data/GameStateSetup.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "interpreter/ControlCodes.h"
#include "scene/MapState.h"
#include "scene/MapUnits.h"
#include "scene/SceneGraphics.h"
#include "scene/SceneLinks.h"
#include "text/EngineText.h"

#include "MdGfx.h"

#include <algorithm>

namespace {

// The system database's panorama and fog images: 0 the file, 1 and 2 the speeds, 3 the divisor.
constexpr int kLayerImageType = 13;
constexpr int kDivisorField = 3;
// Only a divisor given in a file text is held to -999..999. One read from the database is stored
// as it is.
constexpr int kDivisorLimit = 999;
// Being 64-bit, this makes the image size products and the accumulator sums in UpdateScroll 64-bit
// as well. They are clamped only when stored.
constexpr int64_t kEighths = 8;

// The screen state and scene control fields that steer one layer, and its messages.
struct LayerSetting {
    // Pointers to members let one set of methods serve both layers: each method picks kFog or
    // kPanorama by its kind and reaches the fields through it.
    int ScreenState::*number;
    int ScreenState::*speedX;
    int ScreenState::*speedY;
    int ScreenState::*divisor;
    std::string ScreenState::*file;
    uint8_t SceneControl::*fileChanged;
    const char *missingByNumber;
    const char *missingFile;
    // Takes four numbers in this order: image width, image height, required width, required
    // height.
    const char *tooSmall;
};

// The initialisers go by position, and the four int pointers share a type, so a swapped pair would
// still compile and steer the wrong field.
const LayerSetting kPanorama = {
    &ScreenState::panoramaNumber, &ScreenState::panoramaSpeedX, &ScreenState::panoramaSpeedY,
    &ScreenState::panoramaParallaxDivisor, &ScreenState::panoramaFile, &SceneControl::panoramaFileNameFlag,
    "遠景画像%d番に変更されましたが、画像がありません！", "遠景画像が変更されましたが、以下の画像はありません！",
    "変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"};
const LayerSetting kFog = {
    &ScreenState::fogNumber, &ScreenState::fogSpeedX, &ScreenState::fogSpeedY, &ScreenState::fogParallaxDivisor,
    &ScreenState::fogFile, &SceneControl::fogFileNameFlag, "フォグ画像%d番に変更されましたが、画像がありません！",
    "フォグ画像が変更されましたが、以下の画像はありません！",
    "変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"};

void ReportLayerError(const std::string &line1, const std::string &line2, const std::string &line3) {
    const DataServices &services = GetDataServices();
    // Without a report hook the message is dropped. Callers do their own cleanup either way.
    if (services.reportError) services.reportError(true, line1, line2, line3);
}

// A file name with its control codes written out.
std::string Expanded(const std::string &text) { return ExpandControlCodes(text, ControlCodeContext(), true); }

int Scale() {
    const int s = GetGameStateSetup().scale;
    return s >= 1 ? s : 1;
}

}  // namespace

void ParseLayerFileText(const std::string &text, LayerFileText &out) {
    std::string t = text;
    // Without a line feed the whole text is the file name and the numbers in out stay untouched.
    if (t.find('\n') == std::string::npos) {
        out.file = t;
        out.hasLines = false;
        return;
    }
    t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
    out.hasLines = true;
    size_t at = t.find('\n');
    out.file = t.substr(0, at);
    // Speed X, speed Y, then everything after the third line feed for the divisor.
    int *fields[2] = {&out.speedX, &out.speedY};
    // Here at is the line feed before the field being read. "a.png\n8\n-4\n20" gives speeds 8 and
    // -4 and divisor 20, while "a.png\n8" sets speed X only and returns on the next pass.
    for (int *field : fields) {
        if (at == std::string::npos) return;
        const size_t next = t.find('\n', at + 1);
        *field = ReadLeadingDecimal(std::string_view(t).substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next;
    }
    if (at == std::string::npos) return;
    out.divisor = std::max(-kDivisorLimit, std::min(kDivisorLimit, ReadLeadingDecimal(std::string_view(t).substr(at + 1))));
}

// ChangeByNumber keeps the current divisor when the database has no divisor field, so this 0
// leaves such a fog without parallax.
FogLayer::FogLayer() : ImageScrollLayer(Kind::kFog) { GetScreenState().fogParallaxDivisor = 0; }

// Starts from an empty layer, so every early return leaves nothing to draw. The database's file
// and speeds are copied into the screen state, replacing what was set there.
void ImageScrollLayer::ChangeByNumber() {
    const LayerSetting &set = kind_ == Kind::kFog ? kFog : kPanorama;
    ScreenState &screen = GetScreenState();
    drawX = drawY = scrollAccX = scrollAccY = 0;
    imageEntry = -1;
    width = height = 2;
    const int n = screen.*set.number;
    if (n == -1) {
        (screen.*set.file).clear();
        imageNumber = -1;
        return;
    }
    std::string name;
    if (n == -2) {
        name = Expanded(screen.*set.file);
    } else {
        const Database &system = GetSystemDatabase();
        name = system.GetDatabaseString(kLayerImageType, n, 0);
        screen.*set.speedX = system.GetDatabaseInt(kLayerImageType, n, 1);
        screen.*set.speedY = system.GetDatabaseInt(kLayerImageType, n, 2);
        if (system.GetDatabaseFieldCount(kLayerImageType) > kDivisorField)
            screen.*set.divisor = system.GetDatabaseInt(kLayerImageType, n, kDivisorField);
    }
    if (!name.empty()) {
        const int32_t entry = LoadSceneGraphic(1, 1, 0, name);
        int w = 0, h = 0;
        if (!SceneGraphicSize(entry, &w, &h)) {
            ReportLayerError(FormatDataText(DataMessageText(set.missingByNumber), {n}), name, std::string());
            (screen.*set.file).clear();
            // Recording the number even on failure keeps Draw from loading and reporting the same
            // missing image every frame.
            imageNumber = n;
            return;
        }
        imageEntry = entry;
        width = w;
        height = h;
        screen.*set.file = name;
    }
    imageNumber = n;
    // Runs one scroll step at once, so the first draw already has the parallax of the current map
    // position. With no image loaded it returns without effect.
    UpdateScroll();
}

void ImageScrollLayer::LoadFromFile() {
    const LayerSetting &set = kind_ == Kind::kFog ? kFog : kPanorama;
    ScreenState &screen = GetScreenState();
    // Cleared before loading, so a file that fails is reported once and not on each draw.
    GetSceneControl().*set.fileChanged = 0;
    LayerFileText text;
    // Preset with the current values, because the parser writes only the fields that have a line.
    text.speedX = screen.*set.speedX;
    text.speedY = screen.*set.speedY;
    text.divisor = screen.*set.divisor;
    ParseLayerFileText(screen.*set.file, text);
    const std::string name = Expanded(text.file);
    if (text.hasLines) {
        // The stored text is cut down to the bare name, since ChangeByNumber takes the whole text
        // as a file name when the number is -2.
        screen.*set.file = name;
        screen.*set.speedX = text.speedX;
        screen.*set.speedY = text.speedY;
        screen.*set.divisor = text.divisor;
    }
    if (name.empty()) {
        // Draw stops on this -1 right away. If imageNumber still differs, the next draw resets the
        // layer through ChangeByNumber.
        screen.*set.number = -1;
        return;
    }
    const int32_t entry = LoadSceneGraphic(1, 1, 0, name);
    int w = 0, h = 0;
    if (!SceneGraphicSize(entry, &w, &h)) {
        ReportLayerError(DataMessageText(set.missingFile), name, std::string());
        imageEntry = -1;
        return;
    }
    imageEntry = entry;
    width = w;
    height = h;
    const int screenW = LogicalScreenWidth(), screenH = LogicalScreenHeight();
    // The image is still used after this report. Draw covers one image size from the screen's
    // corner, so a smaller image leaves the rest of the screen uncovered.
    if (w < screenW || h < screenH)
        ReportLayerError(FormatDataText(DataMessageText(set.tooSmall), {w, h, screenW, screenH}), name,
               DataMessageText("このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"));
    drawX = drawY = scrollAccX = scrollAccY = 0;
    // Both numbers are set together. Otherwise the next Draw would see a difference and build the
    // layer again.
    screen.*set.number = imageNumber = -2;
}

void ImageScrollLayer::UpdateScroll() {
    const LayerSetting &set = kind_ == Kind::kFog ? kFog : kPanorama;
    const ScreenState &screen = GetScreenState();
    const MapState &map = GetMapState();
    if (screen.*set.number == -1 || imageEntry == -1 || width <= 0 || height <= 0) return;
    const int64_t w8 = kEighths * width, h8 = kEighths * height, s = TickStep();
    const int64_t speedX = screen.*set.speedX, speedY = screen.*set.speedY;
    const int64_t stepX = kind_ == Kind::kFog ? speedX / s : s * speedX;
    const int64_t stepY = kind_ == Kind::kFog ? speedY / s : s * speedY;
    int64_t accX = int64_t(scrollAccX) + stepX + w8, accY = int64_t(scrollAccY) + stepY + h8;
    // The parallax: the map's scroll (quarter pixels) in eighths, divided by the divisor.
    const int64_t divisor = screen.*set.divisor;
    // A quarter pixel is two eighths, hence the 2. With displayX 400 (100 pixels) and divisor 2
    // this is -400 eighths, so the image moves 50 pixels, half the map's scroll. Divisor 0 means
    // no parallax.
    const int64_t px = divisor != 0 ? -2 * int64_t(map.displayX) / divisor : 0;
    const int64_t py = divisor != 0 ? -2 * int64_t(map.displayY) / divisor : 0;

    int64_t tx = accX + px + map.shakeOffsetX;
    // An offset more than an image size behind is brought back whole images at once (it would
    // otherwise take a frame per image size to settle, and the accumulator could run away).
    if (tx <= -w8) {
        const int64_t k = (-tx) / w8;
        accX += k * w8;
        tx += k * w8;
    }
    const int64_t dx = (tx + w8) % w8;
    // Only whole images are taken out of the accumulator, so parallax and shake never build up in
    // it. For width 640 (w8 5120), accumulator 0 and step 16, tx is 5136, dx is 16 and accX
    // becomes -5104; the next frame gives dx 32.
    if (tx > 0) accX -= (tx + w8) - dx;

    // Unlike tx, ty already includes one image height, so its tests sit one height higher: ty > h8
    // matches tx > 0. The division below rounds up, so ty -1 is raised by one height to h8 - 1.
    int64_t ty = accY + py + map.shakeOffsetY + h8;
    if (ty < 0) {
        const int64_t k = (-ty + h8 - 1) / h8;
        accY += k * h8;
        ty += k * h8;
    }
    const int64_t dy = ty % h8;
    if (ty > h8) accY += dy - ty;

    drawX = static_cast<int32_t>(dx);
    drawY = static_cast<int32_t>(dy);
    scrollAccX = ClampToInt32(accX);
    scrollAccY = ClampToInt32(accY);
}

void ImageScrollLayer::Draw() {
    const LayerSetting &set = kind_ == Kind::kFog ? kFog : kPanorama;
    const ScreenState &screen = GetScreenState();
    // The number goes first, and ChangeByNumber may rewrite the file text that LoadFromFile reads.
    // Swapping the two would change which image wins when both are pending.
    if (imageNumber != screen.*set.number) ChangeByNumber();
    if (GetSceneControl().*set.fileChanged) LoadFromFile();
    if (screen.*set.number == -1 || imageEntry == -1) return;
    const std::vector<int32_t> *list = SceneGraphicList(imageEntry);
    if (!list || list->empty() || width <= 0 || height <= 0) return;
    const int32_t graph = (*list)[0];

    const SceneLinks &links = GetSceneLinks();
    const int soft = links.softModeFlag ? links.softModeFlag() : 0;
    int trans = 0;
    if (kind_ == Kind::kFog) {
        const int kind = screen.fogDrawType;
        const int mode = kind <= 0 ? 1 : kind == 1 ? 2 : kind == 2 ? 3 : 4;
        // The soft mode value lowers the highest opacity allowed: with 1, a fog opacity of 255 is
        // drawn at 254.
        ApplyBlendMode(mode, std::max(0, std::min(screen.fogOpacity, 255 - soft)));
        trans = 1;
    } else if (soft) {
        ApplyBlendMode(1, 254);
    } else {
        ApplyBlendMode(0, 255);
    }

    const MapState &map = GetMapState();
    const int64_t zoom = map.zoomPercent, s = Scale();
    // A screen scale of 2 at 100 percent zoom gives 200, so the stretched path also serves plain
    // enlargement.
    const bool zoomed = zoom * s != 100;
    if (zoomed) {
        if (zoom <= 0) return;
        // A half pixel or more becomes a whole one once the image is stretched.
        if (drawX >= 4 && drawX <= 7) drawX = 8;
        // The rounding changes the stored offset but does not add up, because UpdateScroll works
        // the offset out again from the accumulators.
        if (drawY >= 4 && drawY <= 7) drawY = 8;
    }
    const int64_t w = width, h = height;
    const int64_t px = WrapInto(drawX / kEighths, w), py = WrapInto(drawY / kEighths, h);
    // Screen point (x, y) shows image point ((x - px) mod w, (y - py) mod h): four parts, each a
    // source rectangle and the screen edges it spans.
    const struct {
        // For a 640x480 image with px 100 and py 50, the first part puts source (0, 0), size
        // 540x430, at (100, 50)-(640, 480), and the second puts source (540, 430), size 100x50, at
        // (0, 0)-(100, 50).
        int64_t srcX, srcY, srcW, srcH, x0, y0, x1, y1;
    } parts[4] = {
        {0, 0, w - px, h - py, px, py, w, h},
        {w - px, h - py, px, py, 0, 0, px, py},
        {w - px, 0, px, h - py, 0, py, px, h},
        {0, h - py, w - px, py, px, 0, w, py},
    };
    // Zooms about the centre, then scales. With s 2, zoom 150 and centre 160, v 320 gives 640 +
    // 160 = 800. Neighbouring parts pass the same v for a shared edge, so they meet without a gap
    // after rounding.
    auto edge = [&](int64_t v, int64_t centre) { return ClampToInt32(v * s + ((v - centre) * (zoom - 100) * s) / 100); };
    for (const auto &p : parts) {
        // An offset of 0 on an axis leaves the wrapped parts of that axis empty.
        if (p.srcW <= 0 || p.srcH <= 0) continue;
        const int sx = int(p.srcX), sy = int(p.srcY), sw = int(p.srcW), sh = int(p.srcH);
        if (!zoomed) {
            BlitGraphRegion(int(p.x0), int(p.y0), sx, sy, sw, sh, graph, trans, 0, 0);
        } else {
            BlitGraphRegionStretched(edge(p.x0, map.zoomCenterX), edge(p.y0, map.zoomCenterY), edge(p.x1, map.zoomCenterX),
                                     edge(p.y1, map.zoomCenterY), sx, sy, sw, sh, graph, trans);
        }
    }
}
