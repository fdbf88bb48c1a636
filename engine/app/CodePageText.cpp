// Interim: UTF-8 and the ASCII range only, until the media layer's code-page tables are merged.
#include "CodePageText.h"

#include "EngineText.h"

std::u16string CodePageTextToWide(std::string_view text, int codePage) {
    if (codePage == 65001) return Utf8ToWideString(text);
    std::u16string out;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x80) out.push_back(static_cast<char16_t>(c));
    return out;
}

std::string WideToCodePageText(std::u16string_view text, int codePage) {
    if (codePage == 65001) return WideToUtf8String(text);
    std::string out;
    for (char16_t c : text)
        if (c < 0x80) out.push_back(static_cast<char>(c));
    return out;
}
