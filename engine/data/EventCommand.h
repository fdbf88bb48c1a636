// Event commands, command lists and move routes: the records, their data-file encoding and the
// save encoding of move routes.
#pragma once

#include "data/VariableStore.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

struct MoveCommand {
    uint8_t code = 0;
    std::vector<int32_t> args;
    std::string text;
};

struct MoveRoute {
    uint8_t moveType = 0;
    uint8_t animationSpeed = 3;
    uint8_t moveSpeed = 3;
    uint8_t moveFrequency = 3;
    uint8_t flags = 3;
    uint8_t option5 = 2;
    std::vector<MoveCommand> commands;

    int HasIdleAnimation() const { return (flags >> 0) & 1; }
    int HasMoveAnimation() const { return (flags >> 1) & 1; }
    int HasFixedDirection() const { return (flags >> 2) & 1; }
    int HasPassThrough() const { return (flags >> 3) & 1; }
    int IsDrawnOnTop() const { return (flags >> 4) & 1; }
    int HasExtendedHitArea() const { return (flags >> 5) & 1; }
    int IsPlacedHalfTileUp() const { return (flags >> 6) & 1; }
    int IsPlacedHalfTileLeft() const { return (flags >> 7) & 1; }
};

// One operand slot of a compiled command (filled by the common-event compiler): the command's own
// argument `argument` (a literal operand), or, when `argument` is -1, the integer variable bound in
// `variable` (re-resolved whenever the storage behind it may have moved).
struct CompiledOperand {
    int32_t argument = -1;
    IntVariableBinding variable;
};

struct EventCommand {
    std::vector<int32_t> intArgs{0}; // intArgs[0] is the command code
    uint8_t indent = 0;
    std::vector<std::string> stringArgs;
    std::vector<MoveRoute> moveRoute; // 0 or 1 entries
    std::vector<int32_t> jumpTargets; // filled by the common-event compiler
    std::vector<CompiledOperand> operandRefs; // filled by the common-event compiler

    int32_t Code() const { return intArgs.empty() ? 0 : intArgs[0]; }
};

// The commands of an event page or a common event, with a version: every change to the list (and
// every access that could change a command: the non-const accessors) gives it a version no list has
// had before, so what was worked out from a list (the label index of the jumps) stays valid while the
// list keeps its version. Otherwise it reads and changes like the vector it holds.
class CommandList {
public:
    using Items = std::vector<EventCommand>;
    using value_type = EventCommand;
    using size_type = Items::size_type;
    using iterator = Items::iterator;
    using const_iterator = Items::const_iterator;
    using reference = EventCommand &;
    using const_reference = const EventCommand &;

    CommandList() = default;
    CommandList(std::initializer_list<EventCommand> commands) : items_(commands) {}
    CommandList(Items commands) : items_(std::move(commands)) {}
    explicit CommandList(size_t n) : items_(n) {}
    CommandList(size_t n, const EventCommand &command) : items_(n, command) {}
    template <class It> CommandList(It first, It last) : items_(first, last) {}
    CommandList(const CommandList &other) : items_(other.items_) {}
    CommandList(CommandList &&other) noexcept : items_(std::move(other.items_)) { other.Touch(); }
    CommandList &operator=(const CommandList &other) {
        Touch();
        items_ = other.items_;
        return *this;
    }
    CommandList &operator=(CommandList &&other) noexcept {
        Touch();
        other.Touch();
        items_ = std::move(other.items_);
        return *this;
    }
    CommandList &operator=(std::initializer_list<EventCommand> commands) {
        Touch();
        items_ = commands;
        return *this;
    }

    // The list's version: equal versions mean the same list with the same commands.
    uint64_t Version() const { return version_; }

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    size_t capacity() const { return items_.capacity(); }
    const EventCommand *data() const { return items_.data(); }
    const EventCommand &operator[](size_t i) const { return items_[i]; }
    const EventCommand &at(size_t i) const { return items_.at(i); }
    const EventCommand &front() const { return items_.front(); }
    const EventCommand &back() const { return items_.back(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    const_iterator cbegin() const { return items_.cbegin(); }
    const_iterator cend() const { return items_.cend(); }

    EventCommand *data() { return Touch(), items_.data(); }
    EventCommand &operator[](size_t i) { return Touch(), items_[i]; }
    EventCommand &at(size_t i) { return Touch(), items_.at(i); }
    EventCommand &front() { return Touch(), items_.front(); }
    EventCommand &back() { return Touch(), items_.back(); }
    iterator begin() { return Touch(), items_.begin(); }
    iterator end() { return Touch(), items_.end(); }
    void clear() { Touch(), items_.clear(); }
    void reserve(size_t n) { Touch(), items_.reserve(n); }
    void resize(size_t n) { Touch(), items_.resize(n); }
    void resize(size_t n, const EventCommand &command) { Touch(), items_.resize(n, command); }
    void push_back(const EventCommand &command) { Touch(), items_.push_back(command); }
    void push_back(EventCommand &&command) { Touch(), items_.push_back(std::move(command)); }
    template <class... Args> EventCommand &emplace_back(Args &&...args) {
        return Touch(), items_.emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() { Touch(), items_.pop_back(); }
    template <class... Args> iterator insert(const_iterator at, Args &&...args) {
        return Touch(), items_.insert(at, std::forward<Args>(args)...);
    }
    iterator erase(const_iterator at) { return Touch(), items_.erase(at); }
    iterator erase(const_iterator first, const_iterator last) { return Touch(), items_.erase(first, last); }
    template <class... Args> void assign(Args &&...args) { Touch(), items_.assign(std::forward<Args>(args)...); }
    void swap(CommandList &other) noexcept {
        Touch();
        other.Touch();
        items_.swap(other.items_);
    }

private:
    static uint64_t NextVersion();
    void Touch() { version_ = NextVersion(); }

    Items items_;
    uint64_t version_ = NextVersion();
};

// The int behind compiled operand i of a command: its own argument, or the bound variable's
// storage; null when the command has no such operand or the variable has no int storage now.
const int32_t *CompiledOperandSlot(const EventCommand &command, size_t i);
// The storage of a compiled operand that is a bound variable (never the command's own argument);
// null as above.
int32_t *CompiledOperandTarget(const EventCommand &command, size_t i);
// The value of compiled operand i: its slot's, or, for a variable with no storage now, the value
// read by its ID; 0 for a missing operand.
int32_t CompiledOperandValue(const EventCommand &command, size_t i);

// The most move commands a route may hold.
constexpr int32_t kMaxMoveCommands = 65536;
// The smallest encodings, for checking counts against what remains of a file.
constexpr size_t kMinEventCommandBytes = 4; // N, indent, M, R
constexpr size_t kMinMoveCommandBytes = 3;  // code, A, T
constexpr size_t kMinMoveRouteBytes = 10;   // six setting bytes, K

void InitEventCommand(EventCommand &command);
void InitMoveRoute(MoveRoute &route);
void InitMoveCommand(MoveCommand &command);
void DestroyEventCommand(EventCommand &command);
void DestroyMoveRoute(MoveRoute &route);

// Reads one command at the data reader's position. Throws kDataFileMalformed on a short or
// malformed command (argument counts of 128 or more included).
bool ReadEventCommand(EventCommand &command);
// Reads `count` commands into `list` and sets the code of the last one to -1. A count of 0 gives
// one command with code -1 (every list ends with one); a negative count is malformed.
void ReadCommandList(int32_t count, CommandList &list);

// fromSave false reads through the data reader (throws on a short file); true through the save
// stream (false and its overrun flag set on a short stream). A route of more than 65,536 commands
// (or a negative count) is refused: false, the commands left as they were.
bool ReadMoveRoute(MoveRoute &route, bool fromSave);
bool ReadMoveCommand(MoveCommand &command, bool fromSave);
// Write into the save stream at its position.
bool WriteMoveRoute(const MoveRoute &route);
bool WriteMoveCommand(const MoveCommand &command);

// The longest move text a length byte can carry (254 bytes and the NUL). Longer texts are cut at
// a UTF-8 character boundary when written.
constexpr size_t kMaxMoveText = 254;
std::string CutMoveText(const std::string &text);
