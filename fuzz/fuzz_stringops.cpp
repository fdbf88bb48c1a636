// The string command's operations on random texts: code blocks (0x01 with any length byte),
// invalid UTF-8 and line ends meet every text operation of code 122, through the command and
// through the operations on their own. Removal and replacement must equal the plain searches
// they stand for (each removal searching again from the start; each replacement going on after
// the inserted text), and the character cuts must stay inside the text. No run may trap.
//
// Input: a flags byte pair, then three texts (target, source, replacement), each a length byte
// and its bytes.
#include "interpreter/EventInterpreter.h"
#include "interpreter/StringCommand.h"

#include "data/EventCommand.h"
#include "data/VariableStore.h"
#include "text/EngineText.h"
#include "FuzzDataHost.h"
#include "FuzzInterpreter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "fuzz_stringops: %s\n", what);
    std::abort();
}

// Each first occurrence removed, the search starting again from the beginning.
std::string RemoveBySearching(std::string text, const std::string &pattern) {
    for (int at = FindTextSkippingCodeBlocks(text, pattern, 0); at >= 0; at = FindTextSkippingCodeBlocks(text, pattern, 0))
        text.erase(static_cast<size_t>(at), pattern.size());
    return text;
}

// Each occurrence replaced in place, the search going on after the inserted text.
std::string ReplaceBySearching(std::string text, const std::string &pattern, const std::string &replacement) {
    for (int at = FindTextSkippingCodeBlocks(text, pattern, 0); at >= 0;
         at = FindTextSkippingCodeBlocks(text, pattern, at + static_cast<int>(replacement.size()))) {
        text.replace(static_cast<size_t>(at), pattern.size(), replacement);
    }
    return text;
}

// The string command's operations that stay among the variables.
const int32_t kOperations[] = {0x000, 0x100, 0x200, 0x300, 0x400, 0x800, 0x900, 0xA00, 0xB00, 0xC00, 0xF00, 0x40000, 0x40100, 0x40200};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, size);
    FuzzBytes in(data, size);
    const uint8_t operationByte = in.Byte(), kindByte = in.Byte();
    const std::string target = in.Text(), source = in.Text(), replacement = in.Text();

    if (RemoveTextEverywhere(target, source) != RemoveBySearching(target, source)) Fail("removal differs from the search");
    if (ReplaceTextEverywhere(target, source, replacement) != ReplaceBySearching(target, source, replacement))
        Fail("replacement differs from the search");
    const int first = FirstCharacterBytes(source);
    if (first > static_cast<int>(source.size()) || (first == 0) != source.empty()) Fail("first character outside the text");
    if (!source.empty() && LastCharacterStart(source) >= source.size()) Fail("last character outside the text");

    VariableStore &store = GetVariableStore();
    store = VariableStore();
    store.variableArrays[0].assign(8, 0);
    store.stringVariables = {target, source, std::string()};
    const int32_t operation = kOperations[operationByte % (sizeof kOperations / sizeof kOperations[0])];
    const int32_t kind = kindByte % 3;  // the command's text, a string variable, a reference
    store.variableArrays[0][1] = 3000001;

    EventCommand command;
    command.intArgs = {122, 3000000, kind | operation, kind == 2 ? 2000001 : 3000001};
    command.stringArgs = {source, replacement};
    if (!RunOneCommand(command, ExecStringCommand)) Fail("the command asked to wait");
    if (store.stringVariables.size() != 3) Fail("a write beyond the string variables");
    return 0;
}
