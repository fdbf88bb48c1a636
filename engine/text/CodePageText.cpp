// Code page <-> UTF-16 through the media layer's character-code conversion.
#include "CodePageText.h"

#include "EngineText.h"
#include "MdChar.h"
#include "MdCharPlatform.h"

namespace {

// The format a Windows code page converts through. Code page 0, the system's ANSI code page, is
// the system's default code page as the media layer picks it; a code page the layer does not list
// converts as Windows-1252, so text is never lost whole.
int FormatOfCodePage(int codePage) {
    if (codePage == 0) {
        const unsigned oem = PlatGetOEMCodePage();
        if (oem == 936 || oem == 949 || oem == 950 || oem == 1252) return static_cast<int>(oem);
        return CHAR_CODE_FORMAT_SHIFTJIS;
    }
    if (GetCodeUnitBytes(codePage) > 0) return codePage;
    return CHAR_CODE_FORMAT_WINDOWS_1252;
}

}  // namespace

std::u16string CodePageTextToWide(std::string_view text, int codePage) {
    const int format = FormatOfCodePage(codePage);
    if (format == CHAR_CODE_FORMAT_UTF8) return Utf8ToWideString(text);
    if (text.empty()) return std::u16string();
    // One UTF-16 unit per source byte at most, and the terminator.
    std::u16string out(text.size() + 1, u'\0');
    const int unitBytes = GetCodeUnitBytes(format);
    const ptrdiff_t units = static_cast<ptrdiff_t>(text.size() / static_cast<size_t>(unitBytes));
    const int written = ConvertStringCharCode(text.data(), units, format, &out[0], out.size() * sizeof(char16_t),
                                              CHAR_CODE_FORMAT_UTF16LE);
    out.resize(written >= 2 ? static_cast<size_t>(written) / 2 - 1 : 0);
    return out;
}

std::string WideToCodePageText(std::u16string_view text, int codePage) {
    const int format = FormatOfCodePage(codePage);
    if (format == CHAR_CODE_FORMAT_UTF8) return WideToUtf8String(text);
    if (text.empty()) return std::string();
    // Four bytes per UTF-16 unit cover every format, and the terminator.
    std::string out((text.size() + 1) * 4, '\0');
    const int written = ConvertStringCharCode(text.data(), static_cast<ptrdiff_t>(text.size()), CHAR_CODE_FORMAT_UTF16LE,
                                              &out[0], out.size(), format);
    const int terminator = GetCodeUnitBytes(format);
    out.resize(written >= terminator ? static_cast<size_t>(written - terminator) : 0);
    return out;
}
