// Save section 4: the player and its followers (see GamePlayer.h). Little-endian, in order: the
// player's character record, the follower count and one record per follower, the in-step and
// stepped bytes, the step history (int32 count, then the steps, newest first) and, from save
// version 138, the pixel histories (int32 count, then x and y pairs).
#include "data/SaveStream.h"
#include "scene/GamePlayer.h"

#include <algorithm>

namespace {

// Save versions from which the pixel histories are in the section.
constexpr int kPixelHistoryVersion = 138;

bool ReadInts(SaveStream &s, std::vector<int32_t> &out, int32_t count) {
    out.assign(static_cast<size_t>(count), 0);
    for (int32_t &v : out)
        if (!s.ReadInt32(v)) return false;
    return true;
}

}  // namespace

bool Game_Player::WriteSave() const {
    SaveStream &s = GetSaveStream();
    WriteSaveRecord();
    s.WriteInt32(static_cast<int32_t>(followers.size()));
    for (const Game_Character &f : followers) f.WriteSaveRecord();
    s.WriteByte(followersInStep);
    s.WriteByte(steppedThisFrame);
    s.WriteInt32(static_cast<int32_t>(stepHistory.size()));
    for (int32_t step : stepHistory) s.WriteInt32(step);
    if (s.formatVersion >= kPixelHistoryVersion) {
        const size_t pairs = std::min(pixelHistoryX.size(), pixelHistoryY.size());
        s.WriteInt32(static_cast<int32_t>(pairs));
        for (size_t i = 0; i < pairs; ++i) {
            s.WriteInt32(pixelHistoryX[i]);
            s.WriteInt32(pixelHistoryY[i]);
        }
    }
    return true;
}

bool Game_Player::ReadSave() {
    SaveStream &s = GetSaveStream();
    if (!ReadSaveRecord()) return false;
    int32_t stored = 0;
    if (!s.ReadInt32(stored) || !s.CountFits(stored, kMinCharacterRecordBytes)) return false;
    // The party always has its five followers: records beyond them are read and dropped, followers
    // without a record start afresh.
    followers.resize(kFollowerCount);
    for (int32_t i = 0; i < stored; ++i) {
        Game_Character skipped;
        Game_Character &target = i < kFollowerCount ? followers[static_cast<size_t>(i)] : skipped;
        if (!target.ReadSaveRecord()) return false;
    }
    for (int i = stored; i < kFollowerCount; ++i) followers[static_cast<size_t>(i)] = MakeFollower(i);
    if (!s.ReadByte(followersInStep) || !s.ReadByte(steppedThisFrame)) return false;
    int32_t steps = 0;
    if (!s.ReadInt32(steps) || !s.CountFits(steps, 4) || !ReadInts(s, stepHistory, steps)) return false;
    if (s.formatVersion < kPixelHistoryVersion) return true;
    int32_t pairs = 0;
    if (!s.ReadInt32(pairs) || !s.CountFits(pairs, 8)) return false;
    pixelHistoryX.assign(static_cast<size_t>(pairs), 0);
    pixelHistoryY.assign(static_cast<size_t>(pairs), 0);
    for (int32_t i = 0; i < pairs; ++i) {
        s.ReadInt32(pixelHistoryX[static_cast<size_t>(i)]);
        s.ReadInt32(pixelHistoryY[static_cast<size_t>(i)]);
    }
    return true;
}
