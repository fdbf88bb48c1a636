// CPU skinning of a list of 10,000 four-bone vertices (16 bones, four non-zero weights each, in
// single precision) against the same blend and transform written with glm (libglm-dev) in the same
// run: the bones blended by weight, the position and the normal moved by the blend.
#include "BenchRatio.h"

#include "MdModelRender.h"

#include <cstring>
#include <vector>

#if __has_include(<glm/glm.hpp>)
#include <glm/glm.hpp>
// Set only when the header is found; an undefined name counts as 0 in #if, so without glm the
// hand-written loops in BM_Reference are compiled instead.
#define ZV_HAVE_GLM 1
#endif

namespace {

constexpr int kVertices = 10000;
constexpr int kBones = 16;
// Bytes per source vertex: four float weights at 0, position at 16, normal at 32 and four bone
// numbers at 44. Bytes 28 to 31 are left as zero padding.
constexpr int kRecord = 48;

struct Fixture {
    // The 16 spare bytes leave room for moving the start up to a 16-byte boundary, which costs at
    // most 15.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kVertices) * kRecord + 16);
    uint8_t *records = nullptr;
    MODEL_MATRIX_SLOT slots[kBones];
    // Points into this object's own slots, as records points into bytes, so a copied Fixture would
    // still refer to the original.
    const MODEL_MATRIX_SLOT *table[kBones];
    MODEL_TRIANGLE_LIST list = {};
    std::vector<uint8_t> out = std::vector<uint8_t>(size_t(kVertices) * 32);

    Fixture() {
        records = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(bytes.data()) + 15) & ~uintptr_t(15));
        for (int b = 0; b < kBones; ++b) {
            std::memset(&slots[b], 0, sizeof slots[b]);
            const float angle = 0.1f * float(b);
            const float c = 1.0f - angle * angle / 2, s = angle;
            const float m[3][4] = {{c, -s, 0, float(b)}, {s, c, 0, 0.5f * float(b)}, {0, 0, 1, -float(b)}};
            std::memcpy(slots[b].f.m, m, sizeof m);
            table[b] = &slots[b];
        }
        for (int i = 0; i < kVertices; ++i) {
            uint8_t *r = records + size_t(i) * kRecord;
            const float w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
            const float p[3] = {float(i % 100) * 0.1f, float(i / 100) * 0.1f, 1.0f};
            const float n[3] = {0.0f, 0.6f, 0.8f};
            // The offsets 0, 3, 7 and 11 differ modulo 16, so each vertex blends four different
            // bones; vertex 14 takes 14, 1, 5 and 9.
            const uint8_t slot[4] = {uint8_t(i % kBones), uint8_t((i + 3) % kBones), uint8_t((i + 7) % kBones),
                                     uint8_t((i + 11) % kBones)};
            std::memcpy(r, w, 16);
            std::memcpy(r + 16, p, 12);
            std::memcpy(r + 32, n, 12);
            std::memcpy(r + 44, slot, 4);
        }
        list.vertexType = 1;
        list.vertexCount = kVertices;
    }
};

void BM_Ours(benchmark::State &state) {
    Fixture f;
    const MODEL_SKIN_SOURCE bones = {f.table, kBones, 0};
    for (auto _ : state) {
        SkinModelListVertices(&f.list, f.records, &bones, nullptr, f.out.data(), 32);
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}

void BM_Reference(benchmark::State &state) {
    Fixture f;
#if ZV_HAVE_GLM
    // glm's matrices are column-major: column c of the 4 x 3 matrix is column c of the bone.
    std::vector<glm::mat4x3> bones(kBones);
    // Done before the timed loop, so the transposing from rows to columns is not charged to the
    // reference.
    for (int b = 0; b < kBones; ++b)
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r) bones[size_t(b)][c][r] = f.slots[b].f.m[r][c];
#endif
    for (auto _ : state) {
        for (int i = 0; i < kVertices; ++i) {
            const uint8_t *r = f.records + size_t(i) * kRecord;
            float w[4], p[3], n[3];
            std::memcpy(w, r, 16);
            std::memcpy(p, r + 16, 12);
            std::memcpy(n, r + 32, 12);
            float *o = reinterpret_cast<float *>(f.out.data() + size_t(i) * 32);
#if ZV_HAVE_GLM
            // The first weight is applied untested because it initialises the sum; later zero
            // weights are skipped.
            glm::mat4x3 m = bones[r[44]] * w[0];
            for (int k = 1; k < 4; ++k)
                if (w[k] != 0.0f) m += bones[r[44 + k]] * w[k];
            const glm::vec3 position = m * glm::vec4(p[0], p[1], p[2], 1.0f);
            // Cutting the blend to 3 x 3 drops the translation column, so the normal is only
            // turned and scaled. It is not normalised again.
            const glm::vec3 normal = glm::mat3(m) * glm::vec3(n[0], n[1], n[2]);
            std::memcpy(o, &position, 12);
            std::memcpy(o + 3, &normal, 12);
#else
            // Must start at zero for every vertex, since the weighted bones are added into it.
            float m[3][4] = {};
            for (int k = 0; k < 4; ++k)
                if (k == 0 || w[k] != 0.0f)
                    for (int row = 0; row < 3; ++row)
                        for (int c = 0; c < 4; ++c) m[row][c] += w[k] * f.slots[r[44 + k]].f.m[row][c];
            for (int row = 0; row < 3; ++row) {
                o[row] = m[row][0] * p[0] + m[row][1] * p[1] + m[row][2] * p[2] + m[row][3];
                o[3 + row] = m[row][0] * n[0] + m[row][1] * n[1] + m[row][2] * n[2];
            }
#endif
        }
        // Makes the output count as used, so the compiler cannot drop the stores.
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    // Counts vertices exactly as BM_Ours does, which makes the two rates comparable.
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}

BENCHMARK(BM_Ours)->Name("Skin10k/Ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference)->Name("Skin10k/Reference")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) { return RunRatioBenchmarks(argc, argv); }
