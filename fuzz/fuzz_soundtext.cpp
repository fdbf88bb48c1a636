// Sound texts (the sound command's and the map's file-named sounds) over random texts. A text
// gives -10 (handled in place), -1 (unusable) or a reserved row of its kind's ring; it never grows
// the database, and the ring offset stays within the ten reserved rows. Every file read returns
// the fuzz input after its two leading bytes, so the loader runs over random sound and MIDI images
// too.
#include "FuzzDataHost.h"
#include "GameWriter.h"

#include "data/Database.h"
#include "data/GamePaths.h"
#include "data/SceneControl.h"
#include "sound/SoundManager.h"
#include "../tests/unit/SoundRecordingMedia.h"
#include "MdSoundSystemCall.h"
#include "../tests/unit/OutcomeWait.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kRows = 24;

void Fail(const char *what) {
    std::fprintf(stderr, "fuzz_soundtext: %s\n", what);
    std::abort();
}

}  // namespace

// A call into the system's sound decoders (the tests' stand-ins, or natively the graph manager that
// is not there) is given up only when it hangs: no refusal that a busy machine's bound made counts.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    SetSoundSystemCallBound(int(zvwait::kOutcomeCapMs));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    static const bool ready = [] {
        Database db;
        zvtools::AddDatabaseType(db, "Maps", {{"file", true}}, 1);
        for (const char *name : {"BGM", "BGS", "SE"})
            zvtools::AddDatabaseType(db, name, {{"file", true}, {"volume"}, {"tempo"}, {"loop"}}, kRows);
        GetSystemDatabase() = db;
        RecordSoundTableSizes(GetSceneControl().soundTableSizes);
        SetDataFolderText("Data/");
        return true;
    }();
    (void)ready;
    FuzzDataHost host(data + 2, size - 2);
    static RecordingSoundMedia media;
    static RecordingMidiPlayer midi;
    midi.available = (data[1] & 2) != 0;
    ScopedSoundDoubles doubles(&media, &midi);
    SoundManager manager(&media);
    const int kind = data[0] % 3;
    const int startMs = (data[1] & 1) ? 1500 : 0;
    // The text is the input up to its first zero byte (the rest is read as the file).
    const uint8_t *end = std::find(data + 2, data + size, uint8_t(0));
    const std::string text(data + 2, end);
    for (int round = 0; round < 3; ++round) {
        const int row = manager.PrepareSoundFromText(kind, data[1] >> 2, 0, 100, 100, startMs, text);
        if (row != -1 && row != -10 && (row < kRows - 10 || row >= kRows)) Fail("a row outside the reserved rows");
        if (row >= 0) manager.PlayDbSound(kind, row, 0, startMs, -1);
        manager.UpdateSounds();
        for (int type = 1; type <= 3; ++type)
            if (GetSystemDatabase().GetDatabaseDataCount(type) != kRows) Fail("the database grew");
        const int ring = GetSceneControl().soundTableSizes.counters[kind];
        if (ring < 0 || ring >= 10) Fail("the ring offset left the reserved rows");
    }
    manager.ResetSoundManager();
    return 0;
}
