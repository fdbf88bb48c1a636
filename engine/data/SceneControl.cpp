/*
 * Runs the screen transition, the mouse confinement and the hand-over of window results to waiting
 * interpreters, all on the one record from GetSceneControl. A transition takes its mask from
 * SelectTransitionMask and its start picture from PrepareScreenTransition; BeginScreenTransition
 * then sets the counters, UpdateSceneTimers runs them down and DrawScreenTransition draws until
 * they pass zero. The selected mask and the running transition's mask can be the same graph, so
 * each release first compares the two handles. The captures must have been made by
 * RecreateTransitionCaptures before they are filled or drawn.
 */
#include "data/SceneControl.h"

#include "data/DataServices.h"
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"

#include "MdGfx.h"
#include "MdHandle.h"
#include "MdWindow.h"

#include <algorithm>

namespace {

// The game data versions up to which texts use the old format.
constexpr int kOldTextFormatVersion = 202;

// The captures' size: the screen size rounded down to whole scaled pixels.
void CaptureSize(int *width, int *height) {
    // A scale below 1 counts as 1, which also keeps the division defined. A width of 640 at scale
    // 3 gives 3 * 213 = 639.
    const GameStateSetup &setup = GetGameStateSetup();
    const int scale = setup.scale >= 1 ? setup.scale : 1;
    *width = scale * (setup.screenWidth / scale);
    *height = scale * (setup.screenHeight / scale);
}

// Handles of 0 and -1 stand for no graph and are passed over.
void ReleaseGraph(int handle) {
    if (handle >= 1) ReleaseHandle(handle);
}

void CaptureInto(int graph) {
    int width = 0, height = 0;
    CaptureSize(&width, &height);
    CaptureDrawTargetToGraph(0, 0, width, height, graph);
}

// frames left × 255 / frames total, the share of the transition still to run.
int RemainingShare(int left, int total) { return static_cast<int>(int64_t(left) * 255 / total); }

}  // namespace

SceneControlServices &GetSceneControlServices() {
    static SceneControlServices services;
    return services;
}

SceneControl &GetSceneControl() {
    static SceneControl control;
    return control;
}

void SceneControl::StartSceneControl() {
    RecordSoundTableSizes(soundTableSizes);
    // Newer data leaves both fields as they are, 0 in a new record.
    if (GetGameSettings().VersionNumber() <= kOldTextFormatVersion) {
        oldTextFormatFlag = 1;
        oldTextFormatValue = -1;
    }
}

void SceneControl::RecreateTransitionCaptures() {
    ReleaseGraph(fromScreenCapture);
    ReleaseGraph(frozenScreenCapture);
    requestedCommonEvent = -1;
    int width = 0, height = 0;
    CaptureSize(&width, &height);
    fromScreenCapture = CreateTextureGraph(width, height, 0);
    frozenScreenCapture = CreateTextureGraph(width, height, 0);
}

void SceneControl::SelectTransitionMask(int id, int duration, int flag) {
    const SceneControlServices &services = GetSceneControlServices();
    // A mask the running transition still uses is kept here; it is released when that transition
    // ends or another one begins.
    if (selectedMask >= 1 && selectedMask != transitionMask) ReleaseHandle(selectedMask);
    selectedMask = 0;
    if (id >= 0) {
        transitionMaskFileName = GetDataFolderText() + GetSystemDatabase().GetDatabaseString(11, id, 0);
        selectedMask = services.loadBlendGraphFile ? services.loadBlendGraphFile(transitionMaskFileName) : -1;
        withoutMask = 0;
    } else if (id == -2) {
        // Returns before the duration and flag are stored, so the reloaded mask keeps the ones it
        // had. With no file name the selection stays 0.
        if (!transitionMaskFileName.empty() && services.loadBlendGraphFile)
            selectedMask = services.loadBlendGraphFile(transitionMaskFileName);
        return;
    } else {
        transitionMaskFileName.clear();
        withoutMask = 1;
    }
    maskDuration = duration;
    transitionMaskFlag = static_cast<uint8_t>(flag);
}

void SceneControl::PrepareScreenTransition() {
    // A new capture during a transition would replace the picture that is being faded out.
    if (transitionActive || windowByte) return;
    CaptureInto(fromScreenCapture);
    transitionStartedThisFrame = 1;
}

void SceneControl::BeginScreenTransition() {
    transitionStartedThisFrame = 0;
    transitionActive = 1;
    // All counters start from the duration, so later calls of SelectTransitionMask do not change
    // the length of a running transition.
    transitionClock = transitionFramesLeft = transitionFramesTotal = maskDuration;
    transitionKind = withoutMask;
    // The old mask is released only when it is not also the selected one, which is about to be
    // used.
    if (transitionMask != selectedMask) ReleaseGraph(transitionMask);
    transitionMask = selectedMask;
}

// The selected mask has to outlive the transition, because the next one may use it again without
// loading it.
void SceneControl::DeleteTransitionMaskUnlessSelected() {
    if (transitionMask == selectedMask) return;
    ReleaseGraph(transitionMask);
    transitionMask = -1;
}

void SceneControl::DrawScreenTransition() {
    if (!transitionActive) return;
    ApplyDrawBright(255, 255, 255);
    if (transitionFramesLeft >= 0 && transitionFramesTotal > 0) {
        // With 5 of 20 frames left the share is 5 * 255 / 20 = 63. The cap keeps it at 255 or
        // less.
        const int share = RemainingShare(std::min(transitionFramesLeft, transitionFramesTotal), transitionFramesTotal);
        if (transitionKind != 0) {
            // The capture is drawn over the new frame with falling opacity: 255 at the start, 0 at
            // the last step.
            ApplyBlendMode(1, share);
            BlitGraph(0, 0, fromScreenCapture, 0);
        } else {
            ApplyBlendMode(1, 255);
            // The threshold against the mask rises from 0 to 255 as the share falls, so the mask's
            // values decide when each part of the capture gives way.
            BlitGraphWithBlendGraph(0, 0, fromScreenCapture, 0, transitionMask, 255 - share, 64);
        }
    } else if (capturePending) {
        // The transition runs again from a new capture of this frame.
        capturePending = 0;
        CaptureInto(fromScreenCapture);
        transitionStartedThisFrame = 0;
        // The kind and mask stay, so the second run looks like the first. Clearing capturePending
        // above keeps it from repeating again.
        transitionClock = transitionFramesLeft = transitionFramesTotal;
    } else {
        // Reached once the frames left fall below 0, or at the first draw when the duration was 0
        // or less.
        transitionActive = 0;
        transitionKind = -1;
        DeleteTransitionMaskUnlessSelected();
    }
}

// The pending capture is dropped too, as it would otherwise make a later transition run a second
// time.
void SceneControl::CancelScreenTransition() {
    capturePending = 0;
    transitionActive = 0;
    transitionKind = -1;
    DeleteTransitionMaskUnlessSelected();
}

void SceneControl::DrawFrozenScreen() const {
    // Set first because DrawScreenTransition leaves its own blend mode in force.
    ApplyBlendMode(0, 255);
    BlitGraph(0, 0, frozenScreenCapture, 0);
}

void SceneControl::UpdateSceneTimers(int tickStep) {
    // The 64-bit subtraction cannot overflow for a large step, and the floor of -10 stops the
    // clocks from running down for ever while no transition is active.
    transitionClock = static_cast<int>(std::max<int64_t>(-10, int64_t(transitionClock) - tickStep));
    transitionFramesLeft = static_cast<int>(std::max<int64_t>(-10, int64_t(transitionClock) - tickStep));
    // While the window is inactive another program may confine the cursor: the first active
    // frame gives the confinement again.
    if (IsMainWindowActive()) ApplyMouseClip(-1);
    else appliedClip = 0;
}

void SceneControl::ApplyMouseClip(int mode) {
    // Stored before the test for the service, so the mode is kept even when no cursor service is
    // installed.
    if (mode != -1) mouseClipMode = std::min(1, std::max(0, mode));
    const SceneControlServices &services = GetSceneControlServices();
    if (!services.confineCursor) return;
    int x = 0, y = 0;
    int rect[4] = {};
    int kind = 1;
    // If any condition fails, including an origin that cannot be found, kind stays 1 and the
    // confinement is lifted.
    if (IsWindowedMode() && mouseClipMode != 0 && mouseClipEnabled != 0 && services.clientOrigin &&
        services.clientOrigin(&x, &y)) {
        const GameStateSetup &setup = GetGameStateSetup();
        double scaleX = 1.0, scaleY = 1.0;
        GetWindowScale(&scaleX, &scaleY);
        rect[0] = x;
        rect[1] = y;
        // A client area at (100, 50) with a 320 x 240 screen at scale 2 gives the rectangle 100,
        // 50, 740, 530.
        rect[2] = x + static_cast<int>(setup.screenWidth * scaleX);
        rect[3] = y + static_cast<int>(setup.screenHeight * scaleY);
        kind = 2;
    }
    // The rectangle is compared as well, so a moved or resized window is confined anew. An
    // appliedClip of 0 equals neither kind and forces the call.
    if (mode == -1 && kind == appliedClip && std::equal(rect, rect + 4, appliedClipRect)) return;
    services.confineCursor(kind == 2 ? rect : nullptr);
    appliedClip = kind;
    std::copy(rect, rect + 4, appliedClipRect);
}

void SceneControl::SetMessageWaiter(int state, LinkableInterpreter *interpreter) {
    messageWaiterState = state;
    messageWaiter.Set(interpreter);
}

// Only state 1 counts as waiting. State and link are not cleared here, and an empty link does
// nothing.
void SceneControl::ReleaseMessageWaiter() {
    if (messageWaiterState != 1) return;
    if (LinkableInterpreter *interpreter = messageWaiter.Get()) interpreter->EndWindowWait();
}

void SceneControl::SetChoiceWaiter(int slot, LinkableInterpreter *interpreter) {
    choiceWaiterSlot = slot;
    choiceWaiter.Set(interpreter);
}

void SceneControl::ReturnChoiceToWaiter(int32_t choice) {
    LinkableInterpreter *interpreter = choiceWaiter.Get();
    if (!interpreter) return;
    // The result is stored before the wait ends, so it is in place when the interpreter goes on.
    interpreter->StoreChoiceResult(choiceWaiterSlot, choice);
    interpreter->EndWindowWait();
}
