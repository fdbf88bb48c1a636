// The text entry that the string command opens on an interpreter: while it is open the interpreter
// waits; it ends by Enter (finished: the typed text is stored) or by escape (cancelled: the initial
// text is stored again). One entry may be open at a time (the scene control's text-entry flag).
#pragma once

#include <cstdint>
#include <string>

class EventInterpreter;

enum class TextEntryEnd { kCancelled, kFinished };

// Opens an entry on the interpreter (the caller has found none open): the entry box's font, the
// IME switched on, a field of `maxLength` characters (limited to 4 .. 5000; half as many again in
// a game older than format 230 or whose texts are not UTF-8) showing `shownText` when it is given,
// and the entry's target and kept text, which a cancelled entry stores again.
void OpenTextEntry(EventInterpreter &interpreter, int32_t target, int32_t maxLength, bool cancelAllowed,
                   const std::string *shownText, const std::string &keptText);
// The longest text an entry asked for `requested` characters takes.
int32_t TextEntryMaxLength(int32_t requested);

// Ends the interpreter's open entry: closes the media layer's field, stores the text at the
// entry's target and clears the entry.
void CloseTextEntry(EventInterpreter &interpreter, TextEntryEnd end);
// The run loop's step: false while the entry is still open (the interpreter waits), true when there
// is none or it has just ended.
bool PollTextEntry(EventInterpreter &interpreter);
// An entered text as a message text: bytes 0x01 removed, each backslash an escaped backslash.
std::string EscapeEnteredText(const std::string &text);
