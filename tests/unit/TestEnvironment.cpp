// Process-wide set-up of the unit tests.
#include <gtest/gtest.h>

#include "MdLog.h"

namespace {

// The media layer logs by default, as test play does. Tests that read the log turn it on in a
// temporary folder of their own (LogCapture.h); everything else must not leave a "Log.txt" in
// whatever folder the tests were started from.
class QuietLogEnvironment : public testing::Environment {
public:
    void SetUp() override { SetLogOutput(0); }
};

const testing::Environment *const quietLog = testing::AddGlobalTestEnvironment(new QuietLogEnvironment);

}  // namespace
