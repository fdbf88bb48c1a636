// The windows' graphs, input and text environment (see TextWindows.h).
#include "scene/TextWindows.h"

#include "data/Database.h"
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/InputState.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "scene/FontTable.h"
#include "scene/GraphicCache.h"
#include "scene/SceneLinks.h"

#include "MdGfx.h"
#include "MdGraph.h"
#include "MdHandle.h"

#include <algorithm>

namespace {

// Connects windows and text to the running game: graph operations pass on to the media layer,
// while input, settings and screen state are copied into plain structs. GameTextEnvironment
// gathers what RenderText reads, and TextLayout's own MeasureText joins it with the program's
// canvas. The structs are filled anew at each call, so a changed setting shows in the next one,
// not in one already taken.
class MediaGraphics final : public WindowGraphics {
public:
    int LoadSplit(int nx, int ny, std::vector<int32_t> *pieces, const std::string &name) override {
        return LoadSplitGraphic(nx, ny, pieces, false, name);
    }
    // Both sizes are zeroed first, so they are defined even when the media function fails; its 0
    // means success.
    bool Size(int graph, int *width, int *height) override {
        *width = *height = 0;
        return GetGraphDimensions(graph, width, height) == 0;
    }
    void Release(int graph) override {
        // Zero and negative handles are passed over, so a caller may release a graph it never got.
        if (graph > 0) ReleaseHandle(graph);
    }
    void BlendMode(int mode, int parameter) override { ApplyBlendMode(mode, parameter); }
    void DrawRegion(int x, int y, int srcX, int srcY, int width, int height, int graph) override {
        BlitGraphRegion(x, y, srcX, srcY, width, height, graph, 1, 0, 0);
    }
    void DrawStretched(int x1, int y1, int x2, int y2, int graph) override {
        BlitGraphStretched(x1, y1, x2, y2, graph, 1);
    }
    int SubGraph(int x, int y, int width, int height, int graph) override {
        return CreateSubGraph(x, y, width, height, graph);
    }
};

}  // namespace

WindowGraphics &MediaWindowGraphics() {
    // Made at the first call and kept until the program ends, so the returned reference stays
    // valid. The object has no state of its own.
    static MediaGraphics graphics;
    return graphics;
}

WindowInput ReadWindowInput() {
    const InputState &s = GetGameInputState();
    WindowInput in;
    in.decide = s.buttonsPressed[kInputConfirm] != 0;
    in.cancel = s.buttonsPressed[kInputCancel] != 0;
    in.special1 = s.directionPressed[kDirLeft] != 0;
    in.special2 = s.directionPressed[kDirRight] != 0;
    in.mouseLeft = s.mousePressed[0] != 0;
    in.mouseRight = s.mousePressed[1] != 0;
    // Unlike the button fields, which come from the pressed states, this one comes from the repeat
    // state.
    in.direction = s.code8Repeat;
    in.mouseX = s.mouseX;
    in.mouseY = s.mouseY;
    return in;
}

int WindowPixelScale() {
    const int scale = GetGameStateSetup().scale;
    // At least 1, so a scale not yet set cannot shrink sizes to nothing.
    return scale >= 1 ? scale : 1;
}

// The leading "::" picks the free function; without it the name would find this member.
void TextLayout::MeasureText(int &width, int &height) {
    ::MeasureText(*this, MediaTextCanvas(), GameTextEnvironment(), width, height);
}

TextEnvironment GameTextEnvironment() {
    const GameSettings &settings = GetGameSettings();
    const GameStateSetup &setup = GetGameStateSetup();
    const ScreenState &screen = GetScreenState();
    const SceneControl &control = GetSceneControl();
    const FontTable &fonts = GetFontTable();
    const SceneLinks &links = GetSceneLinks();
    TextEnvironment env;
    env.dataVersion = settings.VersionNumber();
    env.pixelScale = WindowPixelScale();
    env.tileSize = setup.tileSize;
    env.screenWidth = setup.screenWidth;
    env.screenHeight = setup.screenHeight;
    env.platformId = control.systemPlatformId;
    env.tickStep = CurrentTickStep();
    // Glyphs are held in a texture only when the hardware draws: the software renderer keeps them
    // in memory, whatever "SoftModeFlag=" says.
    env.softMode = (links.softModeFlag && links.softModeFlag() != 0) || IsHardwareRenderingUsed() != 1;
    env.defaultDrawMode = settings.DrawMode();
    // Taken from the font table, so the layout's stretch and the font handles go by the same
    // percentage.
    env.screenScalePercent = fonts.ScreenScalePercent;
    env.antiAliasIndex = fonts.AntiAliasIndex;
    env.defaultFontSize = screen.baseFontSize;
    env.fontThickness = TextLayout::FontThickness();
    env.shadowOffset = screen.textShadow;
    env.rubyFontSize = screen.rubyFontSize;
    env.stringTypingSpeed = screen.pictureTextSpeed;
    // Chooses the frame of animated images, so each drawing pass can show another one.
    env.frameCounter = screen.elapsedFrames;
    // Used for line spacing, whereas tileSize above, from the setup, sets the margin of the
    // visibility test.
    env.tileSizeSetting = settings.TileSize();
    env.letterSpacing = settings.LetterSpacing();
    env.messageLineSpacing = settings.MessageLineSpacing();
    env.choiceLineSpacing = settings.ChoiceLineSpacing();
    env.choiceCount = control.choiceCount;
    return env;
}

WindowImageEntry ReadWindowImageEntry(int data) {
    constexpr int kWindowImageType = 10;
    const Database &system = GetSystemDatabase();
    WindowImageEntry entry;
    // The type is checked before its data count is asked; a missing entry comes back with the
    // struct's defaults.
    if (kWindowImageType >= system.GetDatabaseTypeCount() || data >= system.GetDatabaseDataCount(kWindowImageType))
        return entry;
    const int fields = system.GetDatabaseFieldCount(kWindowImageType);
    if (fields > 0) entry.name = system.GetDatabaseFileName(kWindowImageType, data, 0);
    // Read only when the type has a second field; a stored count below 1 is taken as 1.
    if (fields > 1) entry.frames = std::max(1, int(system.GetDatabaseInt(kWindowImageType, data, 1)));
    return entry;
}
