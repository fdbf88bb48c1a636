// Text conversions of the data files and the catalogue lookup of their messages, each behind one
// function so the loaders do not care where the converters live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Index into the locale table naming the code page of data strings that are not UTF-8; set from
// the basic settings. Index 1 (and 0) is the Japanese code page 932.
extern int GameCodePageIndex;

// The Windows code page of a locale-table index (932 for 0 and 1, 949, 950, 936, 1252, 1252);
// 0 for an index outside the table.
int DataCodePageOfIndex(int index);

// Converts `length` bytes of text in the game's code page (GameCodePageIndex) to UTF-8.
std::string ConvertDataTextToUtf8(const char *bytes, size_t length);
// Converts UTF-8 text to the game's code page (for writers of files that are not UTF-8).
std::string ConvertUtf8ToDataText(const std::string &utf8);

// The catalogue text of a Japanese message in the current language.
std::string DataMessageText(const char *japanese);

// A small printf-style formatter for catalogue texts: %s takes the next string argument, %d and
// %02d (any width, 0 flag) the next integer, %% is a percent sign. Missing arguments format as
// nothing; other directives are copied as they stand. It never reads more arguments than given.
struct DataFormatArg {
    DataFormatArg(const std::string &s) : isText(true), text(s) {}
    DataFormatArg(const char *s) : isText(true), text(s ? s : "") {}
    DataFormatArg(int v) : isText(false), number(v) {}
    DataFormatArg(long long v) : isText(false), number(v) {}
    bool isText;
    std::string text;
    long long number = 0;
};
std::string FormatDataText(const std::string &format, std::initializer_list<DataFormatArg> args);
