// The languages that game data can be written in. Data files carry their texts either in UTF-8 or,
// where a file is not flagged as UTF-8, in the code page of the language the game was made in.
// `LocaleTable` names for each such language its locale name (the number after its dot is the
// Windows code page), its name in Japanese and in English, and its character-set name;
// `CodePageIndex` chooses the row whose locale name every reader and writer of data-file text hands
// to the code-page conversions.
//
// The catalogue language (`LanguageId`, MessageCatalogue.h) is a separate setting, which the
// Game.dat reader derives in part from the same code-page byte (ApplyGameLanguageBytes below).
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

constexpr int kLocaleTableRows = 10;
// The first empty row: its empty locale name selects the system's default code page.
constexpr int kLocaleRowSystemDefault = 7;

// Four parallel columns indexed by the row. Rows 0 and 1 are both Japanese (Game.dat never selects
// row 0), rows 5 and 6 share code page 1252, and rows 7 to 9 are empty in every column. Constant
// data: valid before the program's entry point and to the end of the process.
struct LocaleTableColumns {
    const char *localeName[kLocaleTableRows];
    const char16_t *japaneseName[kLocaleTableRows];
    const char16_t *englishName[kLocaleTableRows];
    const char16_t *charsetName[kLocaleTableRows];
};
extern const LocaleTableColumns LocaleTable;

// The row in use; 1 (Japanese, code page 932) until Game.dat has been read. Always a row of the
// table (CodePageIndexFromGameByte sees to that). Atomic: the download thread reads it.
extern std::atomic<int> CodePageIndex;

// The code page that a locale name selects: the decimal number after its first '.'. The part before
// the dot plays no role. An empty name, or one without a number after a dot, gives 0: the system's
// default code page.
unsigned CodePageOfLocaleName(std::string_view localeName);

// The locale name of a row; an index outside the table gives the empty name (the system's default
// code page).
const char *LocaleNameOfRow(int row);
// The locale name and code page of the row in use.
const char *CurrentLocaleName();
unsigned CurrentCodePage();

// The row that Game.dat's code-page byte (read as signed) selects: a byte below 1 selects row 1;
// 1 to 9 select their own row; a byte past the table (10 to 127) selects an empty row, so that its
// texts convert with the system's default code page rather than through a row that does not exist.
int CodePageIndexFromGameByte(int8_t codePageByte);

// The catalogue language that Game.dat's two bytes select: English when the code-page byte is 2 or
// more (the data is not Japanese); otherwise the language byte, where 0 is Japanese and 1 English.
// A language byte this program does not know gives English, so that an unknown value never leaves
// the catalogue empty (every message "<ERROR STRING>").
int LanguageIdFromGameBytes(int8_t codePageByte, int8_t languageByte);

// What the Game.dat reader does with the two bytes: sets CodePageIndex and LanguageId.
void ApplyGameLanguageBytes(int8_t codePageByte, int8_t languageByte);
