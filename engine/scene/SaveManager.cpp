#include "scene/SaveManager.h"

#include "data/CommonEventNames.h"
#include "data/CrtRandom.h"
#include "data/DataReader.h"
#include "data/DataServices.h"
#include "data/GamePaths.h"
#include "data/DataText.h"
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/SaveStream.h"
#include "data/SceneControl.h"
#include "interpreter/CommonEventCompiler.h"
#include "scene/SceneLinks.h"
#include "sound/SoundManager.h"
#include "text/EngineText.h"
#include "text/MessageCatalogue.h"

#include "MdPlatformFs.h"

#include <cstdio>
#include <ctime>
#include <utility>

uint32_t (*SaveKeySeedHook)() = nullptr;
int64_t (*SaveFreeBytesHook)(const std::string &path) = nullptr;

namespace {

constexpr uint8_t kBodyMark = 25;
constexpr int kHeaderSize = 20;
// Bytes after the closing byte up to this many are ignored; more make the file broken.
constexpr int kTrailingSlack = 200;
// A save needs at least its size less this many free bytes.
constexpr int kFreeSpaceSlack = 200;

SaveManager &Manager() {
    static SaveManager manager;
    return manager;
}

// The bytes the player may still write where the file goes: on the volume of the nearest existing
// folder of its path (the save folder may not exist yet). -1 when the system cannot tell.
int64_t FreeBytesForSave(const std::string &path) {
    if (SaveFreeBytesHook) return SaveFreeBytesHook(path);
    std::string folder = path;
    for (;;) {
        const size_t cut = folder.find_last_of("/\\");
        if (cut == std::string::npos) return -1;
        folder.resize(cut);
        const std::u16string wide = Utf8ToWideString(folder.empty() ? "/" : folder);
        if (PlatIsFolder(wide.c_str())) return PlatFreeBytesForCaller(wide.c_str());
        if (folder.empty()) return -1;
    }
}

void Report(bool flush, const std::string &l1, const std::string &l2, const std::string &l3) {
    const DataServices &s = GetDataServices();
    if (s.reportError) s.reportError(flush, l1, l2, l3);
}

std::string Text(const char *japanese) { return DataMessageText(japanese); }

// Keeps the save stream of a read in progress while a write (a flush run by a report) uses it.
class SaveStreamScope {
public:
    SaveStreamScope() : kept_(std::move(GetSaveStream())) { GetSaveStream() = SaveStream(); }
    ~SaveStreamScope() { GetSaveStream() = std::move(kept_); }
    SaveStreamScope(const SaveStreamScope &) = delete;
    SaveStreamScope &operator=(const SaveStreamScope &) = delete;

private:
    SaveStream kept_;
};

// A broken file's report; the path is named when the file was moved aside.
void ReportBrokenFile(const std::string &path) {
    Report(true, Text("セーブデータが破損しています、.brokenファイルに置き換えました"), path, std::string());
}

// The checks of a read after its sections: nothing overran and at most 199 bytes follow the
// closing byte, which must be 25; then the byte sum when the body was scrambled. False after the
// file was moved aside and reported as the failure asks (a wrong sum ends the program).
bool CheckSaveEnd(const std::string &path, SaveStateSnapshot *entry, const uint8_t keys[3], uint8_t check) {
    SaveStream &s = GetSaveStream();
    if (s.overrun || s.size - kTrailingSlack > s.position) {
        if (entry) *entry = SaveStateSnapshot();
        MoveBrokenDataFile(path);
        ReportBrokenFile(path);
        return false;
    }
    uint8_t closing = 0;
    if (!s.ReadByte(closing)) return false;
    if (closing != kBodyMark) {
        if (entry) *entry = SaveStateSnapshot();
        ReportBrokenFile(std::string());
        return false;
    }
    if (keys[0] || keys[1] || keys[2]) {
        if (!DescrambleDataBuffer(s.buffer.data(), kHeaderSize, s.position, 0, keys, 1, &check, path)) {
            if (entry) *entry = SaveStateSnapshot();
            return false;
        }
    }
    return true;
}

// Reads the file's bytes into `target`: descrambles, checks the opening byte and the title
// block, reads the sections (live: into the running game) and runs the end checks. The stream is
// left at the end of the body.
bool ReadSaveBytes(const std::string &path, std::vector<uint8_t> bytes, SaveStateSnapshot &target, bool live,
                   bool replay, bool &fatal) {
    SaveStream &s = GetSaveStream();
    s.BeginRead(std::move(bytes));
    s.formatVersion = kSaveFormatVersion;
    uint8_t keys[3] = {0, 0, 0}, check = 0;
    if (s.size > 9) {
        keys[0] = s.buffer[0];
        keys[1] = s.buffer[3];
        keys[2] = s.buffer[9];
        check = s.buffer[2];
        DescrambleDataBuffer(s.buffer.data(), kHeaderSize, s.size, 3, keys, 0, nullptr, path);
        s.utf8 = s.buffer[6] == 'U' ? 1 : 0;
    } else {
        s.utf8 = 0;
    }
    s.position = kHeaderSize;
    uint8_t opening = 0;
    if (!s.ReadByte(opening)) return false;
    if (opening != kBodyMark) {
        target = SaveStateSnapshot();
        ReportBrokenFile(std::string());
        return false;
    }
    if (!ReadSaveTitleBlock()) return false;
    GetSceneControl().runningInterpreter.Clear();
    ReadSaveSections(target, live, replay);
    if (live && GetVariableDatabase().GetDatabaseTypeCount() == 0) {
        fatal = true;
        return false;
    }
    return CheckSaveEnd(path, live ? nullptr : &target, keys, check);
}

// A live load of a file made only by slot-variable writes: the report shows, then the program ends.
void EndForIncompleteSave() {
    SceneControl &scene = GetSceneControl();
    scene.sceneMode = 1;
    scene.abortByte = 0;
    Report(true, Text("マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了します"),
           FormatExecutionLocation(), std::string());
    scene.sceneMode = -1;
    if (GetSaveLoadLinks().shutdownGame) GetSaveLoadLinks().shutdownGame();
}

// The live objects replaced by new ones before a live load reads into them. The running main
// interpreter stays: the load was started by one of its commands.
void ReplaceLiveState() {
    ScreenState &screen = GetScreenState();
    InterpreterSlot running = std::move(screen.mainInterpreter);
    screen = ScreenState();
    screen.mainInterpreter = std::move(running);
    GetVariableStore() = VariableStore();
    GetGamePlayer() = Game_Player();
    if (auto *pictures = GetSaveLoadLinks().livePictures ? GetSaveLoadLinks().livePictures() : nullptr)
        pictures->Clear(true);
    if (GetSaveLoadLinks().releasePictureSources) GetSaveLoadLinks().releasePictureSources();
    GetVariableDatabase() = Database();
}

bool IsThisEventsSelfVariable(int32_t id) {
    return (id >= 1100000 && id <= 1199999) || (id >= 1600000 && id <= 1699999);
}

} // namespace

// ---- Snapshots ---------------------------------------------------------------------------------

SaveStateSnapshot::SaveStateSnapshot() {
    PointStoreAtScreen();
    DropCaptureHandles();
}

SaveStateSnapshot::SaveStateSnapshot(const SaveStateSnapshot &other)
    : mapState(other.mapState), screenState(other.screenState), variables(other.variables), player(other.player),
      pictures(other.pictures), variableDatabase(other.variableDatabase), replay(other.replay) {
    PointStoreAtScreen();
    DropCaptureHandles();
}

SaveStateSnapshot &SaveStateSnapshot::operator=(const SaveStateSnapshot &other) {
    if (this == &other) return *this;
    mapState = other.mapState;
    screenState = other.screenState;
    variables = other.variables;
    player = other.player;
    pictures = other.pictures;
    variableDatabase = other.variableDatabase;
    replay = other.replay;
    PointStoreAtScreen();
    DropCaptureHandles();
    return *this;
}

void SaveStateSnapshot::DropCaptureHandles() {
    screenState.captureSoftImages[0] = screenState.captureSoftImages[1] = -1;
    screenState.captureGraphs[0] = screenState.captureGraphs[1] = -1;
    screenState.effectScreen = -1;
}

SaveManager &GetSaveManager() { return Manager(); }

void ReplaceSaveManager() { Manager() = SaveManager(); }

SaveLoadLinks &GetSaveLoadLinks() {
    static SaveLoadLinks links;
    return links;
}

// ---- Names -------------------------------------------------------------------------------------

std::string SaveSlotFileName(int slot, const std::string &prefix) {
    if (slot == 0) return prefix;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%.2i", slot);
    return prefix + digits + ".sav";
}

std::string SaveSlotPath(int slot, const std::string &prefix) {
    return PathInGameFolder(SaveSlotFileName(slot, prefix));
}

// ---- Writing -----------------------------------------------------------------------------------

void WriteSaveTitleBlock() {
    SaveStream &s = GetSaveStream();
    const std::string &title = GetGameSettings().GameTitle();
    size_t n = SaveTextLength(title, 65534);
    s.WriteInt16(static_cast<int16_t>(static_cast<uint16_t>(n + 1)));
    s.WriteBytes(title.data(), n);
    s.WriteByte(0);
    s.WriteInt16(static_cast<int16_t>(kSaveFormatVersion));
}

bool WriteSaveSections(SaveStateSnapshot &snapshot) {
    snapshot.mapState.WriteSave();
    WriteScreenStateSection(snapshot.screenState);
    WriteVariableStoreSection(snapshot.variables);
    snapshot.player.WriteSave();
    // A list too long for the section's count is refused (reported): no file is written.
    if (!snapshot.pictures.WriteSave()) return false;
    snapshot.variableDatabase.WriteDatabaseSaveSection();
    WriteEmptyReplaySection();
    snapshot.screenState.fullSaveFlag = 1;
    return true;
}

bool WriteSaveFile(bool reportErrors, const std::string &path) {
    SaveManager &m = Manager();
    auto it = m.cache.find(path);
    if (it == m.cache.end()) return false;
    SaveStreamScope scope;
    SaveStream &s = GetSaveStream();
    int measured = 0;
    for (int pass = 0; pass < 2; ++pass) {
        s.BeginWrite(pass == 0);
        s.utf8 = 1;
        s.formatVersion = kSaveFormatVersion;
        if (pass == 1) s.buffer.reserve(static_cast<size_t>(measured) + 100);
        s.position = kHeaderSize;
        if (pass == 1) s.buffer.assign(kHeaderSize, 0);
        s.WriteByte(kBodyMark);
        WriteSaveTitleBlock();
        if (!WriteSaveSections(it->second)) return false;
        s.WriteByte(kBodyMark);
        measured = s.position;
    }
    std::vector<uint8_t> bytes = std::move(s.buffer);
    bytes.resize(static_cast<size_t>(measured));

    CrtSrand(SaveKeySeedHook ? SaveKeySeedHook() : static_cast<uint32_t>(std::time(nullptr)));
    uint8_t keys[3];
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (uint8_t &k : keys) k = static_cast<uint8_t>(CrtRand() >> 4);
        if (keys[0] || keys[1] || keys[2]) break;
    }
    uint8_t check = 0;
    DescrambleDataBuffer(bytes.data(), kHeaderSize, measured, 3, keys, -1, &check, path);
    for (int i = 0; i < kHeaderSize; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(CrtRand() >> 8);
    bytes[0] = keys[0];
    bytes[3] = keys[1];
    bytes[9] = keys[2];
    bytes[2] = check;
    bytes[8] = 0;
    bytes[6] = 'U';

    // Too little room for the file (less the slack) refuses the save before anything is
    // written; when the system cannot tell, the write itself finds out.
    const int64_t freeBytes = FreeBytesForSave(path);
    if (freeBytes >= 0 && freeBytes < int64_t(measured) - kFreeSpaceSlack) {
        if (reportErrors)
            Report(true, Text("セーブ処理エラー：ハードディスク容量が足りませんでした"),
                   Text("不要なデータを削除して、ファイル容量を増やしてください"), FormatExecutionLocation());
        return false;
    }
    // Through a temporary file renamed over the old one: a failed write leaves the old file whole.
    if (!WriteLooseFile(path, bytes, true)) {
        if (reportErrors)
            Report(false, Text("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"), path,
                   FormatExecutionLocation());
        return false;
    }
    m.cached[path] = 1;
    m.missing[path] = 0;
    m.pending[path] = 0;
    return true;
}

bool SaveGameToSlot(int slot, const std::string &prefix) {
    if (IsReplayPlaying()) return true;
    if (slot == 0 && (prefix.find(':') != std::string::npos || prefix.find("..") != std::string::npos)) {
        if (GetGameStateSetup().testPlay)
            Report(true,
                   Text("[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                   Text("ゲームフォルダ外部にはファイル出力できません。"), FormatExecutionLocation());
        return false;
    }
    std::string path = SaveSlotPath(slot, prefix);
    SaveManager &m = Manager();
    SaveStateSnapshot &entry = m.cache[path];
    entry.variables = GetVariableStore();
    entry.screenState = GetScreenState();
    entry.mapState = GetMapState();
    entry.player = GetGamePlayer();
    if (auto *pictures = GetSaveLoadLinks().livePictures ? GetSaveLoadLinks().livePictures() : nullptr)
        entry.pictures = *pictures;
    else
        entry.pictures.Clear(false);
    entry.variableDatabase = GetVariableDatabase();
    entry.PointStoreAtScreen();
    entry.DropCaptureHandles();
    GetScreenState().lastSaveSlot = slot;
    return WriteSaveFile(true, path);
}

// ---- Reading -----------------------------------------------------------------------------------

bool ReadSaveTitleBlock() {
    SaveStream &s = GetSaveStream();
    std::string title;
    if (!s.ReadText(title, 2, false)) return false;
    int16_t version = 0;
    if (!s.ReadInt16(version)) return false;
    s.formatVersion = static_cast<uint16_t>(version);
    const std::string &path = Manager().lastLoadedPath;
    if (title != GetGameSettings().GameTitle()) {
        std::string moved = MoveDataFileAside(path, ".anotherGame");
        Report(true, Text("【セーブエラー】"),
               FormatDataText(Text("異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します"),
                              {title}),
               FormatDataText(Text("ファイル 「%s」 を削除して下さい"), {moved}));
        return false;
    }
    if (s.formatVersion > kSaveFormatVersion) {
        std::string moved = MoveDataFileAside(path, ".anotherGame");
        Report(true, Text("【セーブエラー】"),
               Text("新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。"),
               FormatDataText(Text("ファイル 「%s」 を削除して下さい"), {moved}));
        return false;
    }
    return true;
}

bool ReadSaveSections(SaveStateSnapshot &snapshot, bool live, bool replay) {
    (void)replay;
    if (!live) {
        snapshot.mapState.Reset();
        snapshot.pictures.Clear(false);
        snapshot.mapState.ReadSave(false) && ReadScreenStateSection(snapshot.screenState) &&
            ReadVariableStoreSection(snapshot.variables, false) && snapshot.player.ReadSave() &&
            snapshot.pictures.ReadSave(false) && snapshot.variableDatabase.ReadDatabaseSaveSection() &&
            snapshot.replay.ReadReplaySection();
        snapshot.PointStoreAtScreen();
        return true;
    }
    const SaveLoadLinks &links = GetSaveLoadLinks();
    SceneLinks &scene = GetSceneLinks();
    if (scene.playDbSound) {
        scene.playDbSound(0, -1, 0, 0, -1);
        scene.playDbSound(1, -1, 0, 0, -1);
    }
    if (links.releaseGraphicsForLoad) links.releaseGraphicsForLoad();
    GetSceneControl().abortByte = 1;
    GetMapState().Reset();
    if (links.resetFonts) links.resetFonts();
    ReplaceLiveState();
    if (GetGameStateSetup().testPlay) {
        ReloadCommonEventData();
        CompileCommonEvents();
    }
    ScreenState &screen = GetScreenState();
    screen.ApplyFrameSkipLevel(GetGameStateSetup().frameSkipLevel);
    GetSoundManager().ClearSoundSlotLists();
    if (links.reloadDatabases) links.reloadDatabases();

    VariableStore &store = GetVariableStore();
    PictureList none;
    PictureList &pictures = links.livePictures ? *links.livePictures() : none;
    bool ok = GetMapState().ReadSave(true) && ReadScreenStateSection(screen);
    if (ok && links.applyMouseCursor) links.applyMouseCursor(screen.mousePointerShown != 0);
    // The saved language setting: -1 keeps the language the game runs in, 1 or more is English,
    // anything else Japanese. Only the live load takes it: a load into the save cache, for the
    // game's reads and writes of a slot's variables, keeps the running game's language, since a
    // game reading a slot must not switch the language it is played in.
    if (ok && screen.languageSetting != -1) LanguageId = screen.languageSetting > 0 ? kLanguageEnglish : kLanguageJapanese;
    ok = ok && ReadVariableStoreSection(store, true);
    store.systemState = &screen;
    ok = ok && GetGamePlayer().ReadSave() && pictures.ReadSave(true) &&
         GetVariableDatabase().ReadDatabaseSaveSection();
    GetMapState().eventsNeedRefresh = true;
    std::vector<uint8_t> &shadow = GetGamePlayer().ShadowList();
    if (shadow.empty()) shadow.push_back(0);
    shadow[0] = static_cast<uint8_t>(screen.playerShadow);
    GetSceneControl().SelectTransitionMask(screen.transitionMaskId, screen.transitionMaskDuration,
                                           screen.transitionMaskFlag);
    if (links.setFontSlotName)
        for (size_t i = 0; i < screen.fontNames.size(); ++i) links.setFontSlotName(static_cast<int>(i), screen.fontNames[i]);
    if (!GetGameStateSetup().testPlay) GetSceneControl().windowTitleRequest = -10;
    if (ok) snapshot.replay.ReadReplaySection();
    return true;
}

bool LoadGameFromSlot(int slot, bool live, bool replay, const std::string &prefix) {
    SaveManager &m = Manager();
    std::string path = SaveSlotPath(slot, prefix);
    if (!live && !replay) {
        if (m.cached[path] == 1) return true;
        if (m.missing[path] == 1) return false;
    }
    m.lastLoadedPath = path;
    GetSaveStream().overrun = 0;
    std::vector<uint8_t> bytes;
    const DataServices &services = GetDataServices();
    if (!services.readFile || !services.readFile(path, bytes)) {
        m.missing[path] = 1;
        return false;
    }
    m.missing[path] = 0;

    SaveStreamScope scope;
    bool fatal = false;
    SaveStateSnapshot &entry = m.cache[path];
    if (live) {
        // The whole file is read and checked into a scratch state first: a file that fails leaves
        // the running game as it was.
        SaveStateSnapshot scratch;
        if (!ReadSaveBytes(path, bytes, scratch, false, false, fatal)) {
            entry = SaveStateSnapshot();
            return false;
        }
        GetMapState().ReplaceEvents({});
    }
    entry.mapState.Reset();
    entry.variables = VariableStore();
    entry.player = Game_Player();
    entry.screenState = ScreenState();
    entry.pictures.Clear(false);
    entry.variableDatabase = Database();
    entry.PointStoreAtScreen();
    entry.DropCaptureHandles();
    entry.screenState.fullSaveFlag = 0;

    if (!ReadSaveBytes(path, std::move(bytes), entry, live, replay, fatal)) {
        if (fatal) EndForIncompleteSave();
        return false;
    }
    entry.PointStoreAtScreen();
    entry.screenState.fullSaveFlag = 1;
    m.cached[path] = 1;
    if (replay) {
        GetSceneControl().sceneMode = 0;
        SetReplayPlaying(true);
        SetReplayFinished(false);
        GetReplayRecorder() = entry.replay;
        return true;
    }
    if (live) {
        GetScreenState().lastSaveSlot = slot;
        ClearSaveCache();
        return true;
    }
    return true;
}

// ---- Single variables --------------------------------------------------------------------------

int32_t ReadSaveSlotIntVariable(int slot, int32_t id, const std::string &prefix) {
    if (slot < 0 || IsThisEventsSelfVariable(id)) return 0;
    if (!LoadGameFromSlot(slot, false, false, prefix)) return 0;
    SaveStateSnapshot &entry = Manager().cache[SaveSlotPath(slot, prefix)];
    entry.PointStoreAtScreen();
    return entry.variables.ReadIntVariable(id, &entry.variableDatabase);
}

std::string ReadSaveSlotStringVariable(int slot, int32_t id, const std::string &prefix) {
    if (slot < 0) return Text("ERROR -1番目以下のデータを読みに行っています");
    if (id >= 1600000 && id <= 1699999) return std::string();
    if (!LoadGameFromSlot(slot, false, false, prefix)) return std::string();
    SaveStateSnapshot &entry = Manager().cache[SaveSlotPath(slot, prefix)];
    entry.PointStoreAtScreen();
    return entry.variables.ReadStringVariable(id, &entry.variableDatabase);
}

namespace {

// The cache entry a slot-variable write changes; a path without a readable file gets a new state
// and an empty file (made only when no file is there: a file that could not be read stays whole).
SaveStateSnapshot *EntryForSlotWrite(int slot, const std::string &prefix, std::string &path) {
    LoadGameFromSlot(slot, false, false, prefix);
    SaveManager &m = Manager();
    path = SaveSlotPath(slot, prefix);
    SaveStateSnapshot &entry = m.cache[path];
    if (m.cached[path] != 1) {
        entry = SaveStateSnapshot();
        std::vector<uint8_t> existing;
        const DataServices &services = GetDataServices();
        bool present = services.readFile && services.readFile(path, existing);
        if (!present && !WriteLooseFile(path, {}, true)) {
            Report(false, Text("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"), path,
                   FormatExecutionLocation());
        }
    }
    return &entry;
}

void FinishSlotWrite(const std::string &path) {
    SaveManager &m = Manager();
    SetSaveWritePending(path);
    m.missing[path] = 0;
    m.cached[path] = 1;
}

} // namespace

void WriteSaveSlotIntVariable(int slot, int32_t id, int32_t value, const std::string &prefix) {
    if (IsThisEventsSelfVariable(id)) return;
    std::string path;
    SaveStateSnapshot *entry = EntryForSlotWrite(slot, prefix, path);
    entry->PointStoreAtScreen();
    entry->variables.WriteIntVariable(id, value, &entry->variableDatabase);
    FinishSlotWrite(path);
}

void WriteSaveSlotStringVariable(int slot, int32_t id, const std::string &value, const std::string &prefix) {
    if (id >= 1600000 && id <= 1699999) return;
    std::string path;
    SaveStateSnapshot *entry = EntryForSlotWrite(slot, prefix, path);
    entry->PointStoreAtScreen();
    entry->variables.WriteStringVariable(id, &entry->variableDatabase, value);
    FinishSlotWrite(path);
}

// ---- Pending writes and the cache ---------------------------------------------------------------

void SetSaveWritePending(const std::string &path) { Manager().pending[path] = 1; }
void ClearSaveWritePending(const std::string &path) { Manager().pending[path] = 0; }

bool FlushPendingSaveWrites() {
    SaveManager &m = Manager();
    // Taken out first: a write that reports cannot come back into this walk.
    std::map<std::string, int> pending = std::move(m.pending);
    m.pending.clear();
    for (const auto &[path, flag] : pending)
        if (flag == 1) WriteSaveFile(false, path);
    return true;
}

void ClearSaveCache() {
    SaveManager &m = Manager();
    m.cache.clear();
    m.cached.clear();
    m.missing.clear();
}
