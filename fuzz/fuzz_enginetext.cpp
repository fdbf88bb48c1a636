// The engine's text helpers over data text: code-page and UTF-8 conversions (with embedded code
// blocks kept whole), the code-block searches and stripping, and the display width. Input: a
// control byte (the locale row and the search start), then the pattern up to the first zero byte,
// then the text.
#include "text/CodePageText.h"
#include "text/EngineText.h"
#include "text/LocaleTable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

static void Check(bool condition) {
    if (!condition) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const size_t restSize = size - 1;
    const char *split = static_cast<const char *>(std::memchr(rest, 0, restSize));
    const std::string pattern = split ? std::string(rest, size_t(split - rest)) : std::string();
    const std::string text = split ? std::string(split + 1, restSize - pattern.size() - 1) : std::string(rest, restSize);
    const char *locale = LocaleNameOfRow(control % kLocaleTableRows);

    // UTF-8 through UTF-16 and back: well-formed text comes back unchanged.
    const std::u16string wide = Utf8ToWideString(text);
    const std::string back = WideToUtf8String(wide);
    Check(Utf8ToWideString(back) == wide);
    const std::string cut = text.substr(0, text.find('\0'));
    IsValidUtf8(cut.c_str());

    // Data text in the locale's code page, plain and with code blocks.
    const std::string utf8 = ConvertLocaleTextToUtf8(cut.c_str(), nullptr, locale);
    const std::string coded = ConvertCodedTextToUtf8(cut.c_str(), locale);
    Check(cut.find('\x01') != std::string::npos || coded == utf8);
    Utf8ToLocaleString(text, locale);
    WideToCodePageText(wide, CodePageOfLocaleName(locale ? locale : ""));
    CodePageTextToWide(text, int(CodePageOfLocaleName(locale ? locale : "")));

    // Searches and stripping.
    const int start = int(control >> 4) - 2;
    const int at = FindTextSkippingCodeBlocks(text, pattern, start);
    Check(at == -1 || (at >= 0 && size_t(at) + pattern.size() <= text.size() &&
                       text.compare(size_t(at), pattern.size(), pattern) == 0));
    Check(StripCodeBlocks(text).size() <= text.size());
    ReplaceAllText(text, pattern, "<>");
    Check(CountHalfWidthUnits(cut.c_str()) <= 2 * int(cut.size()));
    return 0;
}
