// The text entry that the string command opens on an interpreter: while it is open the interpreter
// waits; it ends by Enter (finished: the typed text is stored) or by escape (cancelled: the initial
// text is stored again). One entry may be open at a time (the scene control's text-entry flag).
#pragma once

#include <string>

class EventInterpreter;

enum class TextEntryEnd { kCancelled, kFinished };

// Ends the interpreter's open entry: closes the media layer's field, stores the text at the
// entry's target and clears the entry.
void CloseTextEntry(EventInterpreter &interpreter, TextEntryEnd end);
// The run loop's step: false while the entry is still open (the interpreter waits), true when there
// is none or it has just ended.
bool PollTextEntry(EventInterpreter &interpreter);
// An entered text as a message text: bytes 0x01 removed, each backslash an escaped backslash.
std::string EscapeEnteredText(const std::string &text);
