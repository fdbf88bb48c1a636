// The game's sound manager (see SoundManager.h).
#include "sound/SoundManager.h"

#include "sound/MidiFileCheck.h"

#include "sound/SoundMedia.h"

#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/Database.h"
#include "data/GamePaths.h"
#include "data/GameSettings.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"

#include "text/EngineText.h"

#include "MdPlatform.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// The game data version up to which volumes use the older scale and MIDI curve.
constexpr int kOlderVolumeVersion = 210;
constexpr double kNewerVolumeScale = 2.5, kOlderVolumeScale = 1.0;
// Loop tags are looked for where this many bytes of the file image begin.
constexpr size_t kLoopTagWindow = 1000;
constexpr int kMidiBgmRowsBeyond = 20;
constexpr int kMidiKeyShiftLimit = 24;
constexpr int kMidiSilentVolume = -127;
constexpr int kLoadBuffers = 3;
constexpr int kTextNothingMore = -10;
// The reserved rows of a kind: the last ten rows of its database type.
constexpr int kReservedRows = 10;
// The sound text that stops the music and resets the manager.
const char kInitializeText[] = "INITIALIZE";
// The longest formatted report line.
constexpr size_t kReportLineBytes = 255;

const char kLoadErrorTitle[] = "音声ファイル読み込みエラー";

int32_t ClampToInt(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, v))); }

// trunc(v), kept inside the int range (NaN as 0).
int32_t TruncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// a x b / 100, truncating toward zero, inside the int range.
int32_t Percent(int32_t a, int32_t b) { return ClampToInt(int64_t(a) * b / 100); }

int DatabaseType(int kind) { return kind + 1; }
bool ValidKind(int kind) { return kind >= kSoundBgm && kind <= kSoundSe; }

// The kind may sound under "SEandBGM": BGM and BGS need 2 or 3, SE 1 or 3.
bool KindEnabled(int kind) {
    const int e = GetSoundSetup().enabling;
    return kind == kSoundSe ? (e == 1 || e == 3) : (e == 2 || e == 3);
}

int FirstReservedRow(int kind) { return GetSceneControl().soundTableSizes.fileRows[kind]; }

std::string Field0(int kind, int row) { return GetSystemDatabase().GetDatabaseString(DatabaseType(kind), row, 0); }
int32_t IntField(int kind, int row, int field) { return GetSystemDatabase().GetDatabaseInt(DatabaseType(kind), row, field); }
int32_t OrHundred(int32_t v) { return v == 0 ? 100 : v; }

bool NamesMidi(const std::string &name) {
    return name.find(".mid") != std::string::npos || name.find(".MID") != std::string::npos;
}
// ".mid" or ".MID" at or after the fifth character from the end.
bool EndsAsMidi(const std::string &path) {
    const size_t from = path.size() > 5 ? path.size() - 5 : 0;
    return path.find(".mid", from) != std::string::npos || path.find(".MID", from) != std::string::npos;
}

// A formatted line cut to the report's limit at a character boundary.
std::string ReportLine(std::string text) {
    if (text.size() <= kReportLineBytes) return text;
    size_t end = kReportLineBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

void Report(const std::string &line1, const std::string &line2, const std::string &line3) {
    const DataServices &s = GetDataServices();
    if (s.reportError) s.reportError(true, line1, line2, line3);
}

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &out) {
    const DataServices &s = GetDataServices();
    return s.readFile && s.readFile(path, out);
}

// Digits after a tag: none give 0; more than the int range saturates.
int32_t TagDigits(const uint8_t *p, const uint8_t *end) {
    int64_t v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) v = std::min<int64_t>(INT32_MAX, v * 10 + (*p - '0'));
    return static_cast<int32_t>(v);
}

bool TagAt(const uint8_t *p, const uint8_t *end, const char *tag, size_t length) {
    return size_t(end - p) >= length && std::memcmp(p, tag, length) == 0;
}

// A sound text cut at its first three line ends: the file name, the volume and tempo lines and the
// rest (the loop value). The number of parts.
size_t SplitSoundText(std::string_view text, std::string_view parts[4]) {
    size_t count = 0;
    for (size_t end; count < 3 && (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
        parts[count++] = text.substr(0, end);
    parts[count++] = text;
    return count;
}

}  // namespace

SoundSetup &GetSoundSetup() {
    static SoundSetup setup;
    return setup;
}

LoopTags ScanLoopTags(const uint8_t *image, size_t size) {
    static const char kStart[] = "LOOPSTART=", kLength[] = "LOOPLENGTH=";
    LoopTags tags;
    if (!image) return tags;
    const uint8_t *end = image + size;
    const size_t window = std::min(size, kLoopTagWindow);
    for (size_t i = 0; i < window; ++i) {
        if (image[i] != 'L') continue;
        const uint8_t *p = image + i;
        if (TagAt(p, end, kStart, sizeof kStart - 1))
            tags.start = TagDigits(p + sizeof kStart - 1, end);
        else if (TagAt(p, end, kLength, sizeof kLength - 1))
            tags.length = TagDigits(p + sizeof kLength - 1, end);
    }
    return tags;
}

// ---- Construction ----------------------------------------------------------------------------------

SoundManager::SoundManager(SoundMedia *media) : media_(media) {}

SoundManager::~SoundManager() {
    Media().DeleteAll();
    seInstances.clear();
    replacedFileSes.clear();
    musicFileCache.clear();
    seFileCache.clear();
}

SoundMedia &SoundManager::Media() const { return media_ ? *media_ : GetSoundMedia(); }
MidiPlayer *SoundManager::Midi() const { return GetMidiPlayer(); }
bool SoundManager::MidiAvailable() const { return Midi() && Midi()->Available(); }

int32_t SoundManager::HandleOf(int kind, int row) const {
    const auto it = handles[kind].find(row);
    return it == handles[kind].end() ? 0 : it->second;
}

int32_t SoundManager::BaseFrequencyOf(int handle) const {
    const auto it = baseFrequency.find(handle);
    return it == baseFrequency.end() ? 0 : it->second;
}

// Rows at or beyond the table's size count as not MIDI.
int32_t SoundManager::MidiFlag(int row) const {
    return row >= 0 && size_t(row) < midiFlags.size() ? midiFlags[size_t(row)] : 0;
}

// Stops and deletes a handle and forgets its frequency and loop points (a handle value the media
// layer hands out again must not inherit them).
void SoundManager::DeleteHandle(int handle) {
    Media().Stop(handle);
    Media().Release(handle);
    baseFrequency.erase(handle);
    loopStart.erase(handle);
    loopEnd.erase(handle);
}

// A stop without a fade: the row's handle leaves the table, and a database row's is deleted at once
// (a reserved row's is stopped and stays loaded with its file cache).
void SoundManager::DropRowAtOnce(int kind, int row) {
    const int32_t handle = HandleOf(kind, row);
    if (handle == 0) return;
    if (row < FirstReservedRow(kind)) {
        DeleteHandle(handle);
    } else {
        Media().Stop(handle);
        baseFrequency.erase(handle);
    }
    handles[kind].erase(row);
}

int SoundManager::HandleVolume(double percent) const { return TruncToInt(std::trunc(percent) * volumeScale); }

void SoundManager::SizeSoundTables() {
    midiFlags.assign(size_t(std::max(0, GetSystemDatabase().GetDatabaseDataCount(DatabaseType(kSoundBgm)))) +
                         kMidiBgmRowsBeyond,
                     0);
    volumeScale = kNewerVolumeScale;
}

int SoundManager::MidiVolumeCurve(int x) const {
    if (GetGameSettings().VersionNumber() > kOlderVolumeVersion) return x >= -110 ? x : x - (x + 110) / 2;
    return x > 0 ? x : x / 2;
}

void SoundManager::ReadLoopTags(int handle, const uint8_t *image, size_t size) {
    const LoopTags tags = ScanLoopTags(image, size);
    if (tags.start != 0) loopStart[handle] = tags.start;
    if (tags.length != 0) loopEnd[handle] = ClampToInt(int64_t(tags.start) + tags.length);
}

// ---- Loading and releasing ---------------------------------------------------------------------------

bool SoundManager::LoadDbSound(int kind, int row) {
    if (!ValidKind(kind) || row == -1 || !KindEnabled(kind)) return true;
    if (kind == kSoundBgm && MidiFlag(row) == 1) return false;
    if (row >= FirstReservedRow(kind)) return true;
    Media().SetDefaultIgnoreLoopTags(kind == kSoundSe ? 1 : 0);
    Media().SetDefaultDataType(kind == kSoundSe ? 0 : 2);
    if (HandleOf(kind, row) != 0) return true;

    const std::string name = Field0(kind, row);
    const std::string path = PathInGameFolder(name);
    std::vector<uint8_t> image;
    if (!ReadWholeFile(path, image)) {
        const std::string detail =
            name.empty()
                ? FormatDataText(DataMessageText("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"),
                                 {DatabaseType(kind), row})
                : FormatDataText(DataMessageText("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません"), {DatabaseType(kind), row, path});
        Report(DataMessageText(kLoadErrorTitle), ReportLine(detail), FormatExecutionLocation());
        return false;
    }
    if (kind != kSoundBgm && NamesMidi(name)) {
        Report(DataMessageText(kind == kSoundBgs ? "音声ファイル読み込みエラー  BGSにMIDIが設定されています"
                                                 : "音声ファイル読み込みエラー　SEにMIDIが設定されています"),
               name, FormatExecutionLocation());
        return false;
    }
    const int handle = Media().LoadFromMemImage(image.data(), image.size(), kLoadBuffers);
    if (handle == -1) {
        // A file the media layer cannot decode (damaged, or no sound) is reported as a missing one is.
        Report(DataMessageText(kLoadErrorTitle),
               ReportLine(FormatDataText(DataMessageText("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が音声ファイルとして認識できませんでした"),
                                         {DatabaseType(kind), row, path})),
               FormatExecutionLocation());
        return false;
    }
    handles[kind][row] = handle;
    baseFrequency[handle] = Media().GetFrequency(handle);
    if (kind == kSoundSe)
        ++seLoadCount;
    else
        ReadLoopTags(handle, image.data(), image.size());
    return true;
}

void SoundManager::ReleaseSoundByHandle(int kind, int handle) {
    if (!ValidKind(kind) || handle == 0) return;
    if ((kind == kSoundBgm && handle == bgmHandle) || (kind == kSoundBgs && handle == bgsHandle)) return;
    for (auto it = handles[kind].begin(); it != handles[kind].end(); ++it) {
        if (it->second != handle) continue;
        handles[kind].erase(it);
        DeleteHandle(handle);
        break;
    }
    std::map<std::string, int32_t> &cache = FileCache(kind);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->second == handle) {
            cache.erase(it);
            break;
        }
    }
}

bool SoundManager::ReleaseDbSound(int kind, int row) {
    if (!ValidKind(kind) || row < 0) return false;
    const int32_t handle = HandleOf(kind, row);
    if (handle == 0 || handle == bgmHandle || handle == bgsHandle) return false;
    DeleteHandle(handle);
    handles[kind].erase(row);
    if (row >= FirstReservedRow(kind)) {
        std::map<std::string, int32_t> &cache = FileCache(kind);
        const auto it = cache.find(PathInGameFolder(Field0(kind, row)));
        if (it != cache.end()) {
            if (it->second != handle) DeleteHandle(it->second);
            cache.erase(it);
        }
    }
    return true;
}

bool SoundManager::UnloadSounds(bool all) {
    for (int kind = kSoundBgm; kind <= kSoundSe; ++kind) {
        std::map<std::string, int32_t> &cache = FileCache(kind);
        for (auto it = handles[kind].begin(); it != handles[kind].end();) {
            const int32_t handle = it->second;
            const bool keep =
                !all && (Media().IsPlaying(handle) == 1 ||
                         (kind == kSoundSe && std::any_of(seInstances.begin(), seInstances.end(),
                                                          [handle](const SeInstance &i) { return i.handle == handle; })));
            if (handle == 0 || keep) {
                ++it;
                continue;
            }
            DeleteHandle(handle);
            it = handles[kind].erase(it);
            for (auto c = cache.begin(); c != cache.end();) c = c->second == handle ? cache.erase(c) : std::next(c);
        }
    }
    if (all) {
        Media().DeleteAll();
        musicFileCache.clear();
        seFileCache.clear();
    }
    return true;
}

bool SoundManager::ResetSoundManager() {
    const double scale = volumeScale;
    SizeSoundTables();
    volumeScale = scale;
    UnloadSounds(true);
    prevBgmHandle = bgmHandle = prevBgsHandle = bgsHandle = 0;
    bgmFadeCounter = bgsFadeCounter = bgmFadeLength = bgsFadeLength = -1;
    bgmVolume = bgsVolume = 100;
    bgmTempo = bgsTempo = 100;
    bgmIsMidi = false;
    seLoadCount = 0;
    tablesPrepared = false;
    musicFileCache.clear();
    seFileCache.clear();
    seInstances.clear();
    replacedFileSes.clear();
    return true;
}

bool SoundManager::ClearSoundSlotLists() {
    seInstances.clear();
    return true;
}

int SoundManager::CountLoadedSounds() const {
    int count = 0;
    for (const auto &kind : handles)
        for (const auto &row : kind) count += row.second != 0 ? 1 : 0;
    return count;
}

void SoundManager::PrepareSoundTables() {
    if (midiFlags.empty()) SizeSoundTables();
    const int rows = std::min<int64_t>(FirstReservedRow(kSoundBgm), int64_t(midiFlags.size()));
    for (int row = 0; row < rows; ++row) {
        const std::string name = Field0(kSoundBgm, row);
        const std::string path = PathInGameFolder(name);
        if (!EndsAsMidi(path)) continue;
        // A missing file, or one without a header or a track holding an event, is reported, and the
        // row stays silent: the player is not given it.
        std::vector<uint8_t> image;
        const std::string refusal =
            !ReadWholeFile(path, image)                       ? DataMessageText("[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n")
            : !IsPlayableMidiFile(image.data(), image.size()) ? DataMessageText("[初期化]MIDIファイル Type%d-%d:%s がMIDIファイルとして認識できませんでした\n")
                                                              : std::string();
        if (!refusal.empty()) {
            Report(DataMessageText("MIDI読み込みエラー"),
                   ReportLine(FormatDataText(refusal, {DatabaseType(kSoundBgm), row, name})), std::string());
            midiFlags[size_t(row)] = -1;
            continue;
        }
        if (MidiAvailable()) Midi()->AddFromMemory(image.data(), image.size(), row + 1);
        midiFlags[size_t(row)] = 1;
    }
    tablesPrepared = true;
}

// ---- Playing ---------------------------------------------------------------------------------------

void SoundManager::PlayDbSound(int kind, int row, int frames, int startMs, int tag) {
    if (!ValidKind(kind)) return;
    if (row == 65535) row = -1;
    if (!KindEnabled(kind)) {
        // The row is kept, so that a saved game knows its music.
        if (kind != kSoundSe && row >= -1) (kind == kSoundBgm ? GetScreenState().currentBgmId : GetScreenState().currentBgsId) = row;
        return;
    }
    if (!tablesPrepared) PrepareSoundTables();
    frames = std::max(0, frames);
    if (kind == kSoundBgm)
        PlayBgm(row, frames, startMs);
    else if (kind == kSoundBgs)
        PlayBgs(row, frames, startMs);
    else
        PlaySe(row, frames, tag);
}

// Loop start from the row's value in milliseconds, else from the file's tag, else the start; the
// tag's loop end with the tag's start (BGM only).
void SoundManager::SetLoopStart(int handle, int32_t loopMs, bool withEnd) {
    if (loopMs != 0) {
        Media().SetLoopStartTime(loopMs, handle);
        return;
    }
    const auto start = loopStart.find(handle);
    if (start != loopStart.end() && start->second != 0)
        Media().SetLoopStartSample(start->second, handle);
    else
        Media().SetLoopStartTime(0, handle);
    const auto end = loopEnd.find(handle);
    if (withEnd && end != loopEnd.end() && end->second != 0) Media().SetLoopEndSample(end->second, handle);
}

void SoundManager::PlayBgm(int row, int frames, int startMs) {
    ScreenState &screen = GetScreenState();
    SceneControl &control = GetSceneControl();
    const int length = ClampToInt(int64_t(frames) + 1);
    if (row == screen.currentBgmId) {
        // The same row again: only a start position restarts it.
        if (row >= 0 && startMs != 0) {
            if (bgmIsMidi) {
                if (MidiAvailable()) {
                    Midi()->Stop();
                    Midi()->Play(midiListId, startMs, 0);
                }
            } else {
                Media().Stop(bgmHandle);
                Media().SetPositionTime(startMs, bgmHandle);
                Media().Play(bgmHandle, kPlayLoop, 0);
            }
        }
        if (row >= 0) control.lastBgmVolume = OrHundred(IntField(kSoundBgm, row, 1));
        return;
    }
    // An older fade-out is cut off (the current BGM, which an earlier play may have left there, is
    // not silenced).
    if (prevBgmHandle != 0 && prevBgmHandle != bgmHandle && prevBgmHandle != HandleOf(kSoundBgm, row)) {
        Media().ChangeVolume(0, prevBgmHandle);
        ReleaseSoundByHandle(kSoundBgm, prevBgmHandle);
    }
    if (prevBgmWasMidi && !bgmIsMidi && MidiAvailable()) {
        Midi()->Stop();
        PlatSleep(1);
    }
    prevBgmWasMidi = bgmIsMidi;
    prevBgmHandle = bgmHandle;

    if (row == -1) {
        prevBgmVolume = bgmVolume;
        bgmIsMidi = false;
        bgmVolume = 0;
        if (frames == 0) DropRowAtOnce(kSoundBgm, screen.currentBgmId);
        screen.currentBgmId = -1;
        bgmHandle = 0;
        bgmFadeLength = bgmFadeCounter = length;
        bgmFadeFrom = 0;
        screen.playingBgmFile.clear();
        return;
    }
    screen.currentBgmId = row;
    if (row < -1) return;

    if (MidiFlag(row) == 1) {
        if (!MidiAvailable()) return;
        prevBgmVolume = bgmVolume;
        bgmIsMidi = true;
        bgmHandle = 0;
        Midi()->SetMasterVolume(kMidiSilentVolume);
        bgmTempo = OrHundred(IntField(kSoundBgm, row, 2));
        Midi()->SetMasterTempo(bgmTempo * 0.01);
        const int32_t v = OrHundred(IntField(kSoundBgm, row, 1));
        bgmVolume = Percent(v, screen.volumeCorrections[kSoundBgm]);
        control.lastBgmVolume = v;
        bgmFadeFrom = 0;
        bgmFadeLength = bgmFadeCounter = length;
        const int key = std::max(-kMidiKeyShiftLimit, std::min(kMidiKeyShiftLimit, IntField(kSoundBgm, row, 3)));
        midiListId = row + 1;
        Midi()->Play(midiListId, startMs, key);
        if (bgmVolume == 0) {
            Midi()->Pause();
            control.soundByte = 1;
        } else {
            control.soundByte = 0;
        }
        screen.playingBgmFile = Field0(kSoundBgm, row);
        screen.bgmValues[0] = OrHundred(IntField(kSoundBgm, row, 1));
        screen.bgmValues[1] = bgmTempo;
        screen.bgmValues[2] = 0;
        return;
    }
    if (MidiFlag(row) != 0) return;  // its MIDI file is missing

    bgmIsMidi = false;
    // Looked for among the BGS rows, where a BGM handle is not: it plays on for its fade-out, and
    // only its file-cache entry is forgotten.
    if (prevBgmHandle != 0) ReleaseSoundByHandle(kSoundBgs, prevBgmHandle);
    if (!LoadDbSound(kSoundBgm, row)) {
        KeepAfterFailedLoad(kSoundBgm, row, length);
        return;
    }
    const int32_t handle = HandleOf(kSoundBgm, row);
    if (handle == 0) {
        Report(DataMessageText("サウンドデータを正常に読み込めませんでした"), Field0(kSoundBgm, row), std::string());
        screen.currentBgmId = -1;
        prevBgmVolume = bgmVolume;
        bgmVolume = 0;
        bgmHandle = 0;
        bgmFadeFrom = 0;
        // The music that played fades out as for a stop.
        bgmFadeLength = bgmFadeCounter = length;
        control.lastBgmVolume = 0;
        screen.playingBgmFile.clear();
        return;
    }
    bgmHandle = handle;
    prevBgmVolume = bgmVolume;
    const int32_t v = OrHundred(IntField(kSoundBgm, row, 1));
    bgmVolume = Percent(v, screen.volumeCorrections[kSoundBgm]);
    control.lastBgmVolume = v;
    bgmFadeFrom = 0;
    bgmFadeLength = bgmFadeCounter = length;

    SetLoopStart(handle, IntField(kSoundBgm, row, 3), true);
    const int32_t tempo = IntField(kSoundBgm, row, 2);
    bgmTempo = tempo > 0 ? tempo : 100;
    Media().SetFrequency(tempo > 0 ? Percent(BaseFrequencyOf(handle), tempo) : -1, handle);
    if (prevBgmHandle != bgmHandle) Media().ChangeVolume(0, handle);  // the fade raises it
    if (startMs >= 1) {
        Media().SetPositionTime(startMs, handle);
        Media().Play(handle, kPlayLoop, 0);
    } else if (prevBgmHandle != bgmHandle) {
        Media().Play(handle, kPlayLoop, 1);  // the same handle coming back plays on where it is
    }
    screen.playingBgmFile = Field0(kSoundBgm, row);
    screen.bgmValues[0] = OrHundred(IntField(kSoundBgm, row, 1));
    screen.bgmValues[1] = bgmTempo;
    screen.bgmValues[2] = IntField(kSoundBgm, row, 3);
}

void SoundManager::PlayBgs(int row, int frames, int startMs) {
    ScreenState &screen = GetScreenState();
    SceneControl &control = GetSceneControl();
    const int length = ClampToInt(int64_t(frames) + 1);
    if (row == screen.currentBgsId) return;
    // An older fade-out is cut off whenever the row's sound is another one (a row not loaded yet
    // included: its fade-out would otherwise be left playing), but never the current BGS.
    if (prevBgsHandle != 0 && prevBgsHandle != bgsHandle && HandleOf(kSoundBgs, row) != prevBgsHandle) {
        Media().ChangeVolume(0, prevBgsHandle);
        ReleaseSoundByHandle(kSoundBgs, prevBgsHandle);
    }
    prevBgsHandle = bgsHandle;

    auto stopped = [&] {
        screen.currentBgsId = -1;
        bgsHandle = 0;
        bgsFadeLength = bgsFadeCounter = length;
        bgsFadeFrom = 0;
        screen.playingBgsFile.clear();
    };
    if (row == -1) {
        prevBgsVolume = bgsVolume;
        bgsVolume = 0;
        if (frames == 0) DropRowAtOnce(kSoundBgs, screen.currentBgsId);
        stopped();
        return;
    }
    if (row >= 0 && !LoadDbSound(kSoundBgs, row)) {
        KeepAfterFailedLoad(kSoundBgs, row, length);
        return;
    }
    const int32_t handle = row >= 0 ? HandleOf(kSoundBgs, row) : 0;
    if (handle == 0) {
        // No message: the BGS stops.
        prevBgsVolume = bgsVolume;
        bgsVolume = 0;
        control.lastBgsVolume = screen.bgsValues[0];
        stopped();
        return;
    }
    screen.currentBgsId = row;
    bgsHandle = handle;
    prevBgsVolume = bgsVolume;
    const int32_t v = OrHundred(IntField(kSoundBgs, row, 1));
    bgsFadeFrom = 0;
    bgsVolume = std::max(1, Percent(v, screen.volumeCorrections[kSoundBgs]));
    bgsFadeLength = bgsFadeCounter = length;
    control.lastBgsVolume = v;

    SetLoopStart(handle, IntField(kSoundBgs, row, 3), false);
    const int32_t tempo = IntField(kSoundBgs, row, 2);
    bgsTempo = tempo != 0 ? tempo : 100;
    Media().SetFrequency(tempo != 0 ? Percent(BaseFrequencyOf(handle), tempo) : -1, handle);
    // Silent before it starts: the fade raises it.
    Media().ChangeVolume(0, handle);
    if (startMs >= 1) {
        Media().SetPositionTime(startMs, handle);
        Media().Play(handle, kPlayLoop, 0);
    } else {
        Media().Play(handle, kPlayLoop, 1);
    }
    screen.playingBgsFile = Field0(kSoundBgs, row);
    screen.bgsValues[0] = IntField(kSoundBgs, row, 1);
    screen.bgsValues[1] = bgsTempo;
    screen.bgsValues[2] = IntField(kSoundBgs, row, 3);
}

void SoundManager::PlaySe(int row, int frames, int tag) {
    const ScreenState &screen = GetScreenState();
    const int32_t master = screen.volumeCorrections[kSoundSe];
    if (master <= 0) return;
    if (row >= 0) LoadDbSound(kSoundSe, row);
    if (row == -1) {
        if (frames == 0)
            StopSoundEffects(tag);
        else
            seInstances.push_back({-1, frames, tag});
        return;
    }
    const int32_t loaded = HandleOf(kSoundSe, row);
    // A handle that cannot be had (a row without a sound, a failed duplicate) queues nothing: -1
    // would be taken for a queued stop.
    const int32_t handle = loaded == 0 ? 0 : tag != 0 ? Media().Duplicate(loaded, 1) : loaded;
    if (handle <= 0) return;
    seInstances.push_back({handle, frames, tag});
    const int32_t field1 = IntField(kSoundSe, row, 1);
    const int32_t v = field1 != 0 ? std::max(1, Percent(field1, master)) : master;
    Media().ChangeVolume(HandleVolume(v), handle);
    const int32_t tempo = IntField(kSoundSe, row, 2);
    Media().SetFrequency(tempo != 0 ? Percent(BaseFrequencyOf(loaded), tempo) : -1, handle);
}

void SoundManager::PlaySystemSe(int row) {
    if (row >= 0 && !Field0(kSoundSe, row).empty()) PlayDbSound(kSoundSe, row, 0, 0, -1);
}

void SoundManager::StopSoundEffects(int tag) {
    for (auto it = seInstances.begin(); it != seInstances.end();) {
        if (tag != -1 && it->tag != tag) {
            ++it;
            continue;
        }
        Media().Stop(it->handle);
        if (it->tag != 0) Media().Release(it->handle);
        it = seInstances.erase(it);
    }
    if (tag != 0 && tag != -1) return;
    for (const auto &row : handles[kSoundSe])
        if (row.second != 0) Media().Stop(row.second);
    for (int32_t handle : replacedFileSes)
        if (Media().IsPlaying(handle) == 1) Media().Stop(handle);
    replacedFileSes.clear();
}

// ---- The per-frame step ------------------------------------------------------------------------------

void SoundManager::FadeOutMidi(int c, int length) {
    if (!MidiAvailable()) return;
    const double L = length;
    Midi()->SetMasterVolume(MidiVolumeCurve(TruncToInt((prevBgmVolume - 110) * 1.27 - (L - c) * 127 / L)));
    if (c == 0) Midi()->Stop();
}

void SoundManager::UpdateBgmFade() {
    const int c = bgmFadeCounter, length = bgmFadeLength;
    const double L = length;
    SceneControl &control = GetSceneControl();
    auto fadeOutAudio = [&] {
        if (prevBgmHandle == 0) return;
        Media().ChangeVolume(HandleVolume(c / L * prevBgmVolume), prevBgmHandle);
        if (c == 0) Media().Stop(prevBgmHandle);
    };
    if (GetScreenState().currentBgmId == -1) {
        if (prevBgmWasMidi)
            FadeOutMidi(c, length);
        else
            fadeOutAudio();
    } else {
        if (prevBgmWasMidi && !bgmIsMidi) FadeOutMidi(c, length);
        if (!prevBgmWasMidi) {
            if (prevBgmHandle == bgmHandle)
                prevBgmHandle = 0;
            else
                fadeOutAudio();
        }
        if (bgmIsMidi) {
            if (MidiAvailable()) {
                const bool silent = (bgmVolume == 0 || GetScreenState().volumeCorrections[kSoundBgm] == 0) && c == 0;
                if (silent) {
                    if (!control.soundByte) {
                        Midi()->Pause();
                        control.soundByte = 1;
                    }
                } else {
                    if (control.soundByte && bgmVolume != 0) {
                        control.soundByte = 0;
                        Midi()->Restart();
                    }
                    const double level = (L - c) / L * bgmVolume + std::trunc(c * double(bgmFadeFrom) / L);
                    Midi()->SetMasterVolume(MidiVolumeCurve(TruncToInt((level - 110) * 1.27)));
                }
            }
        } else if (bgmHandle != 0) {
            const double level = std::trunc((L - c) / L * bgmVolume) + std::trunc(c * double(bgmFadeFrom) / L);
            Media().ChangeVolume(TruncToInt(level * volumeScale), bgmHandle);
        }
    }
    if (c == 0 && prevBgmHandle != 0) {
        ReleaseSoundByHandle(kSoundBgm, prevBgmHandle);
        prevBgmHandle = 0;
    }
    bgmFadeCounter = c <= 0 ? -1 : std::max(0, c - GetSoundSetup().tickStep);
}

void SoundManager::UpdateBgsFade() {
    const int c = bgsFadeCounter;
    const double L = bgsFadeLength;
    if (prevBgsHandle == bgsHandle)
        prevBgsHandle = 0;
    else if (prevBgsHandle != 0)
        Media().ChangeVolume(HandleVolume(c / L * prevBgsVolume), prevBgsHandle);
    if (bgsHandle != 0) {
        const double level = (L - c) / L * bgsVolume + std::trunc(c * double(bgsFadeFrom) / L);
        Media().ChangeVolume(HandleVolume(level), bgsHandle);
    }
    if (c == 0) {
        ReleaseSoundByHandle(kSoundBgs, prevBgsHandle);
        prevBgsHandle = 0;
    }
    bgsFadeCounter = c <= 0 ? -1 : std::max(0, c - GetSoundSetup().tickStep);
}

void SoundManager::UpdateSoundEffects() {
    // Starts: a handle that does not play is reset; a due instance starts, and a due queued stop
    // ends the pass.
    for (size_t i = 0; i < seInstances.size(); ++i) {
        const SeInstance instance = seInstances[i];
        if (Media().IsPlaying(instance.handle) <= 0) Media().Stop(instance.handle);
        if (instance.delay != 0) continue;
        if (instance.handle == -1) {
            StopSoundEffects(instance.tag);
            break;
        }
        Media().Play(instance.handle, kPlayBackground, 1);
    }
    // Clean-up: a started instance whose sound has ended leaves (a database SE is deleted and loaded
    // again next time, a duplicate is deleted); the others count down.
    const int step = GetSoundSetup().tickStep;
    for (auto it = seInstances.begin(); it != seInstances.end();) {
        if (it->delay < 0 && Media().IsPlaying(it->handle) <= 0) {
            const SeInstance ended = *it;
            it = seInstances.erase(it);
            ReleaseSoundByHandle(kSoundSe, ended.handle);
            if (ended.tag != 0) Media().Release(ended.handle);
            continue;
        }
        it->delay = it->delay <= 0 ? -1 : std::max(0, it->delay - step);
        ++it;
    }
}

void SoundManager::UpdateSounds() {
    volumeScale = GetGameSettings().VersionNumber() <= kOlderVolumeVersion ? kOlderVolumeScale : kNewerVolumeScale;
    if (bgmFadeCounter != -1) UpdateBgmFade();
    if (bgsFadeCounter != -1) UpdateBgsFade();
    UpdateSoundEffects();
}

// ---- Direct adjustments -------------------------------------------------------------------------------

// The fields of the BGM's or the BGS's fade and volume, for the adjustments both share.
struct SoundManager::MusicChannel {
    int32_t &counter, &length, &fadeFrom, &volume, &tempo;
    int *record;  // volume, tempo and loop value of the current sound, saved with the game
    int &recordVolume, &rawVolume;
    int master;
};

SoundManager::MusicChannel SoundManager::Channel(int kind) {
    ScreenState &screen = GetScreenState();
    SceneControl &control = GetSceneControl();
    if (kind == kSoundBgm)
        return {bgmFadeCounter, bgmFadeLength, bgmFadeFrom, bgmVolume, bgmTempo, screen.bgmValues,
                screen.bgmValues[0], control.lastBgmVolume, screen.volumeCorrections[kSoundBgm]};
    return {bgsFadeCounter, bgsFadeLength, bgsFadeFrom, bgsVolume, bgsTempo, screen.bgsValues,
            screen.bgsValues[0], control.lastBgsVolume, screen.volumeCorrections[kSoundBgs]};
}

// A row whose sound could not be loaded: the sound that played stays the current one and fades to
// the row's volume as stored (no 100 for 0, no master volume); the row stays unplayed.
void SoundManager::KeepAfterFailedLoad(int kind, int row, int length) {
    MusicChannel c = Channel(kind);
    c.length = c.counter = length;
    c.volume = c.record[0] = IntField(kind, row, 1);
    c.record[1] = c.tempo;
    c.record[2] = IntField(kind, row, 3);
}

// A running fade keeps its counter and length; otherwise the change fades over three ticks.
void SoundManager::ChangeVolume(int kind, int volume) {
    MusicChannel c = Channel(kind);
    if (c.counter < 0) c.counter = c.length = 3;
    c.fadeFrom = c.volume;
    c.recordVolume = c.rawVolume = volume;
    c.volume = Percent(volume, c.master);
}

// At once unless a fade runs; the new master volume itself is stored by the system value.
void SoundManager::ChangeMasterVolume(int kind, int master) {
    MusicChannel c = Channel(kind);
    if (c.counter < 0) {
        c.length = 1;
        c.counter = 0;
    }
    c.volume = Percent(master, c.rawVolume);
}

void SoundManager::ApplyRawVolume(int kind, int raw) {
    MusicChannel c = Channel(kind);
    c.rawVolume = c.recordVolume = raw;
    c.length = 1;
    c.counter = 0;
    c.volume = Percent(raw, c.master);
}

void SoundManager::ChangeBgmVolume(int volume) { ChangeVolume(kSoundBgm, volume); }
void SoundManager::ChangeBgsVolume(int volume) { ChangeVolume(kSoundBgs, volume); }
void SoundManager::ChangeBgmMasterVolume(int master) { ChangeMasterVolume(kSoundBgm, master); }
void SoundManager::ChangeBgsMasterVolume(int master) { ChangeMasterVolume(kSoundBgs, master); }
void SoundManager::ApplyBgmRawVolume(int raw) { ApplyRawVolume(kSoundBgm, raw); }
void SoundManager::ApplyBgsRawVolume(int raw) { ApplyRawVolume(kSoundBgs, raw); }

void SoundManager::ChangeBgmTempo(int tempo) {
    bgmTempo = tempo;
    if (bgmIsMidi) {
        if (MidiAvailable()) Midi()->SetMasterTempo(tempo * 0.01);
        return;
    }
    Media().SetFrequency(Percent(BaseFrequencyOf(bgmHandle), tempo), bgmHandle);
}

void SoundManager::ChangeBgsTempo(int tempo) {
    bgsTempo = tempo;
    Media().SetFrequency(Percent(BaseFrequencyOf(bgsHandle), tempo), bgsHandle);
}

// ---- Sounds by file name and by text -------------------------------------------------------------------

int SoundManager::ReservedRowBase(int kind) const { return std::max(0, FirstReservedRow(kind)); }

int SoundManager::RingOffset(int kind) const {
    const int ring = GetSceneControl().soundTableSizes.counters[kind] % kReservedRows;
    return ring < 0 ? ring + kReservedRows : ring;
}

// The ring always wraps: whatever advanced it, it never walks past the ten reserved rows.
void SoundManager::AdvanceRing(int kind) {
    GetSceneControl().soundTableSizes.counters[kind] = (RingOffset(kind) + 1) % kReservedRows;
}

// The reserved row at an offset of the ring, the database type grown to hold it when it is short.
int SoundManager::ReservedRow(int kind, int offset) {
    const int row = ReservedRowBase(kind) + offset;
    Database &db = GetSystemDatabase();
    if (DatabaseType(kind) < db.GetDatabaseTypeCount() && db.GetDatabaseDataCount(DatabaseType(kind)) <= row)
        db.ResizeDatabaseData(DatabaseType(kind), row + 1);
    return row;
}

void SoundManager::SetMidiFlag(int row, int32_t flag) {
    if (row < 0) return;
    if (size_t(row) >= midiFlags.size()) midiFlags.resize(size_t(row) + 1, 0);
    midiFlags[size_t(row)] = flag;
}

int32_t SoundManager::CachedHandle(int kind, const std::string &path) {
    const std::map<std::string, int32_t> &cache = FileCache(kind);
    const auto it = cache.find(path);
    return it == cache.end() ? 0 : it->second;
}

void SoundManager::LoadSoundByFileName(int kind, int row, const std::string &name) {
    if (!ValidKind(kind)) return;
    const std::string path = PathInGameFolder(name);
    const bool midi = kind == kSoundBgm && EndsAsMidi(path);
    if (kind == kSoundBgm) SetMidiFlag(row, midi ? 1 : 0);
    // An audio BGM takes the row's list number back from the MIDI player, cached or not, so that
    // no MIDI data stays listed under a row that now plays audio.
    if (kind == kSoundBgm && !midi && MidiAvailable()) Midi()->DeleteItem(row + 1);
    // A MIDI file is handed to the player again each time; another file is loaded once.
    if (!midi && FileCache(kind).count(path)) return;
    if (path.find(".png") != std::string::npos || path.find(".PNG") != std::string::npos ||
        path.find(".jpg") != std::string::npos || path.find(".JPG") != std::string::npos)
        Report(DataMessageText("音声ファイル読み込みエラー　強制終了の可能性があります"),
               ReportLine(FormatDataText(DataMessageText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります"), {path})),
               FormatExecutionLocation());
    std::vector<uint8_t> image;
    // A name that leaves the game's folder (or names a device) is not opened.
    if (!IsSafeGamePath(name, 1) || !ReadWholeFile(path, image)) {
        Report(DataMessageText(kLoadErrorTitle),
               ReportLine(FormatDataText(DataMessageText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n"), {path})), std::string());
        return;
    }
    // A file that cannot be decoded (damaged, or no sound) is reported as a missing one is.
    auto reportUndecodable = [&path] {
        Report(DataMessageText(kLoadErrorTitle),
               ReportLine(FormatDataText(DataMessageText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が音声ファイルとして認識できませんでした\n"), {path})),
               std::string());
    };
    Media().SetDefaultIgnoreLoopTags(kind == kSoundSe ? 1 : 0);
    Media().SetDefaultDataType(kind == kSoundSe ? 0 : 2);
    if (midi) {
        if (!IsPlayableMidiFile(image.data(), image.size()))
            reportUndecodable();
        else if (MidiAvailable())
            Midi()->AddFromMemory(image.data(), image.size(), row + 1);
        return;
    }
    const int handle = Media().LoadFromMemImage(image.data(), image.size(), kLoadBuffers);
    if (handle == -1) {
        reportUndecodable();
        return;
    }
    FileCache(kind)[path] = handle;
    baseFrequency[handle] = Media().GetFrequency(handle);
    if (kind == kSoundBgm) ReadLoopTags(handle, image.data(), image.size());
}

// The handle is also dropped from the rows that hold it, so that no row keeps a deleted handle.
void SoundManager::ForgetSoundFile(const std::string &path) {
    for (std::map<std::string, int32_t> *cache : {&musicFileCache, &seFileCache}) {
        const auto it = cache->find(path);
        if (it == cache->end()) continue;
        const int32_t handle = it->second;
        cache->erase(it);
        DeleteHandle(handle);
        for (auto &rows : handles)
            for (auto row = rows.begin(); row != rows.end();) row = row->second == handle ? rows.erase(row) : std::next(row);
    }
}

int SoundManager::PrepareSoundFromText(int kind, int frames, int loopValue, int volume, int tempo, int startMs,
                                       const std::string &text) {
    if (!ValidKind(kind)) return -1;
    if (text == kInitializeText) {
        PlayDbSound(kSoundBgm, -1, 0, 0, -1);
        PlayDbSound(kSoundBgs, -1, 0, 0, -1);
        ResetSoundManager();
        return kTextNothingMore;
    }
    SceneControl &control = GetSceneControl();
    control.lastSoundVolume = volume;
    const int row = ReservedRow(kind, RingOffset(kind));

    std::string lines;
    lines.reserve(text.size());
    for (char c : text)
        if (c != '\r') lines.push_back(c);
    const size_t firstEnd = lines.find('\n');
    if (lines.empty() || firstEnd == 0 || firstEnd == 1) return -1;
    std::string_view parts[4];
    const size_t count = SplitSoundText(lines, parts);
    const std::string name(parts[0]);
    if (count > 1) volume = control.lastSoundVolume = ReadLeadingDecimal(parts[1]);
    if (count > 2) tempo = ReadLeadingDecimal(parts[2]);
    if (count > 3) loopValue = ReadLeadingDecimal(parts[3]);

    const std::string path = PathInGameFolder(name);
    // A file is read anew for a start position, unless it is the music that plays: that one restarts
    // at the position below.
    const int32_t playing = kind == kSoundBgm ? bgmHandle : kind == kSoundBgs ? bgsHandle : 0;
    if (startMs != 0 && (playing == 0 || CachedHandle(kind, path) != playing)) ForgetSoundFile(path);
    LoadSoundByFileName(kind, row, name);
    const int32_t handle = CachedHandle(kind, path);

    const bool same = kind == kSoundBgm ? (bgmIsMidi ? name == GetScreenState().playingBgmFile : handle != 0 && handle == bgmHandle)
                                        : kind == kSoundBgs && handle == bgsHandle;
    if (same) {
        RefadeInPlace(kind, frames, volume, tempo, startMs);
        return kTextNothingMore;
    }

    if (kind == kSoundSe) {
        const int32_t replaced = HandleOf(kind, row);
        if (replaced != 0 && Media().IsPlaying(replaced) != 0 &&
            std::find(replacedFileSes.begin(), replacedFileSes.end(), replaced) == replacedFileSes.end())
            replacedFileSes.push_back(replaced);
    }
    if (handle != 0)
        handles[kind][row] = handle;
    else
        handles[kind].erase(row);
    Database &db = GetSystemDatabase();
    const int type = DatabaseType(kind);
    db.SetDatabaseString(type, row, 0, name);
    db.SetDatabaseInt(type, row, 1, volume);
    db.SetDatabaseInt(type, row, 2, tempo);
    db.SetDatabaseInt(type, row, 3, loopValue);
    // Only the row registered last keeps its file name.
    db.SetDatabaseString(type, ReservedRowBase(kind) + (RingOffset(kind) + kReservedRows - 1) % kReservedRows, 0, "");
    AdvanceRing(kind);
    return row;
}

// The sound asked for by a text already plays: its volume and tempo fade to the new ones (a BGM
// also restarts at a start position).
void SoundManager::RefadeInPlace(int kind, int frames, int volume, int tempo, int startMs) {
    MusicChannel c = Channel(kind);
    const int32_t length = std::max(1, ClampToInt(int64_t(frames) + 1));
    c.fadeFrom = (kind == kSoundBgm ? prevBgmVolume : prevBgsVolume) = c.volume;
    c.length = c.counter = length;
    c.tempo = tempo;
    c.volume = Percent(volume, c.master);
    if (kind == kSoundBgm && bgmIsMidi) {
        if (MidiAvailable()) {
            Midi()->SetMasterTempo(tempo * 0.01);
            if (startMs != 0) {
                Midi()->Stop();
                Midi()->Play(midiListId, startMs, 0);
            }
        }
    } else {
        const int32_t handle = kind == kSoundBgm ? bgmHandle : bgsHandle;
        if (kind == kSoundBgm && startMs != 0) {
            Media().Stop(handle);
            Media().SetPositionTime(startMs, handle);
            Media().Play(handle, kPlayLoop, 0);
        }
        Media().SetFrequency(Percent(BaseFrequencyOf(handle), tempo), handle);
    }
    c.record[0] = c.volume;
    c.record[1] = c.tempo;
}

int SoundManager::RestoreSavedSoundRow(int kind, int savedRow) {
    if (kind != kSoundBgm && kind != kSoundBgs) return -1;
    if (savedRow != -3 && savedRow < FirstReservedRow(kind)) return savedRow;
    const ScreenState &screen = GetScreenState();
    const std::string name = kind == kSoundBgm ? screen.playingBgmFile : screen.playingBgsFile;
    if (name.empty()) return -1;
    const int *record = kind == kSoundBgm ? screen.bgmValues : screen.bgsValues;
    const int row = ReservedRow(kind, 0);
    Database &db = GetSystemDatabase();
    const int type = DatabaseType(kind);
    db.SetDatabaseString(type, row, 0, name);
    for (int field = 1; field <= 3; ++field) db.SetDatabaseInt(type, row, field, record[field - 1]);
    LoadSoundByFileName(kind, row, name);
    const int32_t handle = CachedHandle(kind, PathInGameFolder(name));
    if (handle != 0)
        handles[kind][row] = handle;
    else
        handles[kind].erase(row);
    AdvanceRing(kind);
    return row;
}

// ---- Facts -------------------------------------------------------------------------------------------

int SoundManager::PlayingRow(int kind) const {
    if (kind != kSoundBgm && kind != kSoundBgs) return -1;
    const int row = kind == kSoundBgm ? GetScreenState().currentBgmId : GetScreenState().currentBgsId;
    return row >= 0 && row < FirstReservedRow(kind) ? row : -1;
}

int64_t SoundManager::PlayingPositionSamples(int kind) {
    if (kind == kSoundBgm && bgmIsMidi) return MidiAvailable() ? Midi()->PositionTicks() : 0;
    const int row = kind == kSoundBgm ? GetScreenState().currentBgmId : GetScreenState().currentBgsId;
    const int32_t handle = ValidKind(kind) && kind != kSoundSe ? HandleOf(kind, row) : 0;
    return handle != 0 ? std::max<int64_t>(0, Media().CurrentPositionSamples(handle)) : 0;
}

int64_t SoundManager::PlayingLengthMilliseconds(int kind) {
    if (kind == kSoundBgm && bgmIsMidi) return MidiAvailable() ? Midi()->LengthMilliseconds(midiListId) : 0;
    const int row = kind == kSoundBgm ? GetScreenState().currentBgmId : GetScreenState().currentBgsId;
    const int32_t handle = ValidKind(kind) && kind != kSoundSe ? HandleOf(kind, row) : 0;
    return handle != 0 ? std::max<int64_t>(0, Media().TotalMilliseconds(handle)) : 0;
}

int32_t SoundFileMilliseconds(const std::string &path) {
    SoundMedia &media = GetSoundMedia();
    const int handle = media.LoadFromFile(path);
    if (handle == -1) return -1;
    const int64_t ms = media.TotalMilliseconds(handle);
    media.Release(handle);
    return ms < 0 ? -1 : ClampToInt(ms);
}

// ---- The process's manager ------------------------------------------------------------------------------

// Destroyed with the process's other objects after the program's end: the media layer has ended by
// then, and its delete of every sound handle does nothing.
SoundManager &GetSoundManager() {
    static SoundManager manager;
    return manager;
}

void ReplaceSoundManager() {
    SoundManager &manager = GetSoundManager();
    manager.~SoundManager();
    new (&manager) SoundManager();
}
