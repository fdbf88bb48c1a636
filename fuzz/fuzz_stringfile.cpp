// The string command's file read: random bytes as a text file in a game folder, read with each
// character-code choice, in a UTF-8 game and in one of the game's code page, and then as Base64.
// A read always stores a text (the file is there); the Base64 text must decode to the file's
// bytes, so nothing of the file is lost. No run may trap.
//
// The stored text is the file's text with its control codes expanded, so a file may store the
// target's own text ("\s[0]", or any operand that reads as 0) or another variable's. A read is
// taken as storing nothing only when it leaves its target's text in place with two different
// targets: no text can expand to both targets' texts.
//
// Input: a settings byte (bits 0..1 the code choice 0..3, bit 2 a game not in UTF-8), then the
// file's bytes.
#include "interpreter/EventInterpreter.h"
#include "interpreter/StringCommand.h"
#include "interpreter/StringFileAccess.h"

#include "data/EventCommand.h"
#include "data/GameSettings.h"
#include "data/VariableStore.h"
#include "FuzzDataHost.h"
#include "FuzzInterpreter.h"

#include "MdChar.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "fuzz_stringfile: %s\n", what);
    std::abort();
}

std::string DecodeBase64(const std::string &text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        const size_t v = kAlphabet.find(c);
        if (v == std::string::npos) Fail("a character outside the Base64 alphabet");
        bits = bits << 6 | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// The string variables before each read: the targets' texts (variables 0 and 2) and the file name.
const char *const kBefore[] = {"unchanged", "in.txt", "also unchanged"};

// Runs code 122 reading "in.txt" into string variable `target` (0 or 2) with the operation and
// code choice; every variable holds its text of kBefore when the command starts.
std::string Read(int32_t operation, int32_t choice, int target = 0) {
    VariableStore &store = GetVariableStore();
    store.stringVariables.assign(std::begin(kBefore), std::end(kBefore));
    EventCommand command;
    command.intArgs = {122, 3000000 + target, 1 | operation, 3000001, choice};
    RunOneCommand(command, ExecStringCommand);
    return store.stringVariables[static_cast<size_t>(target)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        EnterFuzzGameFolder("fuzz_stringfile");
        return true;
    }();
    (void)once;
    FuzzDataHost host(data, size);
    const uint8_t settings = size > 0 ? data[0] : 0;
    const std::string bytes(reinterpret_cast<const char *>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    // The game's file, written plainly (a synced write per run would make the run slow).
    FILE *file = std::fopen("in.txt", "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        Fail("the file could not be written");
    GetVariableStore() = VariableStore();
    GetGameSettings().utf8 = (settings & 4) ? 0 : 1;

    if (Read(kStringReadFile, settings & 3, 0) == kBefore[0] && Read(kStringReadFile, settings & 3, 2) == kBefore[2])
        Fail("a read stored nothing");
    if (DecodeBase64(Read(kStringReadBase64, 0)) != bytes) Fail("the Base64 text lost bytes");
    return 0;
}
