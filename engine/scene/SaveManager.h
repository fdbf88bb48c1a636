// Save files: the save cache (one whole game state per save file), the writer and reader of the
// save-file format, the three loads (into the cache, into the running game, for replay playback),
// single variables read and written inside a save file without loading it, and the deferred
// writing of files changed that way.
//
// A save file: 20 header bytes (three scrambling keys at 0, 3 and 9, the body's byte sum at 2,
// "U" at 6 for UTF-8 texts, filler elsewhere), then the scrambled body: byte 25, the game title
// (u16 length with the NUL, the bytes) and the format version (u16, 140 written), the seven
// sections (map state, screen state, variables, player, pictures, variable database, replay),
// byte 25.
//
// Files are written whole through a temporary file renamed over the old one, so a failed or cut
// write leaves the previous file as it was. A live load reads the file into a scratch snapshot
// first and applies it to the running game only when that read passed every check.
#pragma once

#include "data/Database.h"
#include "data/ReplayRecorder.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "scene/GamePlayer.h"
#include "scene/MapState.h"
#include "scene/PictureList.h"

#include <map>
#include <string>
#include <vector>

// One whole game state. Its store's screen-state pointer points at its own screen state after
// every fill (PointStoreAtScreen). A snapshot never owns the screen's capture handles: they are
// -1 in every snapshot.
struct SaveStateSnapshot {
    MapState mapState;
    ScreenState screenState;
    VariableStore variables;
    Game_Player player;
    PictureList pictures;
    Database variableDatabase;
    ReplayRecorder replay;

    SaveStateSnapshot();
    SaveStateSnapshot(const SaveStateSnapshot &other);
    SaveStateSnapshot &operator=(const SaveStateSnapshot &other);
    void PointStoreAtScreen() { variables.systemState = &screenState; }
    // Drops the handles the live screen state owns from the copy.
    void DropCaptureHandles();
};

struct SaveManager {
    std::map<std::string, SaveStateSnapshot> cache;
    std::map<std::string, int> cached;  // 1: the cache holds the file's current contents
    std::map<std::string, int> missing; // 1: the last open failed
    std::string lastLoadedPath;
    std::map<std::string, int> pending; // 1: the cached state still has to be written
};

// The process's save manager; ReplaceSaveManager empties it (every return to the title).
SaveManager &GetSaveManager();
void ReplaceSaveManager();

// The default prefix of the save commands, and the newest format version this program reads.
inline const char kDefaultSavePrefix[] = "Save/SaveData";
constexpr uint16_t kSaveFormatVersion = 140;

// The file name of a slot: the prefix itself for slot 0, else prefix + "%.2i.sav" (slot 5 gives
// "...05.sav", slot 123 "...123.sav", a negative slot keeps its sign).
std::string SaveSlotFileName(int slot, const std::string &prefix);
// The full path: the game folder followed by the name; the key of the manager's maps.
std::string SaveSlotPath(int slot, const std::string &prefix);

// Saves the running game; true also when a replay plays (nothing written).
bool SaveGameToSlot(int slot, const std::string &prefix);
// live false, replay false: into the cache; live true: into the running game; replay true: into
// the cache, then the replay starts from the title. True when the file was read (in cache mode,
// also when it was cached already).
bool LoadGameFromSlot(int slot, bool live, bool replay, const std::string &prefix);
// Writes the path's cached snapshot to its file. reportErrors false: failures stay silent.
bool WriteSaveFile(bool reportErrors, const std::string &path);

// The sections and the title block at the save stream's position.
bool WriteSaveSections(SaveStateSnapshot &snapshot);
bool ReadSaveSections(SaveStateSnapshot &snapshot, bool live, bool replay);
void WriteSaveTitleBlock();
bool ReadSaveTitleBlock();

// Variables inside a save file.
int32_t ReadSaveSlotIntVariable(int slot, int32_t id, const std::string &prefix);
std::string ReadSaveSlotStringVariable(int slot, int32_t id, const std::string &prefix);
void WriteSaveSlotIntVariable(int slot, int32_t id, int32_t value, const std::string &prefix);
void WriteSaveSlotStringVariable(int slot, int32_t id, const std::string &value, const std::string &prefix);

void SetSaveWritePending(const std::string &path);
void ClearSaveWritePending(const std::string &path);
// Writes every pending file (failures silent) and empties the pending map. True.
bool FlushPendingSaveWrites();
// Empties the cache, the cached and the missing maps.
void ClearSaveCache();

// What a live load needs from parts above the map scene. A null entry is passed over. The program
// sets every entry (SaveWiring.cpp, and the font entries with the save commands).
struct SaveLoadLinks {
    // Every cached picture graphic and every graph released, the transition captures made again.
    void (*releaseGraphicsForLoad)() = nullptr;
    // The system fonts chosen again, the font cache reset and the icon list rebuilt.
    void (*resetFonts)() = nullptr;
    // A font slot's name as the loaded screen state keeps it.
    void (*setFontSlotName)(int slot, const std::string &name) = nullptr;
    // The live picture list (null: the game has no pictures to save or restore).
    PictureList *(*livePictures)() = nullptr;
    // The picture sources released with the live list's clearing.
    void (*releasePictureSources)() = nullptr;
    // The user, system and variable databases read again from their files and linked.
    void (*reloadDatabases)() = nullptr;
    // The mouse pointer shown or hidden as the loaded screen state asks.
    void (*applyMouseCursor)(bool shown) = nullptr;
    // Ends the program (a live load of a file without a whole saved game). Null: the scene mode -1.
    void (*shutdownGame)() = nullptr;
};
SaveLoadLinks &GetSaveLoadLinks();

// For tests: the time that seeds the scrambling keys (null: the clock).
extern uint32_t (*SaveKeySeedHook)();
// For tests: the free bytes where the file of this path goes (null: the file system's answer).
extern int64_t (*SaveFreeBytesHook)(const std::string &path);
