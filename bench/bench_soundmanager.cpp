// One frame of the game's sound manager (UpdateSounds) with 200 tagged sound effects playing on
// their own duplicate handles and both fades running (an outgoing and a current BGM, the same for
// the BGS), against the bare media-layer calls that frame makes: four volume changes and two play
// queries per effect. The sounds are WAVE files of the project's writer, played through the
// capture back end, whose clock does not run: every sound plays for the whole measurement. The
// ratio (time of the frame / time of the bare calls) is printed after the table.
//
// Also: the BGM named by a sound text asked for again while it plays (the file cached, the row
// kept; the call only re-fades it) against PlayDbSound of the playing, loaded row, and their ratio.
#include "BenchTimeRatio.h"
#include "GameWriter.h"
#include "MdSoundHandle.h"
#include "MdSoundOutput.h"
#include "MdSoundPlay.h"
#include "MdSoundSystem.h"
#include "SoundCapture.h"
#include "WaveWriter.h"
#include "data/DataServices.h"
#include "data/Database.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "sound/SoundManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kEffects = 200;
constexpr int kLongFade = 100000000;  // frames: the fades run through the whole measurement

// The sound system with the manager's sounds playing, for one benchmark.
class Scene {
public:
    Scene() : services_(Services()) {
        zvtools::InstallSoundCapture(zvtools::SoundCaptureFormat());
        started_ = InitSoundSystem() == 0;
        Database db;
        zvtools::AddDatabaseType(db, "Maps", {{"file", true}}, 1);
        for (const char *name : {"BGM", "BGS", "SE"})
            zvtools::AddDatabaseType(db, name, {{"file", true}, {"volume"}, {"tempo"}, {"loop"}}, 20);
        for (int kind = 1; kind <= 3; ++kind)
            for (int row = 0; row < 2; ++row) db.SetDatabaseString(kind, row, 0, "sound.wav");
        GetSystemDatabase() = db;
        RecordSoundTableSizes(GetSceneControl().soundTableSizes);
        manager.SizeSoundTables();
        for (int kind : {kSoundBgm, kSoundBgs}) {
            manager.PlayDbSound(kind, 0, 0, 0, -1);
            manager.PlayDbSound(kind, 1, kLongFade, 0, -1);
        }
        for (int i = 0; i < kEffects; ++i) manager.PlayDbSound(kSoundSe, 0, 0, 0, 1);
        manager.UpdateSounds();
    }
    ~Scene() {
        EndSoundSystem();
        InstallSoundOutput(nullptr);
    }
    bool Ready() const {
        if (!started_ || manager.seInstances.size() != size_t(kEffects) || manager.prevBgmHandle == 0 ||
            manager.prevBgsHandle == 0)
            return false;
        for (const SeInstance &i : manager.seInstances)
            if (IsSoundHandlePlaying(i.handle) != 1) return false;
        return true;
    }

    SoundManager manager;

private:
    static DataServices Services() {
        DataServices s = MakeDefaultDataServices();
        s.readFile = [](const std::string &, std::vector<uint8_t> &out) {
            // Half a second of the test signal.
            static const std::vector<uint8_t> wave = zvtools::BuildWaveFile(
                zvtools::WaveFileSpec(), zvtools::EncodeWaveSamples(zvtools::MakeTestSignal(2, 22050, 44100, 7), 1, 16));
            out = wave;
            return true;
        };
        return s;
    }
    ScopedDataServices services_;
    bool started_ = false;
};

void BM_UpdateSounds(benchmark::State &state) {
    Scene scene;
    if (!scene.Ready()) {
        state.SkipWithError("the sounds did not load or play");
        return;
    }
    for (auto _ : state) scene.manager.UpdateSounds();
    if (!scene.Ready()) state.SkipWithError("a sound stopped during the measurement");
}

void BM_BareMediaCalls(benchmark::State &state) {
    Scene scene;
    if (!scene.Ready()) {
        state.SkipWithError("the sounds did not load or play");
        return;
    }
    const SoundManager &m = scene.manager;
    const int fading[4] = {m.prevBgmHandle, m.bgmHandle, m.prevBgsHandle, m.bgsHandle};
    std::vector<int> effects;
    for (const SeInstance &i : m.seInstances) effects.push_back(i.handle);
    int level = 0;
    for (auto _ : state) {
        level = (level + 1) & 0xFF;
        for (int h : fading) ChangeSoundHandleVolume(level, h);
        for (int h : effects) benchmark::DoNotOptimize(IsSoundHandlePlaying(h));
        for (int h : effects) benchmark::DoNotOptimize(IsSoundHandlePlaying(h));
    }
}

// The sound text of the benchmark's file-named BGM: file, volume, tempo.
const char kTextBgm[] = "text.wav\r\n80\r\n100";

void BM_TextBgmAskedAgain(benchmark::State &state) {
    Scene scene;
    SoundManager &m = scene.manager;
    const int row = m.PrepareSoundFromText(kSoundBgm, 0, 0, 100, 100, 0, kTextBgm);
    m.PlayDbSound(kSoundBgm, row, 0, 0, -1);
    m.UpdateSounds();
    if (!scene.Ready() || row < 0 || m.PrepareSoundFromText(kSoundBgm, 0, 0, 100, 100, 0, kTextBgm) != -10) {
        state.SkipWithError("the text BGM did not load or play");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(m.PrepareSoundFromText(kSoundBgm, 0, 0, 100, 100, 0, kTextBgm));
}

void BM_LoadedRowAskedAgain(benchmark::State &state) {
    Scene scene;
    if (!scene.Ready()) {
        state.SkipWithError("the sounds did not load or play");
        return;
    }
    for (auto _ : state) scene.manager.PlayDbSound(kSoundBgm, 1, 0, 0, -1);
}

BENCHMARK(BM_UpdateSounds)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_BareMediaCalls)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_TextBgmAskedAgain)->MinTime(1.0);
BENCHMARK(BM_LoadedRowAskedAgain)->MinTime(1.0);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ntime of the sound manager's frame / time of its bare media-layer calls:\n");
    reporter.PrintRatio("200 effects and two fades", "BM_UpdateSounds/min_time:2.000", "BM_BareMediaCalls/min_time:2.000", true);
    std::printf("time of a playing text BGM asked for again / PlayDbSound of the playing row:\n");
    reporter.PrintRatio("cached file-named BGM", "BM_TextBgmAskedAgain/min_time:1.000", "BM_LoadedRowAskedAgain/min_time:1.000");
    benchmark::Shutdown();
    return 0;
}
