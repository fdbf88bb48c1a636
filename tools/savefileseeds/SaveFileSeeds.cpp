// savefileseeds: writes the seeds of the save-file fuzz target (fuzz/fuzz_savefile.cpp) with the
// engine's own save writer: a default game and one with variables, texts and screen settings, each
// as written (scrambled) and with its body plain, in the target's input form (a form byte, then
// the file). scripts/make-savefile-seeds.sh runs it.
//
//   savefileseeds <folder>
#include "GameWriter.h"
#include "data/DataReader.h"
#include "data/DataServices.h"
#include "scene/SaveManager.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool WriteSeeds(const std::string &out, const std::string &name, const std::vector<uint8_t> &file) {
    std::vector<uint8_t> raw{0};
    raw.insert(raw.end(), file.begin(), file.end());
    std::vector<uint8_t> plain{1};
    plain.insert(plain.end(), file.begin(), file.end());
    const uint8_t keys[3] = {file[0], file[3], file[9]};
    DescrambleDataBuffer(plain.data() + 1, 20, static_cast<int32_t>(file.size()), 3, keys, 0, nullptr, "");
    std::vector<uint8_t> replay = plain;
    replay[0] = 3;
    return zvtools::WriteBytesToFile(out + "/" + name + "_raw", raw) &&
           zvtools::WriteBytesToFile(out + "/" + name + "_plain", plain) &&
           zvtools::WriteBytesToFile(out + "/" + name + "_replay", replay);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: savefileseeds <folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    const std::filesystem::path work = std::filesystem::temp_directory_path() / "savefileseeds";
    std::filesystem::create_directories(work);
    SetGameFolderText(work.generic_string() + "/");
    SaveKeySeedHook = [] { return 20261212u; };
    std::vector<uint8_t> file;
    if (!SaveGameToSlot(1, kDefaultSavePrefix) || !ReadLooseFile(work.generic_string() + "/Save/SaveData01.sav", file) ||
        !WriteSeeds(out, "default", file))
        return 1;
    GetVariableStore().variableArrays[0].assign(8, 7);
    GetVariableStore().stringVariables = {"one", "二"};
    GetVariableStore().mapSelfVariables = {{{1, 2, 3}}, {}};
    GetScreenState().fontNames[1] = "Serif";
    GetScreenState().partyGraphics = {"CharaChip/a.png"};
    if (!SaveGameToSlot(2, kDefaultSavePrefix) || !ReadLooseFile(work.generic_string() + "/Save/SaveData02.sav", file) ||
        !WriteSeeds(out, "values", file))
        return 1;
    std::filesystem::remove_all(work);
    return 0;
}
