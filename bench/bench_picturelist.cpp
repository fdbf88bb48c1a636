// The picture list's keyed search against std::lower_bound on the same sorted vector of 10,000
// pictures (numbers 0, 3, 6, ..., looked up in a shuffled order), in one run:
//   - Search: FindPictureIndex of every number against lower_bound by number.
//   - Move and Erase: the one-number range operations (MovePictures, ErasePictures of n..n) against
//     lower_bound and the same Picture::Move or Picture::Erase on the picture found.
// The yardstick is a plain binary search, not a peer: the figures (ours / bare, items per second)
// are overheads, what the keys and the range walk cost or save against it.
#include "scene/PictureList.h"

#include "BenchRatio.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kCount = 10000;

struct Fixture {
    PictureList list;
    std::vector<int32_t> lookups;

    Fixture() {
        list.pictures.resize(kCount);
        for (int i = 0; i < kCount; ++i) {
            Picture &p = list.pictures[size_t(i)];
            p.Number = 3 * i;
            p.SourceName = "a.png";
            p.ImageHandle = 1;
            p.NotReady = 0;
            p.FramesLeft = -1;
            lookups.push_back(p.Number);
        }
        list.RebuildIndex();
        std::shuffle(lookups.begin(), lookups.end(), std::mt19937(7));
    }
    Picture *LowerBound(int32_t number) {
        auto it = std::lower_bound(list.pictures.begin(), list.pictures.end(), number,
                                   [](const Picture &p, int32_t n) { return p.Number < n; });
        return it != list.pictures.end() && it->Number == number ? &*it : nullptr;
    }
};

Fixture &Shared() {
    static Fixture f;
    return f;
}

// Runs `op` on every looked-up number, 10,000 items per iteration.
template <typename Op> void EachNumber(benchmark::State &state, Op op) {
    Fixture &f = Shared();
    for (auto _ : state)
        for (int32_t n : f.lookups) op(f, n);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void Move(Picture &p) { p.Move(100, 50, 1, 200, 0, 30, 100, 100, 0, kPictureKeepColorBit, 0, 0); }
void Erase(Picture &p) { p.Erase(30, 0, kPictureKeepColorBit); }

void BM_Search_Ours(benchmark::State &state) {
    EachNumber(state, [](Fixture &f, int32_t n) { benchmark::DoNotOptimize(f.list.FindPictureIndex(n)); });
}
void BM_Search_Reference(benchmark::State &state) {
    EachNumber(state, [](Fixture &f, int32_t n) { benchmark::DoNotOptimize(f.LowerBound(n)); });
}
void BM_Move_Ours(benchmark::State &state) {
    EachNumber(state, [](Fixture &f, int32_t n) {
        f.list.MovePictures(n, n, 100, 50, 1, 200, 0, 30, 100, 100, 0, kPictureKeepColorBit, 0, 0);
    });
}
void BM_Move_Reference(benchmark::State &state) {
    EachNumber(state, [](Fixture &f, int32_t n) {
        if (Picture *p = f.LowerBound(n)) Move(*p);
    });
}
void BM_Erase_Ours(benchmark::State &state) {
    EachNumber(state, [](Fixture &f, int32_t n) { f.list.ErasePictures(n, n, 30, 0, kPictureKeepColorBit); });
}
void BM_Erase_Reference(benchmark::State &state) {
    EachNumber(state, [](Fixture &f, int32_t n) {
        if (Picture *p = f.LowerBound(n)) Erase(*p);
    });
}

BENCHMARK(BM_Search_Ours)->Name("Search/Ours");
BENCHMARK(BM_Search_Reference)->Name("Search/Bare");
BENCHMARK(BM_Move_Ours)->Name("Move/Ours");
BENCHMARK(BM_Move_Reference)->Name("Move/Bare");
BENCHMARK(BM_Erase_Ours)->Name("Erase/Ours");
BENCHMARK(BM_Erase_Reference)->Name("Erase/Bare");

}  // namespace

RATIO_BENCHMARK_MAIN()
