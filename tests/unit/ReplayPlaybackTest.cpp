// Replay playback: records read from save sections (hand-written bytes and ones the recorder and
// the full-form writer make) played frame by frame through the input poll's entry, the seed check,
// the end of a replay and the frame loop's budget and stop.
#include "app/SaveWiring.h"
#include "data/InputState.h"
#include "data/ParkMillerRandom.h"
#include "data/ReplayRecorder.h"
#include "data/SaveStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each frame's buttons as the record's button byte, until the record ends.
std::vector<int> PlayAll(ReplayRecorder &r, int limit = 2000) {
    // Each call that returns true gives one frame; the limit stops the loop if a record never runs
    // out. With nullptr as the third argument, no seed mismatch is reported to a caller.
    std::vector<int> frames;
    uint8_t d[4], b[4];
    while (static_cast<int>(frames.size()) < limit && r.PlayReplayKeys(d, b, nullptr)) {
        int byte = 0;
        // The directions fill bits 0 to 3 and the buttons bits 4 to 7, so d[0] and d[1] give 3 and
        // b[0] alone gives 16.
        for (int i = 0; i < 4; ++i) byte |= d[i] << i | b[i] << (4 + i);
        frames.push_back(byte);
    }
    return frames;
}

// Reading goes through the one shared SaveStream, so a section must be taken out before another
// BeginRead or BeginWrite replaces it.
ReplayRecorder ReadSection(const std::vector<uint8_t> &bytes) {
    ReplayRecorder r;
    GetSaveStream().BeginRead(bytes);
    EXPECT_TRUE(r.ReadReplaySection());
    return r;
}

TEST(ReplayPlayback, PlaysReadSections) {
    // The bytes are a flag, an int32 count and the records. A code from 250 up carries a four-byte
    // value and yields no frame here; a lower one is a run length with a one-byte value. So {5, 3}
    // plays the byte 3 for five frames.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        std::vector<int> frames;
    } cases[] = {
        {"seed and five frames of up and down", {1, 2, 0, 0, 0, 0xFA, 0x78, 0x56, 0x34, 0x12, 5, 3}, {3, 3, 3, 3, 3}},
        {"empty record ends at once", {1, 0, 0, 0, 0}, {}},
        {"a zero run plays zeros", {1, 3, 0, 0, 0, 2, 0, 1, 0xFF, 0xFB, 0, 1, 2, 0}, {0, 0, 255}},
        {"unknown records and a loaded 249 run", {1, 2, 0, 0, 0, 0xFE, 1, 0, 0, 0, 249, 16},
         std::vector<int>(249, 16)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReplayRecorder r = ReadSection(c.bytes);
        EXPECT_EQ(PlayAll(r), c.frames);
        // PlayAll makes one call more than it gets frames, and the counter stands one above them:
        // 6 after five frames.
        EXPECT_EQ(r.framesPlayed, static_cast<int>(c.frames.size()) + 1);
        EXPECT_TRUE(PlayAll(r).empty()) << "playback consumes the record";
    }
}

TEST(ReplayPlayback, RecordedButtonsPlayBackThroughTheWrittenSection) {
    ReplayRecorder recorded;
    std::vector<int> pressed;
    for (int f = 0; f < 700; ++f) {
        // Frame 0 meets both conditions and the first wins, giving 16; frames 1 and 2 then give
        // 0x4A, which is bits 1, 3 and 6.
        const int byte = f % 97 == 0 ? 16 : f % 131 < 3 ? 0x4A : 0;
        recorded.RecordReplayKeys(byte & 1, byte >> 1 & 1, byte >> 2 & 1, byte >> 3 & 1, byte >> 4 & 1, byte >> 5 & 1,
                                  byte >> 6 & 1, byte >> 7 & 1);
        pressed.push_back(byte);
    }
    // The run still being counted enters the record only here: frames 680 to 699, all with the
    // byte 0.
    recorded.FlushReplayRun();
    SaveStream &s = GetSaveStream();
    s.BeginWrite(false);
    recorded.WriteReplaySection();
    // Only the first `position` bytes of the buffer belong to the section.
    ReplayRecorder read = ReadSection(std::vector<uint8_t>(s.buffer.begin(), s.buffer.begin() + s.position));
    EXPECT_EQ(read.codes, recorded.codes);
    EXPECT_EQ(read.values, recorded.values);
    EXPECT_EQ(PlayAll(read), pressed);
}

// A count of 2^31 - 1 is refused before anything is sized; the record stays as it was.
TEST(ReplayPlayback, HugeCountIsRefusedWithoutSizing) {
    ReplayRecorder r;
    const std::vector<uint8_t> before = r.codes;
    // FF FF FF 7F is the count 2,147,483,647 in little-endian order, with just two bytes left
    // behind it.
    GetSaveStream().BeginRead({1, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0});
    EXPECT_FALSE(r.ReadReplaySection());
    EXPECT_EQ(GetSaveStream().overrun, 1);
    EXPECT_EQ(r.codes, before);
    EXPECT_LE(r.codes.capacity(), 1u);
}

// The callback below captures nothing, so what it collects needs static storage.
std::vector<std::pair<int32_t, int32_t>> g_mismatches;

TEST(ReplayPlayback, SeedChecksFromPositionTen) {
    const int32_t state = static_cast<int32_t>(RandomParkMiller(2, 4242));
    ReplayRecorder r;
    // Records of code 0 play no frame, so a single call runs through positions 0 to 10 and returns
    // with the run at position 11.
    r.codes.assign(12, 0);
    r.values.assign(12, 0);
    r.codes[3] = kReplaySeedCheckCode;   // before position 10: never checked
    r.values[3] = 1;
    r.codes[10] = kReplaySeedCheckCode;  // checked and differs
    r.values[10] = 99;
    r.codes[11] = 1;
    r.values[11] = 32;
    g_mismatches.clear();
    uint8_t d[4], b[4];
    ASSERT_TRUE(r.PlayReplayKeys(d, b, [](int32_t stored, int32_t current) { g_mismatches.push_back({stored, current}); }));
    // The value 32 is bit 5 of the byte, which is the second button.
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(g_mismatches, (std::vector<std::pair<int32_t, int32_t>>{{99, state}}));
}

TEST(ReplayPlayback, EndStopsThePlaybackAndCancelEndsIt) {
    // A seed record and a run of one frame: the first call plays it and the second finds the end.
    GetReplayRecorder() = ReadSection({1, 2, 0, 0, 0, 0xFA, 5, 0, 0, 0, 1, 16});
    SetReplayPlaying(true);
    SetReplayFinished(false);
    uint8_t d[4], b[4];
    PlayReplayFrame(d, b);
    EXPECT_EQ(b[0], 1);
    EXPECT_FALSE(EndFinishedReplay());
    PlayReplayFrame(d, b);  // exhausted: "リプレイデータが終了しました" and the finished byte
    EXPECT_TRUE(IsReplayFinished());
    EXPECT_TRUE(EndFinishedReplay());
    EXPECT_FALSE(IsReplayPlaying());
    EXPECT_FALSE(IsReplayFinished());

    InputState &input = GetGameInputState();
    // While a replay plays, confirm cuts the budget of 17 to 5, and confirm with sub to 1; sub
    // alone leaves it. Cancel keeps the budget but marks the replay finished. Without a replay all
    // three held buttons change nothing.
    struct Case {
        bool playing;
        uint8_t confirm, cancel, sub;
        int budget;
        bool finished;
    } cases[] = {
        {false, 1, 1, 1, 17, false}, {true, 0, 0, 1, 17, false}, {true, 1, 0, 0, 5, false},
        {true, 1, 0, 1, 1, false},   {true, 0, 1, 0, 17, true},
    };
    for (const Case &c : cases) {
        SetReplayPlaying(c.playing);
        SetReplayFinished(false);
        input.buttons[0] = c.confirm;
        input.buttons[1] = c.cancel;
        input.buttons[2] = c.sub;
        EXPECT_EQ(ReplayFrameBudget(17), c.budget);
        EXPECT_EQ(IsReplayFinished(), c.finished);
    }
    // The input state and both replay flags are global, so held buttons would reach the tests that
    // run later.
    ClearInputState(input);
    SetReplayPlaying(false);
    SetReplayFinished(false);
}

}  // namespace
