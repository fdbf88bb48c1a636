// The string operation command (code 122): sets one variable, normally a string variable, from a
// text: the command's own text (its control codes expanded), a string variable's, or a keyboard
// entry. The operation decides what reaches the target: the text, the target's text followed by
// it, the first line or the first or last character (which may be cut off the source variable),
// the target's text with every occurrence of the text removed or replaced, the part of the target
// before or after the text, or the text without code blocks. Files, folder lists and queries are
// the operations of StringFileAccess.h. The result's control codes are expanded once more before
// it is stored; an integer target receives the number the result begins with.
//
// Arguments: 1 the target (flag bit 4: a variable holding the target's ID), 2 the flags word
// (bits 0..3 the source kind, 8..11 and 18 the operation, 12 an entry may be cancelled, 13 an
// entry shows the target's text), 3 the source variable or the entry's length, 4 the character
// code of the file operations; texts: 0 the source text, 1 the replacement.
//
// Searches step over code blocks as FindTextSkippingCodeBlocks does; a search for an empty text
// finds nothing. The character walks treat a byte that starts no UTF-8 character (and a code
// block whose length byte is 0x80 or more) as one byte, so they always end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class EventInterpreter;

bool ExecStringCommand(EventInterpreter &interpreter);  // 122

// ---- The text operations (also run by the fuzz target and the benchmark) -------------------------

// `text` without `pattern`: each first occurrence is removed and the search starts again from the
// beginning, so occurrences that a removal joins go too ("aabb" without "ab" is empty). Linear in
// the text's length.
std::string RemoveTextEverywhere(std::string_view text, std::string_view pattern);
// `text` with each occurrence of `pattern` replaced; the search goes on after the inserted text.
std::string ReplaceTextEverywhere(std::string_view text, std::string_view pattern, std::string_view replacement);
// The byte length of the text's first character (a code block counts as one), at least 1 and at
// most the text's length; 0 for an empty text; -1 when the text begins with a byte that starts no
// UTF-8 character or with a code block whose length byte is 0x80 .. 0xFE.
int FirstCharacterBytes(std::string_view text);
// Where the text's last character begins (0 for an empty text).
size_t LastCharacterStart(std::string_view text);
