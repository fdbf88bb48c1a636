// The engine's process-wide objects: all of them come to be in the engine's order before the entry
// point, and go at the process's exit in the reverse order, the sound manager among them.
#include "app/GlobalObjects.h"
#include "sound/SoundManager.h"
#include "sound/SoundMedia.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(GlobalObjects, EveryObjectIsInTheTableInTheEnginesOrder) {
    size_t count = 0;
    const GlobalObjectEntry *table = GetGlobalObjectTable(&count);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) names.push_back(table[i].name);
    // The engine's order; the table may hold further objects between them.
    const std::vector<std::string> order = {
        "executable folder", "registered font files", "command-line text", "picture watches", "variable watches",
        "clipboard text", "preloaded archives", "common-event name index", "database name maps",
        "debug window text", "replay recorder", "variable store", "archive extension", "graphic cache",
        "basic settings", "input state", "system database", "user database", "variable database",
        "common-event list", "map state", "player", "screen state", "scene control", "sound manager", "font table",
        "picture source cache", "loaded-file registry", "mask screen", "picture list", "download state",
        "save manager"};
    size_t at = 0;
    for (const std::string &name : names)
        if (at < order.size() && name == order[at]) ++at;
    EXPECT_EQ(at, order.size()) << "missing or out of order: " << (at < order.size() ? order[at] : "");
    EXPECT_EQ(ConstructGlobalObjects(), 1);
}

// A sound layer that says when everything is deleted: the sound manager's end does so.
class ExitSoundMedia final : public SoundMedia {
public:
    int LoadFromMemImage(const void *, size_t, int) override { return -1; }
    int LoadFromFile(const std::string &) override { return -1; }
    void SetDefaultDataType(int) override {}
    void SetDefaultIgnoreLoopTags(int) override {}
    int GetFrequency(int) override { return 0; }
    void SetFrequency(int, int) override {}
    void ChangeVolume(int, int) override {}
    void SetPositionTime(int64_t, int) override {}
    void SetLoopStartTime(int64_t, int) override {}
    void SetLoopStartSample(int64_t, int) override {}
    void SetLoopEndSample(int64_t, int) override {}
    void Play(int, int, int) override {}
    void Stop(int) override {}
    int IsPlaying(int) override { return 0; }
    int Duplicate(int, int) override { return -1; }
    void Release(int) override {}
    void DeleteAll() override { std::fputs("every sound deleted\n", stderr); }
    int64_t CurrentPositionSamples(int) override { return -1; }
    int64_t TotalMilliseconds(int) override { return -1; }
};

TEST(GlobalObjectsDeathTest, TheSoundManagerIsDestroyedAtTheProcessExit) {
    EXPECT_EXIT(
        {
            SetSoundMedia(new ExitSoundMedia);  // kept to the end of the process
            GetSoundManager();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "every sound deleted");
}

}  // namespace
