// Runs a test suite once per kernel path of the software renderer that this build and processor
// offer, so that every path is held to the same expectations. A suite derives its fixture from
// KernelPathTest, writes TEST_P and instantiates with INSTANTIATE_KERNEL_PATHS(suite); the tests are
// named <suite>.<test>/<path>.
#pragma once

#include "MdMemImgKernelPath.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Failure messages name the path.
inline void PrintTo(MemImgKernelPath path, std::ostream *os) { *os << MemImgKernelPathName(path); }

namespace kernel_path_test {

inline std::vector<MemImgKernelPath> AvailablePaths() {
    std::vector<MemImgKernelPath> v;
    for (int i = 0; i < kMemImgKernelPathCount; ++i)
        if (MemImgKernelPathAvailable(MemImgKernelPath(i))) v.push_back(MemImgKernelPath(i));
    return v;
}

inline std::string PathName(const ::testing::TestParamInfo<MemImgKernelPath> &info) {
    return MemImgKernelPathName(info.param);
}

// Selects the parameter's path around a test (a fixture of another base uses the Select and Restore).
struct KernelPathSwitch {
    static void Select(MemImgKernelPath path) { ASSERT_EQ(MemImgSetKernelPath(path), 0) << MemImgKernelPathName(path); }
    static void Restore() { MemImgSetKernelPath(MemImgBestKernelPath()); }
};

class KernelPathTest : public ::testing::TestWithParam<MemImgKernelPath> {
protected:
    void SetUp() override { KernelPathSwitch::Select(GetParam()); }
    void TearDown() override { KernelPathSwitch::Restore(); }
};

} // namespace kernel_path_test

#define INSTANTIATE_KERNEL_PATHS(suite)                                                                          \
    INSTANTIATE_TEST_SUITE_P(, suite, ::testing::ValuesIn(kernel_path_test::AvailablePaths()),                  \
                             kernel_path_test::PathName)
