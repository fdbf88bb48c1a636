// The game's sound manager: background music (BGM), background sounds (BGS) and sound effects (SE)
// named by rows of the system database (types 1, 2 and 3), played, faded and cross-faded frame by
// frame, sound effects queued with a delay, MIDI music handed to the MIDI player, and the loaded
// handles kept in tables to be reused and released. One global manager serves the run; the title
// pass replaces it by a new one.
//
// State kept elsewhere that it reads and writes: in the live ScreenState (saved with the game) the
// current rows (currentBgmId, currentBgsId; -1 none), the master volumes (volumeCorrections: BGM,
// BGS, SE percent) and the records of the current BGM and BGS (playingBgmFile with bgmValues =
// volume, tempo, loop value; the same for BGS), from which a loaded game restores its music; in
// SceneControl the raw volumes before the master volume (lastBgmVolume, lastBgsVolume), the first
// reserved row of each kind (soundTableSizes.fileRows: rows of the type - 10; the last ten rows
// are filled with sounds given by file name) and the MIDI pause flag (soundByte).
//
// Volumes: percent products truncate toward zero; a handle's volume goes to the media layer as
// trunc(percent x volumeScale) on its 0..255 scale (2.5, or 1.0 for game data of version 210 or
// less); a MIDI volume as MidiVolumeCurve(trunc((percent - 110) x 1.27)). Fade and delay counters
// count 1/60-second ticks and fall by the tick step each update. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class MidiPlayer;
class SoundMedia;

enum SoundKind : int { kSoundBgm = 0, kSoundBgs = 1, kSoundSe = 2 };

// What the program hands the manager: "SEandBGM" of "Game.ini" (0 nothing, 1 SE only, 2 BGM and
// BGS only, 3 everything) and the tick step (1/60-second ticks per frame).
struct SoundSetup {
    int enabling = 3;
    int tickStep = 1;
};
SoundSetup &GetSoundSetup();

// A queued or playing sound effect: handle -1 is a queued stop; delay counts ticks, -1 once started.
struct SeInstance {
    int32_t handle;
    int32_t delay;
    int32_t tag;
};

// The loop tags found in the first 1000 bytes of a file image ("LOOPSTART=" and "LOOPLENGTH="
// followed by decimal digits, sample counts; a later tag overwrites an earlier one; 0 when absent
// or without digits). Digits beyond the int range saturate. Nothing past `size` is read.
struct LoopTags {
    int32_t start = 0;
    int32_t length = 0;
};
LoopTags ScanLoopTags(const uint8_t *image, size_t size);

class SoundManager {
public:
    // `media` null: the process's seam (GetSoundMedia) at each call.
    explicit SoundManager(SoundMedia *media = nullptr);
    // Deletes every sound handle of the media layer and empties the instances and caches.
    ~SoundManager();
    SoundManager(const SoundManager &) = delete;
    SoundManager &operator=(const SoundManager &) = delete;

    // Plays, changes or stops the sound of a kind. Row -1 stops (65535 is taken as -1). frames: the
    // fade length - 1 for BGM and BGS, the delay in ticks for SE (negative as 0). startMs: BGM and
    // BGS, used when 1 or more. tag: SE only; a non-zero tag plays on a duplicate handle of its own.
    void PlayDbSound(int kind, int row, int frames, int startMs, int tag);
    // Loads the row's sound unless loaded; true also when nothing is to be done, false on a failure.
    bool LoadDbSound(int kind, int row);
    // Stops and deletes the row's handle; false when there is none or it is the current BGM or BGS.
    bool ReleaseDbSound(int kind, int row);
    // Drops a handle from the kind's rows (stopped and deleted when a row held it) and forgets the
    // file-cache entry that points to it. Nothing for 0 or for the current BGM (BGS) of that kind.
    void ReleaseSoundByHandle(int kind, int handle);
    // Stops the SE instances of the tag (every instance for -1); for 0 and -1 also every database
    // SE and the replaced file-name SEs.
    void StopSoundEffects(int tag);
    // The per-frame step: the BGM and BGS fades, the SE starts and the clean-up of ended SEs.
    void UpdateSounds();
    // all false: deletes every loaded handle that neither plays nor is held by an SE instance;
    // all true: every handle, then every sound handle of the media layer. True.
    bool UnloadSounds(bool all);
    // Back to a new manager's state of the handles, fades, volumes, tempos and tables (MIDI rows are
    // handed to the player again at the next play). True.
    bool ResetSoundManager();
    // Empties the SE instances without stopping anything (before a save is read). True.
    bool ClearSoundSlotLists();
    // Plays an SE row with a non-empty file name (row 0 or more), as a system sound.
    void PlaySystemSe(int row);
    // Non-zero handles over the rows of the three kinds.
    int CountLoadedSounds() const;
    // The first play's preparation: the MIDI rows are handed to the MIDI player.
    void PrepareSoundTables();
    // midiFlags sized to the BGM rows + 20 (all 0); volumeScale 2.5.
    void SizeSoundTables();
    void ReadLoopTags(int handle, const uint8_t *image, size_t size);
    // The version-dependent compression of MIDI volume values.
    int MidiVolumeCurve(int x) const;

    // Direct adjustments of the current sounds (system values, the map's entry step).
    void ChangeBgmVolume(int volume);
    void ChangeBgsVolume(int volume);
    void ChangeBgmTempo(int tempo);
    void ChangeBgsTempo(int tempo);
    // The live screen state's part of a master-volume change; the value itself is stored by the
    // system-value write.
    void ChangeBgmMasterVolume(int master);
    void ChangeBgsMasterVolume(int master);
    void ApplyBgmRawVolume(int raw);
    void ApplyBgsRawVolume(int raw);

    // ---- Sounds given by a file name or a text ----------------------------------------------------
    // They are entered into the reserved rows of their kind, which form a ring of ten
    // (soundTableSizes.counters is the offset of the next one); the file is loaded once into the
    // kind's file cache (musicFileCache for BGM and BGS, seFileCache for SE) under its full path
    // in the game folder (PathInGameFolder).
    //
    // Loads the file into the kind's cache unless it is there; a BGM ".mid" file goes to the MIDI
    // player's list as number row + 1 instead (each time), and another BGM file first removes that
    // number from the player. A missing file is reported and nothing is cached.
    void LoadSoundByFileName(int kind, int row, const std::string &name);
    // Deletes the cached handle of a full path (both caches) and forgets it.
    void ForgetSoundFile(const std::string &path);
    // A sound text: its lines are the file name, the volume, the tempo and the loop value (the rest),
    // CRs left out; a missing line keeps the caller's value. Returns the reserved row now describing
    // the sound, which the caller plays with PlayDbSound; -10 when it was handled here (the same
    // BGM or BGS plays already: its volume and tempo fade to the new ones; "INITIALIZE" stops BGM
    // and BGS at once and resets the manager); -1 for an unusable text (empty, or a line end at
    // position 0 or 1). volume also goes to SceneControl::lastSoundVolume, as does a volume line.
    int PrepareSoundFromText(int kind, int frames, int loopValue, int volume, int tempo, int startMs,
                             const std::string &text);
    // The row a loaded game plays for its saved BGM or BGS row: the row itself, or for music played
    // by file name (row -3 or a reserved row) the first reserved row, into which the saved record
    // (file name, volume, tempo, loop value) is entered and its file loaded (-1 without a name).
    int RestoreSavedSoundRow(int kind, int savedRow);

    // The facts the event commands read: the playing BGM or BGS row (-1 none, or a reserved row),
    // its play position in samples and its length in milliseconds (0 when none).
    int PlayingRow(int kind) const;
    int64_t PlayingPositionSamples(int kind);
    int64_t PlayingLengthMilliseconds(int kind);

    // ---- State (read by the tests and the debug title) -------------------------------------------
    std::map<int32_t, int32_t> handles[3];       // row -> sound handle, per kind
    std::map<int32_t, int32_t> baseFrequency;    // handle -> frequency at load (Hz)
    std::map<int32_t, int32_t> loopStart;        // handle -> loop start (samples) from the tags
    std::map<int32_t, int32_t> loopEnd;          // handle -> loop end (samples) from the tags
    int32_t prevBgmHandle = 0, bgmHandle = 0;
    int32_t prevBgsHandle = 0, bgsHandle = 0;
    int32_t bgmFadeCounter = -1, bgsFadeCounter = -1;
    int32_t bgmFadeLength = -1, bgsFadeLength = -1;
    int32_t bgmVolume = 100, bgsVolume = 100;
    int32_t bgmTempo = 100, bgsTempo = 100;
    int32_t prevBgmVolume = 0, prevBgsVolume = 0;
    int32_t bgmFadeFrom = 0, bgsFadeFrom = 0;
    std::vector<SeInstance> seInstances;
    std::vector<int32_t> midiFlags;  // per BGM row: 1 MIDI handed to the player, -1 file missing
    bool bgmIsMidi = false;
    bool prevBgmWasMidi = false;
    int32_t seLoadCount = 0;
    bool tablesPrepared = false;
    int32_t midiListId = 0;
    std::vector<int32_t> replacedFileSes;
    double volumeScale = 2.5;
    std::map<std::string, int32_t> musicFileCache;  // full path -> handle (BGM and BGS)
    std::map<std::string, int32_t> seFileCache;     // full path -> handle (SE)

private:
    SoundMedia &Media() const;
    MidiPlayer *Midi() const;
    bool MidiAvailable() const;
    std::map<std::string, int32_t> &FileCache(int kind) { return kind == kSoundSe ? seFileCache : musicFileCache; }
    int32_t HandleOf(int kind, int row) const;
    int32_t BaseFrequencyOf(int handle) const;
    int32_t MidiFlag(int row) const;
    void DeleteHandle(int handle);
    void DropRowAtOnce(int kind, int row);
    void PlayBgm(int row, int frames, int startMs);
    void PlayBgs(int row, int frames, int startMs);
    void PlaySe(int row, int frames, int tag);
    void SetLoopStart(int handle, int32_t loopMs, bool withEnd);
    void UpdateBgmFade();
    void UpdateBgsFade();
    void UpdateSoundEffects();
    void FadeOutMidi(int counter, int length);
    int HandleVolume(double percent) const;
    struct MusicChannel;
    MusicChannel Channel(int kind);
    void ChangeVolume(int kind, int volume);
    void ChangeMasterVolume(int kind, int master);
    void ApplyRawVolume(int kind, int raw);
    void KeepAfterFailedLoad(int kind, int row, int length);
    int ReservedRowBase(int kind) const;
    int RingOffset(int kind) const;
    void AdvanceRing(int kind);
    int ReservedRow(int kind, int offset);
    void SetMidiFlag(int row, int32_t flag);
    int32_t CachedHandle(int kind, const std::string &path);
    void RefadeInPlace(int kind, int frames, int volume, int tempo, int startMs);

    SoundMedia *media_;
};

// The total length in milliseconds of a sound file (a path the file layer opens, archives included),
// loaded into a handle that is deleted again; -1 when it cannot be loaded.
int32_t SoundFileMilliseconds(const std::string &path);

// The process's manager. ReplaceSoundManager builds it anew in its place (the old one is destroyed
// first, as at the title pass).
SoundManager &GetSoundManager();
void ReplaceSoundManager();
