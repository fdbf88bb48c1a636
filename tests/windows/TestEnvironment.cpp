// Process-wide set-up of the Windows tests.
#include <gtest/gtest.h>

#include "MdArchive.h"

namespace {

// The file layer looks into archives, as in the program, once the archive reader is registered:
// before the first test.
class MediaLayerEnvironment : public testing::Environment {
public:
    void SetUp() override { InitArchiveLayer(); }
};

const testing::Environment *const mediaLayer = testing::AddGlobalTestEnvironment(new MediaLayerEnvironment);

}  // namespace
