// Whether a MIDI file goes to the outside MIDI player: it does unless it has no header chunk or no
// track holding an event. The header chunk ("MThd", six bytes or more) lies at the start of the
// file, or in the "data" chunk of a RIFF "RMID" file; a track ("MTrk") holds an event when its
// first event (a delta time, then a channel message, a system-exclusive message or a meta event,
// the end of the track too: a silent piece) reads whole. Everything else about the file's framing is left
// to the player, as ordinary players take it: a track without its end-of-track event, running
// status after a meta event, a header that counts more or fewer tracks than follow, a track whose
// length runs past the end of the file (it ends with the file), bytes after the last chunk. The
// notes carry no check.
#pragma once

#include <cstddef>
#include <cstdint>

bool IsPlayableMidiFile(const uint8_t *bytes, size_t size);
