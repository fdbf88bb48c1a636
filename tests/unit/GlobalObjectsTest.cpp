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
    ASSERT_GT(count, 0u);
    // Every order number once, in order; the program's own objects (0) only among them, so the
    // save manager, the last number, is the last constructed and the first destroyed.
    int next = 1;
    for (size_t i = 0; i < count; ++i) {
        const GlobalObjectEntry &e = table[i];
        if (e.first == 0) {
            EXPECT_EQ(e.last, 0) << e.name;
            EXPECT_GT(next, 1) << e.name << " comes before the executable folder";
            EXPECT_LE(next, kGlobalObjectOrderNumbers) << e.name << " comes after the save manager";
            EXPECT_NE(e.construct, nullptr) << e.name;
            continue;
        }
        EXPECT_EQ(e.first, next) << e.name;
        EXPECT_GE(e.last, e.first) << e.name;
        next = e.last + 1;
    }
    EXPECT_EQ(next, kGlobalObjectOrderNumbers + 1);
    EXPECT_STREQ(table[count - 1].name, "save manager");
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
