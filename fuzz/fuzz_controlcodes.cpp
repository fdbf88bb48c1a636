// Message-text control codes over arbitrary bytes: the expansion in both modes (with the "@" first
// line and affixes as the control byte chooses), the decoding, the newline escaping and the upgrade
// of older blocks. Input: a control byte, then the text. Every call must end and hand back a text;
// the checks are what holds for any input.
#include "interpreter/ControlCodes.h"

#include "data/VariableStore.h"
#include "FuzzDataHost.h"

#include <cstdint>
#include <cstdlib>
#include <string>

static void Check(bool condition) {
    if (!condition) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    FuzzDataHost host(data, size);
    static bool once = [] {
        VariableStore &store = GetVariableStore();
        store.variableArrays[0].assign(64, 0);
        for (int i = 0; i < 64; ++i) store.variableArrays[0][static_cast<size_t>(i)] = i * 3 - 20;
        store.stringVariables = {"\\v[3]", "text", "\\udb[0:0]"};
        return true;
    }();
    (void)once;
    const uint8_t control = data[0];
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const ControlCodeContext context{control & 1 ? 2 : -1, control & 2 ? 1 : -1, 0};
    const bool variablesOnly = (control & 4) != 0;
    const std::string expanded =
        ExpandControlCodes(text, context, variablesOnly, (control & 8) != 0, "\\E", "\\c[2]", (control & 16) != 0);
    // Without codes, a line or affixes the text comes back as it was.
    if (!(control & 24) && text.find_first_of("\\\r<") == std::string::npos && text.find('\x01') == std::string::npos)
        Check(expanded == text);

    const std::string decoded = DecodeControlCodesToText(text);
    // A three-byte block's written form is at most six bytes, and nothing else grows.
    Check(decoded.size() <= 2 * text.size());
    Check(text.find('\x01') != std::string::npos || decoded == text);
    DecodeControlCodesToText(expanded);
    EscapeNewlines(text);

    const std::string upgraded = ExpandTwoByteCodeBlocks(text);
    Check(upgraded.size() >= text.size() && upgraded.size() <= text.size() + text.size() / 2 + 1);
    return 0;
}
