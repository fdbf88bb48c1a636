// The engine's message catalogue. Every text the engine shows or writes (error boxes and their
// captions, the error panel, debug-window lines, key and pad-button names, log lines, whole format
// strings such as the Game.ini template) is written once, in Japanese, where it is used, and that
// Japanese text is looked up here: there are no message numbers. The result is the text in the
// current language, `LanguageId`: 0 Japanese (every key stands for itself), 1 English.
//
// Callers translate first and format afterwards: a key holding printf placeholders is looked up as
// it is and the result used as the format; the inserted values never pass through the catalogue.
// Every English text carries its key's placeholders in the key's order.
//
// Results. A lookup returns a pointer into the catalogue's own storage, which holds the texts of
// both languages from the first lookup to the end of the process and never changes. A result
// therefore stays valid and unchanged for the whole run: across any number of further lookups,
// across a change of `LanguageId`, and on any thread. (This is more than the 30 most recent results
// that callers are promised; a caller that keeps a text may still copy it.) A key that is not in
// the catalogue gives "<ERROR STRING>", which is also static.
//
// Threads. Lookups come from the main thread and from the download thread. The catalogue is built
// once under a thread-safe one-time initialisation and is read-only afterwards; `LanguageId` is
// atomic. No lookup writes shared state, so lookups on several threads need no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

// The language of the catalogue: 0 Japanese, 1 English. Read by every lookup; a change takes
// effect at the next lookup. Any other value leaves the catalogue empty: every lookup gives
// "<ERROR STRING>" until it is 0 or 1 again. Its value when the program is loaded is 1.
extern std::atomic<int> LanguageId;

enum : int {
    kLanguageJapanese = 0,
    kLanguageEnglish = 1,
};

// One row of the catalogue, both texts UTF-8. `key` is the Japanese text byte for byte as the
// engine passes it (\r\n line breaks, full-width blanks, leading and trailing blanks and any literal
// backslash included); `english` is its English text.
struct MessageCatalogueRow {
    const char *key;
    const char *english;
};

// The rows, in their fixed order (engine/text/MessageCatalogueRows.cpp, generated).
extern const MessageCatalogueRow MessageCatalogueRows[];
extern const size_t MessageCatalogueRowCount;

// What a lookup gives for a key that is not in the catalogue.
extern const char MessageCatalogueMissText[];       // "<ERROR STRING>"
extern const char16_t MessageCatalogueMissTextWide[];  // u"<ERROR STRING>"

// The text of `key` in the current language as NUL-terminated UTF-8; never null. Keys match
// exactly, code unit by code unit: no case folding, no trimming.
const char *TranslateText(std::u16string_view key);
const char *TranslateText(std::string_view utf8Key);

// The same lookup with a NUL-terminated UTF-16 result, for the wide system calls (message boxes).
const char16_t *TranslateTextWide(std::u16string_view key);
const char16_t *TranslateTextWide(std::string_view utf8Key);

#ifdef _WIN32
// Windows-side callers hold wide strings as wchar_t, which is UTF-16 there.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");
inline const char *TranslateText(std::wstring_view key) {
    return TranslateText(std::u16string_view(reinterpret_cast<const char16_t *>(key.data()), key.size()));
}
inline const wchar_t *TranslateTextWide(std::wstring_view key) {
    return reinterpret_cast<const wchar_t *>(
        TranslateTextWide(std::u16string_view(reinterpret_cast<const char16_t *>(key.data()), key.size())));
}
#endif

// ---- The lookup table over a set of rows ----------------------------------------------------------
// The catalogue builds one of these over MessageCatalogueRows; tests build them over their own rows.

class MessageCatalogueIndex {
public:
    // The rows must outlive the index. Where a key occurs in more than one row, its last row wins.
    MessageCatalogueIndex(const MessageCatalogueRow *rows, size_t count);
    ~MessageCatalogueIndex();
    MessageCatalogueIndex(const MessageCatalogueIndex &) = delete;
    MessageCatalogueIndex &operator=(const MessageCatalogueIndex &) = delete;

    // The row that holds `key`, or -1.
    ptrdiff_t Find(std::string_view utf8Key) const;
    ptrdiff_t Find(std::u16string_view key) const;

    // The text of a row in `language` (0 the key, 1 the English text); nullptr for another language.
    const char *Text(size_t row, int language) const;
    const char16_t *WideText(size_t row, int language) const;

    // Distinct keys.
    size_t KeyCount() const;

private:
    struct Impl;
    Impl *impl_;
};
