// Process-wide set-up of the unit tests.
#include <gtest/gtest.h>

#include "MdArchive.h"
#include "MdLog.h"
#include "MdMovieReaderPlatform.h"
#include "MdSoundSystemCall.h"
#include "unit/OutcomeWait.h"

namespace {

// The media layer logs by default, as test play does. Tests that read the log turn it on in a
// temporary folder of their own (LogCapture.h); everything else must not leave a "Log.txt" in
// whatever folder the tests were started from. The file layer looks into archives, as in the
// program, once the archive reader is registered: before the first test. A call into the system's
// sound decoders (or the tests' stand-ins for them), and a movie's open in the system's graph, is
// given up only when it hangs: the tests that give one up hold it and lower the bound while they
// do.
class MediaLayerEnvironment : public testing::Environment {
public:
    void SetUp() override {
        SetLogOutput(0);
        InitArchiveLayer();
        SetSoundSystemCallBound(int(zvwait::kOutcomeCapMs));
        SetMovieOpenBound(int(zvwait::kOutcomeCapMs));
    }
};

const testing::Environment *const mediaLayer = testing::AddGlobalTestEnvironment(new MediaLayerEnvironment);

}  // namespace
