// The replay record: the eight game buttons frame by frame, run-length coded, with the random
// generator's seeds, so that a game can be played back. One global recorder records while no
// replay plays; every save snapshot holds another. Save files carry the record's section, whose
// writer always writes the empty form (the single byte 0).
//
// Button byte: bit 0 up, 1 down, 2 left, 3 right, 4 Confirm, 5 Cancel, 6 Sub, 7 the fourth button.
#pragma once

#include <cstdint>
#include <vector>

// Entry codes: 1..240 a run of that many frames (the recorder writes at most 240), these two the
// seed records.
constexpr uint8_t kReplaySeedCode = 250;
constexpr uint8_t kReplaySeedCheckCode = 251;
constexpr int kReplayMaxRun = 240;

struct ReplayRecorder {
    uint8_t currentByte = 0;     // the button byte of the run being counted
    int32_t runLength = 0;       // frames counted for it, 0..240
    std::vector<uint8_t> codes;  // one per entry
    std::vector<int32_t> values; // parallel to codes: the button byte or the seed
    int32_t playPosition = 0;
    int32_t framesPlayed = 0;

    // Empty, then a seed record of the random generator's current state.
    ReplayRecorder();

    // Closes the run in progress, then appends a seed record.
    void RecordReplaySeed(int32_t seed);
    // Appends the run in progress (when it has frames) and starts none.
    void FlushReplayRun();
    // One frame's buttons (each 0 or 1).
    void RecordReplayKeys(uint8_t up, uint8_t down, uint8_t left, uint8_t right, uint8_t confirm, uint8_t cancel,
                          uint8_t sub, uint8_t fourth);

    // Reads the replay section at the save stream's position: the flag byte (1: a record follows,
    // anything else: none, the recorder unchanged), the entry count and the entries (code, then a
    // 4-byte seed for codes 250 and up, else the button byte). False, with the stream's overrun
    // flag set, on a short section; the entries read so far stay and the rest are zero.
    bool ReadReplaySection();
    // The full form of the section (flag 1, the count, every entry) at the save stream's position,
    // which ReadReplaySection reads back as this record. The player itself writes only the empty
    // form; the tools write this one for replays to play in tests and seeds.
    void WriteReplaySection() const;

    // One frame of playback: the eight outputs from the run at the play position (bits 0..3 the
    // directions up, down, left, right; 4..7 Confirm, Cancel, Sub, the fourth button), that run
    // counted down by one. Seed records are passed over; a seed-check record at position 10 or
    // later whose seed differs from the generator's current state calls `seedMismatch` (stored,
    // current) and playback goes on. False, with all outputs 0, once the entries are exhausted.
    // Playback consumes the record.
    bool PlayReplayKeys(uint8_t directions[4], uint8_t buttons[4], void (*seedMismatch)(int32_t stored, int32_t current));
};

// The empty replay section (one byte 0) at the save stream's position.
bool WriteEmptyReplaySection();

// The process's recorder.
ReplayRecorder &GetReplayRecorder();
// True while a loaded replay plays back (inputs then come from the record, saves write nothing).
bool IsReplayPlaying();
void SetReplayPlaying(bool playing);
// Set when a playing replay's entries are exhausted or Cancel ends it; the frame loop then stops
// the playback and returns to the title.
bool IsReplayFinished();
void SetReplayFinished(bool finished);
