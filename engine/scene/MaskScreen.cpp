// The screen mask's state, log and replay (see MaskScreen.h).
#include "scene/MaskScreen.h"

#include "data/DataServices.h"
#include "data/GamePaths.h"
#include "data/GameStateSetup.h"
#include "scene/PictureReport.h"
#include "text/MessageCatalogue.h"

#include "MdHandle.h"
#include "MdMask.h"

namespace {

// The mask handle of a file, loaded and reported on first use of its name.
int32_t MaskImageFor(MaskScreenState &state, const std::string &file) {
    // The key is the name as passed, so two spellings of one path load two handles.
    auto found = state.MaskImages.find(file);
    if (found != state.MaskImages.end()) return found->second;
    const int32_t handle = LoadMask(PathInGameFolder(file).c_str());
    state.MaskImages.emplace(file, handle);
    if (handle == -1)
        ReportPictureError(TranslateText("■LoadGraphic error:以下のファイルが見つかりません"), file,
                           TranslateText("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
    return handle;
}

// A scale below 1 counts as 1, so game positions are never multiplied down to 0.
int32_t PixelScale() {
    const int scale = GetGameStateSetup().scale;
    return scale >= 1 ? scale : 1;
}

int32_t ScaledToInt32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

}  // namespace

MaskScreenState &GetMaskScreenState() {
    static MaskScreenState state;
    return state;
}

void MaskScreenState::RecordMaskOperation(int32_t operation, int32_t a, int32_t b, int32_t c, std::string file) {
    // A replay goes through CreateMaskScreenOnce and FillMaskScreen, which both log; ignoring them
    // here keeps the log from being cleared while it is being walked.
    if (Recording <= 0) return;
    if (operation == -1) {
        // A fill overwrites the whole mask, so the operations before it no longer matter. Both
        // lists restart together because a replay pairs entry i with file i.
        OperationLog.clear();
        OperationFiles.clear();
        OperationLog.push_back({kMaskFillMark, -1, c});
        OperationFiles.emplace_back();
    } else if (operation == 1) {
        OperationLog.push_back({a, b, c});
        OperationFiles.push_back(std::move(file));
    }
}

void MaskScreenState::CreateMaskScreenOnce() {
    BuildMaskScreen();
    Created = 1;
    RecordMaskOperation(-1, -1, -1, 0, std::string());
}

void ClearMaskScreen() {
    MaskScreenState &state = GetMaskScreenState();
    for (const auto &image : state.MaskImages)
        if (image.second != -1) ReleaseHandle(image.second);
    // Failed names go too, so a file that could not be loaded is tried, and reported, again at its
    // next use.
    state.MaskImages.clear();
    if (state.Created == 1) {
        FillMaskBuffer(0);
        state.RecordMaskOperation(-1, -1, -1, 0, std::string());
    }
}

void FillMaskScreen(int32_t value) {
    MaskScreenState &state = GetMaskScreenState();
    // On first use the creation logs a fill with 0, then this fill restarts the log, leaving one
    // entry.
    if (state.Created == 0) state.CreateMaskScreenOnce();
    FillMaskBuffer(value);
    state.RecordMaskOperation(-1, -1, -1, value, std::string());
}

void DrawMaskImage(int32_t x, int32_t y, int32_t mode, int32_t centre, std::string file) {
    MaskScreenState &state = GetMaskScreenState();
    if (state.Created == 0) state.CreateMaskScreenOnce();
    const int32_t handle = MaskImageFor(state, file);
    // Multiplied in 64 bits, as a large coordinate times the scale can leave the int32 range
    // before it is clamped below.
    int64_t at[2] = {int64_t(x) * PixelScale(), int64_t(y) * PixelScale()};
    if (centre == 1) {
        int width = 0, height = 0;
        if (handle != -1 && GetMaskSize(&width, &height, handle) == 0) {
            // The image is centred after scaling, so its size counts in screen pixels: x 100 at
            // scale 2 with a 51 pixel wide mask gives 200 - 25 = 175.
            at[0] -= width / 2;
            at[1] -= height / 2;
        }
    }
    // An X of -9999 in the log would be read back as a fill, so the left edge stops at -9998.
    const int32_t left = ScaledToInt32(at[0] < kMaskFillMark + 1 ? kMaskFillMark + 1 : at[0]);
    const int32_t top = ScaledToInt32(at[1]);
    if (mode != 0 && mode != 1) return;
    if (handle != -1) DrawMaskToMaskScreen(left, top, handle, mode);
    // Logged even when the load failed, so a replay tries the file again. The position is the
    // final one, and a replay applies neither scale nor centring to it.
    state.RecordMaskOperation(1, left, top, mode, std::move(file));
}

void SetMaskScreenUse(int32_t setting) {
    if (GetMaskScreenState().Created != 1) return;
    if (setting == 0 || setting == -1) EnableMaskScreen(0);
    else if (setting == 1) EnableMaskScreen(1);
}

void ReplayMaskOperations() {
    MaskScreenState &state = GetMaskScreenState();
    state.Recording = 0;
    // Forgets the handles without releasing them one by one; ReleaseAllMasks below frees them.
    // With the map empty, MaskImageFor loads each file anew.
    state.MaskImages.clear();
    TearDownMaskScreen();
    ReleaseAllMasks();
    // Must be 0 before the rebuild; the screen then starts filled as BuildMaskScreen leaves it,
    // and the logged fill is applied by the loop.
    state.Created = 0;
    state.CreateMaskScreenOnce();
    for (size_t i = 0; i < state.OperationLog.size(); ++i) {
        const std::vector<int32_t> &entry = state.OperationLog[i];
        if (entry[0] == kMaskFillMark) {
            FillMaskScreen(entry[2]);
            continue;
        }
        const int32_t handle = MaskImageFor(state, state.OperationFiles[i]);
        if (handle != -1 && (entry[2] == 0 || entry[2] == 1)) DrawMaskToMaskScreen(entry[0], entry[1], handle, entry[2]);
    }
    state.Recording = 1;
}
