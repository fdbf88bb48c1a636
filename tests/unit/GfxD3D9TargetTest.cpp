// The clears and fills of the Direct3D 9 back end on the recording fake: what is cleared with
// which colour, and that a graph cut from part of a tile fills only its own rectangle.
#include "unit/D3D9GraphUtil.h"
#include "unit/D3D9TestUtil.h"

#include "MdGfx.h"
#include "MdGfxD3D9Shape.h"
#include "MdGfxD3D9Target.h"

#include <vector>

using namespace d3d9test;

namespace {

class D3D9TargetTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        fake->create9ExEntry = false;
        ASSERT_EQ(Start(), 0);
        ApplyDrawArea(0, 0, 640, 480);
    }
};

} // namespace

TEST_F(D3D9TargetTest, ClearsTheTargetOrARectangleToTheBackgroundColour) {
    GRAPHICS_STATE &G = g_GraphicsState;
    const int saved[4] = {G.backgroundColor[0], G.backgroundColor[1], G.backgroundColor[2], G.backgroundColor[3]};
    G.backgroundColor[0] = 0x12, G.backgroundColor[1] = 0x34, G.backgroundColor[2] = 0x56, G.backgroundColor[3] = 0x78;
    const MD_RECT part = {10, 20, 30, 40};
    struct Case {
        const char *name;
        const MD_RECT *rect;
        std::vector<int64_t> args;
    } cases[] = {
        {"whole target", nullptr, {0, MD_D3DCLEAR_TARGET, 0x78123456, 0x3F800000, 0}},
        {"rectangle", &part, {1, MD_D3DCLEAR_TARGET, 0x78123456, 0x3F800000, 0, 10, 20, 30, 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A pending batch is drawn before the clear.
        ASSERT_EQ(DrawFilledBox_D3D9(1, 1, 3, 3, PackScreenColor(255, 255, 255)), 0);
        fake->ClearCalls();
        ASSERT_EQ(ClearDrawTarget_D3D9(c.rect), 0);
        std::vector<std::string> order;
        for (const D3D9Fake::Call &call : fake->Calls())
            if (call.name == "DrawPrimitiveUP" || call.name == "Clear") order.push_back(call.name);
        ASSERT_EQ(order, (std::vector<std::string>{"DrawPrimitiveUP", "Clear"}));
        EXPECT_EQ(fake->CallsOf("Clear")[0].args, c.args);
        EXPECT_EQ(g_D3D9Batch.count, 0);
    }
    for (int i = 0; i < 4; ++i) G.backgroundColor[i] = saved[i];
}

TEST_F(D3D9TargetTest, FillsOnlyTheGraphsPieceOfItsTile) {
    TestGraph t(64, 64, 64, 64);
    t.s.format.renderTarget = 1;
    ASSERT_EQ(CreateGraphTexture_D3D9(&t.s, 0), 0);
    const int surface = fake->IdOf(t.Tile().Surface(0));
    TEXTURE_DRAW_INFO &e = GraphDrawEntries(&t.g)[0];
    e.srcX = 4, e.srcY = 2, e.width = 8, e.height = 6;
    fake->ClearCalls();
    ASSERT_EQ(FillGraph_D3D9(&t.g, 0x11, 0x22, 0x33, 0x44), 0);
    const std::vector<D3D9Fake::Call> fills = fake->CallsOf("ColorFill");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].args, (std::vector<int64_t>{surface, 0x44112233, 4, 2, 12, 8}));
    // Not a render target: 2, nothing filled.
    t.s.format.renderTarget = 0;
    fake->ClearCalls();
    EXPECT_EQ(FillGraph_D3D9(&t.g, 0, 0, 0, 0), 2);
    EXPECT_EQ(fake->Count("ColorFill"), 0);
    t.s.format.renderTarget = 1;
    ReleaseGraphTexture_D3D9(&t.s);
    End();
    EXPECT_EQ(FillGraph_D3D9(&t.g, 0, 0, 0, 0), -1);
    EXPECT_EQ(ClearDrawTarget_D3D9(nullptr), 0);
}
