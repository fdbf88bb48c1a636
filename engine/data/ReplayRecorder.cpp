/*
 * Packs each frame's eight buttons into one byte, run-length codes the bytes into the parallel
 * vectors codes and values, and plays them back by counting the runs down in place.
 * RecordReplayKeys extends or closes the run in progress, and RecordReplaySeed puts generator
 * states between runs. The section reader and writer move the closed entries through the shared
 * save stream, so its position must stand at the section. A run still being counted is in neither
 * vector until FlushReplayRun closes it.
 */
#include "data/ReplayRecorder.h"

#include "data/ParkMillerRandom.h"
#include "data/SaveStream.h"

namespace {
// PlayReplayKeys does not touch these two flags; its caller has to act on a false result.
bool g_replayPlaying = false;
bool g_replayFinished = false;
}

// Mode 1 returns the generator's state without a step, so recording the seed does not shift the
// random sequence.
ReplayRecorder::ReplayRecorder() { RecordReplaySeed(static_cast<int32_t>(RandomParkMiller(1))); }

// Leaves byte 0 with no frames, so an idle frame that follows counts as the first of a new run.
void ReplayRecorder::FlushReplayRun() {
    if (runLength != 0) {
        codes.push_back(static_cast<uint8_t>(runLength));
        values.push_back(currentByte);
    }
    runLength = 0;
    currentByte = 0;
}

// The flush comes first so that the seed stands after the frames recorded before it.
void ReplayRecorder::RecordReplaySeed(int32_t seed) {
    FlushReplayRun();
    codes.push_back(kReplaySeedCode);
    values.push_back(seed);
}

void ReplayRecorder::RecordReplayKeys(uint8_t up, uint8_t down, uint8_t left, uint8_t right, uint8_t confirm,
                                      uint8_t cancel, uint8_t sub, uint8_t fourth) {
    // Right and Confirm held together give 8 + 16 = 24. Masking with 1 keeps other bits of an
    // argument out of its neighbours' places.
    uint8_t b = static_cast<uint8_t>((up & 1) | (down & 1) << 1 | (left & 1) << 2 | (right & 1) << 3 |
                                     (confirm & 1) << 4 | (cancel & 1) << 5 | (sub & 1) << 6 | (fourth & 1) << 7);
    // 250 equal frames give one entry of 240 and leave a run of 10.
    if (b == currentByte) {
        if (++runLength == kReplayMaxRun) {
            // The byte stays, so the next equal frame starts a new run of one.
            codes.push_back(static_cast<uint8_t>(kReplayMaxRun));
            values.push_back(currentByte);
            runLength = 0;
        }
        return;
    }
    // The length is 0 right after a full run or a flush; skipping it keeps entries of zero frames
    // out of the record.
    if (runLength != 0) {
        codes.push_back(static_cast<uint8_t>(runLength));
        values.push_back(currentByte);
    }
    currentByte = b;
    runLength = 1;
}

bool ReplayRecorder::ReadReplaySection() {
    SaveStream &s = GetSaveStream();
    uint8_t flag = 0;
    if (!s.ReadByte(flag)) return false;
    if (flag != 1) return true;
    int32_t n = 0;
    // Every entry takes at least two bytes, so a count the section cannot hold fails at once.
    if (!s.ReadInt32(n) || !s.CountFits(n, 2)) return false;
    // Both vectors get their full size before the loop, so they stay parallel when a read fails
    // midway. The play position and the run in progress are not reset.
    codes.assign(static_cast<size_t>(n), 0);
    values.assign(static_cast<size_t>(n), 0);
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        if (!s.ReadByte(codes[i])) return false;
        if (codes[i] >= kReplaySeedCode) {
            if (!s.ReadInt32(values[i])) return false;
        } else {
            uint8_t b = 0;
            if (!s.ReadByte(b)) return false;
            values[i] = b;
        }
    }
    return true;
}

void ReplayRecorder::WriteReplaySection() const {
    SaveStream &s = GetSaveStream();
    // The shorter length guards the indexing should the two vectors differ.
    const size_t count = codes.size() < values.size() ? codes.size() : values.size();
    s.WriteByte(1);
    s.WriteInt32(static_cast<int32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        s.WriteByte(codes[i]);
        // This must be the same test as in ReadReplaySection, because the code alone tells how
        // wide the value is.
        if (codes[i] >= kReplaySeedCode) {
            s.WriteInt32(values[i]);
        } else {
            s.WriteByte(static_cast<uint8_t>(values[i]));
        }
    }
}

bool ReplayRecorder::PlayReplayKeys(uint8_t directions[4], uint8_t buttons[4],
                                    void (*seedMismatch)(int32_t stored, int32_t current)) {
    for (int i = 0; i < 4; ++i) directions[i] = buttons[i] = 0;
    const size_t count = codes.size() < values.size() ? codes.size() : values.size();
    // The position stays on a run until its code reaches 0: a code of 3 serves three calls, and
    // the fourth call moves on.
    for (; playPosition >= 0 && static_cast<size_t>(playPosition) < count; ++playPosition) {
        uint8_t &code = codes[static_cast<size_t>(playPosition)];
        const int32_t value = values[static_cast<size_t>(playPosition)];
        if (code == 0 || code >= kReplaySeedCode) {
            // A used-up run, a seed record or an unknown record; only the seed check checks.
            if (code == kReplaySeedCheckCode && playPosition >= 10 && seedMismatch) {
                const int32_t current = static_cast<int32_t>(RandomParkMiller(1));
                if (value != current) seedMismatch(value, current);
            }
            continue;
        }
        // The value 24 sets directions[3] and buttons[0], the reverse of the packing in
        // RecordReplayKeys.
        for (int i = 0; i < 4; ++i) {
            directions[i] = static_cast<uint8_t>(value >> i & 1);
            buttons[i] = static_cast<uint8_t>(value >> (4 + i) & 1);
        }
        // code refers into the vector, so a record written after playback holds only the frames
        // left.
        --code;
        ++framesPlayed;
        return true;
    }
    ++framesPlayed;
    return false;
}

bool WriteEmptyReplaySection() {
    GetSaveStream().WriteByte(0);
    return true;
}

// The recorder is built at the first call, and its opening seed record holds the generator's state
// at that moment.
ReplayRecorder &GetReplayRecorder() {
    static ReplayRecorder recorder;
    return recorder;
}

bool IsReplayPlaying() { return g_replayPlaying; }
void SetReplayPlaying(bool playing) { g_replayPlaying = playing; }
bool IsReplayFinished() { return g_replayFinished; }
void SetReplayFinished(bool finished) { g_replayFinished = finished; }
