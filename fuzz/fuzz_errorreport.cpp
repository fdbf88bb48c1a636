// The error reporter's formatting of a report over arbitrary byte lines: the input is split at
// 0x00 0xFF pairs into three lines, an executable folder and a location. Every piece must come out
// as the rules say: the log holds each line up to its first NUL with LF as CR LF and CR CR LF at
// its end, then the separator; hidden folders leave a suffix of the line; a panel split keeps
// every byte, never cuts a well-formed character and stays within three bytes of the half.
#include "app/ErrorReporter.h"
#include "data/VariableStore.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static void Check(bool ok) {
    if (!ok) std::abort();
}

static bool IsSuffix(const std::string &part, const std::string &whole) {
    return part.size() <= whole.size() && whole.compare(whole.size() - part.size(), part.size(), part) == 0;
}

static void CheckSplit(const std::string &line) {
    const size_t cut = PanelSplitPoint(line);
    const size_t half = line.size() / 2;
    Check(cut <= half && half - cut <= 3);
    Check(line.substr(0, cut) + line.substr(cut) == line);
    // A cut inside the string lands on a character's first byte unless only continuation bytes
    // surround the half (bytes that are no UTF-8 are cut where they stand).
    if (cut < line.size() && cut != half) Check((static_cast<unsigned char>(line[cut]) & 0xC0) != 0x80);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0x00 && i + 1 < size && data[i + 1] == 0xFF && pieces.size() < 6) {
            pieces.emplace_back();
            ++i;
            continue;
        }
        pieces.back().push_back(static_cast<char>(data[i]));
    }
    pieces.resize(6);
    ExecutionLocation location;
    location.mapEvent = pieces[4].size() % 3 == 0 ? -1 : static_cast<int>(pieces[4].size());
    location.commonEvent = pieces[5].empty() ? -1 : static_cast<unsigned char>(pieces[5][0]);
    location.line = static_cast<int>(pieces[5].size()) - 5;

    const ErrorReportTexts t = FormatErrorReport(pieces[0], pieces[1], pieces[2], pieces[3], location);
    std::string expectedLog;
    for (int i = 0; i < 3; ++i) {
        Check(IsSuffix(t.lines[i], pieces[i]));
        expectedLog += ErrorLogBytes(t.lines[i].c_str());
        CheckSplit(t.lines[i]);
        CheckSplit(pieces[i]);
        const std::string logged = ErrorLogBytes(t.lines[i].c_str());
        Check(logged.size() >= 3 && logged.compare(logged.size() - 3, 3, "\r\r\n") == 0);
        size_t lf = 0;
        for (const char *p = t.lines[i].c_str(); *p; ++p) lf += *p == '\n';
        Check(logged.size() == std::strlen(t.lines[i].c_str()) + lf + 3);
    }
    expectedLog += "--------------------\r\r\n";
    Check(t.logBytes == expectedLog);
    Check(t.lastErrorText == t.lines[0] + "\n" + t.lines[1] + "\n" + t.lines[2]);
    Check(t.debugText.compare(0, t.lines[0].size(), t.lines[0]) == 0);
    Check(t.debugText.size() >= 2 && t.debugText.compare(t.debugText.size() - 2, 2, "\r\n") == 0);
    Check(t.debugText.find(" -->[") != std::string::npos);
    return 0;
}
