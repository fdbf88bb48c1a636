// Message-text control codes: the bytes of every code block, the limits of the display codes, the
// data codes with nested codes, database codes and second passes, the "@" first line, reports,
// the tokenizer's edges, decoding, newline escaping and the upgrade of older blocks.
#include "interpreter/ControlCodes.h"
#include "interpreter/InterpreterLinks.h"
#include "unit/InterpreterTestSupport.h"

#include "GameWriter.h"
#include "text/MessageCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace interp;
using zvtools::AddDatabaseType;

namespace {

// The list holds ints so that bytes from 0x80 to 0xFF can be written without a narrowing error
// where char is signed. A 0 is appended like any other byte, so the strings made here may hold
// zeros in their middle.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// The text as hexadecimal bytes where they are not printable, for readable failures.
std::string Shown(const std::string &text) {
    // The loop variable is an unsigned char because a signed one would make 0xE3 negative, and
    // digits[c >> 4] would then read before the table. Bytes({1, 2, 5}) + "a" comes out as
    // "<01><02><05>a"; a space stays a space, and 0x7F becomes "<7F>".
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            static const char digits[] = "0123456789ABCDEF";
            out += "<";
            out += digits[c >> 4];
            out += digits[c & 15];
            out += ">";
        }
    }
    return out;
}

// Googletest builds a new fixture for each test, so the scope and the context start afresh.
// Reports of an expansion gather in scope.data.reports and are not emptied between two calls, so a
// test that counts them per row clears the list first.
class ControlCodes : public ::testing::Test {
protected:
    // With variablesOnly set, codes that read data, such as \v, are replaced, while display codes,
    // tags such as <C>, doubled backslashes and carriage returns stay in the text as they are.
    std::string Expand(const std::string &text, bool variablesOnly = false) {
        return ExpandControlCodes(text, context, variablesOnly);
    }
    InterpreterScope scope;
    // \cself reads the values of the common event named by commonEventId, so the test of the data
    // codes sets that field to 2 before it expands.
    ControlCodeContext context{-1, -1, -1};
};

// A block is 0x01, a length, a code and its operand. The length counts the bytes after the first,
// so {1, 2, 5} is three bytes long and {1, 6, 2, 14, 14, 19, 1} seven. Operands of two or three
// bytes are digits of base 64, highest first, each raised by 14, which keeps them clear of 0x00,
// 0x01, LF and CR: 14, 14, 19 is 5, and 14, 15, 50 is 1 * 64 + 36 = 100.
TEST_F(ControlCodes, EveryDisplayCodeBecomesItsBlock) {
    // Operands that may be negative are stored shifted: \-[30] as 30 + 120 = 150, \space[0] as
    // 1000 (digits 15 and 40), \mx[0] as 5000 (digits 78 and 8, so a leading digit may pass 63),
    // \cE[-1] as 0. Codes with a text operand, such as \r[ and \img[, turn only their opening into
    // a block; the text and its "]" follow unchanged.
    struct Row {
        const char *text;
        std::string bytes;
    } rows[] = {
        {"\\\\", Bytes({1, 2, 1})},
        {"\\c[5]", Bytes({1, 6, 2, 14, 14, 19, 1})},
        {"\\f[20]", Bytes({1, 5, 3, 14, 34, 1})},
        {"\\m[10]", Bytes({1, 5, 4, 14, 24, 1})},
        {"\\E", Bytes({1, 2, 5})},
        {"\\N", Bytes({1, 2, 6})},
        {"\\-[-100]", Bytes({1, 3, 7, 20})},
        {"\\-[30]", Bytes({1, 3, 7, 150})},
        {"\\r[base,ruby]", Bytes({1, 2, 9}) + "base,ruby]"},
        {"\\<", Bytes({1, 2, 11})},
        {"\\sp[5]", Bytes({1, 6, 12, 14, 14, 19, 1})},
        {"\\.", Bytes({1, 2, 14})},
        {"\\!", Bytes({1, 2, 15})},
        {"\\^", Bytes({1, 2, 16})},
        {"\\font[2]", Bytes({1, 4, 17, 16, 1})},
        {"\\space[0]", Bytes({1, 4, 18, 29, 54})},
        {"<L>", Bytes({1, 2, 19})},
        {"<C>", Bytes({1, 2, 20})},
        {"<R>", Bytes({1, 2, 21})},
        {"\\i[7]", Bytes({1, 5, 22, 14, 14, 21})},
        {"\\img[a.png]", Bytes({1, 2, 23}) + "a.png]"},
        {"\\mx[0]", Bytes({1, 5, 24, 92, 22, 1})},
        {"\\my[0]", Bytes({1, 5, 25, 92, 22, 1})},
        {"\\A+", Bytes({1, 2, 26})},
        {"\\A-", Bytes({1, 2, 27})},
        {"\\ax[0]", Bytes({1, 5, 29, 92, 22, 1})},
        {"\\ay[0]", Bytes({1, 5, 30, 92, 22, 1})},
        {"\\iS[7]", Bytes({1, 5, 31, 14, 14, 21})},
        {"\\>", Bytes({1, 2, 32})},
        {"\\cE[-1]", Bytes({1, 5, 33, 14, 14, 14})},
        {"\\imgS[x]", Bytes({1, 2, 34}) + "x]"},
        {"\\wE[3]", Bytes({1, 5, 35, 14, 17, 1})},
        {"\\cS[5]", Bytes({1, 5, 36, 14, 14, 20})},
        {"\\isize[100]", Bytes({1, 5, 37, 14, 15, 50})},
        {"\\bx[0]", Bytes({1, 5, 38, 92, 22, 1})},
        {"\\f+[0]", Bytes({1, 5, 39, 92, 22, 1})},
        {"\\sh+", Bytes({1, 2, 40})},
        {"\\sh-", Bytes({1, 2, 41})},
    };
    for (const Row &row : rows) EXPECT_EQ(Shown(Expand(row.text)), Shown(row.bytes)) << row.text;
    // No row clears the list, so this one check covers them all: an operand within its limits
    // makes no report.
    EXPECT_TRUE(scope.data.reports.empty());
}

// The expected bytes hold the operand after limiting. \c[10000] gives digits 2, 28, 15, which is 2
// * 4096 + 28 * 64 + 15 = 9999. \sp[70000] gives 60000, but \sp[0] and \sp[-3] give 65535, not the
// lowest speed. \f[1] is raised to 2, \wE[9] lowered to 5, and \space[5000] lowered to 1000,
// stored as 2000.
TEST_F(ControlCodes, DisplayOperandsAreLimited) {
    struct Row {
        const char *text;
        std::string bytes;
        int reports;
        // \-[150] is limited to 100 and stored as 220 in both modes, but it makes a report only
        // while testPlay is set; the reports of \c and \font do not depend on it.
        bool testPlay;
    } rows[] = {
        {"\\c[10000]", Bytes({1, 6, 2, 16, 42, 29, 1}), 1, false},
        {"\\c[-5]", Bytes({1, 6, 2, 14, 14, 14, 1}), 0, false},
        {"\\sp[0]", Bytes({1, 6, 12, 29, 77, 77, 1}), 0, false},
        {"\\sp[-3]", Bytes({1, 6, 12, 29, 77, 77, 1}), 0, false},
        {"\\sp[70000]", Bytes({1, 6, 12, 28, 55, 46, 1}), 0, false},
        {"\\space[-2000]", Bytes({1, 4, 18, 14, 14}), 0, false},
        {"\\space[5000]", Bytes({1, 4, 18, 45, 30}), 0, false},
        {"\\mx[-6000]", Bytes({1, 5, 24, 14, 14, 1}), 0, false},
        {"\\mx[6000]", Bytes({1, 5, 24, 170, 30, 1}), 0, false},
        {"\\-[150]", Bytes({1, 3, 7, 220}), 0, false},
        {"\\-[150]", Bytes({1, 3, 7, 220}), 1, true},
        {"\\-[-150]", Bytes({1, 3, 7, 20}), 1, true},
        {"\\m[0]", Bytes({1, 5, 4, 14, 15, 1}), 0, false},
        {"\\m[5000]", Bytes({1, 5, 4, 24, 14, 1}), 0, false},  // the screen width, 640
        {"\\f[1]", Bytes({1, 5, 3, 14, 16, 1}), 0, false},
        {"\\wE[9]", Bytes({1, 5, 35, 14, 19, 1}), 0, false},
        {"\\cE[20000]", Bytes({1, 5, 33, 16, 42, 30}), 0, false},
        {"\\isize[-4]", Bytes({1, 5, 37, 14, 14, 14}), 0, false},
        // "\font[" n "]" is reported outside 0..3 and written as n + 14, but never as a byte
        // below the digit base (0x00, 0x01, LF, CR ...): those become the font it is clamped to.
        {"\\font[5]", Bytes({1, 4, 17, 19, 1}), 1, false},
        {"\\font[241]", Bytes({1, 4, 17, 255, 1}), 1, false},
        {"\\font[242]", Bytes({1, 4, 17, 17, 1}), 1, false},
        {"\\font[255]", Bytes({1, 4, 17, 17, 1}), 1, false},
        {"\\font[-1]", Bytes({1, 4, 17, 14, 1}), 1, false},
        {"\\font[-14]", Bytes({1, 4, 17, 14, 1}), 1, false},
        {"\\font[-20]", Bytes({1, 4, 17, 250, 1}), 1, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // The flag lives in global state, so each row writes it, false included; otherwise a row
        // after \-[-150] would still run with it set.
        GetGameStateSetup().testPlay = row.testPlay;
        scope.data.reports.clear();
        EXPECT_EQ(Shown(Expand(row.text)), Shown(row.bytes));
        EXPECT_EQ(scope.data.reports.size(), static_cast<size_t>(row.reports));
    }
    // The report quotes the operand as it was written, 10000, although the block carries the
    // limited 9999.
    scope.data.reports.clear();
    Expand("\\c[10000]");
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "エラー：\\cの[]内は9999以下までしか受け付けません");
    EXPECT_EQ(scope.data.reports[0].line2, "指定色 > 10000");
    EXPECT_EQ(scope.data.reports[0].line3, "処理地点:【行 0 】");
}

// An inner code is replaced before the outer one reads its operand: \v[\v[3]] becomes \v[7], then
// 42, and \s[\sys[0]] becomes \s[1], then "one". A code without its bracket, as in \sx, or with an
// array number that does not exist, as in \v0[1], stays as written and makes no report.
TEST_F(ControlCodes, DataCodesReadVariablesAndNestedCodesFirst) {
    scope.Set(3, 7);
    scope.Set(7, 42);
    scope.Set(1, -12);
    GetVariableStore().stringVariables = {"zero", "one", "\\v[3]"};
    GetVariableStore().variableArrays[2].assign(10, 0);
    GetVariableStore().variableArrays[2][4] = 24;
    // The first index is the common event, 2 here. \cself[4] reads the integers, \cself[5] the
    // first of the strings, and \cself[10] is a number again, so it gives "0" and not an empty
    // text.
    GetVariableStore().commonSelfInts[2][4] = 44;
    GetVariableStore().commonSelfStrings[2][0] = "five";
    GetScreenState().faceGraphic = 1;  // system value 0
    context.commonEventId = 2;
    struct Row {
        const char *text;
        const char *expanded;
    } rows[] = {
        {"\\v[\\v[3]]", "42"},
        {"a\\v[1]b", "a-12b"},
        {"\\v2[4]", "24"},
        {"\\s[1]", "one"},
        {"\\s[2]", "\\v[3]"},  // a variable's text is not expanded again
        {"\\cself[4]", "44"},
        {"\\cself[5]", "five"},
        {"\\cself[10]", "0"},
        {"\\sys[0]", "1"},
        {"\\s[\\sys[0]]", "one"},
        {"\\v[  +3]", "7"},
        {"\\sx", "\\sx"},
        {"\\v0[1]", "\\v0[1]"},
        {"\\pic[4]", "<<NotFound>>"},
    };
    for (const Row &row : rows) EXPECT_EQ(Expand(row.text), row.expanded) << row.text;
    EXPECT_TRUE(scope.data.reports.empty());
    // The link is set only after the rows, because the last of them expects "<<NotFound>>" while
    // no function is there to name the picture's source.
    GetInterpreterLinks().pictureSourceName = [](int32_t n) { return std::string("pic") + std::to_string(n); };
    EXPECT_EQ(Expand("\\pic[\\v[3]]"), "pic7");
}

// A doubled backslash is taken as one code, so the v[1] behind it is plain text. The
// variables-only mode must leave both backslashes standing: if it reduced them to one, a later
// full expansion would take \v[1] for a code. A single backslash before an unknown letter, a
// multi-byte character or the end of the text becomes the backslash block, and what follows it is
// kept.
TEST_F(ControlCodes, BackslashesAndTheModes) {
    struct Row {
        const char *text;
        bool variablesOnly;
        std::string expanded;
    } rows[] = {
        {"\\\\v[1]", false, Bytes({1, 2, 1}) + "v[1]"},
        {"\\\\v[1]", true, "\\\\v[1]"},
        {"end\\", false, "end" + Bytes({1, 2, 1})},
        {"\\z", false, Bytes({1, 2, 1}) + "z"},
        {"\\\xE3\x81\x82", false, Bytes({1, 2, 1}) + "\xE3\x81\x82"},
        {"a\rb", false, "ab"},
        {"a\rb", true, "a\rb"},
        {"\\E<C>\\c[1]", true, "\\E<C>\\c[1]"},
        {"<X>", false, "<X>"},
        {"\\v[3", true, "7[3"},
    };
    scope.Set(3, 7);
    for (const Row &row : rows) EXPECT_EQ(Shown(Expand(row.text, row.variablesOnly)), Shown(row.expanded)) << row.text;
}

// The operand is still read without its "]", so \v[3 gives variable 3's value, 7, with "[3" left
// behind it. Of longer names only the part that forms the shorter code goes: \isize[4 gives the
// block for 4 followed by "size[4", and \v1[3 gives "0" followed by "1[3". The database code is
// left whole.
TEST_F(ControlCodes, AMissingBracketIsReportedAndOnlyTheCodesLetterIsReplaced) {
    scope.Set(3, 7);
    struct Row {
        const char *text;
        std::string expanded;
        const char *report;
    } rows[] = {
        {"\\v[3", "7[3", "エラー：\\v[の「]」が見つかりません"},
        {"\\v1[3", "0" "1[3", "エラー：\\v?の「]」が見つかりません"},
        {"x\\c[3", "x" + Bytes({1, 6, 2, 14, 14, 17, 1}) + "[3", "エラー：\\cの「]」が見つかりません"},
        {"\\isize[4", Bytes({1, 5, 37, 14, 14, 18}) + "size[4", "エラー：\\isize[の「]」が見つかりません"},
        {"\\udb[3] and 1:2", "\\udb[3] and 1:2", "エラー：\\?dbの「]」が見つかりません"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        scope.data.reports.clear();
        EXPECT_EQ(Shown(Expand(row.text)), Shown(row.expanded));
        ASSERT_EQ(scope.data.reports.size(), 1u);
        EXPECT_EQ(scope.data.reports[0].line1, row.report);
        // These reports carry the place in their second line; the report of a colour beyond its
        // limit needs that line for the value and has the place in the third.
        EXPECT_EQ(scope.data.reports[0].line2, "処理地点:【行 0 】");
    }
}

// Every report of the expansion names a text of the message catalogue: a key that is not there
// would show "<ERROR STRING>".
TEST_F(ControlCodes, EveryReportIsACatalogueText) {
    const char *texts[] = {
        "\\v[1",   "\\v1[1",  "\\s[1",  "\\self[1", "\\cself[1", "\\sys[1", "\\sysS[1", "\\udb[1",
        "\\cdb[1", "\\sdb[1", "\\c[1",  "\\font[1", "\\f[1",     "\\m[1",   "\\-[1",    "\\sp[1",
        "\\space[1", "\\i[1", "\\iS[1", "\\mx[1",   "\\my[1",    "\\ax[1",  "\\ay[1",   "\\wE[1",
        "\\cE[1", "\\cS[1",   "\\isize[1", "\\bx[1", "\\f+[1",   "\\pic[1", "\\c[10000]", "\\font[9]",
        "\\-[150]",
    };
    // \-[150] at the end of the list makes its report only in test play; without the flag the
    // count of one below would fail for it.
    GetGameStateSetup().testPlay = true;
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        scope.data.reports.clear();
        Expand(text);
        ASSERT_EQ(scope.data.reports.size(), 1u);
        const RecordedReport &r = scope.data.reports[0];
        for (const std::string *line : {&r.line1, &r.line2, &r.line3})
            EXPECT_EQ(line->find(MessageCatalogueMissText), std::string::npos) << *line;
    }
    scope.data.reports.clear();
    // The report of a first line with too many digits needs the last argument, which makes the
    // call look for "@"; Expand does not pass it, so the function is called directly.
    ExpandControlCodes("@1234567890\nX", context, false, false, "", "", true);
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1.find(MessageCatalogueMissText), std::string::npos);
}

TEST_F(ControlCodes, DatabaseCodesGiveNamesAndCellsWithASecondPass) {
    // Both are copies, not references, so they keep the old contents while the global user
    // database is replaced below. The checks of this test are EXPECT ones, which go on after a
    // failure, so the restoring lines at the end are still reached.
    const Database savedUser = GetUserDatabase(), savedSystem = GetSystemDatabase();
    Database &user = GetUserDatabase();
    user = Database();
    user.kind = kUserDatabase;
    AddDatabaseType(user, "Items", {{"Name", true, 0}, {"HP", false, 40}}, 2);
    AddDatabaseType(user, "Places", {{"Name", true, 0}}, 1);
    user.SetDatabaseString(0, 1, 0, "Sword\\v[3]");
    user.SetDatabaseInt(0, 1, 1, 77);
    user.defs[0].dataNames = {"Herb", "Blade\\v[3]"};
    scope.Set(3, 7);
    struct Row {
        const char *text;
        const char *expanded;
    } rows[] = {
        {"\\udb[1]", "Places"},
        {"\\udb[0:1]", "Blade7"},       // the data name, expanded by the second pass
        {"\\udb[0:1:0]", "Sword7"},     // a string cell, also a second pass
        {"\\udb[0:1:1]", "77"},         // an integer cell
        {"<\\udb[0:1:1]>", "<77>"},
    };
    for (const Row &row : rows) EXPECT_EQ(Expand(row.text), row.expanded) << row.text;
    EXPECT_TRUE(scope.data.reports.empty());
    GetUserDatabase() = savedUser;
    GetSystemDatabase() = savedSystem;
}

// The "@" line counts only at the very start of the text and only when a newline ends it: "@12"
// alone is removed but sets nothing. Nine digits are accepted; ten make a report and set the face
// to 0, and the line is removed all the same.
TEST_F(ControlCodes, TheFirstLineNumberAndTheAffixes) {
    struct Row {
        const char *text;
        const char *expanded;
        int32_t faceGraphic;  // system value 0 afterwards (5 before)
        int reports;
    } rows[] = {
        {"@12\nHello", "Hello", 12, 0},
        {"@12", "", 5, 0},
        {"@123456789\nX", "X", 123456789, 0},
        {"@1234567890\nX", "X", 0, 1},
        {"Hello @12\n", "Hello @12\n", 5, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // The 5 occurs in no "@" line of the table, so a row that expects 5 afterwards shows that
        // the value was not written.
        GetScreenState().faceGraphic = 5;
        scope.data.reports.clear();
        EXPECT_EQ(ExpandControlCodes(row.text, context, false, false, "", "", true), row.expanded);
        EXPECT_EQ(GetScreenState().faceGraphic, row.faceGraphic);
        EXPECT_EQ(scope.data.reports.size(), static_cast<size_t>(row.reports));
    }
    // The number is found although a prefix is put before the text, so "@1" and its newline vanish
    // from the middle of the result. The prefix is expanded like the body: its \E becomes a block.
    EXPECT_EQ(ExpandControlCodes("@1\nbody", context, false, true, "[\\E", "]", true), "[" + Bytes({1, 2, 5}) + "body]");
    EXPECT_EQ(ExpandControlCodes("@1\nbody", context, false, false, "", "", false), "@1\nbody");
}

// A 0x01 whose next byte is no usable length is copied and the scan goes on, so the code behind it
// is still expanded. A proper block is passed over by its length: in {1, 4, '\\', 'E', 'x'} the \E
// is operand and stays, while the \E after it is replaced. 0xE3 leads a three-byte UTF-8 character
// and so takes the backslash and the E with it; 0x80 and 0xFE lead none and take one byte.
TEST_F(ControlCodes, TheScanNeverStallsOnBytesThatBeginNoBlockOrCharacter) {
    scope.Set(3, 7);
    struct Row {
        std::string text;
        std::string expanded;
    } rows[] = {
        {Bytes({1, 0x80}) + "\\v[3]", Bytes({1, 0x80}) + "7"},
        {Bytes({1, 0xFF, '\\', 'E'}), Bytes({1, 0xFF, 1, 2, 5})},
        {Bytes({1}), Bytes({1})},
        {Bytes({1, 2, 5}) + "\\E", Bytes({1, 2, 5, 1, 2, 5})},       // a block is skipped whole
        {Bytes({1, 4, '\\', 'E', 'x'}) + "\\E", Bytes({1, 4, '\\', 'E', 'x', 1, 2, 5})},
        {Bytes({0xFE, '\\', 'E'}), Bytes({0xFE, 1, 2, 5})},            // no character: one byte
        {Bytes({0xE3, '\\', 'E', 'x'}), Bytes({0xE3, '\\', 'E', 'x'})},  // a lead byte takes its bytes
        {Bytes({0x80, '<', 'C', '>'}), Bytes({0x80, 1, 2, 20})},
    };
    for (const Row &row : rows) EXPECT_EQ(Shown(Expand(row.text)), Shown(row.expanded)) << Shown(row.text);
}

TEST_F(ControlCodes, ALongTextWithManyCodesExpandsWhole) {
    scope.Set(3, 7);
    std::string text, expected;
    for (int i = 0; i < 200000; ++i) {
        text += "\\v[3]\\E";
        expected += "7" + Bytes({1, 2, 5});
    }
    // An outer code whose "]" is its inner code's: the search runs through the whole text.
    text += "\\v[\\v[3]";
    // The inner code gives 7 and uses up the only "]", which leaves \v[7 without one. Variable 7
    // is not set in this test, so the outer code gives 0 and "[7" remains.
    expected += "0[7";
    const std::string expanded = Expand(text);
    EXPECT_EQ(expanded.size(), expected.size());
    // The form with four iterators stops at the end of the shorter string, so results of different
    // lengths can be compared too. The strings are about 800000 bytes long, which is why a failure
    // prints 20 bytes from the first difference and not both texts.
    const auto differ = std::mismatch(expanded.begin(), expanded.end(), expected.begin(), expected.end());
    EXPECT_TRUE(expanded == expected) << "first difference at byte " << (differ.first - expanded.begin()) << ": "
                                      << Shown(expanded.substr(static_cast<size_t>(differ.first - expanded.begin()), 20));
    std::string unclosed(100000, 'x');
    for (int i = 0; i < 1000; ++i) unclosed += "\\c[";
    // Each of the 1000 codes becomes a seven-byte block and keeps its "[", eight bytes in all, so
    // 108000 bytes are expected. Each one also looks in vain for a "]".
    EXPECT_EQ(Expand(unclosed).size(), 100000u + 1000u * (7 + 1));
}

// Entry i of both lists belongs to one token, and positions are byte offsets of its first
// character: \v at 1, <C> at 6, the doubled backslash at 9, \sysS at 11 and the carriage return at
// 19. Token codes are numbers of their own, not block codes: <C> is 124 here and 20 in a block.
// The \pic[ at 20, with nothing after its bracket, gives no token. The variables-only mode keeps
// 10 and 41.
TEST_F(ControlCodes, TokensAndTheirPositions) {
    std::vector<int> codes, positions;
    TokenizeControlCodes("a\\v[1]<C>\\\\\\sysS[2]\r\\pic[", codes, positions, false);
    EXPECT_EQ(codes, (std::vector<int>{10, 124, 1, 41, 100}));
    EXPECT_EQ(positions, (std::vector<int>{1, 6, 9, 11, 19}));
    codes.clear();
    positions.clear();
    TokenizeControlCodes("a\\v[1]<C>\\\\\\sysS[2]\r\\pic[", codes, positions, true);
    EXPECT_EQ(codes, (std::vector<int>{10, 41}));
    EXPECT_EQ(positions, (std::vector<int>{1, 11}));
}

// ---- Decoding and the upgrade -----------------------------------------------------------------------

TEST_F(ControlCodes, DecodingWritesBlocksBackAndEndsOnBlocksWithoutAWrittenForm) {
    // Blocks meet one of three fates: three-byte ones with a written form turn back into it,
    // six-byte ones of certain codes (3, 22, 24, 31 and 36 in these rows) are removed, and others,
    // such as colour (2) and code 4, stay as bytes. A removal takes six bytes whatever they hold,
    // or fewer when the text ends first.
    struct Row {
        std::string text;
        std::string decoded;
    } rows[] = {
        {"plain", "plain"},
        {Bytes({1, 2, 1}), "\\"},
        {Bytes({1, 2, 5}) + "a" + Bytes({1, 2, 6}), "\\Ea\\N"},
        {Bytes({1, 2, 9}) + "b,r]", "\\r[b,r]"},
        {Bytes({1, 2, 19, 1, 2, 20, 1, 2, 21}), "<L><C><R>"},
        {Bytes({1, 2, 16}), "\\^"},
        {Bytes({1, 2, 23, 1, 2, 34, 1, 2, 40, 1, 2, 41}), "\\img[\\imgS[\\sh+\\sh-"},
        {Bytes({1, 2, 11, 1, 2, 14, 1, 2, 15, 1, 2, 26, 1, 2, 27, 1, 2, 32}), "\\<\\.\\!\\A+\\A-\\>"},
        {"x" + Bytes({1, 5, 3, 14, 34, 1}) + "y", "xy"},
        {Bytes({1, 5, 22, 14, 14, 21, 1, 5, 31, 14, 14, 21}), ""},
        {Bytes({1, 5, 4, 14, 24, 1}), Bytes({1, 5, 4, 14, 24, 1})},       // no written form: it stays
        {Bytes({1, 6, 2, 14, 14, 19, 1}) + "c", Bytes({1, 6, 2, 14, 14, 19, 1}) + "c"},
        {Bytes({1, 2, 7}) + "a" + Bytes({1, 2, 5}), Bytes({1, 2, 7}) + "a\\E"},
        {Bytes({1, 5, 99, 1, 5, 3, 0, 0, 0}), Bytes({1, 5, 99})},
        // A removal that joins a 0x01 to the bytes after the block makes a block of them.
        {Bytes({1}) + Bytes({1, 5, 22, 14, 14, 14}) + Bytes({2, 5}), "\\E"},
        // Three-byte blocks come first, even one that begins with a removed block's last byte.
        {Bytes({1}) + Bytes({1, 5, 3, 14, 14, 1}) + Bytes({2, 5}), Bytes({1}) + "E"},
        {Bytes({1}) + Bytes({1, 5, 3, 14, 14, 1}) + Bytes({5, 24, 9, 9, 9}) + "z", "z"},
        // A removal that joins a pair 01 05 to a code of the table removes that block too.
        {Bytes({1, 5, 1, 5, 36, 14, 14, 14, 3, 14, 14, 1}) + "z", "z"},
        {Bytes({1, 5, 1, 5, 36, 14, 14, 14, 4, 14, 14, 1}), Bytes({1, 5, 4, 14, 14, 1})},
        {Bytes({1, 2}), Bytes({1, 2})},
        {Bytes({1, 5, 3, 14}), ""},
    };
    // In {1, 1, 5, 3, 14, 14, 1, 2, 5} the final 1, 2, 5 becomes \E first; the removal then takes
    // 1, 5, 3, 14, 14 and the new backslash, which leaves 1 and "E". With code 22 and a last digit
    // of 14 no such block exists at first; the removal leaves 1, 2, 5, and that becomes \E.
    for (const Row &row : rows) EXPECT_EQ(Shown(DecodeControlCodesToText(row.text)), Shown(row.decoded)) << Shown(row.text);
}

TEST_F(ControlCodes, DecodingUndoesTheExpansionOfThreeByteBlocks) {
    // The doubled backslash is left out because its block decodes to a single one, and codes with
    // numeric operands because decoding removes them or leaves their bytes.
    const std::string written = "\\E\\N\\<\\>\\.\\!\\^<L><C><R>\\A+\\A-\\sh+\\sh-\\r[a,b]\\img[x]\\imgS[y]";
    EXPECT_EQ(DecodeControlCodesToText(Expand(written)), written);
}

TEST_F(ControlCodes, EscapedNewlines) {
    // The text is decoded as well as escaped: the block {1, 2, 5} comes out as \E beside the
    // newlines written as a backslash and an n.
    EXPECT_EQ(EscapeNewlines("a\nb" + Bytes({1, 2, 5}) + "\n"), "a\\nb\\E\\n");
    EXPECT_EQ(EscapeNewlines("none"), "none");
}

TEST_F(ControlCodes, TheUpgradeGivesOlderBlocksTheirLength) {
    // The older form is 0x01 and the code, without a length. The upgrade puts the length between
    // them, so an old {1, 2} for colour starts {1, 6, 2} afterwards.
    struct Row {
        int second;
        std::string start;
    } rows[] = {
        {0x01, Bytes({1, 2, 1})},    {0x02, Bytes({1, 6, 2})},    {0x11, Bytes({1, 4, 0x11})},
        {0x03, Bytes({1, 5, 3})},    {0x04, Bytes({1, 5, 4})},    {0x05, Bytes({1, 2, 5})},
        {0x06, Bytes({1, 2, 6})},    {0x07, Bytes({1, 3, 7})},    {0x09, Bytes({1, 2, 9})},
        {0x20, Bytes({1, 2, 0x20})}, {0x0B, Bytes({1, 2, 0x0B})}, {0x0C, Bytes({1, 6, 0x0C})},
        {0x0E, Bytes({1, 2, 0x0E})}, {0x0F, Bytes({1, 2, 0x0F})}, {0x10, Bytes({1, 2, 0x10})},
        {0x12, Bytes({1, 4, 0x12})}, {0x13, Bytes({1, 2, 0x13})}, {0x14, Bytes({1, 2, 0x14})},
        {0x15, Bytes({1, 2, 0x15})}, {0x16, Bytes({1, 5, 0x16})}, {0x17, Bytes({1, 2, 0x17})},
        {0x18, Bytes({1, 5, 0x18})}, {0x19, Bytes({1, 5, 0x19})}, {0x1A, Bytes({1, 2, 0x1A})},
        {0x1B, Bytes({1, 2, 0x1B})}, {0x1D, Bytes({1, 5, 0x1D})}, {0x1E, Bytes({1, 5, 0x1E})},
        // Block code 31 keeps its code, as every other row does.
        {0x1F, Bytes({1, 5, 0x1F})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.second);
        // The old block: its start, then the bytes the new length covers (digits, a closing 0x01),
        // which stay as they are; then text that is scanned again.
        const size_t rest = static_cast<size_t>(row.start[1]) - 2;
        // The length also counts itself and the code, hence the 2 taken off: 6 leaves four bytes,
        // three digits and the closing 0x01. Filling them with 0x01 shows that they are skipped,
        // since a scan of them would take 1, 1 for an old backslash block. The {1, 5} behind them
        // must be upgraded, so a skip that is too long fails as well.
        const std::string tail = std::string(rest, '\x01');
        EXPECT_EQ(Shown(ExpandTwoByteCodeBlocks("a" + Bytes({1, row.second}) + tail + Bytes({1, 0x05}))),
                  Shown("a" + row.start + tail + Bytes({1, 2, 5})));
    }
    // These second bytes have no older block. 0x21 and 0x29 are codes of the newer table, \cE and
    // \sh-, yet a 0x01 directly before them is not treated as a block's start.
    for (int second : {0x00, 0x08, 0x0A, 0x0D, 0x1C, 0x21, 0x29, 0x80}) {
        const std::string text = Bytes({1, second, 'x'});
        EXPECT_EQ(ExpandTwoByteCodeBlocks(text), text) << second;
    }
    EXPECT_EQ(ExpandTwoByteCodeBlocks("no blocks"), "no blocks");
    // An old colour block: 01 02 and three digits and its closing 0x01.
    EXPECT_EQ(Shown(ExpandTwoByteCodeBlocks(Bytes({1, 2, 14, 14, 19, 1}))), Shown(Bytes({1, 6, 2, 14, 14, 19, 1})));
    // A block cut short at the end of the text.
    EXPECT_EQ(Shown(ExpandTwoByteCodeBlocks(Bytes({1, 2, 14}))), Shown(Bytes({1, 6, 2, 14})));
}

}  // namespace
