// The string operation command: every operation on texts, the double expansion and integer
// targets, the text entry it opens, and its files in a temporary game folder: reads in each
// character code, queries (archive members included), writes, folder lists and Base64.
#include "interpreter/CommandDispatch.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/StringCommand.h"
#include "interpreter/StringFileAccess.h"
#include "interpreter/TextEntry.h"
#include "unit/ArchiveFolderTest.h"
#include "unit/InterpreterTestSupport.h"
#include "unit/TempFolder.h"

#include "data/CommonEventNames.h"
#include "data/DataServices.h"
#include "data/SceneControl.h"

#include "KiroArchive.h"
#include "MdInputString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#if __has_include(<iconv.h>)
#include <iconv.h>
// ShiftJisOf converts with iconv only when this is defined; otherwise it returns an empty string,
// and the read test skips the rows whose file bytes are empty.
#define ZV_HAVE_ICONV 1
#endif

using namespace interp;

namespace {

// The variable ID of string variable n: Str(2) is 3000002. An ID is a plain number, so a test can
// also store one in an integer variable and let the command follow it as a reference.
constexpr int32_t Str(int n) { return 3000000 + n; }
// The flags word: source kind, operation, further bits.
int32_t Flags(int kind, int32_t operation, int32_t bits = 0) { return kind | operation | bits; }

// A string command: target, flags, argument 3, and its texts; `code` adds argument 4.
EventCommand StringCmd(int32_t target, int32_t flags, int32_t source = 0, std::vector<std::string> texts = {},
                       int32_t code = -1) {
    std::vector<int32_t> args = {target, flags, source};
    // The default of -1 leaves argument 4 out, so the command carries three arguments. A code of 0
    // is passed on, which lets the file tests tell "no argument" from "argument 0".
    if (code >= 0) args.push_back(code);
    return Cmd(122, args, 0, std::move(texts));
}

// Fixture that runs one string command on a fresh interpreter. The list and the interpreter are
// members because a text entry outlives Run: a test goes on to poll or close it through the same
// `in`, whose current command points into `list`.
class StringCommand : public ::testing::Test {
protected:
    StringCommand() {
        // Clears the texts of earlier tests and fixes the range at string variables 0 to 19. S and
        // SetS index without a bounds check, so a test that needs a higher number must raise this
        // count.
        GetVariableStore().stringVariables.assign(20, std::string());
        GetGameSettings().utf8 = 1;
        // The slot that the entry length test varies as the game's version. With 250 and UTF-8
        // set, a requested length of 100 stays 100.
        GetGameSettings().int16s[15] = 250;
    }
    // Runs the command through the dispatcher's entry; its result (false: it waits).
    bool Run(const EventCommand &c) {
        // Assigning the member replaces the elements an earlier run pointed at, so the interpreter
        // is reset, started and given its current command again afterwards. Cmd(-1) stands behind
        // the command as the last one in the list.
        list = {c, Cmd(-1)};
        ResetInterpreter(in, false);
        StartInterpreter(in, list, -1, 0);
        in.current = &list[0];
        // Looks the handler up by the same number StringCmd builds with, so these tests also prove
        // that the command is registered in the dispatch table. The file fixture calls
        // ExecStringCommand directly instead.
        const CommandEntry *entry = FindCommandEntry(122);
        EXPECT_TRUE(entry && entry->handler);
        return entry->handler(in);
    }
    std::string S(int n) const { return GetVariableStore().stringVariables[static_cast<size_t>(n)]; }
    void SetS(int n, const std::string &text) { GetVariableStore().stringVariables[static_cast<size_t>(n)] = text; }

    InterpreterScope scope;
    CommandList list;
    EventInterpreter in;
};

// ---- Texts ------------------------------------------------------------------------------------------

TEST_F(StringCommand, OperationsOnTexts) {
    // The low four bits of the flags choose the source and the bits above them the operation. Bit
    // 0x40000 changes what an operation value means: 0x100 appends but 0x40100 cuts the last
    // character, and 0x000 sets but 0x40000 strips code blocks.
    struct Row {
        const char *what;
        int32_t flags;
        std::string text;      // kind 0: the command's text; kinds 1, 2: string variable 1's text
        std::string target;    // string variable 0 before
        std::string expected;  // string variable 0 after
        // Only the cutting rows fill this in, since a cut writes the remainder back to its source.
        // An expected remainder of "-" itself could not be expressed, because that value means
        // "unchanged".
        std::string rest = "-";  // string variable 1 after ("-": unchanged)
        std::string replacement = std::string();
    } rows[] = {
        {"set expands the text", Flags(0, 0x000), "v\\v[1]", "old", "v5"},
        {"a variable's text is expanded by the final step", Flags(1, 0x000), "\\v[1]", "", "5"},
        {"append", Flags(0, 0x100), "c", "ab", "abc"},
        {"0xF00 appends too", Flags(0, 0xF00), "c", "ab", "abc"},
        {"0xC00 sets", Flags(0, 0xC00), "c", "ab", "c"},
        {"first line, carriage returns gone", Flags(1, 0x200), "a\r\nb\nc", "", "a"},
        {"cut the first line", Flags(1, 0x300), "a\nb\nc", "", "a", "b\nc"},
        {"cut the only line", Flags(1, 0x300), "ab", "", "ab", ""},
        {"cut the first character", Flags(1, 0x400), "あいう", "", "あ", "いう"},
        {"a code block is one character", Flags(1, 0x400), "\x01\x03\x07Zxy", "", "\x01\x03\x07Z", "xy"},
        {"cut the last character", Flags(1, 0x40100), "あいう", "", "う", "あい"},
        {"a stray byte at the end is one character", Flags(1, 0x40100), "ab\xFF", "", "\xFF", "ab"},
        {"a stray byte at the start ends the walk", Flags(1, 0x40100), "\xFF", "", "\xFF", ""},
        {"a block with a length byte of 0x80 is one byte", Flags(1, 0x40100), "a\x01\x80", "", "\x80", "a\x01"},
        {"cut from an empty text", Flags(1, 0x400), "", "x", "", ""},
        {"code blocks stripped", Flags(1, 0x40000), "a\x01\x02\x05" "bc", "t", "abc"},
        {"remove, joined occurrences too", Flags(0, 0x800), "ab", "aabbxab", "x"},
        {"remove an empty text", Flags(0, 0x800), "", "abc", "abc"},
        {"replace goes on after the inserted text", Flags(0, 0x900), "a", "aaa", "aaaaaa", "-", "aa"},
        {"replace with an expanded text", Flags(0, 0x900), "b", "abc", "a5c", "-", "\\v[1]"},
        {"before", Flags(0, 0xA00), "=", "key=value", "key"},
        {"after", Flags(0, 0xB00), "=", "key=value", "value"},
        {"before, not found", Flags(0, 0xA00), "#", "key=value", "<<NotFound>>"},
        {"after an empty text", Flags(0, 0xB00), "", "abc", "<<NotFound>>"},
        {"unlisted source kind: no text", Flags(7, 0x100), "x", "ab", "ab"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The value the control code \v[1] expands to, so "v\v[1]" has to come out as "v5".
        scope.Set(1, 5);
        SetS(0, row.target);
        // For kind 0 the source argument still names string variable 1. The "-" placed there shows
        // that the command leaves that variable alone when it takes its own text.
        SetS(1, (row.flags & 0x0F) == 0 ? std::string("-") : row.text);
        // The first text is the operand and the second the replacement. Replacing "a" by "aa" in
        // "aaa" must give six letters: each of the three is replaced once and the inserted ones
        // are not searched again.
        std::vector<std::string> texts = {(row.flags & 0x0F) == 0 ? row.text : std::string(), row.replacement};
        EXPECT_TRUE(Run(StringCmd(Str(0), row.flags, Str(1), texts)));
        EXPECT_EQ(S(0), row.expected);
        // A given remainder wins; otherwise the source must still hold what was put there, "-" for
        // kind 0 and the row's text for the rest. Cutting the first line of "a\nb\nc" gives "a"
        // and leaves "b\nc", with the line feed between them gone.
        EXPECT_EQ(S(1), row.rest == "-" ? ((row.flags & 0x0F) == 0 ? std::string("-") : row.text) : row.rest);
    }
    // Checked once for the whole table: texts not found, stray bytes and the unlisted source kind
    // are all handled without a report.
    EXPECT_TRUE(scope.data.reports.empty());
}

// The steps share one set of variables and depend on their order: integer variable 6 is pointed at
// string variable 5 for the reads and is used again for the cut at the end.
TEST_F(StringCommand, TargetsAndSources) {
    // An integer target takes the number the result begins with.
    EXPECT_TRUE(Run(StringCmd(Var(3), Flags(0, 0), 0, {"12abc"})));
    EXPECT_EQ(scope.Get(3), 12);
    EXPECT_TRUE(Run(StringCmd(Var(3), Flags(0, 0), 0, {"abc"})));
    // No leading digits give 0. The 12 left by the step before would show up here if the command
    // had skipped the store.
    EXPECT_EQ(scope.Get(3), 0);
    // Bit 4: variable 4 holds the target's ID.
    scope.Set(4, Str(2));
    EXPECT_TRUE(Run(StringCmd(Var(4), Flags(0, 0, 0x10), 0, {"via"})));
    // Variable 4 held 3000002, so the text went to string variable 2. Without bit 0x10 the integer
    // variable itself would have been the target, as in the step above.
    EXPECT_EQ(S(2), "via");
    // Kind 2: an integer variable holds the source's ID; a string slot is read itself.
    SetS(5, "five");
    scope.Set(6, Str(5));
    EXPECT_TRUE(Run(StringCmd(Str(0), Flags(2, 0), Var(6))));
    EXPECT_EQ(S(0), "five");
    // Naming the string variable directly must give the same result as going through variable 6,
    // so kind 2 has to tell the two sorts of ID apart.
    EXPECT_TRUE(Run(StringCmd(Str(0), Flags(2, 0), Str(5))));
    EXPECT_EQ(S(0), "five");
    // Cutting through a reference leaves the rest in the variable it names.
    SetS(5, "xyz");
    EXPECT_TRUE(Run(StringCmd(Str(0), Flags(2, 0x400), Var(6))));
    EXPECT_EQ(S(0), "x");
    EXPECT_EQ(S(5), "yz");
}

// Both texts have no valid first character: 0x80 cannot begin a UTF-8 character, and the code
// block's length byte 0xA0 reaches past the five bytes there are. Unlike the cut of the last
// character, which takes a stray byte as one character in silence, this cut hands over everything
// and reports it.
TEST_F(StringCommand, ACutOfABrokenFirstCharacterIsReportedAndMovesTheWholeText) {
    for (const std::string &text : {std::string("\x80" "abc"), std::string("\x01\xA0xyz")}) {
        SetS(1, text);
        // Each round must count its own report; without this the second text would find two.
        scope.data.reports.clear();
        EXPECT_TRUE(Run(StringCmd(Str(0), Flags(1, 0x400), Str(1))));
        EXPECT_EQ(S(0), text);
        EXPECT_EQ(S(1), "");
        ASSERT_EQ(scope.data.reports.size(), 1u);
        EXPECT_EQ(scope.data.reports[0].line1,
                  "【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)");
        EXPECT_EQ(scope.data.reports[0].line2, text);
    }
}

// Calls the removal directly, without an interpreter or variables, so the exact bytes can be
// checked.
TEST(StringOperations, RemovalFollowsTheSearchOverCodeBlocks) {
    // The search steps over code blocks for short texts: an occurrence inside a block stays, and
    // one that a removal joins across a block's end is found from the block's end on.
    struct Row {
        // A block is \x01, then a length byte that counts itself and what follows: \x01\x03\x07a
        // is four bytes, so the "a" belongs to it. A two-byte pattern is not found in there, but
        // the four-byte "abcd" is. Removal repeats on joined text: "abcabcabcdd" becomes
        // "abcabcd", then "abc". Texts with a zero byte need their explicit size, or the literal
        // would end at it.
        std::string text, pattern, expected;
    } rows[] = {
        {"a\x01\x03\x07" "ab" "b", "ab", "a\x01\x03\x07" "ab" "b"},
        {"x\x01\x02\x07" "aabbx", "ab", "x\x01\x02\x07" "x"},
        {"\x01\x01" "ab", "ab", "\x01\x01"},
        {std::string("\x01\x00" "ab", 4), std::string("\x00" "a", 2), "\x01" "b"},
        {"long patterns search plainly: \x01\x05" "abcd", "abcd", "long patterns search plainly: \x01\x05"},
        {"xxaabcdbcdyabcd", "abcd", "xxy"},
        {"abcabcabcdd", "abcd", "abc"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(RemoveTextEverywhere(row.text, row.pattern), row.expected) << row.text;
    }
}

// ---- Text entry -----------------------------------------------------------------------------------------

TEST_F(StringCommand, EntryLengthsFollowTheGamesFormat) {
    // Results stay within 4 to 5000. A version 250 game in UTF-8 gets the length it asks for;
    // version 229, or a game not in UTF-8, gets half as much again, so 100 becomes 150. The
    // INT32_MAX row makes sure that this enlargement does not overflow before the upper limit
    // applies.
    struct Row {
        int32_t requested;
        int version;
        int utf8;
        int expected;
    } rows[] = {
        {2, 250, 1, 4}, {100000, 250, 1, 5000}, {100, 250, 1, 100}, {100, 229, 1, 150}, {100, 250, 0, 150},
        {-5, 250, 1, 4}, {INT32_MAX, 200, 0, 5000},
    };
    for (const Row &row : rows) {
        // Overwrites what the fixture's constructor set. The last row's values stay behind, which
        // is harmless to the other tests of this fixture because each one constructs it anew.
        GetGameSettings().int16s[15] = static_cast<int16_t>(row.version);
        GetGameSettings().utf8 = row.utf8;
        EXPECT_EQ(TextEntryMaxLength(row.requested), row.expected) << row.requested << " " << row.version;
    }
}

TEST_F(StringCommand, AnEntryWaitsForTheOpenOneThenEmptiesTheTargetAndStoresTheText) {
    SetS(0, "before");
    // Stands for an entry that is already open. The command must then return false without
    // touching anything, so that it can be run again later: the target keeps its text and no
    // handle is taken.
    GetSceneControl().textEntryOpen = 1;
    EXPECT_FALSE(Run(StringCmd(Str(0), Flags(3, 0x000), 40)));
    EXPECT_EQ(S(0), "before");
    EXPECT_EQ(in.textEntryHandle, 0);

    GetSceneControl().textEntryOpen = 0;
    EXPECT_TRUE(Run(StringCmd(Str(0), Flags(3, 0x000, 0x1000), 40)));
    EXPECT_EQ(S(0), "") << "emptied at once";
    // Fatal on failure, because the handle is used below to reach the field through a pointer.
    ASSERT_GT(in.textEntryHandle, 0);
    EXPECT_EQ(GetSceneControl().textEntryOpen, 1);
    EXPECT_EQ(GetScreenState().textEntryState, 1);
    EXPECT_EQ(in.textEntryNoCancel, 0);
    EXPECT_EQ(GetActiveKeyInputField(), in.textEntryHandle);
    // Takes the place of the player's typing; 0 means the text was accepted.
    ASSERT_EQ(SetKeyInputFieldText("typed\\", in.textEntryHandle), 0);
    // Marks the input as finished, which is what the poll waits for before it stores the text and
    // closes the entry.
    GetKeyInputField(in.textEntryHandle)->ended = 1;
    EXPECT_TRUE(PollTextEntry(in));
    // The typed backslash is stored as the code block \x01\x02\x01. Kept as a bare character it
    // could be taken for the start of a control code when the text is expanded later.
    EXPECT_EQ(S(0), "typed\x01\x02\x01");
    // Releasing the flag is what lets a waiting entry command go ahead.
    EXPECT_EQ(GetSceneControl().textEntryOpen, 0);
}

TEST_F(StringCommand, AnEntryCanShowTheTargetsTextAndACancelKeepsTheAppendedText) {
    // Holds a backslash in its block form, which the field must show as one plain character.
    SetS(0, "a\x01\x02\x01" "b");
    // Append with the target's text shown: cancelled, the target gets its text back.
    EXPECT_TRUE(Run(StringCmd(Str(0), Flags(3, 0x100, 0x2000 | 0x1000), 40)));
    ASSERT_GT(in.textEntryHandle, 0);
    char shown[64] = {};
    ASSERT_EQ(GetKeyInputFieldText(shown, in.textEntryHandle), 0);
    EXPECT_STREQ(shown, "a\\b");
    // The target is already empty while the entry is open, so its earlier text must be kept
    // elsewhere for a cancel to bring it back.
    EXPECT_EQ(S(0), "");
    CloseTextEntry(in, TextEntryEnd::kCancelled);
    // The stored form returns with its block intact, not the plain backslash that the field
    // displayed.
    EXPECT_EQ(S(0), "a\x01\x02\x01" "b");
}

// ---- Files ---------------------------------------------------------------------------------------------

std::string g_gameFolder;

// Fixture for the file operations: the game folder is a temporary one, with archive support from
// the base class. Names in the tests are relative to that folder.
class StringFiles : public ArchiveFolderTest {
protected:
    void SetUp() override {
        ArchiveFolderTest::SetUp();
        GetVariableStore().stringVariables.assign(20, std::string());
        GetGameSettings().utf8 = 1;
        // Makes relative names resolve in the temporary folder. The game folder text is set to the
        // same place below, for code that builds full names from it, such as the sound query.
        std::filesystem::current_path(folder.Path());
        g_gameFolder = folder.Utf8();
        // Must be read before the new text is set, since TearDown puts this value back for the
        // tests that follow.
        savedGameFolder_ = GetGameFolderText();
        SetGameFolderText(g_gameFolder);
    }
    void TearDown() override {
        SetGameFolderText(savedGameFolder_);
        ArchiveFolderTest::TearDown();
    }
    bool Run(const EventCommand &c) {
        list = {c, Cmd(-1)};
        ResetInterpreter(in, false);
        StartInterpreter(in, list, -1, 0);
        in.current = &list[0];
        return ExecStringCommand(in);
    }
    std::string S(int n) const { return GetVariableStore().stringVariables[static_cast<size_t>(n)]; }
    void SetS(int n, const std::string &text) { GetVariableStore().stringVariables[static_cast<size_t>(n)] = text; }
    // Reads `name` (or answers the query) into string variable 0, which holds "unchanged" before.
    std::string Read(const std::string &name, int32_t code = -1, int32_t operation = kStringReadFile) {
        // Tells a command that stores nothing from one that stores an empty text: listing a
        // missing folder leaves "unchanged", while listing an empty one gives "".
        SetS(0, "unchanged");
        SetS(1, name);
        EXPECT_TRUE(Run(StringCmd(Str(0), Flags(1, operation), Str(1), {}, code)));
        return S(0);
    }

    InterpreterScope scope;
    TempFolder folder;
    std::string savedGameFolder_;
    CommandList list;
    EventInterpreter in;
};

// Makes the Shift-JIS bytes for a test file, so that the expected text is written once, in UTF-8.
std::string ShiftJisOf(const std::string &utf8) {
#ifdef ZV_HAVE_ICONV
    iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = utf8, out(utf8.size() * 2 + 4, '\0');
    char *from = in.data(), *to = out.data();
    // iconv moves both pointers forward and counts both sizes down, so `room` ends as the number
    // of unused output bytes.
    size_t left = in.size(), room = out.size();
    EXPECT_NE(iconv(cd, &from, &left, &to, &room), static_cast<size_t>(-1));
    iconv_close(cd);
    // Drops the unused tail. The seven characters used here take 21 bytes in UTF-8, so the buffer
    // has 46; Shift-JIS needs 14, `room` ends at 32, and 46 - 32 leaves 14.
    out.resize(out.size() - room);
    return out;
#else
    return std::string();
#endif
}

TEST_F(StringFiles, ReadsTextFilesInEachCharacterCode) {
    const std::string japanese = "日本語テキスト";
    const std::string sjis = ShiftJisOf(japanese);
    struct Row {
        const char *what;
        std::string bytes;
        // -1 omits the argument and 0 detects the character code, 1 chooses UTF-8 and 2 Shift-JIS.
        int32_t code;
        std::string expected;
    } rows[] = {
        {"UTF-8 with its signature", "\xEF\xBB\xBF" + japanese, -1, japanese},
        {"UTF-8 without one", japanese, 0, japanese},
        {"UTF-8 chosen", "\xEF\xBB\xBF" + japanese, 1, japanese},
        {"CR LF lines become LF", "a\r\nb\r\n", -1, "a\nb\n"},
        {"the text ends at a zero byte", std::string("ab\0cd", 5), -1, "ab"},
        {"control codes are expanded", "v=\\v[1]", -1, "v=7"},
        {"Shift-JIS read automatically", sjis, 0, japanese},
        {"Shift-JIS chosen", sjis, 2, japanese},
    };
    scope.Set(1, 7);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
#ifndef ZV_HAVE_ICONV
        if (row.bytes.empty()) continue;  // no iconv to make the Shift-JIS file with
#endif
        // The same file is overwritten for each row, so a read that returned an earlier content
        // would fail on the next row.
        folder.Write("Text/in.txt", row.bytes);
        EXPECT_EQ(Read("Text/in.txt", row.code), row.expected);
    }
    // A missing file is an ordinary answer that the game can compare with, not an error: the
    // report list is still empty at the end.
    EXPECT_EQ(Read("Text/missing.txt"), "<NoFile>");
    EXPECT_EQ(Read("<<NO_SUCH_QUERY>>x"), "<NoFile>") << "an unknown tag is a file name";
    EXPECT_TRUE(scope.data.reports.empty());
}

TEST_F(StringFiles, ARefusedPathReadsNothingAndStoresNothing) {
    // The file really exists, and "a/../in.txt" would lead to it inside the game folder. That name
    // is refused all the same, so the rule looks at how the path is written and not at where it
    // ends.
    folder.Write("in.txt", "inside");
    for (const char *name : {"../in.txt", "C:/in.txt", "/etc/hostname", "\\\\host\\share\\in.txt", "a/../in.txt"}) {
        SCOPED_TRACE(name);
        // Test play comes second on purpose: the reports it leaves are the ones examined after
        // this loop.
        for (bool testPlay : {false, true}) {
            GetGameStateSetup().testPlay = testPlay;
            scope.data.reports.clear();
            EXPECT_EQ(Read(name), "unchanged");
            EXPECT_EQ(Read(name, -1, kStringReadBase64), "unchanged");
            // One report for each of the two reads, and none outside test play, where the refusal
            // is silent.
            EXPECT_EQ(scope.data.reports.size(), testPlay ? 2u : 0u);
        }
        ASSERT_FALSE(scope.data.reports.empty());
        EXPECT_EQ(scope.data.reports[0].line1, "[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。");
    }
}

TEST_F(StringFiles, QueriesAnswer) {
    // One file lies on disk and the other exists only in the archive Data.kiro, so the existence
    // query has to look in both places.
    folder.Write("Data/loose.txt", "x");
    KiroNode root;
    root.isDirectory = true;
    KiroNode packed;
    packed.name = "packed.txt";
    packed.data = {'p', 'k'};
    root.children.push_back(packed);
    std::vector<uint8_t> image;
    ASSERT_TRUE(BuildKiroArchive(root, KiroOptions(), image, nullptr));
    folder.Write("Data.kiro", std::string(image.begin(), image.end()));
    // The index is shared by the whole process; the entry is erased at the end so that other tests
    // do not find "Shop".
    CommonEventNameIndex()["Shop"] = 12;
    struct Row {
        std::string text;
        // Kind 0 expands the text before the query sees it, kind 1 does not. With variable 1 at
        // 12, the width of \v[1] is therefore 2 ("12") for the command's text and 5 for the
        // variable's. In the width rows a full-width character counts 2, a half-width one 1 and
        // line breaks 0, so "abあ" gives 4.
        int kind;  // 0 the command's text, 1 string variable 1
        std::string expected;
    } rows[] = {
        {"<<GET_FILE_EXIST>>Data/packed.txt", 1, "1"},
        {"<<GET_FILE_EXIST>>Data/loose.txt", 1, "1"},
        {"<<GET_FILE_EXIST>>Data/none.txt", 1, "0"},
        {"<<GET_FILE_EXIST>>../Data/loose.txt", 1, "0"},
        {"<<GET_STRING_WIDTH_COUNT>>abあ", 1, "4"},
        {"<<GET_STRING_WIDTH_COUNT>>\\v[1]", 1, "5"},
        {"<<GET_STRING_WIDTH_COUNT>>\\v[1]", 0, "2"},
        {"<<GET_STRING_WIDTH_COUNT>>a\r\nb\nｱ", 1, "3"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>Shop", 1, "12"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>Inn", 1, "-1"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>Door", 1, "-1"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>3", 1, "<<NotFound>>"},
        {"<<GET_TILE_FILENAME>>32", 1, "<<NotFound>>"},
        {"<<GET_TILE_FILENAME>>-1", 1, "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>3", 1, "<<NotFound>>"},
        {"<<GET_FILENAME_FROM_PICTURE>>1", 1, "<<NotFound>>"},
        {"<<GET_SOUNDTIME>>Data/packed.txt", 1, "-1"},
    };
    scope.Set(1, 12);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        SetS(0, "unchanged");
        SetS(1, row.text);
        EXPECT_TRUE(Run(StringCmd(Str(0), Flags(row.kind, kStringReadFile), Str(1), {row.kind == 0 ? row.text : ""})));
        // No links are set in this test, so the map event, tile, picture and sound queries must
        // fall back to "<<NotFound>>" or -1.
        EXPECT_EQ(S(0), row.expected);
    }
    CommonEventNameIndex().erase("Shop");
    EXPECT_EQ(Read("Data/packed.txt"), "pk") << "archive members are read too";
}

// The map's, picture's and sound's answers once their parts link them.
TEST_F(StringFiles, QueriesAskTheLinks) {
    InterpreterLinks &links = GetInterpreterLinks();
    links.mapEventIdFromName = [](const std::string &name) { return name == "Door" ? 4 : -1; };
    // The comma expression fills in the name and yields true, but only for ID 4; for other IDs
    // `name` is left alone.
    links.mapEventNameFromId = [](int32_t id, std::string &name) { return id == 4 && (name = "Door", true); };
    // Accepts every index, so the "<<NotFound>>" expected for 32 can only come from the command's
    // own limit; 31 still reaches the link.
    links.tileImageFileName = [](int32_t index, std::string &name) { return (name = "tile" + std::to_string(index), true); };
    links.mapEventImageFiles = [](int32_t id, int32_t &tile, std::string &file, std::vector<std::string> &overlays) {
        // A tile takes precedence over the file names: event 1 answers "<TILE>37", its index 5
        // plus 32, although a file is given too. With -1 the file and its overlays are joined by
        // line feeds.
        tile = id == 1 ? 5 : -1;
        file = "Chara/a.png";
        overlays = {"Chara/b.png", "Chara/c.png"};
        return true;
    };
    links.pictureSourceName = [](int32_t n) { return "Picture/" + std::to_string(n) + ".png"; };
    // The sound is named from the game folder.
    links.soundFileMilliseconds = [](const std::string &file) { return file == g_gameFolder + "SE/a.ogg" ? 1234 : -1; };
    struct Row {
        const char *text, *expected;
    } rows[] = {
        {"<<GET_MAPEVENT_ID_FROM_NAME>>Door", "4"},     {"<<GET_MAPEVENT_NAME_FROM_ID>>4", "Door"},
        {"<<GET_TILE_FILENAME>>31", "tile31"},          {"<<GET_TILE_FILENAME>>32", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>1", "<TILE>37"},       {"<<GET_MAPEV_FILENAME>>2", "Chara/a.png\nChara/b.png\nChara/c.png"},
        {"<<GET_FILENAME_FROM_PICTURE>>7", "Picture/7.png"}, {"<<GET_SOUNDTIME>>SE/a.ogg", "1234"},
        {"<<GET_SOUNDTIME>>../SE/a.ogg", "-1"},
    };
    // The sound row with "../" gets -1 although a link is set, because a path leading upwards is
    // refused here as well.
    for (const Row &row : rows) EXPECT_EQ(Read(row.text), row.expected) << row.text;
}

// The roles are the reverse of a read: string variable 0 holds the content and the source, string
// variable 1, names the file.
TEST_F(StringFiles, WritesTheTargetsTextWithCrLfLines) {
    struct Row {
        const char *what;
        std::string text;
        int32_t code;
        // Without a chosen code the game's own setting decides: the last row has UTF-8 off, and
        // the one character is written as the two Shift-JIS bytes 83 65.
        bool utf8Game;
        std::string bytes;
    } rows[] = {
        {"line feeds become CR LF", "a\nb", -1, true, "a\r\nb"},
        {"with the signature", "a\nb", 1, true, "\xEF\xBB\xBF" "a\r\nb"},
        {"the signature is not doubled", "\xEF\xBB\xBF" "x", 1, true, "\xEF\xBB\xBF" "x"},
        {"code blocks as written", "\x01\x02\x01" "n", 0, true, "\\n"},
        {"in the game's code page", "テ", -1, false, "\x83\x65"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        GetGameSettings().utf8 = row.utf8Game ? 1 : 0;
        SetS(0, row.text);
        // No test step creates Save2, so the write has to make the folder itself.
        SetS(1, "Save2/out.txt");
        EXPECT_TRUE(Run(StringCmd(Str(0), Flags(1, kStringWriteFile), Str(1), {}, row.code)));
        EXPECT_EQ(folder.Read("Save2/out.txt"), row.bytes);
        EXPECT_EQ(S(0), row.text) << "the target is not changed";
    }
    EXPECT_TRUE(scope.data.reports.empty());
}

// Each refusal must come before any folder is made. The table also fixes how names are compared:
// letter case does not matter, a backslash separates folders like a slash, and a trailing dot does
// not hide an extension.
TEST_F(StringFiles, RefusedWritesWriteNothingAndMakeNoFolder) {
    GetGameStateSetup().testPlay = true;
    struct Row {
        std::string name;
        const char *report;
    } rows[] = {
        {"BasicData/x.dat", "【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"},
        {"Data/basicdata\\Game.Project", "【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"},
        {"Tools/run.exe", "【文字列操作】危険な拡張子のファイルを出力することはできません。"},
        {"Tools/d3d9.DLL.", "【文字列操作】危険な拡張子のファイルを出力することはできません。"},
        {"/Windows/x.txt", "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"},
        {"\\\\host\\share\\x.txt", "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"},
        {"Dir/./x.txt", "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"},
        {"Dir/../x.txt", "[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"},
        {"C:x.txt", "[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"},
        {"", "[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"},
    };
    SetS(0, "content");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        scope.data.reports.clear();
        SetS(1, row.name);
        EXPECT_TRUE(Run(StringCmd(Str(0), Flags(1, kStringWriteFile), Str(1))));
        // Fatal on failure because the next line reads the first report.
        ASSERT_EQ(scope.data.reports.size(), 1u);
        EXPECT_EQ(scope.data.reports[0].line1, row.report);
    }
    // Walks the whole temporary folder after all the refusals, so that an empty folder left
    // behind, such as Tools, is noticed as well as a file.
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder.Path()))
        left.push_back(entry.path().filename().u8string());
    // The message is evaluated only when the check fails, and then the list has at least one name,
    // so front() is valid.
    EXPECT_TRUE(left.empty()) << left.front();
    // A file that cannot be created (a folder of that name is there) is reported.
    std::filesystem::create_directories(folder / "Out/x.txt");
    scope.data.reports.clear();
    SetS(1, "Out/x.txt");
    EXPECT_TRUE(Run(StringCmd(Str(0), Flags(1, kStringWriteFile), Str(1))));
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "【テキスト出力】 ファイルを出力できませんでした。");
    // The report names the file as the game wrote it, not as a full path.
    EXPECT_EQ(scope.data.reports[0].line3, "Out/x.txt");
}

TEST_F(StringFiles, ListsFoldersAndReadsBase64) {
    folder.Write("List/b.txt", "1");
    folder.Write("List/a.png", "2");
    folder.Write("List/Sub/c.txt", "3");
    std::filesystem::create_directories(folder / "Empty");
    auto listed = [&](const std::string &name) {
        std::string text = Read(name, -1, kStringListFolder);
        std::vector<std::string> names;
        // Splits at line feeds; for the last name, find returns npos and min cuts it to the text's
        // size. With "Sub\na.png\nb.txt" the last piece ends at 15, start becomes 16 and the loop
        // stops. A line feed at the end of the listing would add an empty name and fail the
        // comparison.
        for (size_t start = 0; start <= text.size();) {
            const size_t end = std::min(text.find('\n', start), text.size());
            names.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        // The folder's order is not fixed, so the names are sorted by byte value, which puts "Sub"
        // before "a.png".
        std::sort(names.begin(), names.end());
        return names;
    };
    // The subfolder appears by name, but its c.txt does not: the listing goes one level deep.
    EXPECT_EQ(listed("List"), (std::vector<std::string>{"Sub", "a.png", "b.txt"}));
    EXPECT_EQ(listed("List/"), (std::vector<std::string>{"Sub", "a.png", "b.txt"}));
    EXPECT_EQ(Read("Empty", -1, kStringListFolder), "");
    // Naming a file instead of a folder stores an error text without a report, whereas a missing
    // folder is reported and stores nothing.
    EXPECT_EQ(Read("List/b.txt", -1, kStringListFolder), "<<ERROR>>");
    EXPECT_TRUE(scope.data.reports.empty());
    EXPECT_EQ(Read("Missing", -1, kStringListFolder), "unchanged");
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "【文字列操作】指定されたフォルダが存在しません。");

    // The explicit size keeps the leading zero byte. Unlike a text read, which ends at a zero
    // byte, the Base64 read must carry all six bytes: 00 FF 10 gives "AP8Q" and "abc" gives
    // "YWJj".
    folder.Write("bin.dat", std::string("\0\xFF\x10" "abc", 6));
    EXPECT_EQ(Read("bin.dat", -1, kStringReadBase64), "AP8QYWJj");
    EXPECT_EQ(Read("none.dat", -1, kStringReadBase64), "<NoFile>");
}

}  // namespace
