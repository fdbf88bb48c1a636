// The variable operation command (see VariableCommand.h).
#include "interpreter/VariableCommand.h"

#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"
#include "interpreter/InterpreterTexts.h"

#include "data/DataText.h"
#include "data/VariableStore.h"

#include "text/EngineText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr int32_t kSaturation = 2000000000;
constexpr int32_t kLimit = 999999;
constexpr double kPi = kEventCommandPi;
constexpr int32_t kDatabaseTarget = 1100000000;
constexpr int32_t kFirstVariableOperandId = 1000000;
constexpr int kAngleOperator = 9;
const char kVariableErrorText[] = "<<ERROR>>";

enum : int32_t {
    kLimitBit = 1 << 0,
    kRealBit = 1 << 1,
    kLiteral1Bit = 1 << 2,
    kLiteral2Bit = 1 << 3,
    kTargetIndirectBit = 1 << 4,
    kIndirect1Bit = 1 << 5,
    kIndirect2Bit = 1 << 6,
    kRangeBit = 1 << 16,
};

int AssignmentOperator(int32_t flags) { return (flags >> 8) & 0x0F; }
int CalculationOperator(int32_t flags) { return (flags >> 12) & 0x0F; }

// ---- Arithmetic --------------------------------------------------------------------------------

int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::max<int64_t>(-kSaturation, std::min<int64_t>(kSaturation, v)));
}

// The low 32 bits, as the fast forms' wrapping arithmetic leaves them.
int32_t WrapToInt32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// x * y saturated at +-2,000,000,000, for any 64-bit factors.
int32_t SaturatedProduct(int64_t x, int64_t y) {
    int64_t p = 0;
    if (__builtin_mul_overflow(x, y, &p)) return (x < 0) != (y < 0) ? -kSaturation : kSaturation;
    return Saturate(p);
}

// A double as the stored integer: truncated toward zero and saturated, the saturation tested
// before the conversion (NaN gives 0).
int32_t StoredFromReal(double v) {
    if (std::isnan(v)) return 0;
    if (v >= kSaturation) return kSaturation;
    if (v <= -kSaturation) return -kSaturation;
    return static_cast<int32_t>(v);
}

// trunc(v) as a 64-bit integer (NaN gives 0; far beyond any operand's reach it is clamped).
int64_t TruncatedReal(double v) {
    constexpr double kFar = 4e18;
    if (std::isnan(v)) return 0;
    return static_cast<int64_t>(std::max(-kFar, std::min(kFar, v)));
}

// 1000 x the sine or cosine of an angle in tenths of a degree, truncated.
int32_t Sine1000(double tenths) { return StoredFromReal(1000.0 * std::sin(tenths * kPi / 1800.0)); }
int32_t Cosine1000(double tenths) { return StoredFromReal(1000.0 * std::cos(tenths * kPi / 1800.0)); }

// The angle of the vector (x, y) in tenths of a degree, 0..3599: interpreted, the degrees are
// truncated toward zero before 3600 is added; the fast forms add 3600 first, so a slightly
// negative angle rounds down (-0.5 tenths gives 3599, where the interpreted form gives 0).
int32_t Angle(int32_t x, int32_t y) {
    const double tenths = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 1800.0 / kPi;
    return static_cast<int32_t>((3600 + static_cast<int64_t>(tenths)) % 3600);
}
int32_t FastAngle(int32_t x, int32_t y) {
    const double tenths = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 1800.0 / kPi;
    return static_cast<int32_t>(static_cast<int64_t>(tenths + 3600.0) % 3600);
}

// A number from min(a, b) to max(a, b) from the game's random generator; the span is the 64-bit
// difference, so every pair of operands gives a number between them.
int32_t RandomBetween(int32_t a, int32_t b) {
    const uint64_t span = static_cast<uint64_t>(std::llabs(int64_t(a) - b)) + 1;
    const uint64_t r = GetVariableHost().NextRandom();
    return static_cast<int32_t>(std::min(a, b) + static_cast<int64_t>(r % span));
}

// ---- Interpreted form ----------------------------------------------------------------------------

int32_t CalculateInteger(int op, int32_t a, int32_t b) {
    switch (op) {
    case 0: return Saturate(int64_t(a) + b);
    case 1: return Saturate(int64_t(a) - b);
    case 2: return Saturate(int64_t(a) * b);
    case 3: return Saturate(int64_t(a) / (b == 0 ? 1 : b));
    case 4: return static_cast<int32_t>(int64_t(a) % (b == 0 ? 1 : b));
    case 5: return a & b;
    case 6: return RandomBetween(a, b);
    default: return 0;
    }
}

double CalculateReal(int op, int32_t a, int32_t b) {
    switch (op) {
    case 0: return double(a) + b;
    case 1: return double(a) - b;
    case 2: return SaturatedProduct(a, b);
    case 3: return double(a) / (b == 0 ? 1 : b);
    case 4: return static_cast<double>(int64_t(a) % (b == 0 ? 1 : b));
    case 5: return a & b;
    default: return 0.0;
    }
}

// The value to store for target value t and result r; false when the operator stores nothing.
bool AssignInteger(int op, int32_t t, int32_t r, int32_t a, int32_t b, int32_t &out) {
    if (AssignSaturated(op, t, r, out)) return true;
    switch (op) {
    case kAngleOperator: out = Angle(a, b); return true;
    case 10: out = Sine1000(r); return true;
    case 11: out = Cosine1000(r); return true;
    default: return false;
    }
}

bool AssignReal(int op, int32_t t, double r, int32_t a, int32_t b, int32_t &out) {
    switch (op) {
    case 0: out = StoredFromReal(r); return true;
    case 1: out = StoredFromReal(t + r); return true;
    case 2: out = StoredFromReal(t - r); return true;
    case 3: {
        // A product that saturates in whole numbers is stored as such; any other is the real one.
        const int32_t p = SaturatedProduct(t, TruncatedReal(r));
        out = p == kSaturation || p == -kSaturation ? p : StoredFromReal(t * r);
        return true;
    }
    case 4: out = StoredFromReal(t / (r == 0.0 ? 1.0 : r)); return true;
    case 5: {
        const int64_t q = TruncatedReal(r);
        out = static_cast<int32_t>(int64_t(t) % (q == 0 ? 1 : q));
        return true;
    }
    case 6: out = r > t ? StoredFromReal(r) : t; return true;
    case 7: out = r < t ? StoredFromReal(r) : t; return true;
    case 8: out = StoredFromReal(std::fabs(r)); return true;
    case kAngleOperator: out = Angle(a, b); return true;
    case 10: out = Sine1000(r); return true;
    case 11: out = Cosine1000(r); return true;
    default: return false;
    }
}

// An operand's value: an integer slot (or a literal) as it reads, a string slot as the number its
// text begins with.
int32_t OperandValue(EventInterpreter &in, int32_t id) {
    return IsIntVariableID(id) ? in.ReadInt(id) : ReadLeadingDecimal(in.ReadString(id));
}

void ReportWithValue(const char *text, int32_t value) {
    ReportInterpreterError(FormatDataText(DataMessageText(text), {value}), FormatExecutionLocation(), std::string());
}

int32_t DatabaseCellId(EventInterpreter &in, const EventCommand &c) {
    const int64_t type = in.ReadInt(CommandArg(c, 5)), data = in.ReadInt(CommandArg(c, 6));
    const int64_t field = in.ReadInt(CommandArg(c, 7));
    return WrapToInt32(int64_t(kDatabaseTarget) + type * 1000000 + data * 100 + field);
}

// A string operand's text; the variable access's failure text counts as none.
std::string UsableText(const std::string &text) { return text == kVariableErrorText ? std::string() : text; }

// Texts into a string target: operand 1's text and (with the calculation "+") operand 2's, their
// control codes expanded, replace the target's text or (assignment "+=") are appended to it.
void RunStringSteps(EventInterpreter &in, const EventCommand &c, int32_t flags, int32_t target) {
    std::string text = AssignmentOperator(flags) == 1 ? in.ReadString(target) : std::string();
    int32_t first = CommandArg(c, 2), second = CommandArg(c, 3);
    if (flags & kIndirect1Bit) first = in.ReadInt(first);
    if (flags & kIndirect2Bit) second = in.ReadInt(second);
    std::string joined;
    if (first != 0) {
        if (IsIntVariableID(first) || (flags & kLiteral1Bit)) {
            ReportInterpreterError(
                DataMessageText("エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                DataMessageText("格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"), FormatExecutionLocation());
            return;
        }
        joined = UsableText(in.ReadString(first));
    }
    if (CalculationOperator(flags) == 0 && second != 0) joined += UsableText(in.ReadString(second));
    text += in.ExpandText(joined);
    in.WriteString(target, text);
}

// One pass of the command for range index i; false when a report ends the command.
bool RunPass(EventInterpreter &in, const EventCommand &c, int32_t flags, int64_t i, bool inRange) {
    const int32_t first = CommandArg(c, 1);
    const int32_t id = first == kDatabaseTarget ? DatabaseCellId(in, c) : WrapToInt32(int64_t(first) + i);
    const bool indirectTarget = (flags & kTargetIndirectBit) != 0;
    const int32_t slot = indirectTarget ? in.ReadInt(id) : id;
    if (!IsIntVariableID(slot)) {
        if (!inRange) RunStringSteps(in, c, flags, slot);
        return true;
    }
    int32_t t = in.ReadInt(id);
    int32_t a = (flags & kLiteral1Bit) ? CommandArg(c, 2) : OperandValue(in, CommandArg(c, 2));
    int32_t b = (flags & kLiteral2Bit) ? CommandArg(c, 3) : OperandValue(in, CommandArg(c, 3));
    if (flags & kIndirect1Bit) {
        if (a < kFirstVariableOperandId) {
            ReportWithValue("変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d", a);
            return false;
        }
        a = OperandValue(in, a);
    }
    if (flags & kIndirect2Bit) {
        if (b < kFirstVariableOperandId) {
            ReportWithValue("変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d", b);
            return false;
        }
        b = OperandValue(in, b);
    }
    int32_t target = id;
    if (indirectTarget) {
        if (t < kFirstVariableOperandId) {
            ReportWithValue("変数操作エラーD：999999以下の場所に格納しようとしました > %d", t);
            return false;
        }
        target = t;
        t = in.ReadInt(target);
    }
    const InterpreterLinks &links = GetInterpreterLinks();
    if (links.requestEventRefresh) links.requestEventRefresh();

    const int assign = AssignmentOperator(flags), calc = CalculationOperator(flags);
    int32_t value = 0;
    const bool stores = (flags & kRealBit) ? AssignReal(assign, t, CalculateReal(calc, a, b), a, b, value)
                                           : AssignInteger(assign, t, CalculateInteger(calc, a, b), a, b, value);
    if (!stores) return true;
    if ((flags & kLimitBit) && assign != kAngleOperator) value = std::max(-kLimit, std::min(kLimit, value));
    in.WriteInt(target, value);
    return true;
}

// ---- Fast forms ------------------------------------------------------------------------------------

int32_t CalculateFast(int op, int32_t a, int32_t b) {
    switch (op) {
    case 0: return WrapToInt32(int64_t(a) + b);
    case 1: return WrapToInt32(int64_t(a) - b);
    case 2: return WrapToInt32(int64_t(a) * b);
    case 3: return b == 0 ? a : WrapToInt32(int64_t(a) / b);
    case 4: return b == 0 ? 0 : static_cast<int32_t>(int64_t(a) % b);
    case 5: return a & b;
    case 6: return RandomBetween(a, b);
    default: return 0;
    }
}

// t combined with d; the angle is that of (x, y).
void AssignFast(int op, int32_t &t, int32_t d, int32_t x, int32_t y) {
    switch (op) {
    case 0: t = d; break;
    case 1: t = WrapToInt32(int64_t(t) + d); break;
    case 2: t = WrapToInt32(int64_t(t) - d); break;
    case 3: t = WrapToInt32(int64_t(t) * d); break;
    case 4: if (d != 0) t = WrapToInt32(int64_t(t) / d); break;
    case 5: t = d == 0 ? 0 : static_cast<int32_t>(int64_t(t) % d); break;
    case 6: if (d > t) t = d; break;
    case 7: if (d < t) t = d; break;
    case 8: t = WrapToInt32(std::llabs(int64_t(d))); break;
    case kAngleOperator: t = FastAngle(x, y); break;
    case 10: t = Sine1000(d); break;
    case 11: t = Cosine1000(d); break;
    default: break;
    }
}

enum : int32_t { kFullForm = 1, kSimpleForm = 2 };

}  // namespace

bool RunVariableFastForm(const EventCommand &c) {
    const std::vector<int32_t> &j = c.jumpTargets;
    if (j.size() < 3 || (j[0] != kFullForm && j[0] != kSimpleForm) || c.operandRefs.size() < 3) return false;
    // The target is a variable, never the command's own argument.
    int32_t *t = CompiledOperandTarget(c, 0);
    const int32_t *a = CompiledOperandSlot(c, 1);
    if (!t || !a) return false;
    if (j[0] == kSimpleForm) {
        AssignFast(j[1], *t, *a, *a, 0);
        return true;
    }
    const int32_t *b = CompiledOperandSlot(c, 2);
    if (!b) return false;
    const int32_t x = *a, y = *b;
    AssignFast(j[1], *t, CalculateFast(j[2], x, y), x, y);
    return true;
}

bool ExecVariableCommand(EventInterpreter &interpreter) {
    const EventCommand &c = *interpreter.current;
    if (RunVariableFastForm(c)) return true;
    const int32_t flags = CommandArg(c, 4);
    const int64_t last = (flags & kRangeBit) ? std::max(0, CommandArg(c, 5)) : 0;
    for (int64_t i = 0; i <= last; ++i)
        if (!RunPass(interpreter, c, flags, i, last > 0)) break;
    return true;
}

bool AssignSaturated(int op, int32_t t, int32_t v, int32_t &out) {
    switch (op) {
    case 0: out = v; return true;
    case 1: out = Saturate(int64_t(t) + v); return true;
    case 2: out = Saturate(int64_t(t) - v); return true;
    case 3: out = Saturate(int64_t(t) * v); return true;
    case 4: out = Saturate(int64_t(t) / (v == 0 ? 1 : v)); return true;
    case 5: out = static_cast<int32_t>(int64_t(t) % (v == 0 ? 1 : v)); return true;
    case 6: out = v > t ? v : t; return true;
    case 7: out = v < t ? v : t; return true;
    case 8: out = Saturate(std::llabs(int64_t(v))); return true;
    default: return false;
    }
}
