// The colour filters on the system's Direct3D 11 (under wine64: Mesa's llvmpipe), with the carried
// filter programs (ColourFilterWinTest.h).
#include "ColourFilterWinTest.h"

#include "MdGfxD3D11.h"

namespace {

class D3D11FilterWin : public filterwin::ColourFilterWinTest {
protected:
    D3D11FilterWin() : ColourFilterWinTest(EnableDirect3D11BackendForTests, GRAPHICS_API_D3D11) {}
};

} // namespace

TEST_F(D3D11FilterWin, EachColourFilterFollowsItsFormula) { CheckEachColourFilter(); }

TEST_F(D3D11FilterWin, AFilterInPlaceAndIntoAnUndrawableGraphAtAnOffsetKeepsItsPixels) { CheckInPlaceAndAtAnOffset(); }
