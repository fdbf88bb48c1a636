// replayseeds: writes the seeds of the replay-section fuzz target (fuzz/fuzz_replaysection.cpp)
// with the engine's own section writers: the empty form the player saves, an empty record, and
// records made by the recorder (seed, idle runs over the 240-frame limit, single presses, a seed
// check). scripts/make-replaysection-seeds.sh runs it.
//
//   replayseeds <folder>
#include "GameWriter.h"
#include "data/ReplayRecorder.h"
#include "data/SaveStream.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Written(void (*write)(const ReplayRecorder &), const ReplayRecorder &r) {
    SaveStream &s = GetSaveStream();
    s.BeginWrite(false);
    write(r);
    return std::vector<uint8_t>(s.buffer.begin(), s.buffer.begin() + s.position);
}

void WriteFull(const ReplayRecorder &r) { r.WriteReplaySection(); }
void WriteEmpty(const ReplayRecorder &) { WriteEmptyReplaySection(); }

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: replayseeds <folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    ReplayRecorder none;
    ReplayRecorder empty;
    empty.codes.clear();
    empty.values.clear();
    ReplayRecorder played;
    played.codes.assign(1, kReplaySeedCode);
    played.values.assign(1, 305419896);
    for (int i = 0; i < 600; ++i) played.RecordReplayKeys(0, 0, 0, 0, 0, 0, 0, 0);
    played.RecordReplayKeys(0, 0, 0, 0, 1, 0, 0, 0);
    for (int i = 0; i < 30; ++i) played.RecordReplayKeys(1, 0, 0, 1, 0, 0, 1, 1);
    played.RecordReplaySeed(7);
    played.codes.push_back(kReplaySeedCheckCode);
    played.values.push_back(7);
    played.RecordReplayKeys(0, 1, 1, 0, 0, 1, 0, 0);
    played.FlushReplayRun();
    const bool ok = zvtools::WriteBytesToFile(out + "/no_record", Written(WriteEmpty, none)) &&
                    zvtools::WriteBytesToFile(out + "/empty_record", Written(WriteFull, empty)) &&
                    zvtools::WriteBytesToFile(out + "/recorded", Written(WriteFull, played));
    return ok ? 0 : 1;
}
