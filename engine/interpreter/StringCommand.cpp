// The string operation command (see StringCommand.h).
#include "interpreter/StringCommand.h"

#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterTexts.h"
#include "interpreter/StringFileAccess.h"
#include "interpreter/TextEntry.h"

#include "data/DataText.h"
#include "data/SceneControl.h"
#include "data/VariableStore.h"

#include "text/EngineText.h"

#include "MdChar.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr char kBlockByte = 0x01;
const char kErrorText[] = "<<ERROR>>";
const char kNotFoundText[] = "<<NotFound>>";

enum : int32_t {
    kSourceKindMask = 0x0F,
    kIndirectTargetBit = 1 << 4,
    kOperationMask = 0x40F00,
    kEntryCancelBit = 1 << 12,
    kEntryShowsTargetBit = 1 << 13,
};

enum SourceKind : int32_t { kSourceText = 0, kSourceVariable = 1, kSourceReference = 2, kSourceEntry = 3 };

enum Operation : int32_t {
    kAppend = 0x100,
    kFirstLine = 0x200,
    kCutFirstLine = 0x300,
    kCutFirstCharacter = 0x400,
    kRemove = 0x800,
    kReplace = 0x900,
    kBefore = 0xA00,
    kAfter = 0xB00,
    kAppendToo = 0xF00,
    kStripBlocks = 0x40000,
    kCutLastCharacter = 0x40100,
};

// The operations that work on the target's current text.
bool ReadsTarget(int32_t operation) {
    switch (operation) {
    case kAppend: case kStringWriteFile: case kRemove: case kReplace: case kBefore: case kAfter: case kAppendToo:
        return true;
    default:
        return false;
    }
}

std::string WithoutCarriageReturns(std::string text) {
    const size_t first = text.find('\r');
    if (first != std::string::npos) text.erase(std::remove(text.begin() + static_cast<std::ptrdiff_t>(first), text.end(), '\r'), text.end());
    return text;
}

// The length of a code block at text[i] as the character walks count it: its length byte + 1
// (cut at the end of the text), or 1 when the length byte is missing or 0x80 or more.
size_t WalkedBlockBytes(std::string_view text, size_t i) {
    if (i + 1 >= text.size()) return 1;
    const unsigned length = static_cast<unsigned char>(text[i + 1]);
    if (length >= 0x80) return 1;
    return std::min<size_t>(length + 1u, text.size() - i);
}

// The byte length of the character at text[i] that the walks step over: at least 1.
size_t WalkedCharacterBytes(std::string_view text, size_t i) {
    if (text[i] == kBlockByte) return WalkedBlockBytes(text, i);
    const int n = CountCharBytes(65001, text.data() + i);
    return std::clamp<size_t>(n > 0 ? static_cast<size_t>(n) : 1u, 1u, text.size() - i);
}

// Writes the rest of a cut into the source variable (kinds 1 and 2; kind 0 has no variable).
void WriteSourceRest(EventInterpreter &in, int32_t kind, int32_t operation, int32_t source, const std::string &rest) {
    if (kind == kSourceVariable) {
        in.WriteString(source, rest);
    } else if (kind == kSourceReference) {
        const bool throughValue =
            operation == kCutFirstLine ? IsIntVariableID(source) : in.ReadString(source) == kErrorText;
        in.WriteString(throughValue ? in.ReadInt(source) : source, rest);
    }
}

}  // namespace

// ---- Text operations -----------------------------------------------------------------------------

std::string RemoveTextEverywhere(std::string_view text, std::string_view pattern) {
    std::string out;
    if (pattern.empty()) return std::string(text);
    const size_t m = pattern.size();
    out.reserve(text.size());
    // The search of FindTextSkippingCodeBlocks steps over code blocks for patterns of 1 to 3 bytes
    // that do not begin with a block; every other pattern is a plain search.
    if (m > 3 || pattern[0] == kBlockByte) {
        // The leftmost occurrence of a text without any is the one that ends first: the result so
        // far holds none, so each byte added can only complete one at its end. Such an occurrence
        // begins in the result only within m - 1 bytes of a join (the start, or a removal); past
        // them the next one lies in the text itself and is found by a plain search.
        size_t i = 0;
        while (i < text.size()) {
            size_t joined = 0;
            while (joined + 1 < m && i < text.size()) {
                out.push_back(text[i++]);
                ++joined;
                if (out.size() >= m && std::string_view(out).substr(out.size() - m) == pattern) {
                    out.resize(out.size() - m);
                    joined = 0;
                }
            }
            if (i >= text.size()) break;
            // The result's last m - 1 bytes are text[i - m + 1, i): search the text from there.
            const size_t at = text.find(pattern, i + 1 - m);
            if (at == std::string_view::npos) {
                out.append(text.substr(i));
                break;
            }
            if (at >= i) {
                out.append(text.substr(i, at - i));
            } else {
                out.resize(out.size() - (i - at));  // it begins among the result's last bytes
            }
            i = at + m;
        }
        return out;
    }
    // The same with the search's steps: it tries a start at every byte outside code blocks.
    // before[j] is the search's state on reaching byte j: 0 outside blocks, n > 0 inside a block
    // with n bytes still to step over, kLengthNext on a block's length byte; tried[j] tells
    // whether it tries a start there. A removal takes both back with the bytes.
    constexpr uint16_t kLengthNext = 0xFFFF;
    std::vector<uint16_t> before;
    std::vector<uint8_t> tried;
    before.reserve(text.size() + 1);
    tried.reserve(text.size());
    before.push_back(0);
    for (char c : text) {
        const uint16_t now = before.back();
        uint16_t next = 0;
        bool tries = false;
        if (now == kLengthNext) {
            // A block of length byte L is L + 1 bytes; with L = 0 it is its first byte alone, so
            // this byte is tried after all.
            const unsigned length = static_cast<unsigned char>(c);
            tries = length == 0;
            next = length >= 2 ? static_cast<uint16_t>(length - 1) : 0;
        } else if (now > 0) {
            next = static_cast<uint16_t>(now - 1);
        } else if (c == kBlockByte) {
            next = kLengthNext;
        } else {
            tries = true;
        }
        out.push_back(c);
        tried.push_back(tries ? 1 : 0);
        before.push_back(next);
        if (out.size() < m) continue;
        const size_t start = out.size() - m;
        if (tried[start] && std::string_view(out).substr(start) == pattern) {
            out.resize(start);
            tried.resize(start);
            before.resize(start + 1);
        }
    }
    return out;
}

std::string ReplaceTextEverywhere(std::string_view text, std::string_view pattern, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (;;) {
        const int at = FindTextSkippingCodeBlocks(text, pattern, static_cast<int>(std::min<size_t>(from, INT32_MAX)));
        if (at < 0) break;
        out.append(text.substr(from, static_cast<size_t>(at) - from));
        out.append(replacement);
        from = static_cast<size_t>(at) + pattern.size();
    }
    out.append(text.substr(std::min(from, text.size())));
    return out;
}

int FirstCharacterBytes(std::string_view text) {
    if (text.empty()) return 0;
    int n;
    if (text[0] == kBlockByte) {
        // The length byte is read as a signed byte: 0x80 .. 0xFE make the length negative.
        n = text.size() >= 2 ? static_cast<int8_t>(text[1]) + 1 : 1;
    } else {
        n = CountCharBytes(65001, text.data());
    }
    if (n < 0) return -1;
    return static_cast<int>(std::clamp<size_t>(static_cast<size_t>(n), 1, text.size()));
}

size_t LastCharacterStart(std::string_view text) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i += WalkedCharacterBytes(text, i)) start = i;
    return start;
}

// ---- The command -------------------------------------------------------------------------------

bool ExecStringCommand(EventInterpreter &in) {
    const EventCommand &c = *in.current;
    const int32_t flags = CommandArg(c, 2);
    const int32_t kind = flags & kSourceKindMask;
    const int32_t operation = flags & kOperationMask;
    const int32_t source = CommandArg(c, 3);
    const int32_t target = (flags & kIndirectTargetBit) ? in.ReadInt(CommandArg(c, 1)) : CommandArg(c, 1);

    if (kind == kSourceEntry && GetSceneControl().textEntryOpen) return false;  // again next frame
    std::string t = ReadsTarget(operation) ? in.ReadString(target) : std::string();
    std::string s;
    switch (kind) {
    case kSourceText: s = in.ExpandText(CommandText(c, 0)); break;
    case kSourceVariable: s = in.ReadString(source); break;
    case kSourceReference: s = in.ReadString(IsIntVariableID(source) ? in.ReadInt(source) : source); break;
    case kSourceEntry: {
        const std::string shown = (flags & kEntryShowsTargetBit) ? in.ReadString(target) : std::string();
        OpenTextEntry(in, target, in.ReadInt(source), (flags & kEntryCancelBit) != 0,
                      (flags & kEntryShowsTargetBit) ? &shown : nullptr, t);
        t.clear();
        break;
    }
    default: break;
    }

    switch (operation) {
    case kFirstLine:
    case kCutFirstLine: {
        s = WithoutCarriageReturns(std::move(s));
        const int at = FindTextSkippingCodeBlocks(s, "\n", 0);
        const size_t line = at < 0 ? s.size() : static_cast<size_t>(at);
        if (operation == kCutFirstLine) WriteSourceRest(in, kind, operation, source, line < s.size() ? s.substr(line + 1) : std::string());
        s.resize(line);
        break;
    }
    case kCutFirstCharacter: {
        const int n = FirstCharacterBytes(s);
        if (n < 0) {
            // The whole text goes to the target, so the source variable is emptied: nothing is
            // lost, and a loop that cuts until the source is empty still ends.
            ReportInterpreterError(
                DataMessageText("【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)"),
                s, FormatExecutionLocation());
            WriteSourceRest(in, kind, operation, source, std::string());
            break;
        }
        WriteSourceRest(in, kind, operation, source, s.substr(static_cast<size_t>(n)));
        s.resize(static_cast<size_t>(n));
        break;
    }
    case kCutLastCharacter: {
        const size_t start = LastCharacterStart(s);
        WriteSourceRest(in, kind, operation, source, s.substr(0, start));
        s.erase(0, start);
        break;
    }
    case kStripBlocks:
        t.clear();
        s = StripCodeBlocks(s);
        break;
    case kRemove:
        t = RemoveTextEverywhere(t, s);
        s.clear();
        break;
    case kReplace:
        t = ReplaceTextEverywhere(t, s, in.ExpandText(CommandText(c, 1)));
        s.clear();
        break;
    case kBefore:
    case kAfter: {
        s = WithoutCarriageReturns(std::move(s));
        const int at = FindTextSkippingCodeBlocks(t, s, 0);
        if (at < 0) {
            t = kNotFoundText;
        } else if (operation == kBefore) {
            t.resize(static_cast<size_t>(at));
        } else {
            t.erase(0, static_cast<size_t>(at) + s.size());
        }
        s.clear();
        break;
    }
    case kStringReadFile:
    case kStringWriteFile:
    case kStringListFolder:
    case kStringReadBase64:
        // A write, and every refusal, ends the command without storing.
        if (!RunStringFileOperation(in, operation, c.intArgs.size() >= 5 ? CommandArg(c, 4) : -1, t, s)) return true;
        break;
    default: break;
    }

    const std::string result = t + in.ExpandText(s);
    if (IsIntVariableID(target)) {
        in.WriteInt(target, ReadLeadingDecimal(result));
    } else {
        in.WriteString(target, result);
    }
    return true;
}
