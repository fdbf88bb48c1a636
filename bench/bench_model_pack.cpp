// Packing a model base of 100,000 vertices (ten skinned lists with tangents and ten rigid lists with
// two UV sets, on Direct3D 11) into its node memory: the class and node assignment and the writing
// of every vertex and index, against a plain copy of the same number of vertex and index bytes in
// the same run (a bare copy, not a peer: the figure is an overhead).
#include "BenchRatio.h"

#include "unit/ModelTestUtil.h"

#include "MdGfxDispatch.h"

#include <cstring>
#include <vector>

namespace {

using modeltest::ListSpec;
using modeltest::SyntheticBase;

std::vector<ListSpec> Specs() {
    std::vector<ListSpec> specs;
    for (int i = 0; i < 20; ++i) {
        ListSpec s;
        s.vertexType = i % 2 ? 1 : 0;
        s.normalMap = i % 2 != 0;
        s.vertexCount = 5000;
        s.faceIndices = 15000;
        s.skinMatrices = 16;
        specs.push_back(s);
    }
    return specs;
}

size_t PackedBytes(SyntheticBase &b) {
    size_t bytes = 0;
    for (int c = 0; c < MODEL_VERTEX_CLASS_COUNT; ++c)
        for (MODEL_VERTEX_BUFFER *n = b.base()->classHead[c]; n; n = n->next)
            bytes += size_t(n->vertexCount) * size_t(n->vertexStride) + size_t(n->indexCount) * 2;
    return bytes;
}

void BM_Pack(benchmark::State &state) {
    SyntheticBase b(Specs());
    b.PackInMemory(GRAPHICS_API_D3D11);
    for (auto _ : state) {
        b.PackInMemory(GRAPHICS_API_D3D11);
        benchmark::DoNotOptimize(b.Vertex(0, 0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}

void BM_Copy(benchmark::State &state) {
    SyntheticBase b(Specs());
    b.PackInMemory(GRAPHICS_API_D3D11);
    const size_t bytes = PackedBytes(b);
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}

BENCHMARK(BM_Pack)->Name("Pack100k/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy)->Name("Pack100k/Bare")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return RunRatioBenchmarks(argc, argv); }
