// A picture's frame: its delayed operations, effect counters, pattern animation, movie state and
// the countdown of its run; and the erase that the countdown ends.
//
// Two clocks: the run (FramesLeft) and the wait of a delayed operation count engine ticks and drop
// by the tick step each frame; every effect counter counts frames and drops by 1.
#include "scene/Picture.h"

#include "data/GameStateSetup.h"
#include "data/ScreenState.h"
#include "scene/MapUnits.h"
#include "scene/PictureLinks.h"
#include "scene/PictureNumbers.h"
#include "scene/PictureSource.h"

#include "MdGraphMovie.h"
#include "MdGraphMoviePlayback.h"

#include <cstdlib>

namespace {

// Lowers a frame counter by 1 when it is 1 or more.
void CountDown(int32_t &left) {
    if (left >= 1) --left;
}

// Lowers an effect's frames left; at 0 or below the start values take the targets.
template <size_t N> void CountDownEffect(int32_t &left, int32_t *const (&starts)[N], const int32_t (&targets)[N]) {
    if (left < 1) return;
    if (--left > 0) return;
    for (size_t i = 0; i < N; ++i) *starts[i] = targets[i];
}

}  // namespace

void DecodePictureColor(int32_t packed, int32_t out[3]) {
    const int32_t channels[3] = {packed / 65536, (packed % 65536) / 256, packed % 256};
    // (c - 100) x 2.55 exactly, truncated toward zero: 0 gives -255 and 200 gives 255.
    for (int c = 0; c < 3; ++c) out[c] = static_cast<int32_t>((int64_t(channels[c]) - 100) * 255 / 100);
}

void Picture::Erase(int32_t frames, int32_t delay, int32_t color) {
    if (delay >= 1) {
        DelayedOps.push_back({delay, kPictureOpErase, frames, color});
        std::vector<std::string> texts = {std::string()};
        const PictureLinks &links = GetPictureLinks();
        if (GetGameStateSetup().testPlay && links.debugWindowOpen && links.debugWindowOpen() && links.formatWatchLine)
            texts.push_back(links.formatWatchLine(*this, 2));
        DelayedTexts.push_back(std::move(texts));
        return;
    }
    if (Erasing == 1) return;
    FramesLeft = MoveFrames = frames;
    for (int c = 0; c < 3; ++c) StartColor[c] = TargetColor[c];
    if (!(color & kPictureKeepColorBit)) DecodePictureColor(color, TargetColor);
    Erasing = 1;
    if (frames <= 0) {
        DiscardFilterCopy();
        Broken = 1;
        ImageHandle = 0;
        PreviousImageHandle = 0;
    }
}

void Picture::UpdateFrame() {
    const PictureLinks &links = GetPictureLinks();
    const int step = TickStep();

    // Delayed operations: waits drop by the tick step; a due entry runs at once and leaves the queue
    // (the walk goes on at the same index).
    for (size_t i = 0; i < DelayedOps.size();) {
        if (!DelayedOps[i].empty() && DelayedOps[i][0] >= 1) {
            DelayedOps[i][0] = HoldToInt32(int64_t(DelayedOps[i][0]) - step);
            ++i;
            continue;
        }
        const std::vector<int32_t> op = DelayedOps[i];
        const std::vector<std::string> texts = i < DelayedTexts.size() ? DelayedTexts[i] : std::vector<std::string>();
        const int32_t kind = op.size() >= 2 ? op[1] : -1;
        const std::string text = texts.empty() ? std::string() : texts[0];
        // An entry of an unknown kind is removed without effect.
        if ((kind == kPictureOpShow || kind == kPictureOpShowWindow) && op.size() >= 16)
            ShowFromFile(op[2], op[3], op[4], op[5], op[6], op[7], op[8], op[9], op[10], op[11], op[12], op[13], op[14], 0,
                         op[15], kind, text);
        else if (kind == kPictureOpMove && op.size() >= 13)
            Move(op[2], op[3], op[4], op[5], op[6], op[7], op[8], op[9], op[10], op[11], 0, op[12]);
        else if (kind == kPictureOpShowCorners && op.size() >= 22)
            ShowFreeTransform(op[2], op[3], op[4], op[5], op[6], op[7], op[8], op[9], op[10], op[11], op[12], op[13],
                              op[14], op[15], op[16], op[17], op[18], op[19], op[20], 0, op[21], kind, text);
        else if (kind == kPictureOpShowString && op.size() >= 14)
            ShowString(op[2], op[3], op[4], op[5], op[6], op[7], op[8], op[9], op[10], op[11], op[12], 0, op[13], text);
        else if (kind == kPictureOpMoveCorners && op.size() >= 19)
            MoveFreeTransform(op[2], op[3], op[4], op[5], op[6], op[7], op[8], op[9], op[10], op[11], op[12], op[13],
                              op[14], op[15], op[16], op[17], 0, op[18]);
        else if (kind == kPictureOpErase && op.size() >= 4)
            Erase(op[2], 0, op[3]);
        if (GetGameStateSetup().testPlay && texts.size() >= 2 && !texts[1].empty() && links.debugWindowOpen &&
            links.debugWindowOpen() && links.appendDebugText)
            links.appendDebugText(texts[1]);
        if (i < DelayedOps.size()) DelayedOps.erase(DelayedOps.begin() + std::ptrdiff_t(i));
        if (i < DelayedTexts.size()) DelayedTexts.erase(DelayedTexts.begin() + std::ptrdiff_t(i));
    }

    if (IsString && links.advanceText) links.advanceText(Text);

    CountDown(FlashLeft);
    CountDown(PulseLeft);
    CountDown(ToneLeft);
    CountDown(OffsetLeft);

    // Shake: a half swing ends when its phase runs out; an endless count (100000 or more) alternates
    // between an odd and an even value and so never runs out.
    if (ShakeCount >= 1 && --ShakePhase <= 0) {
        if (ShakeCount >= 100000 && ShakeCount % 2 == 0 && ShakeCount <= INT32_MAX - 2) ShakeCount += 2;
        --ShakeCount;
        ShakePhase = HoldToInt32(2 * int64_t(ShakePeriod));
    }

    if (ExtraZoomLeft >= 1 && --ExtraZoomLeft <= 0) StartExtraZoom = TargetExtraZoom;

    if (CyclePeriod >= 1) {
        if (CycleMode == 0) CycleCounter = static_cast<int32_t>((int64_t(CycleCounter) + 1) % (2 * int64_t(CyclePeriod)));
        else if (CycleMode == 1) CycleCounter = static_cast<int32_t>((int64_t(CycleCounter) + 1) % CyclePeriod);
    }

    if (PulseZoomPeriod >= 1) {
        PulseZoomPhase = HoldToInt32(int64_t(PulseZoomPhase) - 1);
        if (PulseZoomPhase <= -int64_t(PulseZoomPause)) PulseZoomPhase = HoldToInt32(2 * int64_t(PulseZoomPeriod));
    }

    if (AnimInterval >= 1) {
        AnimWait = HoldToInt32(int64_t(AnimWait) - 1);
        if (AnimWait == 0) StepAnimation();
    }

    PivotActive = 1;
    if (PivotLeft >= 1) CountDownEffect(PivotLeft, {&StartPivotX, &StartPivotY}, {TargetPivotX, TargetPivotY});
    else if (TargetPivotX == 0 && TargetPivotY == 0) PivotActive = 0;

    ScaleActive = 1;
    if (ScaleLeft >= 1) CountDownEffect(ScaleLeft, {&StartScaleX, &StartScaleY}, {TargetScaleX, TargetScaleY});
    else if (TargetScaleX == 100 && TargetScaleY == 100) ScaleActive = 0;

    OffsetsActive = 1;
    CountDownEffect(AngleOffsetLeft, {&StartAngleOffset}, {TargetAngleOffset});
    CountDownEffect(OpacityOffsetLeft, {&StartOpacityOffset}, {TargetOpacityOffset});
    if (AngleOffsetLeft == 0 && OpacityOffsetLeft == 0 && TargetAngleOffset == 0 && TargetOpacityOffset == 0)
        OffsetsActive = 0;

    UpdateMovie();

    if (Erasing) {
        FramesLeft = HoldToInt32(int64_t(FramesLeft) - step);
        if (FramesLeft <= 0) ReleaseImage();
    } else {
        CountDownMove();
    }
}

void Picture::StepAnimation() {
    const int64_t span = int64_t(AnimLast) - AnimFirst;
    const int32_t d = span > 0 ? 1 : span < 0 ? -1 : 0;
    switch (AnimMode) {
    case 0:
        if (AnimPattern == AnimLast) {
            AnimInterval = 0;
            return;
        }
        AnimPattern = HoldToInt32(int64_t(AnimPattern) + d);
        Pattern = AnimPattern;
        break;
    case 1:
        AnimPattern = AnimPattern == AnimLast ? AnimFirst : HoldToInt32(int64_t(AnimPattern) + d);
        break;
    case 2:
        if (AnimPattern == AnimLast) {
            AnimMode = -2;
            AnimPattern = HoldToInt32(int64_t(AnimPattern) - d);
        } else {
            AnimPattern = HoldToInt32(int64_t(AnimPattern) + d);
        }
        break;
    case -2:
        if (AnimPattern == AnimFirst) {
            AnimMode = 2;
            AnimPattern = HoldToInt32(int64_t(AnimPattern) + d);
        } else {
            AnimPattern = HoldToInt32(int64_t(AnimPattern) - d);
        }
        break;
    default:
        return;  // paused: the wait goes on below 0 until the effect command sets it again
    }
    AnimWait = AnimInterval;
}

void Picture::UpdateMovie() {
    if (MovieRestorePending == 1) {
        MovieRestorePending = 0;
        SeekGraphMovie(ImageHandle, MoviePosition);
        SetGraphMovieSpeed(ImageHandle, MovieSpeed * 0.01);
        const int64_t percent = int64_t(MovieVolume) * GetScreenState().volumeCorrections[0] / 100;
        SetGraphMovieVolume(MovieVolumeFromPercent(HoldToInt32(percent)), ImageHandle);
        if (MovieState == 1) PlayGraphMovie(ImageHandle, 1, 0);
        else PauseGraphMovie(ImageHandle, 0);
    }
    if (IsMovie != 1) return;
    // A graph that answers nothing (deleted by a screen-mode change or a lost device, not yet
    // reloaded) leaves the position and the state as they were: the reload goes on from them.
    const int32_t state = GetGraphMovieState(ImageHandle);
    if (state < 0) return;
    const int32_t wasPlaying = MovieState;
    MoviePosition = GetGraphMovieTime(ImageHandle);
    MovieState = state;
    if (MovieLoop == 1 && wasPlaying == 1 && MovieState == 0) {
        SeekGraphMovie(ImageHandle, 0);
        MoviePosition = 0;
        PlayGraphMovie(ImageHandle, 1, 0);
        MovieState = 1;
    }
}
