// The basic data files, each cut by one byte, cut in half, replaced by random bytes, with four
// flipped bits and missing: every load fails and says so once, with the file's own message (or
// the broken-file report of a file that fails its byte sum), never silently.
#include "GameWriter.h"
#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/GameSettings.h"
#include "data/MapData.h"
#include "data/Tileset.h"
#include "unit/DataTestSupport.h"
#include "unit/FileDamage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace file_DamagedDataFilesTest {

namespace {

using Bytes = std::vector<uint8_t>;
using namespace filedamage;

struct DataFile {
    const char *name;
    std::string path;  // as the loader names it
    // The file as the game writer makes it by default (its seeds 0: no byte sum), or with the
    // options given.
    std::function<Bytes(const zvtools::DataFileOptions &)> build;
    bool checked;      // the format has a byte sum (all but "Game.dat")
    std::function<bool()> load;
    std::string missing;  // the report of the missing file
    std::string damaged;  // the report of the damaged file
};

std::vector<DataFile> Files() {
    std::vector<DataFile> files;
    files.push_back({"Game.dat", "D/BasicData/Game.dat",
                     [](const zvtools::DataFileOptions &o) {
                         GameSettings settings;
                         settings.utf8 = 1;
                         settings.strings[0] = kDataText;
                         zvtools::GameDatOptions options;
                         options.file = o;
                         return zvtools::BuildGameDat(settings, options);
                     },
                     false, [] { return LoadGameSettings("D/BasicData/Game.dat", true) == 1; },
                     "基本情報データ D/BasicData/Game.dat が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。"
                     "\r\n\r\n・ファイルが存在しない。\r\n・暗号化ファイルとZevud.exeのバージョンが異なる。",
                     "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません"});
    files.push_back({"CommonEvent.dat", "D/BasicData/CommonEvent.dat",
                     [](const zvtools::DataFileOptions &o) {
                         CommonEvent event;
                         event.name = kDataText;
                         zvtools::CommonEventDatOptions options;
                         options.file = o;
                         return zvtools::BuildCommonEventDat({event}, options);
                     },
                     true, [] { return LoadCommonEventData("BasicData/CommonEvent.dat") == 1; },
                     "コモンイベントデータの読み込みに失敗しました",
                     "コモンイベントファイル \"D/BasicData/CommonEvent.dat\"が破損しています。"});
    files.push_back({"TileSetData.dat", "D/BasicData/TileSetData.dat",
                     [](const zvtools::DataFileOptions &o) {
                         Tileset tileset;
                         tileset.name = kDataText;
                         return zvtools::BuildTilesetDat({tileset}, 4, o);
                     },
                     true, [] { return TilesetList().LoadTilesetData(); },
                     "タイルセットデータ D/BasicData/TileSetData.dat が見つかりません", "タイルセットデータの読み込みに失敗しました"});
    for (const char *name : {"DataBase", "CDataBase", "SysDataBase"}) {
        const std::string base = std::string("BasicData/") + name;
        files.push_back({name, "D/" + base + ".dat",
                         [](const zvtools::DataFileOptions &o) {
                             Database db;
                             zvtools::AddDatabaseType(db, "T", {{"Name", true, 0}, {"Value", false, 0}}, 2);
                             db.SetDatabaseString(0, 1, 0, kDataText);
                             zvtools::DatabaseFileOptions options;
                             options.file = o;
                             return zvtools::BuildDatabaseDat(db, options);
                         },
                         true, [base] { return Database().LoadDatabase(base) == 1; },
                         "データベースファイル読み込みに失敗、強制終了します。\n\r\n\rD/" + base + ".dat\r\nのファイルがあるか確認してください",
                         "データベースファイル\n" + base + "が\n破損しているか、バージョンが古い可能性があります。"});
    }
    files.push_back({"Map003.mps", "D/MapData/Map003.mps",
                     [](const zvtools::DataFileOptions &o) {
                         MapData map;
                         map.header.name = kDataText;
                         map.ResizeMapLayers();
                         zvtools::MapFileOptions options;
                         options.file = o;
                         return zvtools::BuildMapFile(map, options);
                     },
                     true, [] { return MapData().LoadMapFile("MapData/Map003.mps"); },
                     "マップファイル D/MapData/Map003.mps がありません",
                     "エラー：マップデータ MapData/Map003.mps が破損しているか、\r\nマップファイル形式ではありません。"});
    return files;
}

}  // namespace

TEST(DamagedDataFiles, EveryDamageOfEveryBasicDataFileIsReportedOnce) {
    for (const DataFile &file : Files()) {
        for (Damage damage : kEveryDamage) {
            // Value changes in a file without a byte sum cannot be seen: "Game.dat" carries none.
            if (damage == Damage::kFourFlippedBits && !file.checked) continue;
            SCOPED_TRACE(std::string(file.name) + ", " + DamageName(damage));
            FakeDataHost host;
            SetDataFolderText("D/");
            SetGameFolderText("D/");
            InitCommonEventList();
            const GameSettings savedSettings = GetGameSettings();
            // Bits flip in a file with a byte sum; the other damages are done to the writer's
            // default file, which has none.
            const Bytes whole = file.build(damage == Damage::kFourFlippedBits ? CheckedDataFile() : zvtools::DataFileOptions());
            if (damage != Damage::kMissing) host.files[file.path] = Damaged(whole, damage, DataTextAt(whole));
            EXPECT_FALSE(file.load());
            GetGameSettings() = savedSettings;
            SetDataFolderText("Data/");
            SetGameFolderText("");

            std::vector<std::string> shown;
            for (const RecordedMessage &m : host.messages) shown.push_back(m.text);
            for (const RecordedReport &r : host.reports) shown.push_back(r.line1);
            if (shown.size() != 1) {
                ADD_FAILURE() << shown.size() << " reports, not one";
                continue;
            }
            if (damage == Damage::kMissing) {
                EXPECT_EQ(shown[0], file.missing);
            } else if (shown[0] != file.damaged) {
                // A file that still parses fails its byte sum (random bytes may give it one): it is
                // moved aside and the program ends, naming it.
                EXPECT_TRUE(damage == Damage::kFourFlippedBits || damage == Damage::kRandomBytes) << shown[0];
                EXPECT_EQ(shown[0], "ファイル " + file.path + " が改竄されたか、破損している可能性があります。\nファイル名を変更しました。");
                EXPECT_EQ(host.exitCodes, std::vector<int>{1});
                EXPECT_TRUE(host.files.count(file.path + ".broken"));
            }
            if (damage == Damage::kFourFlippedBits) {
                EXPECT_EQ(host.exitCodes, std::vector<int>{1}) << "the byte sum finds the flipped bits";
            }
        }
    }
    InitCommonEventList();
}

}  // namespace file_DamagedDataFilesTest
