// The effect command's side of one picture: effect slots, movie control and the image filters
// (see Picture.h, ApplyEffect).
#include "scene/Picture.h"

#include "data/ScreenState.h"
#include "scene/MapUnits.h"
#include "scene/PictureNumbers.h"
#include "scene/PictureSource.h"

#include "MdGraphMovie.h"
#include "MdGraphMoviePlayback.h"

#include <algorithm>

namespace {

// Turns one effect command into stored picture state, or acts at once for movies and filters. A
// gradual effect keeps a target, a start, a length and a count of frames left; a new command first
// fixes the start at the value reached so far, then overwrites the length and count, so nothing
// jumps when a run is interrupted. Codes 21 to 24 and 26 become filter entries, while 25 lies
// inside that range but resets the slots.
enum EffectCode : int32_t {
    kFlash = 0,
    kTone = 1,
    kOffset = 2,
    kShake = 3,
    kPointZoom = 4,
    kCycleThereAndBack = 5,
    kCycleSawtooth = 6,
    kZoomPulse = 7,
    kAnimateOnce = 8,
    kAnimateLoop = 9,
    kAnimateBounce = 10,
    kPivot = 11,
    kScale = 12,
    kAngleOffset = 13,
    kOpacityOffset = 14,
    kColorPulse = 17,
    kMoviePlay = 18,
    kMovieSeek = 19,
    kMovieVolume = 20,
    kFirstFilter = 21,
    kLastFilter = 26,
    kEffectReset = 25,
    kRemoveFilters = 27,
};

// One part of a colour triple: p / 2 + 100 held to 0..200.
int32_t ColorPart(int32_t p) { return std::clamp(p / 2 + 100, 0, 200); }

// Each part is at most 200 and so fits its own byte. Inputs 0, 0, 0 give 100 in each byte, and
// -200 and 200 give the ends 0 and 200.
int32_t PackTriple(int32_t p1, int32_t p2, int32_t p3) {
    return ColorPart(p1) * 65536 + ColorPart(p2) * 256 + ColorPart(p3);
}

// The tone reached now, each channel held to 0..200.
int32_t CurrentTone(const Picture &p) {
    // With no frames left the run is over and the target is the value reached; this also keeps a
    // zero length out of the interpolation.
    if (p.ToneLeft < 1) return p.TargetTone;
    const int32_t t[3] = {p.TargetTone / 65536, (p.TargetTone / 256) % 256, p.TargetTone % 256};
    const int32_t s[3] = {p.StartTone / 65536, (p.StartTone / 256) % 256, p.StartTone % 256};
    int32_t c[3];
    // Channels are interpolated one by one, because interpolating the packed number would carry
    // from one colour into the next.
    for (int i = 0; i < 3; ++i) c[i] = std::clamp(InterpolateInt(t[i], s[i], p.ToneLeft, p.ToneFrames), 0, 200);
    return c[0] * 65536 + c[1] * 256 + c[2];
}

// Starts a (target, start) run from the value reached now: the start takes the current value.
void StartRun(int32_t &target, int32_t &start, int32_t left, int32_t frames, int32_t newTarget) {
    // The start must be worked out before the target is replaced, as it depends on the old one. At
    // rest on 40, a new target of 100 gives start 40 and target 100.
    start = left >= 1 ? InterpolateInt(target, start, left, frames) : target;
    target = newTarget;
}

}  // namespace

void Picture::ApplyEffect(int32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t frames) {
    // Lengths of 1 or less pass unchanged. With a tick step of 2, 60 becomes 30; with a step of 4,
    // 3 becomes 0, which counts as a finished run. The floor of 1 prevents division by zero.
    if (frames > 1) frames /= std::max(TickStep(), 1);
    switch (code) {
    case kFlash:
        FlashColor = PackTriple(p1, p2, p3);
        FlashFrames = FlashLeft = frames;
        break;
    case kTone:
        // CurrentTone reads the old target and counters, so it has to run before the next two
        // lines.
        StartTone = CurrentTone(*this);
        TargetTone = PackTriple(p1, p2, p3);
        ToneFrames = ToneLeft = frames;
        break;
    case kOffset:
        // Both axes share one length and count, so these are overwritten only after both starts
        // are taken.
        StartRun(TargetOffsetX, StartOffsetX, OffsetLeft, OffsetFrames, p1);
        StartRun(TargetOffsetY, StartOffsetY, OffsetLeft, OffsetFrames, p2);
        OffsetFrames = OffsetLeft = frames;
        break;
    case kShake:
        ShakeX = p1;
        ShakeY = p2;
        ShakeCount = p3;
        ShakePeriod = std::max(frames, 1);
        // The doubling is done in 64 bits, so a huge period cannot overflow before it is held to
        // 32 bits. A period of 10 gives a phase of 20.
        ShakePhase = HoldToInt32(2 * int64_t(ShakePeriod));
        break;
    case kPointZoom: {
        const int32_t percent =
            ExtraZoomLeft >= 1 ? InterpolateInt(TargetExtraZoom, StartExtraZoom, ExtraZoomLeft, ExtraZoomFrames) : TargetExtraZoom;
        // At 100 percent the centre has no visible effect, so it starts directly at the new point.
        // At any other zoom it must travel from the centre reached now, or the picture would jump.
        if (percent == 100) {
            StartZoomCenterX = p1;
            StartZoomCenterY = p2;
        } else {
            // Passing the target as its own new value changes only the start; the real new target
            // is set below for both branches.
            StartRun(TargetZoomCenterX, StartZoomCenterX, ExtraZoomLeft, ExtraZoomFrames, TargetZoomCenterX);
            StartRun(TargetZoomCenterY, StartZoomCenterY, ExtraZoomLeft, ExtraZoomFrames, TargetZoomCenterY);
        }
        TargetZoomCenterX = p1;
        TargetZoomCenterY = p2;
        StartExtraZoom = percent;
        TargetExtraZoom = p3;
        ExtraZoomFrames = ExtraZoomLeft = frames;
        break;
    }
    case kCycleThereAndBack:
    case kCycleSawtooth:
        CycleColor = PackTriple(p1, p2, p3);
        // Unlike the shake period, this one may be 0; negative lengths become 0.
        CyclePeriod = std::max(frames, 0);
        CycleCounter = 0;
        CycleMode = code == kCycleThereAndBack ? 0 : 1;
        break;
    case kZoomPulse:
        PulseZoomX = p1;
        PulseZoomY = p2;
        PulseZoomPause = p3;
        PulseZoomPeriod = std::max(frames, 0);
        PulseZoomPhase = HoldToInt32(2 * int64_t(PulseZoomPeriod));
        break;
    case kAnimateOnce:
    case kAnimateLoop:
    case kAnimateBounce:
        AnimFirst = p1;
        AnimLast = p2;
        AnimPattern = p1;
        AnimInterval = AnimWait = frames;
        AnimMode = code == kAnimateOnce ? 0 : code == kAnimateLoop ? 1 : 2;
        break;
    case kPivot:
        StartRun(TargetPivotX, StartPivotX, PivotLeft, PivotFrames, p1);
        StartRun(TargetPivotY, StartPivotY, PivotLeft, PivotFrames, p2);
        PivotFrames = PivotLeft = frames;
        break;
    case kScale:
        StartRun(TargetScaleX, StartScaleX, ScaleLeft, ScaleFrames, p1);
        StartRun(TargetScaleY, StartScaleY, ScaleLeft, ScaleFrames, p2);
        ScaleFrames = ScaleLeft = frames;
        break;
    case kAngleOffset:
        StartRun(TargetAngleOffset, StartAngleOffset, AngleOffsetLeft, AngleOffsetFrames, p1);
        AngleOffsetFrames = AngleOffsetLeft = frames;
        break;
    case kOpacityOffset:
        StartRun(TargetOpacityOffset, StartOpacityOffset, OpacityOffsetLeft, OpacityOffsetFrames, p1);
        OpacityOffsetFrames = OpacityOffsetLeft = frames;
        break;
    case kColorPulse:
        PulseColor = PackTriple(p1, p2, p3);
        PulseFrames = PulseLeft = frames;
        break;
    case kMoviePlay:
        if (p1 > 0) {
            // The speed arrives in percent: 150 plays at 1.5. Zero or less pauses the movie
            // instead and records speed 0.
            SetGraphMovieSpeed(ImageHandle, p1 / 100.0);
            PlayGraphMovie(ImageHandle, 1, 0);
            MovieState = 1;
            MovieSpeed = p1;
        } else {
            PauseGraphMovie(ImageHandle, 0);
            MovieState = 0;
            MovieSpeed = 0;
        }
        break;
    case kMovieSeek:
        SeekGraphMovie(ImageHandle, p1);
        MoviePosition = p1;
        break;
    case kMovieVolume: {
        // The product is formed in 64 bits to avoid overflow. A volume of 80 with a correction of
        // 50 plays at 40, while MovieVolume keeps the uncorrected 80.
        const int64_t percent = int64_t(p1) * GetScreenState().volumeCorrections[0] / 100;
        SetGraphMovieVolume(MovieVolumeFromPercent(HoldToInt32(percent)), ImageHandle);
        MovieVolume = p1;
        break;
    }
    case kEffectReset: ResetEffects(); break;
    case kRemoveFilters: DiscardFilterCopy(); break;
    default:
        // Strings and movies get no filter entry at all. Otherwise the kind is stored relative to
        // 21, so code 23 becomes kind 2, the blur.
        if (code >= kFirstFilter && code <= kLastFilter && code != kEffectReset && !IsString && IsMovie != 1)
            ApplyFilter({code - kFirstFilter, p1, p2, p3, frames});
        break;
    }
}

// Start and target are set alike and the counts cleared, so each run rests at its neutral value.
// Movie state and filters are left alone.
void Picture::ResetEffects() {
    FlashColor = FlashFrames = FlashLeft = 0;
    PulseColor = PulseFrames = PulseLeft = 0;
    TargetTone = StartTone = kNeutralPercentColor;
    ToneFrames = ToneLeft = 0;
    TargetOffsetX = StartOffsetX = TargetOffsetY = StartOffsetY = OffsetFrames = OffsetLeft = 0;
    ShakeX = ShakeY = ShakeCount = ShakePeriod = ShakePhase = 0;
    TargetZoomCenterX = StartZoomCenterX = TargetZoomCenterY = StartZoomCenterY = 0;
    // Zoom and scale are percentages, so their neutral value is 100; 0 would shrink the picture to
    // nothing.
    TargetExtraZoom = StartExtraZoom = 100;
    ExtraZoomFrames = ExtraZoomLeft = 0;
    CycleColor = CyclePeriod = CycleCounter = CycleMode = 0;
    PulseZoomX = PulseZoomY = PulseZoomPhase = PulseZoomPeriod = PulseZoomPause = 0;
    AnimFirst = AnimLast = AnimWait = AnimInterval = AnimMode = AnimPattern = 0;
    TargetPivotX = StartPivotX = TargetPivotY = StartPivotY = PivotFrames = PivotLeft = 0;
    TargetScaleX = StartScaleX = TargetScaleY = StartScaleY = 100;
    ScaleFrames = ScaleLeft = 0;
    TargetAngleOffset = StartAngleOffset = AngleOffsetFrames = AngleOffsetLeft = 0;
    TargetOpacityOffset = StartOpacityOffset = OpacityOffsetFrames = OpacityOffsetLeft = 0;
    ScaleActive = OffsetsActive = PivotActive = 0;
}
