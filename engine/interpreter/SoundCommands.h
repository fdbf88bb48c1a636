// The sound commands: code 140 plays, preloads and releases BGM, BGS and SE through the sound
// manager; code 141, the voice command, only reports that speech synthesis cannot be used. Both are
// continue commands: they complete in the call.
#pragma once

class EventInterpreter;

// Argument 1 is the flags word: bits 0..3 the operation (0 play, 1 load, 2 release, 3 unload every
// cached sound), bits 4..7 the kind (0 BGM, 1 BGS, 2 SE), bits 8..23 the row (source 0), bits 24..27
// the source of the row (0 the bits, 1 argument 3 as an operand, 2 the file form of string 0).
// Argument 2 is the fade or delay in frames, 4 the start position (five or more arguments), 5 and
// 6 the file form's volume and tempo, 7 the SE option (eight or more arguments) or the file form's
// option. Row -2 skips the play and the load; from an operand, -1 makes a release do nothing.
bool ExecSoundCommand(EventInterpreter &interpreter);
bool ExecVoiceCommand(EventInterpreter &interpreter);
