// What the program tests read from the message boxes Zevud.exe shows: a box's text without its line
// breaks, the catalogue's texts in a chosen language (the start-up speaks the system's language until
// "Game.dat" has set the game's), and the program's folder as the program writes it in a path.
#pragma once

#include <windows.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

#include "text/EngineText.h"
#include "text/MessageCatalogue.h"
#include "windows/ZevudProcess.h"

namespace zevudtest {

// A box's text with its line breaks taken out (a box may show CR LF as given or without the CRs).
inline std::wstring Flat(const std::wstring &text) {
    std::wstring out;
    for (wchar_t c : text)
        if (c != L'\r' && c != L'\n') out.push_back(c);
    while (!out.empty() && std::iswspace(out.back())) out.pop_back();
    return out;
}

inline std::wstring Wide(const std::string &utf8) {
    const std::u16string w = Utf8ToWideString(utf8);
    return std::wstring(w.begin(), w.end());
}
inline std::string Utf8(const std::wstring &wide) { return WideToUtf8String(std::u16string(wide.begin(), wide.end())); }

// The catalogue text of a Japanese key in a language (0 Japanese, 1 English), as UTF-8.
inline std::string InLanguage(const char *japanese, int language) {
    const int saved = LanguageId;
    LanguageId = language;
    const std::string text = TranslateText(std::string_view(japanese));
    LanguageId = saved;
    return text;
}

// The language the program chooses on this system before it has read the game.
inline int SystemLanguage() {
    char name[64] = {};
    return GetLocaleInfoA(0x800, 0x1001, name, sizeof name) && std::strcmp(name, "Japanese") == 0 ? 0 : 1;
}

// The program's folder as the program names it in a path: "/" separators, ending in "/".
inline std::string ProgramFolder(const GameFolder &game) {
    std::string folder = WideToUtf8String(game.Root().u16string());
    for (char &c : folder)
        if (c == '\\') c = '/';
    return folder + "/";
}

// A catalogue key with its "%s" replaced by `args` in order.
inline std::string Formatted(std::string text, const std::vector<std::string> &args) {
    size_t from = 0;
    for (const std::string &arg : args) {
        const size_t at = text.find("%s", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, arg);
        from = at + arg.size();
    }
    return text;
}

}  // namespace zevudtest
