// Recording doubles of what the sound manager calls below it: the media layer's sound handles and
// the MIDI player. Each call that changes something is written to `calls` as a short line
// ("volume 101 250"); the play queries are answered from the handles the double believes to play
// and are not written. Handles count up from 101; a test marks a sound as ended with End().
#pragma once

#include "sound/SoundMedia.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Shared state rule: `live` holds the handles given out and not yet released, and `playing` stays
// a subset of it, because Play adds only live handles while Release and DeleteAll remove from
// both. Queries on a handle that is not live answer -1.
class RecordingSoundMedia final : public SoundMedia {
public:
    std::vector<std::string> calls;
    std::set<int> live, playing;
    // Written for any handle, live or not, and kept after Release and DeleteAll, so a test can
    // still look up the value afterwards.
    std::map<int, int> volume;          // the last volume set per handle
    std::map<int, int> frequency;       // the last frequency set per handle
    // DeleteAll does not set this back and a failed load takes no number, so a handle is not given
    // out twice.
    int nextHandle = 101;
    int frequencyAtLoad = 44100;
    bool loadFails = false, duplicateFails = false;
    int64_t positionSamples = 1234, totalMs = 5678;

    // The calls since the last Take, and the record emptied.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    // The handle stays live, so IsPlaying turns from 1 to 0 rather than to -1.
    void End(int handle) { playing.erase(handle); }

    int LoadFromMemImage(const void *, size_t size, int bufferCount) override {
        // The comma runs Log first and then returns -1. With no handle to name, the line carries
        // the size instead: "load failed 2048 3".
        if (loadFails) return Log("load failed", size, bufferCount), -1;
        const int h = nextHandle++;
        live.insert(h);
        Log("load", h, bufferCount);
        return h;
    }
    int LoadFromFile(const std::string &path) override {
        // Unlike the failed load from memory, this one writes no line.
        if (loadFails) return -1;
        const int h = nextHandle++;
        live.insert(h);
        calls.push_back("load file " + path + " " + std::to_string(h));
        return h;
    }
    void SetDefaultDataType(int kind) override { Log("data type", kind); }
    void SetDefaultIgnoreLoopTags(int flag) override { Log("ignore loop tags", flag); }
    // Answers the fixed load frequency, not what SetFrequency stored.
    int GetFrequency(int handle) override { return live.count(handle) ? frequencyAtLoad : -1; }
    void SetFrequency(int f, int handle) override {
        // The line puts the handle first although the parameter comes second: SetFrequency(22050,
        // 101) writes "frequency 101 22050".
        Log("frequency", handle, f);
        frequency[handle] = f;
    }
    void ChangeVolume(int v, int handle) override {
        Log("volume", handle, v);
        volume[handle] = v;
    }
    void SetPositionTime(int64_t ms, int handle) override { Log("position", handle, ms); }
    void SetLoopStartTime(int64_t ms, int handle) override { Log("loop start ms", handle, ms); }
    void SetLoopStartSample(int64_t s, int handle) override { Log("loop start", handle, s); }
    void SetLoopEndSample(int64_t s, int handle) override { Log("loop end", handle, s); }
    void Play(int handle, int type, int fromTop) override {
        // Play(101, 3, 1) writes "play loop 101 1"; other types share the word "play", so the line
        // does not tell them apart.
        Log(type == 3 ? "play loop" : "play", handle, fromTop);
        if (live.count(handle)) playing.insert(handle);
    }
    void Stop(int handle) override {
        if (handle <= 0) return;  // nothing to stop: not worth a line
        Log("stop", handle);
        playing.erase(handle);
    }
    // Three answers: 1 while playing, 0 when live but stopped or ended, -1 when not live.
    int IsPlaying(int handle) override { return live.count(handle) ? int(playing.count(handle)) : -1; }
    int Duplicate(int handle, int bufferCount) override {
        if (duplicateFails || !live.count(handle)) return Log("duplicate failed", handle, bufferCount), -1;
        const int h = nextHandle++;
        live.insert(h);
        // Names the source and then the new handle, as in "duplicate 101 102"; the buffer count
        // appears only in the failure line.
        Log("duplicate", handle, h);
        return h;
    }
    void Release(int handle) override {
        if (handle <= 0) return;
        Log("release", handle);
        live.erase(handle);
        playing.erase(handle);
    }
    void DeleteAll() override {
        calls.push_back("delete all");
        live.clear();
        playing.clear();
    }
    int64_t CurrentPositionSamples(int handle) override { return live.count(handle) ? positionSamples : -1; }
    int64_t TotalMilliseconds(int handle) override { return live.count(handle) ? totalMs : -1; }

private:
    // INT64_MIN marks a missing second number, so 0 and -1 are still written as values.
    void Log(const char *what, int64_t a, int64_t b = INT64_MIN) {
        std::string line = std::string(what) + " " + std::to_string(a);
        if (b != INT64_MIN) line += " " + std::to_string(b);
        calls.push_back(line);
    }
};

// Records calls whatever `available` says; the position and length queries answer constants and
// leave no line.
class RecordingMidiPlayer final : public MidiPlayer {
public:
    std::vector<std::string> calls;
    bool available = true;

    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    bool Available() override { return available; }
    void AddFromMemory(const void *, size_t size, int listId) override { Log("add " + std::to_string(listId) + " " + std::to_string(size)); }
    void DeleteItem(int listId) override { Log("delete " + std::to_string(listId)); }
    void Play(int listId, int startMs, int key) override {
        Log("play " + std::to_string(listId) + " " + std::to_string(startMs) + " key " + std::to_string(key));
    }
    void Stop() override { Log("stop"); }
    void Pause() override { Log("pause"); }
    void Restart() override { Log("restart"); }
    void SetMasterVolume(int v) override { Log("volume " + std::to_string(v)); }
    // Hundredths as a whole number; adding 0.5 before the cast rounds, since 0.29 * 100 falls just
    // under 29 and would be cut to 28.
    void SetMasterTempo(double f) override { Log("tempo " + std::to_string(int(f * 100 + 0.5))); }
    int PositionTicks() override { return 960; }
    int LengthMilliseconds(int) override { return 90000; }

private:
    void Log(const std::string &line) { calls.push_back(line); }
};

// Matches whole lines: "volume 101 25" does not find "volume 101 250".
inline bool HasCall(const std::vector<std::string> &calls, const std::string &line) {
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}

// Installs the doubles for a scope (SetMidiPlayer with a null player leaves none).
class ScopedSoundDoubles {
public:
    // The previous MIDI player is read in the initializer, before the body replaces it. The
    // doubles are not owned and must outlive this scope.
    ScopedSoundDoubles(SoundMedia *media, MidiPlayer *midi) : savedMidi_(GetMidiPlayer()) {
        SetSoundMedia(media);
        SetMidiPlayer(midi);
    }
    ~ScopedSoundDoubles() {
        // The media is set to null, not to an earlier one; only the MIDI player is restored.
        SetSoundMedia(nullptr);
        SetMidiPlayer(savedMidi_);
    }
    ScopedSoundDoubles(const ScopedSoundDoubles &) = delete;
    ScopedSoundDoubles &operator=(const ScopedSoundDoubles &) = delete;

private:
    MidiPlayer *savedMidi_;
};
