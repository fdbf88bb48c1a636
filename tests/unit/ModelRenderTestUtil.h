// The fixtures of the model renderer's device tests: the recording Direct3D 11 and Direct3D 9 fakes
// with the graphics started and the model draw's steps installed.
#pragma once

#include "unit/D3D11TestUtil.h"
#include "unit/D3D9TestUtil.h"
#include "unit/ModelTestUtil.h"

#include "MdModelRender.h"
#include "MdModelSteps.h"

#include <cstring>

namespace modeltest {

class ModelDrawStateD3D11 : public d3d11test::D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_EQ(Start(), 0);
        InstallModelRenderSteps();
    }
    void TearDown() override {
        SetModelRenderSteps(nullptr);
        D3D11Test::TearDown();
    }
};

class ModelDrawStateD3D9 : public d3d9test::D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        ASSERT_EQ(Start(), 0);
        InstallModelRenderSteps();
    }
    void TearDown() override {
        SetModelRenderSteps(nullptr);
        D3D9Test::TearDown();
    }
};

} // namespace modeltest
