/*
 * Converts data-file text between the code page in use and UTF-8, looks messages up in the
 * catalogue and fills in their directives. The conversions and lookups are thin wrappers that add
 * the current locale name or turn a null message into an empty one. The formatter is independent
 * of them: it walks the format once and takes arguments in order, so a translated text has to keep
 * its directives in the order of the arguments.
 */
#include "data/DataText.h"

#include "text/EngineText.h"
#include "text/MessageCatalogue.h"

std::string ConvertDataTextToUtf8(const char *bytes, size_t length) {
    // The copy ends in a zero byte, so input given only by pointer and length can be handed on as
    // a C string.
    const std::string text(bytes, length);
    return ConvertLocaleTextToUtf8(text.c_str(), nullptr, CurrentLocaleName());
}

std::string ConvertCodedDataTextToUtf8(const char *bytes, size_t length) {
    const std::string text(bytes, length);
    return ConvertCodedTextToUtf8(text.c_str(), CurrentLocaleName());
}

std::string ConvertUtf8ToDataText(const std::string &utf8) { return Utf8ToLocaleString(utf8, CurrentLocaleName()); }

std::string DataMessageText(const char *japanese) { return TranslateText(std::string_view(japanese ? japanese : "")); }

std::string DataMessageTextWide(const char *japanese) {
    return WideToUtf8String(TranslateTextWide(std::string_view(japanese ? japanese : "")));
}

std::string FormatDataText(const std::string &format, std::initializer_list<DataFormatArg> args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        size_t j = i + 1;
        if (j < format.size() && format[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        bool zero = false;
        int width = 0;
        if (j < format.size() && format[j] == '0') {
            zero = true;
            ++j;
        }
        // Reading stops once the width reaches 100, which keeps it below 1000. In "%1234d" the 4
        // is left where the type letter belongs, so that directive is copied as text.
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && width < 100)
            width = width * 10 + (format[j++] - '0');
        int precision = -1;  // the least digits of a number
        if (j < format.size() && format[j] == '.') {
            precision = 0;
            while (++j < format.size() && format[j] >= '0' && format[j] <= '9' && precision < 100)
                precision = precision * 10 + (format[j] - '0');
        }
        const bool number = j < format.size() && (format[j] == 'd' || format[j] == 'i');
        if (j >= format.size() || (format[j] != 's' && !number)) {
            // Neither i nor the argument position moves, so the rest of the directive follows as
            // plain characters.
            out += c; // not a directive we know: copy it as it stands
            continue;
        }
        std::string piece;
        if (next != args.end()) {
            // The argument's own type decides the text, not the directive's letter.
            piece = next->isText ? next->text : std::to_string(next->number);
            ++next;
        }
        if (number && precision >= 0) {
            const size_t signAt = (!piece.empty() && piece[0] == '-') ? 1 : 0;
            const size_t digits = piece.size() - signAt;
            // Zeros go after the sign: -5 under %.3i becomes -005.
            if (digits < static_cast<size_t>(precision)) piece.insert(signAt, static_cast<size_t>(precision) - digits, '0');
            zero = false;  // with a precision the width pads with blanks
        }
        // The width counts bytes, not characters. For %05d, -42 has 3 bytes and gets 2 zeros after
        // the sign: -0042.
        if (static_cast<int>(piece.size()) < width) {
            size_t pad = static_cast<size_t>(width) - piece.size();
            if (zero && number) {
                size_t signAt = (!piece.empty() && piece[0] == '-') ? 1 : 0;
                piece.insert(signAt, pad, '0');
            } else {
                piece.insert(0, pad, ' ');
            }
        }
        out += piece;
        i = j;
    }
    return out;
}
