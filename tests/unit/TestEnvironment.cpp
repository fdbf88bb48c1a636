// Process-wide set-up of the unit tests.
#include <gtest/gtest.h>

#include "MdArchive.h"
#include "MdLog.h"

namespace {

// The media layer logs by default, as test play does. Tests that read the log turn it on in a
// temporary folder of their own (LogCapture.h); everything else must not leave a "Log.txt" in
// whatever folder the tests were started from. The file layer looks into archives, as in the
// program, once the archive reader is registered: before the first test.
class MediaLayerEnvironment : public testing::Environment {
public:
    void SetUp() override {
        SetLogOutput(0);
        InitArchiveLayer();
    }
};

const testing::Environment *const mediaLayer = testing::AddGlobalTestEnvironment(new MediaLayerEnvironment);

}  // namespace
