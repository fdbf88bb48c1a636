// Links from the scene control to event interpreters that never dangle.
//
// The scene control remembers the interpreter that waits for the message window, the one that
// waits for a choice and the one that runs now. Interpreters live in places that move (a call
// stack of child interpreters is a vector; the main interpreter sits in the screen state, which is
// replaced at every return to the title), so a plain pointer would outlive its interpreter. A link
// names an interpreter by an identity that is never reused: the link reads as empty once its
// interpreter is destroyed, moved from, or overwritten by an assignment, and a copy of an
// interpreter is a new interpreter with an identity of its own.
#pragma once

#include <cstdint>
#include <memory>

class LinkableInterpreter {
public:
    LinkableInterpreter();
    LinkableInterpreter(const LinkableInterpreter &other);
    LinkableInterpreter(LinkableInterpreter &&other) noexcept;
    LinkableInterpreter &operator=(const LinkableInterpreter &other);
    LinkableInterpreter &operator=(LinkableInterpreter &&other) noexcept;
    virtual ~LinkableInterpreter();

    // Ends the wait on the message or choice window (the interpreter's window-wait byte).
    virtual void EndWindowWait() = 0;
    // Stores a choice's result into the interpreter's branch slot of the given indent.
    virtual void StoreChoiceResult(int slot, int32_t value) = 0;

    uint64_t LinkIdentity() const { return identity_; }

private:
    void TakeNewIdentity();
    uint64_t identity_ = 0;
};

class InterpreterLink {
public:
    InterpreterLink() = default;
    explicit InterpreterLink(LinkableInterpreter *interpreter) { Set(interpreter); }

    void Set(LinkableInterpreter *interpreter) { identity_ = interpreter ? interpreter->LinkIdentity() : 0; }
    void Clear() { identity_ = 0; }
    // The linked interpreter, or null when none is linked or it is gone.
    LinkableInterpreter *Get() const;
    bool IsEmpty() const { return Get() == nullptr; }

private:
    uint64_t identity_ = 0;
};

// Owns one interpreter with value semantics: a copy of the slot holds a copy of its interpreter
// (made by the interpreter's own copy constructor, so the copy is a new interpreter), a move hands
// the same interpreter over. The screen state keeps the main interpreter here; the interpreter's
// layer, above this one, says which type the slot holds.
class InterpreterSlot {
public:
    InterpreterSlot() = default;
    InterpreterSlot(const InterpreterSlot &other) { CopyFrom(other); }
    InterpreterSlot(InterpreterSlot &&other) noexcept = default;
    InterpreterSlot &operator=(const InterpreterSlot &other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }
    InterpreterSlot &operator=(InterpreterSlot &&other) noexcept = default;

    // A new default-constructed T in the slot (the one held before is destroyed).
    template <class T> T &Emplace() {
        auto made = std::make_unique<T>();
        T &result = *made;
        held_ = std::move(made);
        copy_ = [](const LinkableInterpreter &from) -> std::unique_ptr<LinkableInterpreter> {
            return std::make_unique<T>(static_cast<const T &>(from));
        };
        return result;
    }
    LinkableInterpreter *Get() const { return held_.get(); }

private:
    void CopyFrom(const InterpreterSlot &other) {
        held_ = other.held_ ? other.copy_(*other.held_) : nullptr;
        copy_ = other.copy_;
    }
    std::unique_ptr<LinkableInterpreter> held_;
    std::unique_ptr<LinkableInterpreter> (*copy_)(const LinkableInterpreter &) = nullptr;
};
