// Whether a Standard MIDI File holds all that its own structure says, before it is handed to the
// outside MIDI player (which is not told of damage and plays what it makes of it): the "MThd"
// chunk of at least six bytes (format 0, 1 or 2; format 0 with one track), then chunks that lie
// inside the file up to its end (zero bytes may follow); the "MTrk" chunks, as many as the header
// counts, each a run of events (a delta time, then a channel message, with running status or not,
// a system-exclusive message or a meta event, each of its own length, data bytes below 0x80) that
// ends exactly at the chunk's end with the end-of-track event. Other chunks are skipped. The notes
// themselves carry no check: a changed note value is not seen here.
#pragma once

#include <cstddef>
#include <cstdint>

bool IsWholeMidiFile(const uint8_t *bytes, size_t size);
