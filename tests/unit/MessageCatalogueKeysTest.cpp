// Every key the engine's sources hand to a catalogue lookup is a row of the catalogue, so that no
// message comes out as "<ERROR STRING>". The sources under engine/ are scanned for the lookups
// (TranslateText, TranslateTextWide, DataMessageText, and each file's own functions that pass their
// text argument on to one of them); a key is a string literal (adjacent literals joined, each branch
// of a conditional taken), or a constant or constant array of the same file that holds literals.
// Keys built at run time (joined with "+") cannot be read from the sources and are passed over.
#include "TestFolders.h"
#include "text/MessageCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char *const kLookups[] = {"TranslateText", "TranslateTextWide", "DataMessageText"};

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

void AppendUtf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The start of a string literal at `at` (with its u8, u, U or L prefix), or npos.
size_t LiteralQuote(const std::string &s, size_t at) {
    if (at > 0 && IsIdentChar(s[at - 1])) return std::string::npos;
    for (const char *prefix : {"u8\"", "u\"", "U\"", "L\"", "\""}) {
        const size_t n = std::char_traits<char>::length(prefix);
        if (s.compare(at, n, prefix) == 0) return at + n - 1;
    }
    return std::string::npos;
}

// Reads the literal whose opening quote is at `quote`; its value (UTF-8) and the index after it.
size_t ReadLiteral(const std::string &s, size_t quote, std::string &value) {
    size_t i = quote + 1;
    while (i < s.size() && s[i] != '"') {
        if (s[i] != '\\') {
            value += s[i++];
            continue;
        }
        const char e = s[++i];
        ++i;
        switch (e) {
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'v': value += '\v'; break;
        case 'f': value += '\f'; break;
        case 'a': value += '\a'; break;
        case 'b': value += '\b'; break;
        case 'x': {
            uint32_t c = 0;
            while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
                const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i++])));
                c = c * 16 + static_cast<uint32_t>(d <= '9' ? d - '0' : d - 'a' + 10);
            }
            value += static_cast<char>(c);
            break;
        }
        case 'u':
        case 'U': {
            const size_t n = e == 'u' ? 4 : 8;
            AppendUtf8(value, static_cast<uint32_t>(std::stoul(s.substr(i, n), nullptr, 16)));
            i += n;
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                uint32_t c = static_cast<uint32_t>(e - '0');
                for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k) c = c * 8 + (s[i++] - '0');
                value += static_cast<char>(c);
            } else {
                value += e;  // \\, \", \' and \?
            }
        }
    }
    return i + 1;
}

// The source with its comments blanked out (line breaks kept, so lines keep their numbers).
std::string StripComments(std::string s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const size_t quote = LiteralQuote(s, i);
        if (quote != std::string::npos) {
            std::string ignored;
            i = ReadLiteral(s, quote, ignored) - 1;
        } else if (s[i] == '\'') {
            i = s.find('\'', i + (s[i + 1] == '\\' ? 3 : 2));
            if (i == std::string::npos) return s;
        } else if (s.compare(i, 2, "//") == 0) {
            for (; i < s.size() && s[i] != '\n'; ++i) s[i] = ' ';
        } else if (s.compare(i, 2, "/*") == 0) {
            const size_t end = std::min(s.find("*/", i + 2), s.size() - 2) + 2;
            for (; i < end; ++i)
                if (s[i] != '\n') s[i] = ' ';
            --i;
        }
    }
    return s;
}

size_t SkipSpace(const std::string &s, size_t i) {
    while (i < s.size()) {
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
        } else if (s.compare(i, 2, "//") == 0) {
            i = s.find('\n', i);
            if (i == std::string::npos) return s.size();
        } else if (s.compare(i, 2, "/*") == 0) {
            i = s.find("*/", i);
            if (i == std::string::npos) return s.size();
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

// The literal groups of a piece of code: adjacent literals joined into one text each.
std::vector<std::string> LiteralGroups(const std::string &code) {
    std::vector<std::string> groups;
    size_t i = 0;
    while (i < code.size()) {
        const size_t quote = LiteralQuote(code, i);
        if (quote == std::string::npos) {
            if (code[i] == '\'') {  // a character literal, which may hold a quote
                i = code.find('\'', i + (code[i + 1] == '\\' ? 3 : 2)) + 1;
                continue;
            }
            ++i;
            continue;
        }
        std::string text;
        size_t end = ReadLiteral(code, quote, text);
        for (;;) {
            const size_t next = SkipSpace(code, end);
            const size_t more = next < code.size() ? LiteralQuote(code, next) : std::string::npos;
            if (more == std::string::npos) break;
            end = ReadLiteral(code, more, text);
        }
        groups.push_back(text);
        i = end;
    }
    return groups;
}

// The index after the bracket that closes the one at `open` ("(", "[" or "{"), skipping literals.
size_t MatchingClose(const std::string &s, size_t open) {
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        const size_t quote = LiteralQuote(s, i);
        if (quote != std::string::npos) {
            std::string ignored;
            i = ReadLiteral(s, quote, ignored) - 1;
            continue;
        }
        if (s[i] == '\'') {
            i = s.find('\'', i + (s[i + 1] == '\\' ? 3 : 2));
            continue;
        }
        if (s[i] == '(' || s[i] == '[' || s[i] == '{') ++depth;
        if (s[i] == ')' || s[i] == ']' || s[i] == '}') {
            if (--depth == 0) return i + 1;
        }
    }
    return s.size();
}

// The first argument of a call whose "(" is at `open`, outside literals and inner brackets.
std::string FirstArgument(const std::string &s, size_t open) {
    const size_t close = MatchingClose(s, open) - 1;
    size_t i = open + 1;
    while (i < close) {
        const size_t quote = LiteralQuote(s, i);
        if (quote != std::string::npos) {
            std::string ignored;
            i = ReadLiteral(s, quote, ignored);
            continue;
        }
        if (s[i] == '(' || s[i] == '[' || s[i] == '{') {
            i = MatchingClose(s, i);
            continue;
        }
        if (s[i] == ',') break;
        ++i;
    }
    return s.substr(open + 1, i - open - 1);
}

// True when the code joins texts at run time: a "+" outside literals and brackets.
bool JoinsAtRunTime(const std::string &code) {
    for (size_t i = 0; i < code.size(); ++i) {
        const size_t quote = LiteralQuote(code, i);
        if (quote != std::string::npos) {
            std::string ignored;
            i = ReadLiteral(code, quote, ignored) - 1;
            continue;
        }
        if (code[i] == '+') return true;
    }
    return false;
}

std::string Trim(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

struct SourceFile {
    std::string path, text;
    std::map<std::string, std::vector<std::string>> constants;  // name -> its literals
    std::set<std::string> lookups;                              // the catalogue lookups of this file
};

// The constants of a file that are texts or arrays of texts: "kName[] = "..."",
// "kName = "..."" and "kName[] = {...}".
void FindConstants(SourceFile &f) {
    static const std::regex definition(R"(\b([A-Za-z_]\w*)\s*(\[[^\]\n]*\]\s*)*=\s*)");
    for (auto it = std::sregex_iterator(f.text.begin(), f.text.end(), definition); it != std::sregex_iterator(); ++it) {
        const size_t at = static_cast<size_t>(it->position(0) + it->length(0));
        if (at >= f.text.size()) continue;
        if (f.text[at] == '{') {
            const size_t end = MatchingClose(f.text, at);
            f.constants[(*it)[1]] = LiteralGroups(f.text.substr(at, end - at));
        } else if (LiteralQuote(f.text, at) != std::string::npos) {
            const std::vector<std::string> groups = LiteralGroups(f.text.substr(at, f.text.find(';', at) - at));
            if (!groups.empty()) f.constants[(*it)[1]] = {groups.front()};
        }
    }
}

// The name of the function whose definition encloses `at` when `parameter` is one of its text
// parameters; empty otherwise.
std::string FunctionPassingParameter(const std::string &text, size_t at, const std::string &parameter) {
    static const std::regex header(R"(\b([A-Za-z_]\w*)\s*\(([^()]*)\)\s*(const\s*)?\{)");
    std::string name, parameters;
    for (auto it = std::sregex_iterator(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), header);
         it != std::sregex_iterator(); ++it) {
        name = (*it)[1];
        parameters = (*it)[2];
    }
    const std::regex textParameter("(const char \\*|const char\\* |std::string_view |const std::string &)" + parameter +
                                   "\\b");
    return std::regex_search(parameters, textParameter) ? name : std::string();
}

struct Key {
    std::string file;
    int line;
    std::string text;
};

// The keys of one file's lookups; functions found to pass a text parameter on to a lookup join the
// file's lookups (the caller scans again until none is added).
bool ScanFile(SourceFile &f, std::vector<Key> &keys) {
    bool added = false;
    keys.erase(std::remove_if(keys.begin(), keys.end(), [&f](const Key &k) { return k.file == f.path; }), keys.end());
    for (const std::string &lookup : std::set<std::string>(f.lookups)) {
        for (size_t at = f.text.find(lookup); at != std::string::npos; at = f.text.find(lookup, at + 1)) {
            if ((at > 0 && IsIdentChar(f.text[at - 1])) || at + lookup.size() >= f.text.size()) continue;
            const size_t open = SkipSpace(f.text, at + lookup.size());
            if (open >= f.text.size() || f.text[open] != '(') continue;
            std::string argument = Trim(FirstArgument(f.text, open));
            // A view or string made of the argument is the argument.
            static const std::regex wrapped(R"(^(std::)?(string_view|u16string_view|wstring_view|string)\s*\(([\s\S]*)\)$)");
            std::smatch m;
            if (std::regex_match(argument, m, wrapped)) argument = Trim(m[3]);
            if (argument.empty() || JoinsAtRunTime(argument)) continue;
            const int line = static_cast<int>(std::count(f.text.begin(), f.text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
            std::vector<std::string> texts = LiteralGroups(argument);
            static const std::regex name(R"(^([A-Za-z_]\w*)(\s*\[[\s\S]*\])?$)");
            if (texts.empty() && std::regex_match(argument, m, name)) {
                const auto constant = f.constants.find(m[1]);
                if (constant != f.constants.end()) {
                    texts = constant->second;
                } else if (!m[2].matched) {
                    // Declarations (a header's or the lookup's own) pass no text.
                    const std::string wrapper = FunctionPassingParameter(f.text, at, m[1]);
                    if (!wrapper.empty() && f.lookups.insert(wrapper).second) added = true;
                }
            }
            for (const std::string &text : texts)
                if (!text.empty()) keys.push_back({f.path, line, text});  // "" stands for no text
        }
    }
    return added;
}

std::vector<Key> ScanEngineSources() {
    const fs::path engine = fs::path(ZV_FIXTURE_DIR) / ".." / ".." / "engine";
    std::vector<SourceFile> files;
    for (const auto &entry : fs::recursive_directory_iterator(engine)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h") continue;
        // The catalogue's own rows and lookups are its data, not its callers.
        if (entry.path().filename().string().rfind("MessageCatalogue", 0) == 0) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        SourceFile f;
        f.path = fs::relative(entry.path(), engine).generic_string();
        f.text = StripComments(text.str());
        f.lookups.insert(std::begin(kLookups), std::end(kLookups));
        FindConstants(f);
        files.push_back(std::move(f));
    }
    std::vector<Key> keys;
    for (SourceFile &f : files)
        while (ScanFile(f, keys)) {
        }
    return keys;
}

TEST(MessageCatalogueKeys, TheScannerReadsLiteralsConstantsAndWrappers) {
    EXPECT_EQ(LiteralGroups(R"(a ? "one" "\x41\r\n" : u"\u3000\\v[")"),
              (std::vector<std::string>{"one" "A\r\n", "\xE3\x80\x80\\v["}));
    EXPECT_TRUE(JoinsAtRunTime(R"(("a" + n).c_str())"));
    EXPECT_FALSE(JoinsAtRunTime(R"("a+b")"));
    SourceFile f;
    f.path = "x.cpp";
    f.text = "constexpr char kTitle[] = \"Title\";\n"
             "const char *const kRows[] = {\"A\", \"B\"};\n"
             "std::string Tr(const char *japanese) { return TranslateText(std::string_view(japanese)); }\n"
             "void Use() { Tr(kTitle); DataMessageText(kRows[i]); Tr(ok ? \"Y\" : \"N\"); TranslateText((\"p\" + n).c_str()); }\n";
    f.lookups.insert(std::begin(kLookups), std::end(kLookups));
    FindConstants(f);
    std::vector<Key> keys;
    EXPECT_TRUE(ScanFile(f, keys));
    EXPECT_FALSE(ScanFile(f, keys));
    std::vector<std::string> texts;
    for (const Key &k : keys) texts.push_back(k.text);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"A", "B", "N", "Title", "Y"}));
}

TEST(MessageCatalogueKeys, EveryKeyTheSourcesPassIsARow) {
    const std::vector<Key> keys = ScanEngineSources();
    // The scan reaches the lookups of every kind: literals, constants, the files' own wrappers.
    EXPECT_GT(keys.size(), 250u);
    for (const char *known : {"[ピクチャ] %d 枚のピクチャはセーブできません（最大 %d 枚）",
                              "コモンイベントファイル \"%s\"が破損しています。", "スクリーンショットの保存に失敗しました.",
                              "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"})
        EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [known](const Key &k) { return k.text == known; })) << known;
    const MessageCatalogueIndex index(MessageCatalogueRows, MessageCatalogueRowCount);
    for (const Key &k : keys)
        EXPECT_GE(index.Find(std::string_view(k.text)), 0) << k.file << ":" << k.line << " looks up \"" << k.text
                                                           << "\", which the catalogue lacks";
}

}  // namespace
