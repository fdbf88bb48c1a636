#include "data/DataText.h"

#include <vector>

int GameCodePageIndex = 1;

int DataCodePageOfIndex(int index) {
    static const int kCodePages[7] = {932, 932, 949, 950, 936, 1252, 1252};
    if (index < 0 || index >= 7) return 0;
    return kCodePages[index];
}

namespace {

// The bytes 0x80..0x9F of Windows-1252 (0 where the code page leaves a byte undefined).
const uint16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

void AppendUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

// Until the character-code converters are linked in, the Western code page is converted here and
// the other code pages pass through byte for byte (ASCII text is the same in all of them).
std::string ConvertDataTextToUtf8(const char *bytes, size_t length) {
    std::string out;
    if (DataCodePageOfIndex(GameCodePageIndex) != 1252) return std::string(bytes, length);
    out.reserve(length + length / 2);
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        uint32_t cp = b;
        if (b >= 0x80 && b < 0xA0) cp = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : b;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string ConvertUtf8ToDataText(const std::string &utf8) {
    if (DataCodePageOfIndex(GameCodePageIndex) != 1252) return utf8;
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        uint8_t b = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = b;
        size_t n = 1;
        if (b >= 0xC0 && b < 0xE0 && i + 1 < utf8.size()) {
            cp = ((b & 0x1Fu) << 6) | (static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu);
            n = 2;
        } else if (b >= 0xE0 && b < 0xF0 && i + 2 < utf8.size()) {
            cp = ((b & 0x0Fu) << 12) | ((static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<uint8_t>(utf8[i + 2]) & 0x3Fu);
            n = 3;
        } else if (b >= 0xF0) {
            n = (i + 4 <= utf8.size()) ? 4 : utf8.size() - i;
            cp = '?';
        }
        i += n;
        if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] == cp) mapped = static_cast<char>(0x80 + k);
        out += mapped;
    }
    return out;
}

// Until the message catalogue is linked in, every message reads in its Japanese original.
std::string DataMessageText(const char *japanese) { return japanese ? japanese : ""; }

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
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && width < 100)
            width = width * 10 + (format[j++] - '0');
        if (j >= format.size() || (format[j] != 's' && format[j] != 'd')) {
            out += c; // not a directive we know: copy it as it stands
            continue;
        }
        std::string piece;
        if (next != args.end()) {
            piece = next->isText ? next->text : std::to_string(next->number);
            ++next;
        }
        if (static_cast<int>(piece.size()) < width) {
            size_t pad = static_cast<size_t>(width) - piece.size();
            if (zero && format[j] == 'd') {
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
