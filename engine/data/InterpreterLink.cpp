#include "data/InterpreterLink.h"

#include <unordered_map>

namespace {

// Every living interpreter by its identity (main thread only). It is never destroyed: interpreters
// held by the process's global objects end after it would have, at the program's exit.
std::unordered_map<uint64_t, LinkableInterpreter *> &Registry() {
    static auto *registry = new std::unordered_map<uint64_t, LinkableInterpreter *>();
    return *registry;
}

uint64_t g_nextIdentity = 1;

}  // namespace

void LinkableInterpreter::TakeNewIdentity() {
    if (identity_ != 0) Registry().erase(identity_);
    identity_ = g_nextIdentity++;
    Registry()[identity_] = this;
}

LinkableInterpreter::LinkableInterpreter() { TakeNewIdentity(); }

LinkableInterpreter::LinkableInterpreter(const LinkableInterpreter &) { TakeNewIdentity(); }

LinkableInterpreter::LinkableInterpreter(LinkableInterpreter &&other) noexcept {
    TakeNewIdentity();
    other.TakeNewIdentity();
}

LinkableInterpreter &LinkableInterpreter::operator=(const LinkableInterpreter &other) {
    if (this != &other) TakeNewIdentity();
    return *this;
}

LinkableInterpreter &LinkableInterpreter::operator=(LinkableInterpreter &&other) noexcept {
    if (this != &other) {
        TakeNewIdentity();
        other.TakeNewIdentity();
    }
    return *this;
}

LinkableInterpreter::~LinkableInterpreter() { Registry().erase(identity_); }

LinkableInterpreter *InterpreterLink::Get() const {
    if (identity_ == 0) return nullptr;
    const auto &registry = Registry();
    const auto it = registry.find(identity_);
    return it == registry.end() ? nullptr : it->second;
}
