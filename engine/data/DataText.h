// Text conversions of the data files and the catalogue lookup of their messages. Data strings that
// are not UTF-8 are in the code page of the locale-table row in use (CodePageIndex,
// text/LocaleTable.h), which the basic settings choose.
#pragma once

#include "text/LocaleTable.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

// Converts `length` bytes of text in the game's code page to UTF-8.
std::string ConvertDataTextToUtf8(const char *bytes, size_t length);
// The same, but embedded code blocks (0x01, length L, then L - 1 more bytes) pass unconverted.
std::string ConvertCodedDataTextToUtf8(const char *bytes, size_t length);
// Converts UTF-8 text to the game's code page (for writers of files that are not UTF-8).
std::string ConvertUtf8ToDataText(const std::string &utf8);

// The catalogue text of a Japanese message in the current language.
std::string DataMessageText(const char *japanese);
// The same text through the wide catalogue (the one the wide message boxes read), as UTF-8.
std::string DataMessageTextWide(const char *japanese);

// A small printf-style formatter for catalogue texts: %s takes the next string argument, %d, %i,
// %02d and %.2i (any width, 0 flag, precision: the least digits) the next integer, %% is a percent
// sign. Missing arguments format as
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
