// Message-text control codes. Texts of event commands may carry written codes ("\v[3]", "\s[2]",
// "\c[1]", "<C>" ...). Data codes are replaced by the values they name (variables, strings, self
// variables, system values and strings, database names and cells, picture sources); display codes
// become code blocks, byte records embedded in the UTF-8 text that the text renderer reads:
//
//   0x01, L (the bytes after the first), the block code, then parameter bytes.
//
// A parameter value is written in one, two or three digit bytes of base 64, each digit plus 14, so
// no digit byte is 0x00, 0x01, LF or CR. String variables and save files hold expanded texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Token codes of the written forms (internal to the expansion; tests name them).
enum ControlToken : int {
    kTokenEscapedBackslash = 1,
    kTokenLoneBackslash = 2,
    kTokenVariable = 10,        // 11..19: "\v1[" .. "\v9["
    kTokenString = 20,
    kTokenSelf = 30,
    kTokenCommonSelf = 31,
    kTokenSystem = 40,
    kTokenSystemString = 41,
    kTokenUserDatabase = 50,
    kTokenVariableDatabase = 51,
    kTokenSystemDatabase = 52,
    kTokenCarriageReturn = 100,
};

// Appends the tokens of `text` (token code and byte position, in order of position). Data codes
// are found in both modes, display codes only when variablesOnly is false.
void TokenizeControlCodes(const std::string &text, std::vector<int> &codes, std::vector<int> &positions,
                          bool variablesOnly);

struct ControlCodeContext {
    int32_t mapEventId = -1;     // of the interpreter running the command ("\self")
    int32_t commonEventId = -1;  // ("\cself")
    int32_t mapId = -1;          // the map "\self" is read on
};

// Expands the control codes of `text`. firstLineNumber: a leading "@" line gives system value 0.
// addAffixes: the text is framed by prefix and suffix first. Reports go through the error
// reporter; the caller always receives a text.
std::string ExpandControlCodes(std::string text, const ControlCodeContext &context, bool variablesOnly,
                               bool addAffixes = false, const std::string &prefix = std::string(),
                               const std::string &suffix = std::string(), bool firstLineNumber = false);

// Code blocks back into written forms; the size and position blocks of the table are dropped,
// every other block stays as it is.
std::string DecodeControlCodesToText(std::string text);
// The decoded text with each line feed written as backslash and "n".
std::string EscapeNewlines(const std::string &text);
// Texts of save data older than format 125 carried blocks without the length byte; this rewrites
// them into the present form.
std::string ExpandTwoByteCodeBlocks(std::string text);

// The bytes of a block: the code and its parameter bytes (already digits or raw bytes); the
// trailing 0x01 when the block has one.
std::string MakeCodeBlock(int code, const std::string &parameters, bool trailingByte);
// A value as `digits` base-64 digit bytes (each digit plus 14).
std::string CodeBlockDigits(int value, int digits);
