// The sound command (code 140) over random flags words and arguments, run on the process's sound
// manager over a recording double of the media layer, with sound updates, ended sounds and the
// enabling setting between the commands. Rows 0..7 of each kind name a file, the others none (a
// report). No run may trap (the sanitizer build checks every access), and nothing may play that
// the manager does not hold: every playing handle is its current or outgoing BGM or BGS, a replaced
// file-named effect, or an
// SE instance's.
#include "interpreter/EventInterpreter.h"
#include "interpreter/SoundCommands.h"
#include "sound/SoundManager.h"

#include "data/Database.h"
#include "data/DataServices.h"
#include "data/EventCommand.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "FuzzDataHost.h"
#include "GameWriter.h"
#include "../tests/unit/SoundRecordingMedia.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    int32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return static_cast<int32_t>(v);
    }
    // A row, a frame count or a position: small values, the specials and the int32 extremes.
    int32_t Value() {
        switch (Byte() % 6) {
        case 0: return Byte() % 24 - 3;
        case 1: return Word();
        case 2: return 65535;
        case 3: return 2000000 + Byte() % 4;  // normal variables 0..3
        default: return Byte() % 12;
        }
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "fuzz_soundcommand: %s\n", what);
    std::abort();
}

bool Held(const SoundManager &m, int handle) {
    if (handle == m.bgmHandle || handle == m.prevBgmHandle || handle == m.bgsHandle || handle == m.prevBgsHandle)
        return true;
    for (const SeInstance &i : m.seInstances)
        if (i.handle == handle) return true;
    // An effect still playing in a row that a sound text gave another file: the manager stops it.
    for (int32_t replaced : m.replacedFileSes)
        if (replaced == handle) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, size);
    static RecordingSoundMedia *media = new RecordingSoundMedia();
    static bool once = [] {
        Database db;
        zvtools::AddDatabaseType(db, "Maps", {{"file", true}}, 1);
        for (const char *name : {"BGM", "BGS", "SE"})
            zvtools::AddDatabaseType(db, name, {{"file", true}, {"volume"}, {"tempo"}, {"loop"}}, 24);
        for (int kind = 1; kind <= 3; ++kind)
            for (int row = 0; row < 8; ++row) {
                db.SetDatabaseString(kind, row, 0, "s" + std::to_string(kind) + std::to_string(row) + ".ogg");
                db.SetDatabaseInt(kind, row, 1, row * 20);
                db.SetDatabaseInt(kind, row, 2, row * 30 - 30);
                db.SetDatabaseInt(kind, row, 3, row % 3 == 0 ? 0 : row * 100);
            }
        GetSystemDatabase() = db;
        GetSceneControl() = SceneControl();
        RecordSoundTableSizes(GetSceneControl().soundTableSizes);
        SetSoundMedia(media);
        return true;
    }();
    (void)once;
    // Every file reads as a file with loop tags.
    host.files["ogg"] = std::vector<uint8_t>({'L', 'O', 'O', 'P', 'S', 'T', 'A', 'R', 'T', '=', '9'});
    GetScreenState() = ScreenState();
    GetVariableStore() = VariableStore();
    GetVariableStore().variableArrays[0].assign(8, -1);
    ReplaceSoundManager();
    media->live.clear();
    media->playing.clear();
    media->calls.clear();

    Reader in(data, size);
    GetSoundSetup().enabling = in.Byte() % 4;
    GetSoundSetup().tickStep = 1 + in.Byte() % 4;
    GetVariableStore().variableArrays[0][0] = in.Value();
    for (int n = 0; n < 24 && in.More(); ++n) {
        EventCommand c;
        c.intArgs = {140, in.Word()};
        const int more = in.Byte() % 8;
        for (int i = 0; i < more; ++i) c.intArgs.push_back(in.Value());
        if (in.Byte() % 4 == 0) c.stringArgs = {"s10.ogg"};
        CommandList list = {c, EventCommand()};
        list.back().intArgs = {-1};
        EventInterpreter interpreter;
        ResetInterpreter(interpreter, false);
        StartInterpreter(interpreter, list, -1, 1);
        interpreter.current = &list[0];
        if (!ExecSoundCommand(interpreter)) Fail("the command asked to wait");
        const int updates = in.Byte() % 8;
        for (int i = 0; i < updates; ++i) {
            if (in.Byte() % 3 == 0 && !media->playing.empty()) media->End(*media->playing.begin());
            GetSoundManager().UpdateSounds();
        }
        for (int handle : media->playing)
            if (!Held(GetSoundManager(), handle)) Fail("a sound plays that the manager does not hold");
        media->calls.clear();
    }
    return 0;
}
