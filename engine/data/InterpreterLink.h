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
