// Process-wide set-up of the Windows tests.
#include <gtest/gtest.h>

#include "MdArchive.h"
#include "MdMovieReaderPlatform.h"
#include "MdSoundSystemCall.h"
#include "unit/OutcomeWait.h"

namespace {

// The file layer looks into archives, as in the program, once the archive reader is registered:
// before the first test. A call into the system's sound decoders, and a movie's open, is given up
// only when it hangs (Zevud.exe, which the program tests run, keeps the bounds it ships with).
class MediaLayerEnvironment : public testing::Environment {
public:
    void SetUp() override {
        InitArchiveLayer();
        SetSoundSystemCallBound(int(zvwait::kOutcomeCapMs));
        SetMovieOpenBound(int(zvwait::kOutcomeCapMs));
    }
};

const testing::Environment *const mediaLayer = testing::AddGlobalTestEnvironment(new MediaLayerEnvironment);

}  // namespace
