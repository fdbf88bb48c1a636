// The label index of a command list (see LabelIndex.h).
#include "interpreter/LabelIndex.h"

#include "interpreter/EventInterpreter.h"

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
    const EventCommand *data = nullptr;
    size_t size = 0;
    std::vector<int32_t> codes; // the code of every command when the index was built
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

    bool Matches(const CommandList &l) const {
        if (&l != list || l.data() != data || l.size() != size) return false;
        for (size_t i = 0; i < size; ++i)
            if (l[i].Code() != codes[i]) return false;
        for (const Text &t : texts)
            if (CommandText(l[static_cast<size_t>(t.at)], 0) != t.written) return false;
        return true;
    }

    void Build(const CommandList &l, EventInterpreter &interpreter) {
        *this = LabelIndex();
        list = &l;
        data = l.data();
        size = l.size();
        codes.reserve(size);
        for (size_t i = 0; i < size && i < static_cast<size_t>(INT32_MAX - 1); ++i) {
            const EventCommand &c = l[i];
            codes.push_back(c.Code());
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
        codes.resize(size, 0);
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
