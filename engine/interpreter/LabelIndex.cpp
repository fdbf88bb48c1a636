// The label index of a command list (see LabelIndex.h).
#include "interpreter/LabelIndex.h"

#include "interpreter/EventInterpreter.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kLabel = 212;
constexpr int32_t kJump = 213;

// A text whose expansion reads nothing but itself: every control code that reads a variable, a
// database or the event starts with a backslash.
bool IsFixedText(const std::string &text) { return text.find('\\') == std::string::npos; }

struct LabelIndex {
    const CommandList *list = nullptr;
    uint64_t version = 0;  // the list's version when the index was built
    struct Text {
        int32_t at;            // index of the label or jump
        bool fixed;            // no control codes: `expanded` holds its expansion
        std::string written;   // the text as the command holds it
        std::string expanded;
    };
    std::vector<Text> texts;                          // every label and jump, in list order
    std::vector<int32_t> changingLabels;              // labels with control codes, in list order
    std::unordered_map<std::string, int32_t> firstFixed; // expansion -> first label without codes
    std::unordered_map<int32_t, size_t> jumpText;     // jump index -> its entry in `texts`

    // A list changes its version with every change, and no other list has had that version.
    bool Matches(const CommandList &l) const { return &l == list && l.Version() == version; }

    void Build(const CommandList &l, EventInterpreter &interpreter) {
        *this = LabelIndex();
        list = &l;
        version = l.Version();
        for (size_t i = 0; i < l.size() && i < static_cast<size_t>(INT32_MAX - 1); ++i) {
            const EventCommand &c = l[i];
            if (c.Code() != kLabel && c.Code() != kJump) continue;
            Text t{static_cast<int32_t>(i), false, CommandText(c, 0), std::string()};
            t.fixed = IsFixedText(t.written);
            if (t.fixed) t.expanded = interpreter.ExpandText(t.written);
            if (c.Code() == kJump) {
                jumpText[t.at] = texts.size();
            } else if (!t.fixed) {
                changingLabels.push_back(t.at);
            } else {
                firstFixed.emplace(t.expanded, t.at); // the first label of a text stays
            }
            texts.push_back(std::move(t));
        }
    }
};

// The indexes of the lists the thread's interpreters ran last (parallel events take turns).
LabelIndex &IndexFor(const CommandList &list, EventInterpreter &interpreter) {
    constexpr size_t kKept = 8;
    thread_local LabelIndex kept[kKept];
    thread_local size_t next = 0;
    for (LabelIndex &index : kept)
        if (index.Matches(list)) return index;
    LabelIndex &index = kept[next];
    next = (next + 1) % kKept;
    index.Build(list, interpreter);
    return index;
}

} // namespace

int32_t FindJumpLabel(EventInterpreter &interpreter, const EventCommand &jump) {
    const CommandList &list = *interpreter.commands;
    const LabelIndex &index = IndexFor(list, interpreter);
    std::string wanted;
    const bool inList = list.data() <= &jump && &jump < list.data() + list.size();
    auto own = inList ? index.jumpText.find(static_cast<int32_t>(&jump - list.data())) : index.jumpText.end();
    if (own != index.jumpText.end() && index.texts[own->second].fixed) {
        wanted = index.texts[own->second].expanded;
    } else {
        wanted = interpreter.ExpandText(CommandText(jump, 0));
    }
    auto fixed = index.firstFixed.find(wanted);
    const int32_t fixedAt = fixed == index.firstFixed.end() ? -1 : fixed->second;
    // A label with control codes before it may match first: those are expanded now, in order.
    for (int32_t at : index.changingLabels) {
        if (fixedAt >= 0 && at > fixedAt) break;
        if (interpreter.ExpandText(CommandText(list[static_cast<size_t>(at)], 0)) == wanted) return at;
    }
    return fixedAt;
}
