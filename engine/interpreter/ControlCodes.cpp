// Message-text control codes (see ControlCodes.h).
#include "interpreter/ControlCodes.h"

#include "interpreter/InterpreterLinks.h"
#include "interpreter/InterpreterTexts.h"

#include "data/DataText.h"
#include "data/Database.h"
#include "data/GameStateSetup.h"
#include "data/VariableStore.h"

#include "MdChar.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// ---- Written forms ---------------------------------------------------------------------------

// The written forms that begin with a backslash and a letter of several forms ("\s[", "\sys[" ...),
// without the backslash. The table is searched by the letter after the backslash.
struct WrittenForm {
    const char *text;  // without the backslash
    int token;
};

constexpr WrittenForm kFormsS[] = {{"s[", 20},    {"self[", 30},   {"sys[", 40},  {"sysS[", 41}, {"sdb[", 52},
                                   {"sp[", 114},  {"space[", 122}, {"sh+", 148}, {"sh-", 149}};
constexpr WrittenForm kFormsC[] = {{"cself[", 31}, {"cdb[", 51}, {"c[", 101}, {"cE[", 141}, {"cS[", 144}};
constexpr WrittenForm kFormsU[] = {{"udb[", 50}};
constexpr WrittenForm kFormsF[] = {{"font[", 102}, {"f[", 103}, {"f+[", 147}};
constexpr WrittenForm kFormsM[] = {{"m[", 104}, {"mx[", 130}, {"my[", 131}};
constexpr WrittenForm kFormsI[] = {{"i[", 126}, {"img[", 127}, {"iS[", 137}, {"imgS[", 142}, {"isize[", 145}};
constexpr WrittenForm kFormsLowerA[] = {{"ax[", 135}, {"ay[", 136}};
constexpr WrittenForm kFormsUpperA[] = {{"A+", 132}, {"A-", 133}};
constexpr WrittenForm kFormsB[] = {{"bx[", 146}};
constexpr WrittenForm kFormsW[] = {{"wE[", 143}};
constexpr WrittenForm kFormsR[] = {{"r[", 108}};
constexpr WrittenForm kFormsP[] = {{"pic[", 150}};
constexpr WrittenForm kFormsMinus[] = {{"-[", 107}};

template <size_t N> const WrittenForm *Forms(const WrittenForm (&forms)[N], size_t *count) {
    *count = N;
    return forms;
}

const WrittenForm *FormsOfLetter(unsigned char letter, size_t *count) {
    switch (letter) {
    case 's': return Forms(kFormsS, count);
    case 'c': return Forms(kFormsC, count);
    case 'u': return Forms(kFormsU, count);
    case 'f': return Forms(kFormsF, count);
    case 'm': return Forms(kFormsM, count);
    case 'i': return Forms(kFormsI, count);
    case 'a': return Forms(kFormsLowerA, count);
    case 'A': return Forms(kFormsUpperA, count);
    case 'b': return Forms(kFormsB, count);
    case 'w': return Forms(kFormsW, count);
    case 'r': return Forms(kFormsR, count);
    case 'p': return Forms(kFormsP, count);
    case '-': return Forms(kFormsMinus, count);
    default: *count = 0; return nullptr;
    }
}

bool IsDataToken(int token) { return token >= kTokenVariable && token <= kTokenSystemDatabase; }

// What the expansion needs of each token: the length of its written form up to and including its
// "[" (or the whole fixed form), the report when its "]" is missing, and the block it becomes.
struct TokenInfo {
    int formLength = 0;
    const char *missingBracket = nullptr;  // the report's first line (catalogue key)
    int block = 0;                         // the block code of a display token
};

constexpr int kTokenCount = 151;

struct TokenTable {
    TokenInfo info[kTokenCount];
    TokenTable() {
        auto set = [this](int token, int length, const char *missing, int block) {
            info[token] = TokenInfo{length, missing, block};
        };
        set(1, 2, nullptr, 1);
        set(2, 1, nullptr, 1);
        set(10, 3, "エラー：\\v[の「]」が見つかりません", 0);
        for (int k = 11; k <= 19; ++k) set(k, 4, "エラー：\\v?の「]」が見つかりません", 0);
        set(20, 3, "エラー：\\sの「]」が見つかりません", 0);
        set(30, 6, "エラー：\\selfの「]」が見つかりません", 0);
        set(31, 7, "エラー：\\cselfの「]」が見つかりません", 0);
        set(40, 5, "エラー：\\sysの「]」が見つかりません", 0);
        set(41, 6, "エラー：\\sysSの「]」が見つかりません", 0);
        for (int k = 50; k <= 52; ++k) set(k, 5, "エラー：\\?dbの「]」が見つかりません", 0);
        set(100, 1, nullptr, 0);
        set(101, 3, "エラー：\\cの「]」が見つかりません", 2);
        set(102, 6, "エラー：\\fontの「]」が見つかりません", 17);
        set(103, 3, "エラー：\\fの「]」が見つかりません", 3);
        set(104, 3, "エラー：\\mの「]」が見つかりません", 4);
        set(105, 2, nullptr, 5);
        set(106, 2, nullptr, 6);
        set(107, 3, "エラー：\\-の「]」が見つかりません", 7);
        set(108, 3, nullptr, 9);
        set(112, 2, nullptr, 32);
        set(113, 2, nullptr, 11);
        set(114, 4, "エラー：\\spの「]」が見つかりません", 12);
        set(116, 2, nullptr, 14);
        set(117, 2, nullptr, 15);
        set(120, 2, nullptr, 16);
        set(122, 7, "エラー：\\spaceの「]」が見つかりません", 18);
        set(123, 3, nullptr, 19);
        set(124, 3, nullptr, 20);
        set(125, 3, nullptr, 21);
        set(126, 3, "エラー：\\iの「]」が見つかりません", 22);
        set(127, 5, nullptr, 23);
        set(130, 4, "エラー：\\mxの「]」が見つかりません", 24);
        set(131, 4, "エラー：\\myの「]」が見つかりません", 25);
        set(132, 3, nullptr, 26);
        set(133, 3, nullptr, 27);
        set(135, 4, "エラー：\\axの「]」が見つかりません", 29);
        set(136, 4, "エラー：\\ayの「]」が見つかりません", 30);
        set(137, 4, "エラー：\\iの「]」が見つかりません", 31);
        set(141, 4, "エラー：\\cE[の「]」が見つかりません", 33);
        set(142, 6, nullptr, 34);
        set(143, 4, "エラー：\\wE[の「]」が見つかりません", 35);
        set(144, 4, "エラー：\\cS[の「]」が見つかりません", 36);
        set(145, 7, "エラー：\\isize[の「]」が見つかりません", 37);
        set(146, 4, "エラー：\\bx[の「]」が見つかりません", 38);
        set(147, 4, "エラー：\\f+[の「]」が見つかりません", 39);
        set(148, 4, nullptr, 40);
        set(149, 4, nullptr, 41);
        set(150, 5, "エラー：\\pic[の「]」が見つかりません", 0);
    }
};

const TokenInfo &InfoOf(int token) {
    static const TokenTable table;
    return table.info[token >= 0 && token < kTokenCount ? token : 0];
}

// ---- Numbers ----------------------------------------------------------------------------------

int32_t Clamp(int64_t v, int64_t low, int64_t high) { return static_cast<int32_t>(std::min(high, std::max(low, v))); }

// An ID offset from a base, wrapping like the 32-bit arithmetic it stands for.
int32_t WrapId(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

bool IsBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The C library's atoi over a byte reader: blanks, an optional sign, digits; saturated to int32.
template <class Reader> int32_t ReadDecimal(const Reader &at, size_t position, size_t size) {
    size_t x = position;
    while (x < size && IsBlank(at(x))) ++x;
    bool negative = false;
    if (x < size && (at(x) == '+' || at(x) == '-')) negative = at(x++) == '-';
    int64_t value = 0;
    while (x < size && at(x) >= '0' && at(x) <= '9') {
        value = std::min<int64_t>(value * 10 + (at(x) - '0'), int64_t(INT32_MAX) + 1);
        ++x;
    }
    if (negative) value = -value;
    return Clamp(value, INT32_MIN, INT32_MAX);
}

// ---- The text of one pass ---------------------------------------------------------------------

// The text a pass works on. The tokens are handled from the last to the first and each replaces
// a span that begins at its own position, so the text is the untouched front of the pass's input
// (up to `boundary_`) followed by the rewritten rest, which is kept reversed: a replacement then
// costs the length of what it inserts or removes, never a move of the whole text. The positions of
// "]" and ":" are kept for both parts, so the searches a code makes do not rescan the text.
class PassText {
public:
    explicit PassText(const std::string &text) : front_(text), boundary_(text.size()) {
        back_.reserve(text.size() + text.size() / 4 + 64);
        for (const char c : {']', ':'}) {
            std::vector<size_t> &positions = c == ']' ? frontBrackets_ : frontColons_;
            for (const char *p = text.data(), *end = p + text.size();
                 (p = static_cast<const char *>(std::memchr(p, c, static_cast<size_t>(end - p)))) != nullptr; ++p)
                positions.push_back(static_cast<size_t>(p - text.data()));
        }
    }

    size_t Size() const { return boundary_ + back_.size(); }
    unsigned char At(size_t x) const {
        return static_cast<unsigned char>(x < boundary_ ? front_[x] : back_[back_.size() - 1 - (x - boundary_)]);
    }
    int32_t Number(size_t position) const {
        return ReadDecimal([this](size_t x) { return static_cast<int>(At(x)); }, position, Size());
    }

    // The first position at or after x that holds "]" (or ":"); npos when there is none.
    size_t FindBracket(size_t x) const { return Find(frontBrackets_, backBrackets_, x); }
    size_t FindColon(size_t x) const { return Find(frontColons_, backColons_, x); }

    // Replaces [p, end) by `with`; p is at most the boundary.
    void Replace(size_t p, size_t end, const std::string &with) {
        if (end <= boundary_) {
            MoveFrontToBack(end);
        } else {
            PopBack(std::min(end - boundary_, back_.size()));
        }
        boundary_ = p;
        for (size_t i = with.size(); i > 0; --i) {
            const char c = with[i - 1];
            if (c == ']') backBrackets_.push_back(back_.size());
            if (c == ':') backColons_.push_back(back_.size());
            back_.push_back(c);
        }
    }

    std::string Result() const {
        std::string out;
        out.reserve(boundary_ + back_.size());
        out.append(front_, 0, boundary_);
        out.resize(boundary_ + back_.size());
        std::reverse_copy(back_.begin(), back_.end(), out.begin() + static_cast<ptrdiff_t>(boundary_));
        return out;
    }

private:
    size_t Find(const std::vector<size_t> &front, const std::vector<size_t> &back, size_t x) const {
        if (x < boundary_) {
            const auto it = std::lower_bound(front.begin(), front.end(), x);
            if (it != front.end() && *it < boundary_) return *it;
            x = boundary_;
        }
        const size_t offset = x - boundary_;
        if (offset >= back_.size()) return std::string::npos;
        // The back is reversed: position boundary + o is back index size - 1 - o.
        const size_t limit = back_.size() - 1 - offset;
        auto it = std::upper_bound(back.begin(), back.end(), limit);
        if (it == back.begin()) return std::string::npos;
        --it;
        return boundary_ + (back_.size() - 1 - *it);
    }
    // The front's bytes from `end` to the boundary go to the front of the back part.
    void MoveFrontToBack(size_t end) {
        const size_t base = back_.size();
        back_.resize(base + (boundary_ - end));
        std::reverse_copy(front_.begin() + static_cast<ptrdiff_t>(end), front_.begin() + static_cast<ptrdiff_t>(boundary_),
                          back_.begin() + static_cast<ptrdiff_t>(base));
        // Their "]" and ":" land at back index base + (boundary - 1 - position), in ascending order.
        for (const bool brackets : {true, false}) {
            const std::vector<size_t> &front = brackets ? frontBrackets_ : frontColons_;
            std::vector<size_t> &back = brackets ? backBrackets_ : backColons_;
            auto first = std::lower_bound(front.begin(), front.end(), end);
            auto last = std::lower_bound(first, front.end(), boundary_);
            while (last != first) back.push_back(base + (boundary_ - 1 - *--last));
        }
    }
    void PopBack(size_t count) {
        back_.resize(back_.size() - count);
        while (!backBrackets_.empty() && backBrackets_.back() >= back_.size()) backBrackets_.pop_back();
        while (!backColons_.empty() && backColons_.back() >= back_.size()) backColons_.pop_back();
    }

    const std::string &front_;
    size_t boundary_;
    std::string back_;
    std::vector<size_t> frontBrackets_, frontColons_;
    std::vector<size_t> backBrackets_, backColons_;
};

std::string Decimal(int32_t v) { return std::to_string(v); }

// The block of a display token with its operand n.
std::string DisplayBlock(int token, int32_t n) {
    const int block = InfoOf(token).block;
    switch (token) {
    case 101: return MakeCodeBlock(block, CodeBlockDigits(Clamp(n, 0, 9999), 3), true);
    case 102: {
        // The byte n + 14. A value whose byte would fall below the digit base (0x00, 0x01, LF,
        // CR and the rest of 0..13) is written as the font the renderer would clamp it to.
        int byte = static_cast<int>((int64_t(n) + 14) & 0xFF);
        if (byte < 14) byte = 14 + Clamp(n, 0, 3);
        return MakeCodeBlock(block, std::string(1, static_cast<char>(byte)), true);
    }
    case 103: return MakeCodeBlock(block, CodeBlockDigits(Clamp(n, 2, 999), 2), true);
    case 104: {
        const int width = GetGameStateSetup().screenWidth;
        int64_t v = std::max<int64_t>(n, 1);
        if (v > width) v = width;
        return MakeCodeBlock(block, CodeBlockDigits(static_cast<int>(v), 2), true);
    }
    case 107: return MakeCodeBlock(block, std::string(1, static_cast<char>(Clamp(n, -100, 100) + 120)), false);
    case 114: return MakeCodeBlock(block, CodeBlockDigits(n > 60000 ? 60000 : n <= 0 ? 65535 : n, 3), true);
    case 122: return MakeCodeBlock(block, CodeBlockDigits(Clamp(int64_t(n) + 1000, 0, 2000), 2), false);
    case 126:
    case 137: return MakeCodeBlock(block, CodeBlockDigits(Clamp(n, 0, 9999), 3), false);
    case 130:
    case 131:
    case 135:
    case 136:
    case 146:
    case 147: return MakeCodeBlock(block, CodeBlockDigits(Clamp(int64_t(n) + 5000, 0, 10000), 2), true);
    case 141:
    case 144: return MakeCodeBlock(block, CodeBlockDigits(Clamp(n, -1, 9999) + 1, 3), false);
    case 143: return MakeCodeBlock(block, CodeBlockDigits(Clamp(n, 1, 5), 2), true);
    case 145: return MakeCodeBlock(block, CodeBlockDigits(Clamp(n, 0, 999), 3), false);
    default: return MakeCodeBlock(block, std::string(), false);
    }
}

Database &DatabaseOfToken(int token) {
    return token == kTokenUserDatabase       ? GetUserDatabase()
           : token == kTokenVariableDatabase ? GetVariableDatabase()
                                             : GetSystemDatabase();
}

int DatabaseIdBase(int token) {
    return token == kTokenUserDatabase ? 1000 : token == kTokenVariableDatabase ? 1100 : 1300;
}

class Expansion {
public:
    Expansion(const ControlCodeContext &context) : context_(context) {}

    // One pass over `text`; `passes` becomes 2 when inserted text asks for a second one.
    std::string Pass(const std::string &text, int &passes) {
        codes_.clear();
        positions_.clear();
        TokenizeControlCodes(text, codes_, positions_, variablesOnly);
        if (codes_.empty()) return text;
        PassText s(text);
        for (size_t k = codes_.size(); k > 0; --k) Handle(s, codes_[k - 1], static_cast<size_t>(positions_[k - 1]), passes);
        return s.Result();
    }

    bool variablesOnly = false;

private:
    void Handle(PassText &s, int token, size_t p, int &passes) {
        const TokenInfo &info = InfoOf(token);
        switch (token) {
        case kTokenEscapedBackslash: s.Replace(p, p + 2, MakeCodeBlock(1, std::string(), false)); return;
        case kTokenLoneBackslash: s.Replace(p, p + 1, MakeCodeBlock(1, std::string(), false)); return;
        case kTokenCarriageReturn: s.Replace(p, p + 1, std::string()); return;
        case kTokenUserDatabase:
        case kTokenVariableDatabase:
        case kTokenSystemDatabase: HandleDatabase(s, token, p, passes); return;
        default: break;
        }
        if (!info.missingBracket) {
            // The fixed forms, and "\r[", "\img[", "\imgS[" whose text after the "[" stays.
            s.Replace(p, p + static_cast<size_t>(info.formLength), DisplayBlock(token, 0));
            return;
        }
        size_t end = s.FindBracket(p);
        if (end == std::string::npos) {
            ReportInterpreterError(DataMessageText(info.missingBracket), FormatExecutionLocation(), std::string());
            end = p + 1;
        }
        const int32_t n = s.Number(p + static_cast<size_t>(info.formLength));
        s.Replace(p, end + 1, Value(token, n));
    }

    std::string Value(int token, int32_t n) {
        VariableStore &store = GetVariableStore();
        if (token >= kTokenVariable && token <= kTokenVariable + 9) {
            const int64_t base = 2000000 + int64_t(token - kTokenVariable) * 100000;
            return Decimal(store.ReadIntVariable(WrapId(base + n)));
        }
        switch (token) {
        case kTokenString: return store.ReadStringVariable(WrapId(3000000 + int64_t(n)));
        case kTokenSelf:
            store.selfVariableMap = context_.mapId;
            return Decimal(store.ReadIntVariable(WrapId(1000000 + int64_t(context_.mapEventId) * 10 + n)));
        case kTokenCommonSelf: {
            const int32_t id = WrapId(15000000 + int64_t(context_.commonEventId) * 100 + n);
            return n >= 5 && n <= 9 ? store.ReadStringVariable(id) : Decimal(store.ReadIntVariable(id));
        }
        case kTokenSystem: return Decimal(store.ReadIntVariable(WrapId(9000000 + int64_t(n))));
        case kTokenSystemString: return store.ReadStringVariable(WrapId(9900000 + int64_t(n)));
        case 150: return GetPictureSourceName(n);
        case 101:
            if (n > 9999)
                ReportInterpreterError(DataMessageText("エラー：\\cの[]内は9999以下までしか受け付けません"),
                       FormatDataText(DataMessageText("指定色 > %d"), {n}), FormatExecutionLocation());
            break;
        case 102:
            if (n < 0 || n > 3)
                ReportInterpreterError(DataMessageText("エラー：\\fontの[ ]内の値が0～3の範囲を超えています"), std::string(), std::string());
            break;
        case 107:
            if (GetGameStateSetup().testPlay && (n < -100 || n > 100))
                ReportInterpreterError(DataMessageText("エラー：\\-の数値が-100～100の範囲を超えています"), Decimal(n),
                       FormatExecutionLocation());
            break;
        default: break;
        }
        return DisplayBlock(token, n);
    }

    // "\udb[", "\cdb[", "\sdb[": a type name, a data name, or a cell, by the number of colons.
    void HandleDatabase(PassText &s, int token, size_t p, int &passes) {
        const size_t q = p + 5;
        int32_t type = 0, data = 0, last = 0;
        int form = 1;
        size_t search = q;
        const size_t first = s.FindColon(p);
        if (first == std::string::npos) {
            last = s.Number(q);
        } else {
            type = s.Number(q);
            const size_t second = s.FindColon(first + 1);
            if (second == std::string::npos) {
                form = 2;
                last = s.Number(first + 1);
                search = first + 1;
            } else {
                form = 3;
                data = s.Number(first + 1);
                last = s.Number(second + 1);
                search = second + 1;
            }
        }
        const size_t end = s.FindBracket(search);
        if (end == std::string::npos) {
            ReportInterpreterError(DataMessageText(InfoOf(token).missingBracket), FormatExecutionLocation(), std::string());
            return;
        }
        const Database &db = DatabaseOfToken(token);
        std::string value;
        if (form == 1) {
            value = db.GetDatabaseTypeName(last);
        } else if (form == 2) {
            value = db.GetDatabaseDataName(type, last, 0);
            passes = 2;
        } else {
            const int32_t id = WrapId(((int64_t(DatabaseIdBase(token)) + type) * 10000 + data) * 100 + last);
            VariableStore &store = GetVariableStore();
            value = store.ReadStringVariable(id);
            if (value == "<<ERROR>>") {
                value = Decimal(store.ReadIntVariable(id));
            } else {
                passes = 2;
            }
        }
        s.Replace(p, end + 1, value);
    }

    const ControlCodeContext &context_;
    std::vector<int> codes_, positions_;
};

// ---- Decoding ---------------------------------------------------------------------------------

// The written form of a three-byte block (01 02 code), or null when the code has none.
const char *ShortBlockText(int code) {
    switch (code) {
    case 1: return "\\";
    case 5: return "\\E";
    case 6: return "\\N";
    case 9: return "\\r[";
    case 11: return "\\<";
    case 14: return "\\.";
    case 15: return "\\!";
    case 16: return "\\^";
    case 19: return "<L>";
    case 20: return "<C>";
    case 21: return "<R>";
    case 23: return "\\img[";
    case 26: return "\\A+";
    case 27: return "\\A-";
    case 32: return "\\>";
    case 34: return "\\imgS[";
    case 40: return "\\sh+";
    case 41: return "\\sh-";
    default: return nullptr;
    }
}

// The six-byte blocks (01 05 code ...) the decoding drops.
bool IsDroppedBlock(int code) {
    switch (code) {
    case 3: case 22: case 24: case 25: case 29: case 30: case 31: case 33: case 35: case 36: return true;
    default: return false;
    }
}

// The written forms of every three-byte block, left to right.
std::string DecodeShortBlocks(const std::string &text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        if (text[i] == '\x01' && i + 2 < n && text[i + 1] == '\x02') {
            if (const char *form = ShortBlockText(static_cast<unsigned char>(text[i + 2]))) {
                out += form;
                i += 3;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// ---- Upgrade of older blocks ------------------------------------------------------------------

// The present start of an older block by its second byte; null for bytes of no older block.
const char *UpgradedBlockStart(unsigned char second) {
    switch (second) {
    case 0x01: return "\x01\x02\x01";
    case 0x02: return "\x01\x06\x02";
    case 0x03: return "\x01\x05\x03";
    case 0x04: return "\x01\x05\x04";
    case 0x05: return "\x01\x02\x05";
    case 0x06: return "\x01\x02\x06";
    case 0x07: return "\x01\x03\x07";
    case 0x09: return "\x01\x02\x09";
    case 0x0B: return "\x01\x02\x0B";
    case 0x0C: return "\x01\x06\x0C";
    case 0x0E: return "\x01\x02\x0E";
    case 0x0F: return "\x01\x02\x0F";
    case 0x10: return "\x01\x02\x10";
    case 0x11: return "\x01\x04\x11";
    case 0x12: return "\x01\x04\x12";
    case 0x13: return "\x01\x02\x13";
    case 0x14: return "\x01\x02\x14";
    case 0x15: return "\x01\x02\x15";
    case 0x16: return "\x01\x05\x16";
    case 0x17: return "\x01\x02\x17";
    case 0x18: return "\x01\x05\x18";
    case 0x19: return "\x01\x05\x19";
    case 0x1A: return "\x01\x02\x1A";
    case 0x1B: return "\x01\x02\x1B";
    case 0x1D: return "\x01\x05\x1D";
    case 0x1E: return "\x01\x05\x1E";
    // Block code 31 ("\iS[", three digits) keeps its code like every other row.
    case 0x1F: return "\x01\x05\x1F";
    case 0x20: return "\x01\x02\x20";
    default: return nullptr;
    }
}

}  // namespace

// ---- Blocks -------------------------------------------------------------------------------------

std::string CodeBlockDigits(int value, int digits) {
    int unit = 1;
    for (int i = 1; i < digits; ++i) unit *= 64;
    // The first digit stays a byte: at most 241 + 14.
    const int64_t highest = int64_t(241) * unit + (unit - 1);
    int64_t v = std::min<int64_t>(std::max(value, 0), highest);
    std::string out;
    for (int i = 0; i < digits; ++i, unit /= 64) {
        out += static_cast<char>(v / unit + 14);
        v %= unit;
    }
    return out;
}

std::string MakeCodeBlock(int code, const std::string &parameters, bool trailingByte) {
    std::string out;
    out.reserve(4 + parameters.size());
    out += '\x01';
    out += static_cast<char>(2 + parameters.size() + (trailingByte ? 1 : 0));
    out += static_cast<char>(code);
    out += parameters;
    if (trailingByte) out += '\x01';
    return out;
}

// ---- Tokenizer ----------------------------------------------------------------------------------

namespace {

// How far the tokenizer's scan moves over a byte that begins no token: 1 for the other ASCII
// bytes, the character's length for a UTF-8 lead byte (1 for a byte that begins none); 0 for the
// bytes the scan looks at (0x01, CR, "<", backslash).
struct ScanSteps {
    uint8_t step[256];
    ScanSteps() {
        for (int b = 0; b < 256; ++b) {
            if (b < 0x80) {
                step[b] = b == 0x01 || b == 0x0D || b == '<' || b == '\\' ? 0 : 1;
                continue;
            }
            const unsigned char character[4] = {static_cast<unsigned char>(b), 0x80, 0x80, 0x80};
            const int bytes = CountCharBytes(CHAR_CODE_FORMAT_UTF8, character);
            step[b] = static_cast<uint8_t>(bytes > 1 ? bytes : 1);
        }
    }
};

}  // namespace

void TokenizeControlCodes(const std::string &text, std::vector<int> &codes, std::vector<int> &positions,
                          bool variablesOnly) {
    static const ScanSteps steps;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    auto add = [&](int token, size_t u) {
        if (variablesOnly && !IsDataToken(token)) return;
        codes.push_back(token);
        positions.push_back(static_cast<int>(u));
    };
    for (size_t u = 0; u < n; ++u) {
        // Characters that begin no token: the rest of a character of several bytes is passed over.
        while (steps.step[t[u]] != 0) {
            u += steps.step[t[u]];
            if (u >= n) return;
        }
        switch (t[u]) {
        case 0x01: {
            // A block is skipped whole. A length byte of 0x80 or more is no length: the 0x01 alone
            // is passed over.
            const size_t length = u + 1 < n ? t[u + 1] : 0;
            if (length < 0x80) u += length;
            break;
        }
        case 0x0D: add(kTokenCarriageReturn, u); break;
        case '<':
            if (u + 2 < n && t[u + 2] == '>') {
                const int token = t[u + 1] == 'L' ? 123 : t[u + 1] == 'C' ? 124 : t[u + 1] == 'R' ? 125 : 0;
                if (token) {
                    add(token, u);
                    u += 2;
                }
            }
            break;
        default: {  // the backslash
            if (u + 1 >= n) {
                add(kTokenLoneBackslash, u);
                break;
            }
            const unsigned char c = t[u + 1];
            switch (c) {
            case '\\':
                add(kTokenEscapedBackslash, u);
                ++u;
                break;
            case 'E': add(105, u); break;
            case 'N': add(106, u); break;
            case '<': add(113, u); break;
            case '>': add(112, u); break;
            case '.': add(116, u); break;
            case '!': add(117, u); break;
            case '^': add(120, u); break;
            case 'v':
                // "\v1[" .. "\v9[" and "\v[": one more byte must follow the "[".
                if (u + 3 < n && t[u + 2] >= '1' && t[u + 2] <= '9' && t[u + 3] == '[') {
                    add(kTokenVariable + (t[u + 2] - '0'), u);
                } else if (u + 3 < n && t[u + 2] == '[') {
                    add(kTokenVariable, u);
                }
                break;
            default: {
                size_t count = 0;
                const WrittenForm *forms = FormsOfLetter(c, &count);
                if (!forms) {
                    add(kTokenLoneBackslash, u);
                    break;
                }
                for (size_t k = 0; k < count; ++k) {
                    const size_t length = std::strlen(forms[k].text);
                    // The form's last character lies inside the text ("\pic[": one byte more).
                    const size_t needed = 1 + length + (forms[k].token == 150 ? 1 : 0);
                    if (u + needed <= n && std::memcmp(t + u + 1, forms[k].text, length) == 0) {
                        add(forms[k].token, u);
                        break;
                    }
                }
                break;
            }
            }
            break;
        }
        }
    }
}

// ---- Expansion ----------------------------------------------------------------------------------

std::string ExpandControlCodes(std::string text, const ControlCodeContext &context, bool variablesOnly,
                               bool addAffixes, const std::string &prefix, const std::string &suffix,
                               bool firstLineNumber) {
    if (firstLineNumber && !text.empty() && text[0] == '@') {
        const size_t lineFeed = text.find('\n');
        if (lineFeed == std::string::npos) {
            text.clear();
        } else {
            int32_t value = 0;
            if (lineFeed - 1 > 9) {
                ReportInterpreterError(DataMessageText("＠後に数字だけでなく、文字が入っている可能性があります"), std::string(), std::string());
            } else {
                value = ReadDecimal([&text](size_t x) { return static_cast<int>(static_cast<unsigned char>(text[x])); },
                                    1, text.size());
            }
            GetVariableStore().WriteIntVariable(9000000, value);
            text.erase(0, lineFeed + 1);
        }
    }
    if (addAffixes) text = prefix + text + suffix;

    // Tokens begin only at a backslash, a "<" or a carriage return.
    if (!std::memchr(text.data(), '\\', text.size()) && !std::memchr(text.data(), '<', text.size()) &&
        !std::memchr(text.data(), '\r', text.size()))
        return text;
    Expansion expansion(context);
    expansion.variablesOnly = variablesOnly;
    int passes = 1;
    for (int pass = 0; pass < passes; ++pass) text = expansion.Pass(text, passes);
    return text;
}

// ---- Decoding -----------------------------------------------------------------------------------

std::string DecodeControlCodesToText(std::string text) {
    if (text.find('\x01') == std::string::npos) return text;
    // Every three-byte block first; then the six-byte blocks of the table are removed from the
    // left. A removal joins the bytes before the block to the bytes after it: a 0x01, or a pair
    // 01 05 whose code byte had no entry, is taken back and read again with the bytes that now
    // follow it, as if they had been there (a three-byte block, or the next block to remove). A
    // pair 01 02 never stands before a removed block: with its 0x01 it was block code 1.
    const std::string in = DecodeShortBlocks(text);
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    std::string held;  // bytes taken back from `out` (at most two): they come before in[i]
    auto has = [&] { return !held.empty() || i < in.size(); };
    auto peek = [&](size_t k) -> int {
        if (k < held.size()) return static_cast<unsigned char>(held[k]);
        k -= held.size();
        return i + k < in.size() ? static_cast<unsigned char>(in[i + k]) : -1;
    };
    auto skip = [&](size_t k) {
        const size_t fromHeld = std::min(k, held.size());
        held.erase(0, fromHeld);
        i = std::min(in.size(), i + (k - fromHeld));
    };
    auto takeBack = [&] {
        const size_t n = out.size();
        size_t back = 0;
        if (n >= 2 && out[n - 2] == '\x01' && out[n - 1] == '\x05') {
            back = 2;
        } else if (n >= 1 && out[n - 1] == '\x01') {
            back = 1;
        }
        held = out.substr(n - back);
        out.resize(n - back);
    };
    while (has()) {
        if (peek(0) == 0x01) {
            const int second = peek(1), code = peek(2);
            if (second == 0x02 && code >= 0) {
                if (const char *form = ShortBlockText(code)) {
                    skip(3);
                    out += form;
                    continue;
                }
            }
            if (second == 0x05 && code >= 0 && IsDroppedBlock(code)) {
                skip(6);
                takeBack();
                continue;
            }
        }
        if (!held.empty()) {
            out += held[0];
            held.erase(0, 1);
        } else {
            out += in[i++];
        }
    }
    return out;
}

std::string EscapeNewlines(const std::string &text) {
    const std::string decoded = DecodeControlCodesToText(text);
    std::string out;
    out.reserve(decoded.size());
    for (char c : decoded) {
        if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string ExpandTwoByteCodeBlocks(std::string text) {
    if (text.find('\x01') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const char *start = text[i] == '\x01' && i + 1 < n ? UpgradedBlockStart(static_cast<unsigned char>(text[i + 1])) : nullptr;
        if (!start) {
            out += text[i++];
            continue;
        }
        // The new start, then the old block's remaining bytes as they stand (they are not scanned).
        out.append(start, 3);
        const size_t rest = std::min<size_t>(static_cast<unsigned char>(start[1]) - 2, n - (i + 2));
        out.append(text, i + 2, rest);
        i += 2 + rest;
    }
    return out;
}
