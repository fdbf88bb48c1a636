// The graph filters on the system's Direct3D 11 (under wine64: Mesa's llvmpipe), with the carried
// filter programs: the colour filters (ColourFilterWinTest.h), the blur, down-scale and resampling
// (SamplingFilterWinTest.h) and each blend and channel mix (BlendFilterWinTest.h), applied to
// generated images, against a C++ evaluation of their formulas on the same pixels within 2 in 255
// per channel.
#include "BlendFilterWinTest.h"

#include "MdGfxD3D11.h"

namespace {

class D3D11FilterWin : public filterwin::BlendFilterWinTest {
protected:
    D3D11FilterWin() : BlendFilterWinTest(EnableDirect3D11BackendForTests, GRAPHICS_API_D3D11) {}
};

} // namespace

TEST_F(D3D11FilterWin, EachColourFilterFollowsItsFormula) { CheckEachColourFilter(); }

TEST_F(D3D11FilterWin, AFilterInPlaceAndIntoAnUndrawableGraphAtAnOffsetKeepsItsPixels) { CheckInPlaceAndAtAnOffset(); }

TEST_F(D3D11FilterWin, EachColourFilterEqualsItsSoftwareTwinButWhereTheyDiffer) { CheckAgainstTheSoftwareTwin(); }

TEST_F(D3D11FilterWin, TheBlurFollowsItsFormulaDownToTheBottomRows) { CheckBlur(); }

TEST_F(D3D11FilterWin, TheDownScaleAveragesEachBlock) { CheckDownScale(); }

TEST_F(D3D11FilterWin, ResamplingFollowsItsKernels) { CheckResampling({false, true}); }

TEST_F(D3D11FilterWin, EachBlendAndChannelMixFollowsItsFormula) { CheckEachBlendAndChannelMix(); }
