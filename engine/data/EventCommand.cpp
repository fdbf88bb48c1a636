/*
 * Reads event commands and move routes from the data reader, carries routes to and from the save
 * stream, and resolves a command's compiled operands. ReadCommandList sizes a list and fills it
 * through ReadEventCommand, which hands an attached route to ReadMoveRoute. The route parsers are
 * templates over a source, so data files and saves share one byte layout, and WriteMoveRoute and
 * WriteMoveCommand must mirror it. Reader and save stream are shared objects, so the order of the
 * calls is the format itself.
 */
#include "data/EventCommand.h"

#include "data/DataSources.h"

#include <atomic>
#include <cstring>

void InitEventCommand(EventCommand &command) { command = EventCommand(); }
void InitMoveRoute(MoveRoute &route) { route = MoveRoute(); }
void InitMoveCommand(MoveCommand &command) { command = MoveCommand(); }

// Swapping with an empty temporary gives the memory back at once, where clear() could keep the
// capacity. The indent is left as it was.
void DestroyEventCommand(EventCommand &command) {
    std::vector<int32_t>().swap(command.intArgs);
    std::vector<std::string>().swap(command.stringArgs);
    std::vector<MoveRoute>().swap(command.moveRoute);
    std::vector<int32_t>().swap(command.jumpTargets);
    std::vector<CompiledOperand>().swap(command.operandRefs);
}

// An operand whose argument is 0 or more indexes the command's own intArgs; a negative one means a
// variable. A pointer into intArgs is good only until that vector is resized.
const int32_t *CompiledOperandSlot(const EventCommand &command, size_t i) {
    if (i >= command.operandRefs.size()) return nullptr;
    const CompiledOperand &o = command.operandRefs[i];
    if (o.argument < 0) return o.variable.Get();
    const size_t argument = static_cast<size_t>(o.argument);
    return argument < command.intArgs.size() ? &command.intArgs[argument] : nullptr;
}

// Only variable operands can be written to, so an operand that names an argument gives null here
// although CompiledOperandSlot can read it.
int32_t *CompiledOperandTarget(const EventCommand &command, size_t i) {
    if (i >= command.operandRefs.size() || command.operandRefs[i].argument >= 0) return nullptr;
    return command.operandRefs[i].variable.Get();
}

// A variable without a direct slot is read by its id instead; an operand index or argument index
// out of range gives 0.
int32_t CompiledOperandValue(const EventCommand &command, size_t i) {
    if (const int32_t *slot = CompiledOperandSlot(command, i)) return *slot;
    if (i >= command.operandRefs.size() || command.operandRefs[i].argument >= 0) return 0;
    return ReadIntVariable(command.operandRefs[i].variable.Id());
}

void DestroyMoveRoute(MoveRoute &route) { std::vector<MoveCommand>().swap(route.commands); }

bool ReadEventCommand(EventCommand &command) {
    DataReader &r = GetDataReader();
    // The count is a signed byte, so a command holds at most 127 integers, and a negative count is
    // malformed.
    int n = r.ReadSignedByte();
    if (n < 0) throw kDataFileMalformed;
    r.CheckCount(n, 4);
    command.intArgs.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) command.intArgs[static_cast<size_t>(i)] = r.ReadInt32();
    command.indent = r.ReadByte();
    int m = r.ReadSignedByte();
    if (m < 0) throw kDataFileMalformed;
    r.CheckCount(m, 4);
    command.stringArgs.resize(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) command.stringArgs[static_cast<size_t>(i)] = r.ReadString();
    command.moveRoute.clear();
    if (r.ReadSignedByte() >= 1) {
        command.moveRoute.resize(1);
        ReadMoveRoute(command.moveRoute[0], false);
    }
    // These two are not part of the record; clearing them keeps a reused command from holding
    // entries of its former contents.
    command.jumpTargets.clear();
    command.operandRefs.clear();
    return true;
}

uint64_t CommandList::NextVersion() {
    // Shared by every list of every thread, so no two states of any lists share a version.
    static std::atomic<uint64_t> last{0};
    // fetch_add returns the value before the addition, so the first version is 1. Relaxed order is
    // enough because only uniqueness matters.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The list never ends up empty, and its last command always gets -1 as first integer, whatever was
// read there. With count 3 the third command is overwritten; with count 0 a single default command
// holds just -1.
void ReadCommandList(int32_t count, CommandList &list) {
    list.clear();
    GetDataReader().CheckCount(count, kMinEventCommandBytes);
    list.resize(count > 0 ? static_cast<size_t>(count) : 1);
    for (int32_t i = 0; i < count; ++i) ReadEventCommand(list[static_cast<size_t>(i)]);
    EventCommand &last = list.back();
    if (last.intArgs.empty()) last.intArgs.push_back(0);
    last.intArgs[0] = -1;
}

namespace {

// The search stops at the limit because the text need not contain a NUL.
size_t TextLength(const char *text, size_t limit) {
    const void *nul = std::memchr(text, 0, limit);
    return nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : limit;
}

template <class Source> bool ReadMoveCommandFrom(Source &src, MoveCommand &command) {
    uint8_t argCount = 0, textLength = 0;
    if (!src.Byte(command.code) || !src.Byte(argCount)) return false;
    if (!src.Count(argCount, 4)) return false;
    command.args.resize(argCount);
    for (uint8_t i = 0; i < argCount; ++i)
        if (!src.Int32(command.args[i])) return false;
    if (!src.Byte(textLength)) return false;
    // The length is one byte, at most 255, so it always fits.
    char text[256];
    if (!src.Bytes(text, textLength)) return false;
    command.text.assign(text, TextLength(text, textLength));
    return true;
}

template <class Source> bool ReadMoveRouteFrom(Source &src, MoveRoute &route) {
    // This order is the stored order; WriteMoveRoute lists the same six.
    uint8_t *fields[6] = {&route.animationSpeed, &route.moveSpeed, &route.moveFrequency,
                          &route.moveType,       &route.flags,     &route.option5};
    for (uint8_t *field : fields)
        if (!src.Byte(*field)) return false;
    int32_t count = 0;
    if (!src.Int32(count)) return false;
    // Checked before the resize, so a bad count allocates nothing.
    if (count < 0 || count > kMaxMoveCommands) return false;
    if (!src.Count(count, kMinMoveCommandBytes)) return false;
    route.commands.resize(static_cast<size_t>(count));
    for (MoveCommand &c : route.commands)
        if (!ReadMoveCommandFrom(src, c)) return false;
    return true;
}

} // namespace

bool ReadMoveRoute(MoveRoute &route, bool fromSave) {
    if (fromSave) {
        SaveFileSource src;
        return ReadMoveRouteFrom(src, route);
    }
    DataFileSource src;
    return ReadMoveRouteFrom(src, route);
}

bool ReadMoveCommand(MoveCommand &command, bool fromSave) {
    if (fromSave) {
        SaveFileSource src;
        return ReadMoveCommandFrom(src, command);
    }
    DataFileSource src;
    return ReadMoveCommandFrom(src, command);
}

// text[n] is the first byte dropped. If a three-byte character starts one byte before the limit,
// text[n] is its second byte, so n steps back once and the whole character goes.
std::string CutMoveText(const std::string &text) {
    size_t n = TextLength(text.c_str(), text.size());
    if (n <= kMaxMoveText) return text.substr(0, n);
    n = kMaxMoveText;
    // Step back over continuation bytes so a character is never split.
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

bool WriteMoveCommand(const MoveCommand &command) {
    SaveStream &s = GetSaveStream();
    s.WriteByte(command.code);
    // A count byte cannot say more than 255: the arguments beyond it are not written.
    size_t argCount = command.args.size() < 255 ? command.args.size() : 255;
    s.WriteByte(static_cast<uint8_t>(argCount));
    for (size_t i = 0; i < argCount; ++i) s.WriteInt32(command.args[i]);
    std::string text = CutMoveText(command.text);
    // The length counts the closing NUL: "abc" is written as 4 and four bytes, and reading cuts it
    // back to three. kMaxMoveText must therefore stay at 254 or less.
    s.WriteByte(static_cast<uint8_t>(text.size() + 1));
    s.WriteBytes(text.c_str(), text.size() + 1);
    return true;
}

bool WriteMoveRoute(const MoveRoute &route) {
    SaveStream &s = GetSaveStream();
    const uint8_t fields[6] = {route.animationSpeed, route.moveSpeed, route.moveFrequency,
                               route.moveType,       route.flags,     route.option5};
    s.WriteBytes(fields, 6);
    s.WriteInt32(static_cast<int32_t>(route.commands.size()));
    for (const MoveCommand &c : route.commands) WriteMoveCommand(c);
    return true;
}
