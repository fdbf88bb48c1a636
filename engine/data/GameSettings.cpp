/*
 * Gives a game's basic settings their defaults and overwrites them with what a data file supplies.
 * A record is usable from construction on, and a load writes over it in place. The load goes
 * through the shared data reader: the whole file is read in, its header is checked, the byte,
 * string and int16 lists are taken in that order, and some values are then brought into range.
 * Once the file has been read in, each return releases the reader's buffer.
 */
#include "data/GameSettings.h"

#include "data/DataReader.h"
#include "data/DataServices.h"
#include "data/DataText.h"

GameSettings::GameSettings() { ResetGameSettings(*this); }

// Each list is assigned whole, so entries that an earlier load added beyond the default lengths
// are dropped.
void ResetGameSettings(GameSettings &s) {
    static const int8_t kBytes[35] = {
        32, 8, 8, 1, 60, 1, 0, 3, 0, 0, // 0..9
        0,  6, 6, 0, 0,  4, 4, 1, 0, 1, // 10..19
        0,  0, 1, 1, 1,  1, 1, 1, 1, 1, // 20..29
        1,  1, 1, 1, 0,                 // 30..34
    };
    s.bytes.assign(kBytes, kBytes + 35);
    s.int16s.assign(22, 0);
    // Fills entries 1 to 14 in pairs, both tables getting 2 to the power of the speed: speed 3
    // puts 8 in entries 7 and 8.
    for (int speed = 0; speed <= 6; ++speed) {
        s.int16s[static_cast<size_t>(2 * speed + 1)] = static_cast<int16_t>(1 << speed);
        s.int16s[static_cast<size_t>(2 * speed + 2)] = static_cast<int16_t>(1 << speed);
    }
    s.int16s[kSettingInt16Version] = 10000;
    s.int16s[kSettingInt16ScreenWidth] = 640;
    s.int16s[kSettingInt16ScreenHeight] = 480;
    s.int16s[kSettingInt16EditorVersion] = 314;
    s.strings.assign(13, std::string());
    s.strings[kSettingStringTitle] = DataMessageText("新規ゲーム名");
    s.strings[kSettingStringAssembled] = std::string(12, '\0');
    s.utf8 = -1;
}

GameSettings &GetGameSettings() {
    static GameSettings settings;
    return settings;
}

int IsGameDataUtf8() { return GetGameSettings().utf8; }

namespace {

// Only ever lengthens: a file with fewer entries than the list leaves the rest at their earlier
// values, so the fixed indices used below stay valid.
template <class T> void GrowTo(std::vector<T> &list, int32_t n) {
    if (list.size() < static_cast<size_t>(n)) list.resize(static_cast<size_t>(n));
}

// Two digits are kept after the point: 314 gives "3.14" and 305 gives "3.05".
std::string VersionText(int version) {
    return FormatDataText("%d.%02d", {version / 100, version % 100});
}

// Returns 0 so that the load can return this call directly. The report does not depend on
// showMessages, unlike the message for a missing file.
int ReportCorruptGameDat() {
    const DataServices &s = GetDataServices();
    if (s.reportError)
        s.reportError(true,
                      DataMessageText("基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません"),
                      std::string(), std::string());
    FreeDataFileBuffer();
    return 0;
}

} // namespace

// Values go straight into the record as they are read, so a failure part way leaves those already
// stored. The code page and language are applied for the whole program, even when the record is
// not the global one.
int LoadGameSettingsInto(GameSettings &settings, const std::string &path, bool showMessages) {
    const DataServices &services = GetDataServices();
    if (!ReadWholeDataFile(path)) {
        if (showMessages && services.messageBox)
            services.messageBox(FormatDataText(DataMessageText(kGameSettingsMissingText), {path}),
                                DataMessageText(kGameSettingsMissingCaption), kDataMsgOkCancel);
        return 0;
    }

    DataReader &r = GetDataReader();
    DataFileHeader header;
    if (!BeginDataFile(DataFileKind::GameDat, header)) return ReportCorruptGameDat();
    settings.utf8 = r.utf8;

    int32_t endOffset = 0;
    try {
        int32_t n1 = r.ReadCount(1);
        GrowTo(settings.bytes, n1);
        for (int32_t i = 0; i < n1; ++i) settings.bytes[static_cast<size_t>(i)] = r.ReadSignedByte();

        // The code page of the strings below and the catalogue language.
        ApplyGameLanguageBytes(settings.bytes[kSettingByteCodePage], settings.bytes[kSettingByteLanguage]);

        int32_t n2 = r.ReadCount(4);
        GrowTo(settings.strings, n2);
        for (int32_t i = 0; i < n2; ++i) settings.strings[static_cast<size_t>(i)] = r.ReadString();

        endOffset = r.ReadInt32();
        // Checked before the two lists are allocated, so a damaged length cannot ask for more
        // memory than the file's size warrants.
        int32_t assembledLength = r.ReadInt32();
        // Its addends are two int16 lists inside the file.
        if (assembledLength < 0 || static_cast<uint64_t>(assembledLength) * 2 > r.Size()) throw kDataFileMalformed;

        int32_t n3 = r.ReadCount(2);
        GrowTo(settings.int16s, n3);
        for (int32_t i = 0; i < n3; ++i) settings.int16s[static_cast<size_t>(i)] = r.ReadInt16();

        int editorVersion = settings.int16s[kSettingInt16EditorVersion];
        if (showMessages && editorVersion > kPlayerEditorVersion && services.messageBox)
            services.messageBox(
                FormatDataText(DataMessageTextWide("編集されたゲームデータのバージョンよりZevud.exeのバージョンの方が\r\n古いため、"
                                                   "クラッシュする可能性があります。\r\nその場合は新しいZevud.exeを使用してくださ"
                                                   "い。\r\n\r\nゲームデータのバージョン:%s\r\nZevud.exeのバージョン:%s"),
                               {VersionText(editorVersion), VersionText(kPlayerEditorVersion)}),
                DataMessageTextWide("エラー"), kDataMsgOk);

        int32_t p = r.ReadInt32();
        int32_t q = r.ReadInt32();
        std::vector<int16_t> first(static_cast<size_t>(assembledLength)), second(first.size());
        if (p < 0 || q < 0) throw kDataFileMalformed;
        r.Seek(static_cast<size_t>(p));
        for (int16_t &v : first) v = r.ReadInt16();
        r.Seek(static_cast<size_t>(q));
        for (int16_t &v : second) v = r.ReadInt16();
        std::string assembled(first.size(), '\0');
        for (size_t i = 0; i < first.size(); ++i) {
            // The sum wraps to an unsigned 16-bit file offset: 20000 + 20000 gives 40000, and -1 +
            // 2 gives 1. Each offset picks one byte of the string.
            uint16_t at = static_cast<uint16_t>(first[i] + second[i]);
            if (at >= r.Size()) throw kDataFileMalformed;
            assembled[i] = static_cast<char>(r.buffer[at]);
        }
        settings.strings[kSettingStringAssembled] = assembled;

        if (endOffset < 0 || static_cast<size_t>(endOffset) >= r.Size()) throw kDataFileMalformed;
    } catch (int) {
        return ReportCorruptGameDat();
    }
    // Must be read before the buffer is released; the offset was checked against the file's size
    // above.
    uint8_t endByte = r.buffer[static_cast<size_t>(endOffset)];
    if (endByte != 0xC2 && endByte != 0xC3) return ReportCorruptGameDat();
    FreeDataFileBuffer();

    // These are the two move speed tables, whose entries are kept at 1 or more.
    for (size_t i = 1; i <= 14; ++i)
        if (settings.int16s[i] < 1) settings.int16s[i] = 1;
    int16_t &width = settings.int16s[kSettingInt16ScreenWidth];
    int16_t &height = settings.int16s[kSettingInt16ScreenHeight];
    if (width < 100) width = 100;
    if (width > 1920) width = 1920;
    if (height < 100) height = 100;
    if (height > 1440) height = 1440;
    // Mode 0 ignores the stored size and takes 20 by 15 tiles: 32-pixel tiles give 640 x 480,
    // 40-pixel tiles 800 x 600.
    if (settings.bytes[kSettingByteScreenSizeMode] == 0) {
        width = static_cast<int16_t>(settings.TileSize() * 20);
        height = static_cast<int16_t>(settings.TileSize() * 15);
    }
    // Also catches a file whose int16 list ends before the version entry, since the default of
    // 10000 is then still in place.
    if (!settings.utf8 && settings.int16s[kSettingInt16Version] >= 10000) settings.int16s[kSettingInt16Version] = 229;
    return 1;
}

int LoadGameSettings(const std::string &path, bool showMessages) {
    return LoadGameSettingsInto(GetGameSettings(), path, showMessages);
}
