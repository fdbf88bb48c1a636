// CSV export and import of the rows of one database type.
#include "data/Database.h"

#include "data/DataReader.h"
#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/VariableStore.h"
#include "text/EngineText.h"

#include <algorithm>
#include <cstring>

namespace {

// The length of the embedded code block at text[i] (byte 0x01, then its length byte L: L + 1
// bytes in all), cut at the end of the text.
size_t CodeBlockLength(const std::string &text, size_t i) {
    if (i + 1 >= text.size()) return text.size() - i;
    size_t length = static_cast<size_t>(static_cast<uint8_t>(text[i + 1])) + 1;
    return std::min(length, text.size() - i);
}

// A quoted CSV value: double quotes are doubled so the reader gives them back; embedded code
// blocks pass as they stand.
void AppendQuoted(std::string &out, const std::string &text) {
    out += '"';
    for (size_t i = 0; i < text.size();) {
        if (text[i] == 0x01) {
            size_t n = CodeBlockLength(text, i);
            out.append(text, i, n);
            i += n;
            continue;
        }
        if (text[i] == '"') out += '"';
        out += text[i++];
    }
    out += "\",";
}

// The value text as a decimal integer: leading blanks and a sign allowed, reading stops at the
// first other character, 0 without digits; out-of-range values saturate.
int32_t ParseCsvInt(const std::string &text) {
    size_t i = 0;
    while (i < text.size() && std::strchr(" \t\n\v\f\r", text[i]) && text[i]) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, value)));
}

} // namespace

void Database::BuildDatabaseCsvText(std::string &out, int type, int firstRow, int rowCount) const {
    out = "\xEF\xBB\xBF";
    const int fields = GetDatabaseFieldCount(type);
    for (int f = 0; f < fields; ++f) AppendQuoted(out, GetDatabaseFieldName(type, f));
    out += "\r\n";
    // No type reaches more rows than the row commands allow.
    rowCount = std::min(rowCount, kMaxDatabaseRows);
    for (int64_t r = firstRow; r < int64_t(firstRow) + rowCount; ++r) {
        const int row = static_cast<int>(r);
        for (int f = 0; f < fields; ++f) {
            switch (GetDatabaseFieldClass(type, f)) {
            case 1:
                out += std::to_string(GetDatabaseInt(type, row, f));
                out += ',';
                break;
            case 2: AppendQuoted(out, GetDatabaseString(type, row, f)); break;
            default: break;
            }
        }
        out += "\r\n";
    }
}

bool Database::ExportDatabaseCsv(const std::string &path, int type, int firstRow, int rowCount) const {
    std::string text;
    BuildDatabaseCsvText(text, type, firstRow, rowCount);
    // The caller has made the folders; the file goes to the file system directly, not the archives.
    return WriteLooseFile(path, std::vector<uint8_t>(text.begin(), text.end()), false);
}

int Database::ImportDatabaseCsv(const std::string &path, int type, int firstRow, int rowLimit, bool store) {
    if (!ReadWholeDataFile(path)) {
        const DataServices &s = GetDataServices();
        if (s.reportError)
            s.reportError(true, DataMessageText("読み込みエラー"),
                          FormatDataText(DataMessageText("データファイル %s がありません"), {path}),
                          FormatExecutionLocation());
        return 0;
    }
    DataReader &r = GetDataReader();
    std::string text(r.buffer.begin(), r.buffer.end());
    FreeDataFileBuffer();
    return ParseDatabaseCsv(text, type, firstRow, rowLimit, store);
}

int Database::ParseDatabaseCsv(const std::string &input, int type, int firstRow, int rowLimit, bool store) {
    // The text ends at its first NUL.
    const std::string text = input.substr(0, std::min(input.size(), std::strlen(input.c_str())));
    size_t i = 0;
    bool utf8;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        utf8 = true;
        i = 3;
    } else {
        utf8 = IsValidUtf8(text.c_str());
    }
    GetDataReader().utf8 = utf8 ? 1 : 0;
    // The first line is skipped; a text without a second line holds no rows.
    while (i < text.size() && text[i] != '\n') ++i;
    if (i >= text.size()) return 0;
    ++i;

    enum class State { Before, Quoted, Unquoted, AfterQuote } state = State::Before;
    const int fieldCount = GetDatabaseFieldCount(type);
    int64_t row = firstRow;
    int field = 0, count = 0;
    std::string value;
    auto storeValue = [&]() {
        if (store && field < fieldCount && row <= INT32_MAX) {
            const int r = static_cast<int>(row);
            switch (GetDatabaseFieldClass(type, field)) {
            case 1: SetDatabaseInt(type, r, field, ParseCsvInt(value)); break;
            case 2: SetDatabaseString(type, r, field, utf8 ? value : ConvertDataTextToUtf8(value.data(), value.size())); break;
            default: break;
            }
        }
        value.clear();
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            if (state == State::Before) {
                state = State::Quoted;
            } else if (state == State::Quoted) {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    value += '"';
                    ++i;
                } else {
                    storeValue();
                    state = State::AfterQuote;
                }
            }
            ++i;
        } else if (c == ',') {
            if (state == State::Quoted) {
                value += ',';
            } else {
                if (state != State::AfterQuote) storeValue(); // an empty value before a value
                ++field;
                state = State::Before;
            }
            ++i;
        } else if (c == '\n') {
            ++i;
            if (state == State::Quoted) {
                value += "\r\n";
                continue;
            }
            if (state == State::Unquoted) storeValue();
            ++count;
            ++row;
            field = 0;
            state = State::Before;
            value.clear();
            if (count >= rowLimit) return count;
        } else if (c == '\r') {
            ++i;
        } else if (c == 0x01) {
            const size_t n = CodeBlockLength(text, i);
            if (state == State::Before) state = State::Unquoted;
            if (state != State::AfterQuote) value.append(text, i, n);
            i += n;
        } else {
            if (state == State::Before) state = State::Unquoted;
            if (state != State::AfterQuote) value += c;
            ++i;
        }
    }
    if (state == State::Unquoted) storeValue();
    return count + ((state != State::Before || field > 0) ? 1 : 0);
}
