// The engine's text helpers: UTF-8 <-> UTF-16 for Win32 calls, UTF-8 <-> the code page of the
// current language for data files and "A" calls, the embedded code blocks of event texts, and small
// helpers (replace-all, integer to text, URL and Base64 encoding, display width).
//
// Result rings: the functions that return a pointer keep their result in a ring of 10 slots of
// their own; a pointer stays valid until the same function has been called ten more times on the
// same thread, so callers copy what they keep. The rings are per thread, so the download worker's
// conversions never overwrite the main thread's results. Code that keeps results, or that runs off
// the main thread, should prefer the owning variants (the ...String functions), which return a
// value the caller owns.
//
// Embedded code block: event texts may carry blocks 0x01, L, kind, operands (L + 1 bytes in all).
// They are not text: the converters pass them unchanged and the searches step over them.
//
// Locale name: "jpn_jpn.932" and the like; the number after the first "." is the Windows code page
// (read like atoi; without a "." the whole name is read, and a name without digits gives 0, the
// system's ANSI code page).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// ---- UTF-8 <-> UTF-16 -------------------------------------------------------------------------
// Ill-formed input becomes U+FFFD (one per maximal ill-formed subsequence; a lone surrogate in
// UTF-16 likewise), as the system's converters do. A null text converts as the empty text; a NUL
// inside a view is kept. Engine, tools and tests encode UTF-16 as UTF-8 with WideToUtf8(String),
// which replaces unpaired surrogates and hands the rest to the media layer's converter
// (ConvertStringCharCode, MdChar.h).
const char16_t *Utf8ToWide(const char *text);
const char *WideToUtf8(const char16_t *text);
std::u16string Utf8ToWideString(std::string_view text);
std::string WideToUtf8String(std::u16string_view text);

// ---- The code page of a locale ------------------------------------------------------------------
// The code page that a locale name names (see above).
int LocaleCodePage(const char *localeName);

// Wide -> locale code page. A leading byte-order mark (U+FEFF or U+FFFE) is skipped when the text
// has at least 2 characters.
const char *ConvertWideToLocaleText(const char16_t *text, const char *localeName);
std::string WideToLocaleString(std::u16string_view text, const char *localeName);
// Locale code page -> wide.
const char16_t *ConvertLocaleTextToWide(const char *text, const char *localeName);
std::u16string LocaleToWideString(std::string_view text, const char *localeName);
// Locale code page -> UTF-8 (through UTF-16). `lengthOut` (may be null) receives the UTF-8 byte
// count; an empty text gives "" and 0.
std::string ConvertLocaleTextToUtf8(const char *text, int *lengthOut, const char *localeName);
// UTF-8 -> locale code page (through UTF-16).
const char *ConvertUtf8ToLocaleText(const char *text, const char *localeName);
std::string Utf8ToLocaleString(std::string_view text, const char *localeName);
// Like ConvertLocaleTextToUtf8, but embedded code blocks pass unconverted. A block length of 16 or
// more gives up and converts the whole text.
std::string ConvertCodedTextToUtf8(const char *text, const char *localeName);

// ---- Code blocks and searches -------------------------------------------------------------------
// Well-formedness of UTF-8 up to the NUL: lead bytes and continuation bytes only (overlong forms
// and surrogates pass). A null pointer is invalid; the empty text is valid.
bool IsValidUtf8(const char *text);
// Index of `pattern` in `text` from `start`, or -1. Patterns of 1 to 3 bytes step over code blocks
// (unless the pattern itself begins with 0x01); longer patterns are a plain search. An empty
// pattern gives -1.
int FindTextSkippingCodeBlocks(std::string_view text, std::string_view pattern, int start);
// Removes the code blocks: kind 1 becomes "\"; kind 9 keeps the text up to the next "," and drops
// the rest up to and including the next "]"; kinds 23 and 34 drop the text up to and including the
// next "]"; other kinds vanish.
std::string StripCodeBlocks(std::string_view text);

// ---- Small helpers --------------------------------------------------------------------------------
// Replaces every occurrence of `from`; the replacement is never searched again. An empty `from`
// leaves the text unchanged.
std::string ReplaceAllText(std::string text, std::string_view from, std::string_view to);
std::u16string ReplaceAllWide(std::u16string text, std::u16string_view from, std::u16string_view to);
// Decimal form of the value (ring of 10 buffers).
const char *IntToText(int value);
// The C library's atoi reading of a text: blanks, an optional sign, the leading digits (0 when there
// are none); saturated to int32 instead of overflowing.
int ReadLeadingDecimal(std::string_view text);
// Form encoding: ASCII letters, digits and "*.-_&=" stay, a space becomes "+", every other byte
// "%XX" with upper-case hexadecimal digits.
std::string EncodeUrl(std::string_view text);
// Standard Base64 (RFC 4648 alphabet, "=" padding) without line breaks.
std::string EncodeBase64(const void *bytes, size_t length);
// The longest start of a UTF-8 text of at most maxBytes bytes that ends on a character boundary
// (a character the limit would cut is left out whole).
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes);
// Display width in half-width units: 1 for printable ASCII and the half-width forms U+FF66..U+FFDF,
// 2 for every other character; control and stray bytes count nothing.
int CountHalfWidthUnits(const char *text);
