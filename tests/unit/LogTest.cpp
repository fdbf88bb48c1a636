// The log file "Log.txt" as test play writes it.
#include "MdMemory.h"
#include "MdChar.h"
#include "MdLog.h"
#include "unit/LogCapture.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

class LogFile : public ::testing::Test {
protected:
    std::string Bytes() const { return capture.Bytes(); }
    // The lines after the signature, split at CR LF, with their "%d:" prefixes checked and removed.
    std::vector<std::string> Lines() const {
        std::string b = Bytes();
        EXPECT_EQ(b.substr(0, 3), "\xEF\xBB\xBF");
        b = b.substr(3);
        std::vector<std::string> out;
        size_t pos = 0;
        while (pos < b.size()) {
            size_t e = b.find("\r\n", pos);
            std::string line = b.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
            std::smatch m;
            EXPECT_TRUE(std::regex_search(line, m, std::regex("^[0-9]+:"))) << line;
            out.push_back(m.suffix());
            if (e == std::string::npos) break;
            pos = e + 2;
        }
        return out;
    }
    LogCapture capture;
};

} // namespace

TEST_F(LogFile, StartsWithSignatureAndTimePrefix) {
    EXPECT_EQ(Bytes(), "\xEF\xBB\xBF");
    EXPECT_EQ(WriteLogText("first\n"), 0);
    const std::string b = Bytes();
    EXPECT_TRUE(std::regex_match(b, std::regex("\xEF\xBB\xBF[0-9]{1,3}:first\r\n"))) << b;
}

TEST_F(LogFile, OpenLineContinuesWithoutPrefix) {
    WriteLogText("abc");
    WriteLogText("def\n");
    WriteLogText("ghi\n");
    const std::string b = Bytes();
    EXPECT_TRUE(std::regex_match(b, std::regex("\xEF\xBB\xBF[0-9]+:abcdef\r\n[0-9]+:ghi\r\n"))) << b;
}

TEST_F(LogFile, IndentationIsOneTabPerLevel) {
    IndentLog();
    IndentLog();
    WriteLogText("two\n");
    UnindentLog();
    UnindentLog();
    UnindentLog(); // stays at 0
    WriteLogText("zero\n");
    IndentLog();
    WriteLogText("one\n");
    UnindentLog();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"\t\ttwo", "zero", "\tone"}));
}

TEST_F(LogFile, LineFeedsBecomeCrLf) {
    struct Case {
        const char16_t *text;
        const char *bytes; // after the prefix
    } cases[] = {
        {u"a\nb\n", "a\r\nb\r\n"},
        {u"c\r\nd\r\n", "c\r\nd\r\n"},
        // From the first line feed that has its own CR the text is copied unchanged.
        {u"e\r\nf\ng\n", "e\r\nf\ng\n"},
    };
    for (const Case &c : cases) {
        EndLogFile();
        StartLogFile();
        WriteLogUtf16(c.text);
        std::string b = Bytes();
        const size_t colon = b.find(':');
        ASSERT_NE(colon, std::string::npos);
        EXPECT_EQ(b.substr(colon + 1), c.bytes);
    }
}

TEST_F(LogFile, AllFormsWriteUtf8) {
    const int charFormat = GetCurrentCharCodeFormat();
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8); // as the engine sets it
    WriteLogUtf16(u"日本語\n");
    WriteLogW(u"wide\n");
    WriteLogText("\xE3\x81\x82\n"); // あ in the char format (UTF-8)
    WriteLogA("sjis \x82\xa0\n"); // あ in Shift-JIS
    WriteLogUtf8("\xE3\x81\x84\n");   // い
    WriteLogFormatUtf8("%s%d", "\xE3\x81\x86", 3);
    WriteLogFormatA("%d-%s", 12, "x");
    WriteLogFormatText("%05.1f|%-3s|", 2.25, "y");
    WriteLogFormatUtf16(u"%s=%d %5s|%-4s|%S", u"名前", -7, u"ab", u"c", "narrow");
    WriteLogFormatW(u"%x %X %lld %u", 255, 255, -5ll, 4000000000u);
    EXPECT_EQ(WriteLogTextAndFail("fail\n"), -1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"日本語", "wide", "あ", "sjis あ", "い", "う3", "12-x", "002.2|y  |",
                                                 "名前=-7    ab|c   |narrow", "ff FF -5 4000000000", "fail"}));
    if (charFormat != 0) SetCharCodeFormat(charFormat);
}

TEST_F(LogFile, SwitchedOffWritesNothingButRecordsTheError) {
    SetLogOutput(0);
    EXPECT_EQ(WriteLogText("hidden\n"), 0);
    EXPECT_EQ(WriteLogUtf16WithErrorCode(0x01010002, u"second instance"), -1);
    EXPECT_EQ(GetLibLastErrorCode(), 0x01010002);
    EXPECT_EQ(std::u16string(GetLibLastErrorText()), u"second instance");
    EXPECT_EQ(WriteLogFormatUtf16WithErrorCode(7, u"code %d", 7), -1);
    EXPECT_EQ(std::u16string(GetLibLastErrorText()), u"code 7\n");
    SetLogOutput(1);
    EXPECT_EQ(WriteLogUtf16WithErrorCode(0, u"no code\n"), 0);
    EXPECT_EQ(GetLibLastErrorCode(), 7);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"no code"}));
}

TEST_F(LogFile, LongTextsAreWrittenWhole) {
    std::string s(5000, 'x');
    s += "\n";
    EXPECT_EQ(WriteLogText(s.c_str()), 0);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0] == std::string(5000, 'x'));
}

// Long texts go out in pieces of fixed buffers. A pattern whose length shares no factor with the
// piece sizes puts every unit of it, the halves of a surrogate pair and the two bytes of a
// Shift-JIS character included, at a piece's end somewhere in the text.
TEST_F(LogFile, LongTextsComeOutAsOneConversionOfTheWhole) {
    auto repeat = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    std::u16string wide;
    for (int i = 0; i < 1200; ++i) wide += u"\U0001F600abc\nde";
    wide += u"\r\nz\n"; // from here on the text brings its own CR LF
    const std::string utf8Pattern = "\xF0\x9F\x98\x80" "abc\nde";
    const std::string utf8 = repeat(utf8Pattern, 1200) + "\r\nz\n";
    const std::string written = repeat("\xF0\x9F\x98\x80" "abc\r\nde", 1200) + "\r\nz\n";
    struct Case {
        const char *form;
        std::function<int()> write;
        std::string bytes; // after the prefix
    } cases[] = {
        {"Utf16", [&] { return WriteLogUtf16(wide.c_str()); }, written},
        {"Utf8", [&] { return WriteLogUtf8(utf8.c_str()); }, written},
        {"A", [&] { return WriteLogA(repeat("\x82\xa0x\n", 3000).c_str()); },
         repeat("\xE3\x81\x82x\r\n", 3000)},
    };
    for (const Case &c : cases) {
        EndLogFile();
        StartLogFile();
        EXPECT_EQ(c.write(), 0) << c.form;
        const std::string b = Bytes();
        const size_t colon = b.find(':');
        ASSERT_NE(colon, std::string::npos) << c.form;
        EXPECT_TRUE(b.substr(colon + 1) == c.bytes) << c.form;
    }
}

// Two threads write long lines at once. Each goes on past its 20 lines until it has written a line
// after the other's first, so that their writes overlapped however the threads were scheduled.
TEST_F(LogFile, TextsOfThreadsAreNeverInterleaved) {
    std::atomic<int> written[2] = {{0}, {0}};
    auto writer = [&written](int me) {
        const std::string text = std::string(3000, char('a' + me)) + "\n";
        const auto start = std::chrono::steady_clock::now();
        bool afterOthersFirst = false;
        while (written[me] < 20 || !afterOthersFirst) {
            const bool othersFirstWritten = written[1 - me] > 0;
            WriteLogUtf8(text.c_str());
            ++written[me];
            afterOthersFirst = afterOthersFirst || othersFirstWritten;
            // Only a thread that never runs keeps the other waiting this long.
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(zvwait::kOutcomeCapMs)) break;
        }
    };
    std::thread a(writer, 0), b(writer, 1);
    a.join();
    b.join();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), size_t(written[0] + written[1]));
    bool aAfterB = false, bAfterA = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i] == std::string(3000, 'a') || lines[i] == std::string(3000, 'b')) << lines[i].substr(0, 80);
        if (i > 0 && lines[i][0] != lines[i - 1][0]) (lines[i][0] == 'a' ? aAfterB : bAfterA) = true;
    }
    EXPECT_TRUE(aAfterB && bAfterA) << "the two threads' lines did not alternate";
}

TEST_F(LogFile, AllocationDumpListsEveryLiveAllocation) {
    void *p = LIB_ALLOC(40);
    std::memset(p, 0xAB, 40);
    DumpLibAllocations();
    const std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Alloc memory dump");
    const size_t n = static_cast<size_t>(GetLibAllocCount());
    ASSERT_EQ(lines.size(), n + 3);
    // The layer's own printf rounds the kilobytes (a tie, such as 320.9375, goes down, where the C
    // library's goes to even): the line is what it makes of the totals.
    char totals[128];
    EncSnprintf(CHAR_CODE_FORMAT_UTF8, totals, sizeof totals, "\tTotal size:%d(%.3fkb)  Alloc num:%d",
                int(GetLibAllocTotalSize()), double(float(GetLibAllocTotalSize()) / 1024.0f), int(n));
    EXPECT_EQ(lines[n + 2], totals);
    bool found = false;
    for (size_t i = 2; i < n + 2; ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex("\tsize: *[0-9]+\\( *[0-9.]+kb\\)  user size: *[0-9]+\\( *[0-9.]+kb\\)  "
                                                          "time:[0-9]{5}  file:.{26,}  line:[0-9]+ *  ID:[0-9]+ *  addr:[0-9a-f]{8,}  data:\\[.*\\]")))
            << lines[i];
        if (lines[i].find("ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab]") != std::string::npos &&
            lines[i].find("user size:        40(     0.039kb)") != std::string::npos)
            found = true;
    }
    EXPECT_TRUE(found);
    LIB_FREE(p);
}
