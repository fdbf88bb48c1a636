// The picture command (code 150) and the effect command (code 290) over random flags words and
// arguments, with picture updates between the commands. Arguments are small numbers, the int32
// extremes or normal variables (small values and the extremes); the two ends of a range are a base
// chosen once per input (0, the layers' edges, the lowest number, just below the variable IDs) plus
// a small offset, so a run shows at most a few hundred pictures while every layer and the number
// line's ends are reached. Every path reads the fuzz input as its file; the screen effects reach
// the screen state (with no graphics started). No run may trap (the
// sanitizer build checks every access), and the list must stay ascending (a copied-over picture
// may stay behind its copy), within the picture limit and with its keys matching its search.
#include "FuzzDataHost.h"
#include "FuzzInterpreter.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "scene/MapState.h"
#include "scene/PictureCommands.h"
#include "scene/PictureLinks.h"
#include "scene/PictureList.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kVariables = 16;

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : bytes_(data, size) {}
    bool More() const { return bytes_.More(); }
    uint8_t Byte() { return bytes_.Byte(); }
    int32_t Word() { return bytes_.Word(); }
    // Any argument but a range end: small, extreme, a normal variable or a whole word.
    int32_t Value() {
        switch (Byte() % 8) {
        case 0: return 2000000 + Byte() % kVariables;
        case 1: return Byte() & 1 ? INT32_MAX : INT32_MIN;
        case 2: return Word();
        default: return static_cast<int8_t>(Byte());
        }
    }
    // A range end: the input's base plus an offset of -32..31.
    int32_t RangeEnd(int32_t base) { return base + Byte() % 64 - 32; }

private:
    FuzzBytes bytes_;
};

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "fuzz_picturecommands: %s\n", what);
    std::abort();
}

void CheckList(const PictureList &list) {
    if (list.pictures.size() > static_cast<size_t>(kMaxPictureCount)) Fail("the list passed the picture limit");
    for (size_t i = 0; i < list.pictures.size(); ++i) {
        const bool first = i == 0 || list.pictures[i - 1].Number < list.pictures[i].Number;
        if (i > 0 && list.pictures[i - 1].Number > list.pictures[i].Number) Fail("the list is not ascending");
        if (first && list.FindPictureIndex(list.pictures[i].Number) != static_cast<int32_t>(i))
            Fail("the search misses a picture");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, size);
    static const CommandHandler handlers[2] = {[] {
        InstallPictureCommands();
        GetPictureLinks().setScreenEffect = [](int kind, int v1, int v2, int v3, int frames) {
            GetScreenState().SetScreenEffect(kind, v1, v2, v3, frames);
        };
        return FindCommandEntry(150)->handler;
    }(), FindCommandEntry(290)->handler};
    GetScreenState() = ScreenState();
    GetVariableStore() = VariableStore();
    GetVariableStore().systemState = &GetScreenState();
    GetMapState() = MapState();
    PictureList &list = GetPictureList();
    list.Clear(false);

    Reader in(data, size);
    static const int32_t kBases[] = {0, 100000, -100000, INT32_MIN + 32, 999960};
    const int32_t base = kBases[in.Byte() % std::size(kBases)];
    std::vector<int32_t> &vars = GetVariableStore().variableArrays[0];
    vars.assign(kVariables, 0);
    for (int i = 0; i < kVariables - 2; ++i) vars[i] = static_cast<int8_t>(in.Byte());
    vars[kVariables - 2] = INT32_MIN;
    vars[kVariables - 1] = INT32_MAX;

    for (int n = 0; n < 16 && in.More(); ++n) {
        const bool effect = in.Byte() & 1;
        EventCommand c;
        c.intArgs = {effect ? 290 : 150, in.Word()};
        const int more = in.Byte() % 26;
        for (int i = 0; i < more; ++i) c.intArgs.push_back(in.Value());
        // The range ends: arguments 2 and 15, 6 or 3 of the picture command, 3 and 4 of the effect
        // command (whose argument 5 is a copy's source).
        for (size_t i : effect ? std::vector<size_t>{3, 4, 5} : std::vector<size_t>{2, 3, 6, 15})
            if (i < c.intArgs.size()) c.intArgs[i] = in.RangeEnd(base);
        if (in.Byte() % 2) c.stringArgs = {in.Byte() % 2 ? "a\\v[1]b" : "pic.png"};
        if (!RunOneCommand(c, handlers[effect])) Fail("the command asked to wait");
        const int updates = in.Byte() % 4;
        for (int i = 0; i < updates; ++i) list.UpdatePictures();
        CheckList(list);
    }
    list.Clear(false);
    return 0;
}
