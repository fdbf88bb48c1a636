#include "data/ReplayRecorder.h"

#include "data/ParkMillerRandom.h"
#include "data/SaveStream.h"

namespace {
bool g_replayPlaying = false;
}

ReplayRecorder::ReplayRecorder() { RecordReplaySeed(static_cast<int32_t>(RandomParkMiller(1))); }

void ReplayRecorder::FlushReplayRun() {
    if (runLength != 0) {
        codes.push_back(static_cast<uint8_t>(runLength));
        values.push_back(currentByte);
    }
    runLength = 0;
    currentByte = 0;
}

void ReplayRecorder::RecordReplaySeed(int32_t seed) {
    FlushReplayRun();
    codes.push_back(kReplaySeedCode);
    values.push_back(seed);
}

void ReplayRecorder::RecordReplayKeys(uint8_t up, uint8_t down, uint8_t left, uint8_t right, uint8_t confirm,
                                      uint8_t cancel, uint8_t sub, uint8_t fourth) {
    uint8_t b = static_cast<uint8_t>((up & 1) | (down & 1) << 1 | (left & 1) << 2 | (right & 1) << 3 |
                                     (confirm & 1) << 4 | (cancel & 1) << 5 | (sub & 1) << 6 | (fourth & 1) << 7);
    if (b == currentByte) {
        if (++runLength == kReplayMaxRun) {
            // The byte stays, so the next equal frame starts a new run of one.
            codes.push_back(static_cast<uint8_t>(kReplayMaxRun));
            values.push_back(currentByte);
            runLength = 0;
        }
        return;
    }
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

bool WriteEmptyReplaySection() {
    GetSaveStream().WriteByte(0);
    return true;
}

ReplayRecorder &GetReplayRecorder() {
    static ReplayRecorder recorder;
    return recorder;
}

bool IsReplayPlaying() { return g_replayPlaying; }
void SetReplayPlaying(bool playing) { g_replayPlaying = playing; }
