// The basic settings of a game, read from "BasicData/Game.dat".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameSettings {
    std::vector<int8_t> bytes;        // byte settings (35 by default)
    std::vector<int16_t> int16s;      // int16 settings (22 by default)
    std::vector<std::string> strings; // string settings (13 by default)
    int utf8 = -1;                    // -1 until a file is read, then 1 for UTF-8 strings

    GameSettings();

    // Named settings (a list never shrinks, so every name always has its entry).
    int TileSize() const { return bytes[0]; }
    int CharacterSheetLayout() const { return bytes[1]; }
    int MoveDirectionMode() const { return bytes[2]; }
    int MidiUse() const { return bytes[3]; }
    int FrameRate() const { return bytes[4]; }
    // The text's letter spacing (signed), and the extra spacing after a message line and a choice
    // line, in 32nds of the tile size.
    int LetterSpacing() const { return bytes[10]; }
    int MessageLineSpacing() const { return static_cast<uint8_t>(bytes[11]); }
    int ChoiceLineSpacing() const { return static_cast<uint8_t>(bytes[12]); }
    // The font-render mode of the text: 0 smoothed, 1 plain, 2 plain at half resolution.
    int FontRenderMode() const { return static_cast<uint8_t>(bytes[14]); }
    int CodePageSetting() const { return bytes[17]; }
    int DrawMode() const { return bytes[18]; }
    int RunWhileInactive() const { return bytes[19]; }
    int LanguageSetting() const { return bytes[20]; }
    int ScreenSizeMode() const { return bytes[21]; }
    int LoadingScreenFades() const { return bytes[33]; }
    int MoveSpeedTableA(int speed) const { return int16s[static_cast<size_t>(2 * speed + 1)]; }
    int MoveSpeedTableB(int speed) const { return int16s[static_cast<size_t>(2 * speed + 2)]; }
    int VersionNumber() const { return int16s[15]; }
    int ScreenWidth() const { return int16s[16]; }
    int ScreenHeight() const { return int16s[17]; }
    int EditorVersion() const { return int16s[18]; }
    int LoadingGaugeX() const { return int16s[19]; }
    int LoadingGaugeY() const { return int16s[20]; }
    const std::string &GameTitle() const { return strings[0]; }
    const std::string &FontName(int index) const { return strings[static_cast<size_t>(3 + index)]; }
    const std::string &PlayerGraphicFile() const { return strings[7]; }
    const std::string &TitleSupplement() const { return strings[8]; }
    const std::string &LoadingBackgroundImage() const { return strings[9]; }
    const std::string &LoadingGaugeImage() const { return strings[10]; }
    const std::string &StartupTitleTemplate() const { return strings[11]; }
    const std::string &WindowTitleTemplate() const { return strings[12]; }
};

// Index constants of the settings the engine reads by number.
enum : int {
    kSettingByteTileSize = 0,
    kSettingByteFrameRate = 4,
    kSettingByteCodePage = 17,
    kSettingByteLanguage = 20,
    kSettingByteScreenSizeMode = 21,
    kSettingInt16Version = 15,
    kSettingInt16ScreenWidth = 16,
    kSettingInt16ScreenHeight = 17,
    kSettingInt16EditorVersion = 18,
    kSettingStringTitle = 0,
    kSettingStringAssembled = 2,
};

// The editor version this player reads (3.14), times 100.
constexpr int kPlayerEditorVersion = 314;

// The message (a catalogue key, its %s the path) and caption of a basic settings file not found.
constexpr char kGameSettingsMissingText[] =
    "基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n・ファイルが存在しない。"
    "\r\n・暗号化ファイルとZevud.exeのバージョンが異なる。";
constexpr char kGameSettingsMissingCaption[] = "読み込みエラー";

// The process-wide settings.
GameSettings &GetGameSettings();

// Fills `settings` with the defaults.
void ResetGameSettings(GameSettings &settings);

// Reads the file at `path` into the global settings and sets CodePageIndex and the language.
// 1 on success, 0 on failure (missing file, corrupt file).
int LoadGameSettings(const std::string &path, bool showMessages);
// The same into any settings record.
int LoadGameSettingsInto(GameSettings &settings, const std::string &path, bool showMessages);

int IsGameDataUtf8();
