// The colour filters on the system's Direct3D 9 (under wine64: Mesa's llvmpipe), with the carried
// ps_2_0 filter programs (ColourFilterWinTest.h), the blur, down-scale, bicubic and (shader model
// 3.0) Lanczos-3 resampling (SamplingFilterWinTest.h) and each blend and channel mix (BlendFilterWinTest.h); the two-pass HSB
// filter is held to its formula with its intermediate in 8 bits, as the work graph keeps it.
#include "BlendFilterWinTest.h"

#include "MdGfxD3D9.h"

namespace file_GfxD3D9FilterWinTest {

namespace {

class D3D9FilterWin : public filterwin::BlendFilterWinTest {
protected:
    D3D9FilterWin() : BlendFilterWinTest(GRAPHICS_SELECT_D3D9_EX, GRAPHICS_API_D3D9) {}
};

} // namespace

TEST_F(D3D9FilterWin, EachColourFilterFollowsItsFormula) { CheckEachColourFilter(); }

TEST_F(D3D9FilterWin, AFilterInPlaceAndIntoAnUndrawableGraphAtAnOffsetKeepsItsPixels) { CheckInPlaceAndAtAnOffset(); }

TEST_F(D3D9FilterWin, EachColourFilterEqualsItsSoftwareTwinButWhereTheyDiffer) { CheckAgainstTheSoftwareTwin(); }

TEST_F(D3D9FilterWin, TheYuvProgramsTakeTheMovieTablesSteps) { CheckYuvTakesTheMovieTablesSteps(); }

TEST_F(D3D9FilterWin, TheBlurFollowsItsFormulaDownToTheBottomRows) { CheckBlur(); }

TEST_F(D3D9FilterWin, TheDownScaleAveragesEachBlock) { CheckDownScale(); }

// Lanczos-3 through its shader model 3.0 program.
TEST_F(D3D9FilterWin, BicubicAndLanczos3ResamplingFollowTheirKernels) { CheckResampling({false, true}); }

TEST_F(D3D9FilterWin, EachBlendAndChannelMixFollowsItsFormula) { CheckEachBlendAndChannelMix(); }

} // namespace file_GfxD3D9FilterWinTest
