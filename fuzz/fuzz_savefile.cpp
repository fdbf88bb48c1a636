// Whole save files loaded into the save cache or for a replay. Byte 0 chooses the form: bit 0 set,
// the rest is a file whose body is plain and is scrambled here with its own keys and a correct
// check byte (so the mutations reach the section readers); clear, the rest is the file as it is
// (the bad check byte takes the exit hook, which returns). Bit 1 loads for a replay. The state read
// is then written again (measuring only). tools/savefileseeds writes the seeds.
#include "FuzzDataHost.h"
#include "data/DataReader.h"
#include "data/SaveStream.h"
#include "data/SceneControl.h"
#include "scene/SaveManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> file(data + 1, data + size);
    if ((data[0] & 1) && file.size() > 20) {
        const uint8_t keys[3] = {file[0], file[3], file[9]};
        uint8_t check = 0;
        DescrambleDataBuffer(file.data(), 20, static_cast<int32_t>(file.size()), 3, keys, -1, &check, "");
        file[2] = check;
    }
    FuzzDataHost host(file.data(), file.size());
    ReplaceSaveManager();
    if (LoadGameFromSlot(1, false, (data[0] & 2) != 0, kDefaultSavePrefix)) {
        SaveStateSnapshot &entry = GetSaveManager().cache.begin()->second;
        ReadSaveSlotIntVariable(1, 2000000, kDefaultSavePrefix);
        ReadSaveSlotStringVariable(1, 3000000, kDefaultSavePrefix);
        SaveStream &s = GetSaveStream();
        s.BeginWrite(true);
        WriteSaveSections(entry);
    }
    SetReplayPlaying(false);
    GetSceneControl().sceneMode = 1;
    ReplaceSaveManager();
    return 0;
}
