// "Game.ini" (see GameIni.h).
#include "GameIni.h"

#include "EnginePaths.h"
#include "text/EngineText.h"
#include "data/DataServices.h"
#include "data/DataText.h"
#include "text/MessageCatalogue.h"

#include <climits>
#include <cstdint>
#include <vector>

GameIniSettings &GetGameIniSettings() {
    static GameIniSettings settings;
    return settings;
}

namespace {

// The file text, and the catalogue key it is written from. Its English form differs only in the
// comment after SEandBGM.
const char kGameIniFormat[] =
    "Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE\xEF\xBD\xA5" "BGMなし 1:SEのみ 2:BGMのみ "
    "3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\n"
    "Old_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n";

// Only this much of a larger file is looked at: the keys stand at its start.
constexpr size_t kMaxGameIniBytes = 1 << 20;

// The text after the first "key=" (key includes its "="), or null when the key is missing.
bool FindValue(std::string_view text, std::string_view key, std::string_view *value) {
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return false;
    *value = text.substr(at + key.size());
    return true;
}

// Keys read from a fixed number of characters after "=".
void ReadFixed(std::string_view text, std::string_view key, size_t characters, int *target) {
    std::string_view value;
    if (FindValue(text, key, &value)) *target = ReadLeadingDecimal(value.substr(0, characters));
}

void ReadLine(std::string_view text, std::string_view key, std::string *target) {
    std::string_view value;
    if (!FindValue(text, key, &value)) return;
    const size_t end = value.find_first_of("\r\n");
    *target = std::string(value.substr(0, end));
}

// A file saved as UTF-16 (with its byte-order mark) is read as the same text in UTF-8.
std::string FileText(const std::vector<uint8_t> &bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        std::u16string wide;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) wide.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        return WideToUtf8String(wide);
    }
    return std::string(bytes.begin(), bytes.end());
}

// A text value must stay one value when read back: a line break would start new lines, and since
// the reader takes the first "Key=" anywhere in the file, a value holding "Key=" would stand in for
// a later key. Line breaks, NULs and "=" (which no proxy host or port contains) are left out.
std::string StorableValue(const std::string &value) {
    std::string out;
    for (char c : value)
        if (c != '\r' && c != '\n' && c != '\0' && c != '=') out.push_back(c);
    return out;
}

// The catalogue's form of the file text, when it is one: fourteen conversions and the first key.
std::string GameIniFormat() {
    std::string format = TranslateText(kGameIniFormat);
    int conversions = 0;
    for (size_t i = 0; i + 1 < format.size(); ++i)
        if (format[i] == '%' && (format[i + 1] == 'd' || format[i + 1] == 's')) ++conversions;
    if (conversions != 14 || format.compare(0, 6, "Start=") != 0) format = kGameIniFormat;
    return format;
}

void Store(int *out, int value) {
    if (out) *out = value;
}

}  // namespace

GameIniSettings ParseGameIniText(std::string_view raw, int *startOut) {
    // The text ends at a NUL, and every space is removed first: "Key = 1" reads as "Key=1".
    raw = raw.substr(0, raw.find('\0'));
    std::string text;
    text.reserve(raw.size());
    for (char c : raw)
        if (c != ' ') text.push_back(c);

    GameIniSettings s;
    int start = 0;
    std::string_view value;
    if (FindValue(text, "Start=", &value)) start = ReadLeadingDecimal(value);
    ReadFixed(text, "SoftModeFlag=", 1, &s.softModeFlag);
    ReadFixed(text, "WindowModeFlag=", 2, &s.windowModeFlag);
    ReadFixed(text, "SEandBGM=", 1, &s.seAndBgm);
    ReadFixed(text, "FrameSkip=", 1, &s.frameSkip);
    ReadLine(text, "Proxy=", &s.proxy);
    ReadLine(text, "ProxyPort=", &s.proxyPort);
    ReadFixed(text, "ScreenShotFlag=", 1, &s.screenShotFlag);
    ReadFixed(text, "F12_Reset=", 1, &s.f12Reset);
    ReadFixed(text, "Display_Number=", 1, &s.displayNumber);
    ReadFixed(text, "Old_DirectX_Use=", 1, &s.oldDirectXUse);
    ReadFixed(text, "ClipBoard_Use=", 1, &s.clipBoardUse);
    ReadFixed(text, "MainText_to_ClipBoard=", 1, &s.mainTextToClipBoard);
    ReadFixed(text, "SelectedText_to_ClipBoard_F2=", 1, &s.selectedTextToClipBoardF2);
    Store(startOut, start);
    return s;
}

std::string FormatGameIniText(const GameIniSettings &s, int start, int frameSkip) {
    return FormatDataText(GameIniFormat(),
                          {start, s.softModeFlag, s.windowModeFlag, s.seAndBgm, frameSkip, StorableValue(s.proxy),
                           StorableValue(s.proxyPort), s.screenShotFlag, s.f12Reset, s.displayNumber, s.oldDirectXUse,
                           s.clipBoardUse, s.mainTextToClipBoard, s.selectedTextToClipBoardF2});
}

int ReadGameIniFile(const std::string &path, int *startOut, int *softModeOut, int *windowModeOut, int *seAndBgmOut,
                    int *frameSkipOut) {
    std::vector<uint8_t> bytes;
    if (!GetDataServices().readFile(path, bytes)) bytes.clear();
    if (bytes.size() > kMaxGameIniBytes) bytes.resize(kMaxGameIniBytes);
    GetGameIniSettings() = ParseGameIniText(FileText(bytes), startOut);
    Store(softModeOut, GetGameIniSettings().softModeFlag);
    Store(windowModeOut, GetGameIniSettings().windowModeFlag);
    Store(seAndBgmOut, GetGameIniSettings().seAndBgm);
    Store(frameSkipOut, GetGameIniSettings().frameSkip);
    return 1;
}

bool WriteGameIniFile(const std::string &path, int start, int frameSkip) {
    if (WriteCrLfTextFile(FormatGameIniText(GetGameIniSettings(), start, frameSkip), path)) return true;
    GetDataServices().messageBox(TranslateText("Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
                                 TranslateText("書き込みエラー"), kDataMsgOk);
    return false;
}

int ReadGameIni(int *startOut, int *softModeOut, int *windowModeOut, int *seAndBgmOut, int *frameSkipOut) {
    return ReadGameIniFile(GetExeFolder() + "Game.ini", startOut, softModeOut, windowModeOut, seAndBgmOut, frameSkipOut);
}

bool WriteGameIni(int start, int frameSkip) { return WriteGameIniFile(GetExeFolder() + "Game.ini", start, frameSkip); }
