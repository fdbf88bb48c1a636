// Movie handles on the Theora path, with the sound system on the capture back end: the opens and
// their refusals, the play clock at its rates (moved on by hand, so no test waits), looping with the
// sound restarted at each wrap, the end of a movie, seeks and their limits, pause, hold and resume
// with the window, the frame callback, and the sound track heard in the captured output.
#include "unit/LogCapture.h"
#include "unit/MovieTestUtil.h"
#include "unit/SoundSystemTestUtil.h"
#include "unit/TempFolder.h"

#include "MdClock.h"
#include "MdImageLayer.h"
#include "MdMovie.h"
#include "MdSoundPlay.h"
#include "MdSoundStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace movietest;
using namespace soundtest;

namespace {

// Opens movies built in memory or written to a temporary folder, then checks the frame, play state
// and sound that each call leaves behind. A test usually opens a handle, starts it, sets its last
// clock reading back with Elapse and calls UpdateMovieFrame, which takes the difference as time
// played; Frame then reads the decoder's position. The sound system is up before the movie module
// starts and goes down after it ends, because a movie with a sound track holds a sound handle.
class MovieHandle : public SoundSystemTest {
protected:
    void SetUp() override {
        InitBaseImageLayer();
        StartSound();
        ASSERT_EQ(StartMovieModule(), 0);
    }
    void TearDown() override {
        EXPECT_EQ(EndMovieModule(), 0);
        SoundSystemTest::TearDown();
    }
    int Open(const zvtools::TheoraMovieSpec &spec) {
        // The fixture keeps each file image, so the bytes handed to the open last for the whole
        // test. Growth of the outer vector moves the inner ones, and a moved vector keeps its
        // buffer, so earlier pointers stay valid.
        images_.push_back(zvtools::BuildTheoraMovie(spec));
        return OpenMovieHandle(nullptr, nullptr, images_.back().data(), images_.back().size(), nullptr, nullptr, 0);
    }
    // Moves the movie's clock on as if `us` microseconds had passed since its last update.
    static void Elapse(int handle, int64_t us) { LookupMovieHandle(handle)->clockLastUs -= us; }
    static int Frame(int handle) { return GetTheoraCurrentFrame(LookupMovieHandle(handle)->theoraDecoder); }

    std::vector<std::vector<uint8_t>> images_;
};

// Truncated to 33333, so a whole multiple falls just short of its frame: 5 x 33333 = 166665 us is
// 4.99995 frames, still frame 4. Tests that need an exact frame add a few microseconds.
constexpr int64_t kFrameUs = 1000000 / 30;

// With soundMs left at 0 the sound lasts about as long as the video: the 30-frame file below
// reports about 1000 ms.
zvtools::TheoraMovieSpec WithTone(int frames, int toneHz, int soundMs = 0) {
    zvtools::TheoraMovieSpec spec = Spec(32, 32, frames);
    spec.toneHz = toneHz;
    spec.soundMs = soundMs;
    return spec;
}

TEST_F(MovieHandle, OpensStoppedAndReportsTheStream) {
    // Neither 37 nor 23 is a multiple of 16, the block size Theora codes in, so the reported size
    // has to be that of the picture and not of the coded frame.
    images_.push_back(zvtools::BuildTheoraMovie(Spec(37, 23, 15)));
    int width = 0, height = 0;
    const int h = OpenMovieHandle(nullptr, nullptr, images_[0].data(), images_[0].size(), &width, &height, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(width, 37);
    EXPECT_EQ(height, 23);
    EXPECT_EQ(QueryMoviePlaying(h), 0);
    EXPECT_EQ(QueryMovieFrameCount(h), 15);
    EXPECT_EQ(QueryMovieFrameDuration(h), 33333);
    EXPECT_EQ(QueryMovieTime(h), 0);
    const MOVIE_HANDLE_DATA *m = LookupMovieHandle(h);
    // 15 frames at 30 a second.
    EXPECT_EQ(m->lengthMs, 500);
    EXPECT_EQ(m->soundHandle, -1); // no sound track
    EXPECT_TRUE(ShowsColour(m->currentFrame, 5, 5, 0));
    // Stays put without a start, however much time passes.
    Elapse(h, 10 * kFrameUs);
    UpdateMovieFrame(h);
    EXPECT_EQ(Frame(h), 0);
}

TEST_F(MovieHandle, RefusesWhatNeitherPathOpensWithItsLogLine) {
    LogCapture log;
    const std::vector<uint8_t> junk(300, 'j');
    // Bytes in memory and a file on disk fail with different log lines, so each open is checked
    // against its own message.
    EXPECT_EQ(OpenMovieHandle(nullptr, nullptr, junk.data(), junk.size(), nullptr, nullptr, 0), -1);
    EXPECT_TRUE(log.Contains("ムービーファイルオープン処理時に失敗しました"));
    TempFolder folder;
    folder.Write("clip.mp4", std::string(300, 'j'));
    const std::u16string path = (folder / "clip.mp4").u16string();
    EXPECT_EQ(OpenMovieHandle(nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0), -1);
    EXPECT_TRUE(log.Contains("ムービーファイルオープン処理時にエラーが発生しました"));
    const std::u16string missing = (folder / "none.ogv").u16string();
    EXPECT_EQ(OpenMovieHandle(nullptr, missing.c_str(), nullptr, 0, nullptr, nullptr, 0), -1);
    // A refused open must not leave a handle behind, whichever step it failed at.
    EXPECT_EQ(GetHandleCount(HANDLE_TYPE_MOVIE), 0);
}

TEST_F(MovieHandle, OpensAFileWithItsSoundTrack) {
    TempFolder folder;
    ASSERT_TRUE(zvtools::WriteTheoraMovieFile((folder / "clip.ogv").string(), WithTone(30, 440)));
    const std::u16string path = (folder / "clip.ogv").u16string();
    const int h = OpenMovieHandle(nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0);
    ASSERT_GE(h, 0);
    const MOVIE_HANDLE_DATA *m = LookupMovieHandle(h);
    EXPECT_GE(m->soundHandle, 0);
    EXPECT_EQ(m->soundFrequency, 22050);
    EXPECT_NEAR(m->soundLengthMs, 1000, 1);
    EXPECT_EQ(ReleaseHandle(h), 0);
}

TEST_F(MovieHandle, TheClockRunsAtThePlaybackRate) {
    struct Case {
        double rate;
        int64_t elapsedUs;
        int frame;
    } cases[] = {
        {1.0, 5 * kFrameUs + 10, 5},
        {1.00000000005, 7 * kFrameUs + 10, 7}, // within 1e-9 of 1: unscaled
        {2.0, 4 * kFrameUs + 10, 8},
        {0.5, 8 * kFrameUs + 100, 4},
    };
    // The rate scales the elapsed time before the frame is worked out. At 2.0, 4 x 33333 + 10 =
    // 133342 us becomes 266684 us, or 8.0005 frames: frame 8. At 0.5, 266764 us becomes 133382 us,
    // frame 4.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        const int h = Open(Spec(32, 32, 30));
        ASSERT_GE(h, 0);
        ASSERT_EQ(SetMovieHandleRate(h, c.rate), 0);
        StartMovieHandle(h, 1, 0);
        EXPECT_EQ(QueryMoviePlaying(h), 1);
        Elapse(h, c.elapsedUs);
        UpdateMovieFrame(h);
        EXPECT_EQ(Frame(h), c.frame);
        EXPECT_TRUE(ShowsColour(GetTheoraFrameImage(LookupMovieHandle(h)->theoraDecoder), 3, 3, c.frame));
        ReleaseHandle(h);
    }
    // NaN compares false with everything and infinity is above zero, so a test for rate <= 0 alone
    // would let both through.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(SetMovieHandleRate(Open(Spec(32, 32, 3)), bad), -1) << bad;
}

TEST_F(MovieHandle, FixedPointClockKeepsLongTimesWhole) {
    EXPECT_EQ(ComputeMovieTargetFrame(0, 30.0), 0);
    EXPECT_EQ(ComputeMovieTargetFrame(1000000, 30.0), 30);
    // A day and more at 60 frames a second: 2^63 / 2^22 microseconds would overflow a 64-bit product.
    EXPECT_EQ(ComputeMovieTargetFrame(int64_t(100) * 86400 * 1000000, 60.0), int64_t(100) * 86400 * 60);
    // The exact quotient is 33776997205.27...; the fraction is dropped, as a frame is due only
    // once its start is reached.
    EXPECT_EQ(ComputeMovieTargetFrame(int64_t(1) << 50, 30.0), int64_t(33776997205)); // 2^50 x 30 / 10^6
    // The rate is within 1e-9 of 1, so the delta passes unscaled. In 16-bit fixed point it would
    // truncate to 65535 / 65536 and give 999.
    EXPECT_EQ(ScaleMovieClockDelta(1000, 0.9999999995), 1000);
    // 0.99 x 65536 truncates to 64880, and 1000 x 64880 / 65536 = 989.99 truncates again, hence
    // 989 and not 990.
    EXPECT_EQ(ScaleMovieClockDelta(1000, 0.99), 989); // trunc(0.99 x 65536) / 65536
    // The result fits in 64 bits, but 2^60 times the fixed-point rate 3 x 65536 does not, so the
    // scaling may not form that product in 64 bits.
    EXPECT_EQ(ScaleMovieClockDelta(int64_t(1) << 60, 3.0), int64_t(3) << 60);
    // A clock that seems to run backwards adds nothing and never winds the movie back.
    EXPECT_EQ(ScaleMovieClockDelta(-5, 2.0), 0);
}

TEST_F(MovieHandle, ALoopWrapsAndStartsItsSoundAgainFromTheTop) {
    const int h = Open(WithTone(10, 440));
    ASSERT_GE(h, 0);
    const MOVIE_HANDLE_DATA *m = LookupMovieHandle(h);
    ASSERT_GE(m->soundHandle, 0);
    ASSERT_EQ(m->soundOutlastsVideo, 0);
    StartMovieHandle(h, 3, 0);
    Elapse(h, 8 * kFrameUs + 10);
    UpdateMovieFrame(h);
    EXPECT_EQ(Frame(h), 8);
    // Puts the sound well away from its start, so that a position under 50 ms after the wrap can
    // only come from a restart.
    SetSoundPositionTime(250, m->soundHandle);
    // The total is now 12 frames' time in a ten-frame movie, so play type 3 wraps it to frame 2.
    Elapse(h, 4 * kFrameUs);
    UpdateMovieFrame(h);
    EXPECT_EQ(Frame(h), 2);
    EXPECT_LT(GetSoundCurrentTime(m->soundHandle), 50) << "the sound starts again at the wrap";
    EXPECT_EQ(IsSoundHandlePlaying(m->soundHandle), 1);
    EXPECT_EQ(QueryMoviePlaying(h), 1);
}

TEST_F(MovieHandle, AMovieWithoutLoopEndsOnItsLastFrame) {
    const int h = Open(Spec(32, 32, 6));
    StartMovieHandle(h, 1, 0);
    // Far past the six frames: the position is held at the last one, index 5. The end takes two
    // updates, the first showing that frame and the second stopping the movie.
    Elapse(h, 40 * kFrameUs);
    UpdateMovieFrame(h);
    EXPECT_EQ(Frame(h), 5);
    EXPECT_EQ(QueryMoviePlaying(h), 1) << "the last frame shows once before the end";
    UpdateMovieFrame(h);
    EXPECT_EQ(QueryMoviePlaying(h), 0);
    EXPECT_EQ(LookupMovieHandle(h)->paused, 1);
    // A start continues from where it stands.
    StartMovieHandle(h, -1, 0);
    EXPECT_EQ(Frame(h), 5);
}

TEST_F(MovieHandle, SeeksWithinTheLengthAndKeepsALoopingSoundLooping) {
    const int h = Open(WithTone(30, 440, 3000)); // the sound outlasts the second of video
    ASSERT_GE(h, 0);
    const MOVIE_HANDLE_DATA *m = LookupMovieHandle(h);
    ASSERT_EQ(m->soundOutlastsVideo, 1);
    // The valid range is 0 up to but not including lengthMs. The last millisecond, 999, is 29.97
    // frames in and lands on frame 29.
    EXPECT_EQ(SeekMovieHandle(h, m->lengthMs), -1);
    EXPECT_EQ(SeekMovieHandle(h, m->lengthMs + 500), -1);
    EXPECT_EQ(SeekMovieHandle(h, -1), -1);
    EXPECT_EQ(SeekMovieHandle(h, m->lengthMs - 1), 0);
    EXPECT_EQ(Frame(h), 29);
    StartMovieHandle(h, 3, 0);
    EXPECT_EQ(GetSoundHandleData(m->soundHandle, 0)->stream.lastPlayType, 3);
    EXPECT_EQ(SeekMovieHandle(h, 400), 0);
    EXPECT_EQ(Frame(h), 12);
    // 400 ms is exactly 12 frames, and the play clock has to move with the picture to 400000 us,
    // or the next update would jump away from the sought frame.
    EXPECT_EQ(m->elapsedUs, 12 * 1000000 / 30);
    EXPECT_EQ(IsSoundHandlePlaying(m->soundHandle), 1);
    EXPECT_EQ(GetSoundHandleData(m->soundHandle, 0)->stream.lastPlayType, 3) << "still looping";
}

TEST_F(MovieHandle, PauseHoldsAndResumeStartsOnlyHeldMovies) {
    const int playing = Open(Spec(32, 32, 10)), stopped = Open(Spec(32, 32, 10)), held = Open(Spec(32, 32, 10));
    for (int h : {playing, stopped, held}) StartMovieHandle(h, 1, 0);
    // The second argument separates a stop from a hold: 0 clears the playing state, while 1 keeps
    // it and sets only paused. Resuming relies on that difference.
    PauseMovieHandle(stopped, 0);
    PauseMovieHandle(held, 1);
    EXPECT_EQ(StartMovieHandle(stopped, 1, 1), 0) << "resume-only leaves a stopped movie";
    EXPECT_EQ(QueryMoviePlaying(stopped), 0);
    EXPECT_EQ(PauseAllMovies(), 0);
    EXPECT_EQ(LookupMovieHandle(playing)->paused, 1);
    EXPECT_EQ(QueryMoviePlaying(playing), 1);
    // Resuming does not remember who held a movie: the one held by hand before PauseAllMovies
    // starts again too, and the stopped one stays stopped.
    EXPECT_EQ(ResumeAllMovies(), 0);
    EXPECT_EQ(LookupMovieHandle(playing)->paused, 0);
    EXPECT_EQ(LookupMovieHandle(held)->paused, 0);
    EXPECT_EQ(LookupMovieHandle(stopped)->paused, 1);
    EXPECT_EQ(QueryMoviePlaying(stopped), 0);
    // A held movie's clock stands still.
    PauseMovieHandle(playing, 1);
    Elapse(playing, 5 * kFrameUs);
    UpdateMovieFrame(playing);
    EXPECT_EQ(Frame(playing), 0);
}

TEST_F(MovieHandle, TheFrameCallbackRunsOnEveryUpdatePausedOrNot) {
    const int h = Open(Spec(32, 32, 10));
    // The callback is a lambda without captures, so it reaches the list only because the list is
    // static. It is cleared first because a static keeps its contents if the test runs again in
    // the same process.
    static std::vector<int> calls;
    calls.clear();
    SetMovieFrameCallback(h, [](MOVIE_HANDLE_DATA *, int data) { return calls.push_back(data), 0; }, 77);
    UpdateMovieFrame(h);
    StartMovieHandle(h, 1, 0);
    UpdateMovieFrame(h);
    QueryMovieTime(h);
    // The three entries are the update while stopped, the update after the start, and
    // QueryMovieTime, which updates the movie as well; the start itself adds none.
    EXPECT_EQ(calls, (std::vector<int>{77, 77, 77}));
}

TEST_F(MovieHandle, BadHandlesAreRefused) {
    const int h = Open(Spec(32, 32, 3));
    ReleaseHandle(h);
    EXPECT_EQ(LookupMovieHandle(h), nullptr);
    // The released handle was valid a moment ago, so its old number must stop working along with
    // the values that never named a movie.
    for (int bad : {h, -1, 0}) {
        EXPECT_EQ(StartMovieHandle(bad, 1, 0), -1);
        EXPECT_EQ(PauseMovieHandle(bad, 0), -1);
        EXPECT_EQ(SeekMovieHandle(bad, 0), -1);
        // The volume comes first and the handle second, unlike the neighbouring calls; swapped
        // integers would still compile.
        EXPECT_EQ(SetMovieHandleVolume(5000, bad), -1);
        EXPECT_EQ(SetMovieHandleRate(bad, 1.0), -1);
        EXPECT_EQ(UpdateMovieFrame(bad), -1);
        EXPECT_EQ(QueryMovieTime(bad), -1);
    }
}

TEST_F(MovieHandle, TheSoundTrackIsHeard) {
    const int h = Open(WithTone(30, 440));
    ASSERT_GE(LookupMovieHandle(h)->soundHandle, 0);
    SetMovieHandleVolume(10000, h);
    StartMovieHandle(h, 1, 0);
    std::vector<double> left;
    for (int turn = 0; turn < 40; ++turn) { // 400 ms in 10-ms turns, refilling the stream as the thread does
        const std::vector<double> piece = Capture(441);
        // The capture interleaves left and right, so a step of 2 keeps the left channel.
        for (size_t i = 0; i < piece.size(); i += 2) left.push_back(piece[i]);
        ProcessStreamSounds();
    }
    // Past the decoder's start, the tone: its level and its frequency by zero crossings.
    const std::vector<double> tone(left.begin() + 4410, left.end());
    double energy = 0;
    int crossings = 0;
    for (size_t i = 0; i < tone.size(); ++i) {
        energy += tone[i] * tone[i];
        if (i && (tone[i - 1] < 0) != (tone[i] < 0)) ++crossings;
    }
    EXPECT_GT(std::sqrt(energy / tone.size()), 0.1);
    // Each cycle crosses zero twice, so 440 Hz gives about 264 crossings in 0.3 s, and 264 / 2 /
    // 0.3 = 440. The track is 22050 Hz and the output 44100 Hz, so a wrong rate conversion would
    // show here as a wrong pitch.
    EXPECT_NEAR(crossings / 2.0 / (tone.size() / 44100.0), 440, 20);
}

} // namespace
