// Clipboard text in and out. The portable logic (empty texts, conversion to UTF-16, the order of
// open, empty, set and close) works over a ClipboardBackend: the system's clipboard on Windows
// (Windows/ClipboardWin.cpp), an in-process stand-in in the native build, or a test's own.
#pragma once

#include <string>

class ClipboardBackend {
public:
    virtual ~ClipboardBackend() = default;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool Empty() = 0;
    virtual bool HasUnicodeText() = 0;
    // Hands a copy of the NUL-terminated text to the clipboard. False when it was not taken.
    virtual bool SetUnicodeText(const std::u16string &text) = 0;
    // The clipboard's Unicode text; only called between Open and Close.
    virtual std::u16string GetUnicodeText() = 0;
};

// The system's clipboard.
ClipboardBackend &SystemClipboard();
// Routes the clipboard functions to `backend` (null: the system's). Returns the previous one.
ClipboardBackend *SetClipboardBackend(ClipboardBackend *backend);

// Puts UTF-8 text on the clipboard as Unicode text. False for an empty text, when the clipboard
// cannot be opened or when it does not take the text.
bool SetClipboardText(const std::string &text);
// The clipboard's Unicode text, or "" when it holds none or cannot be opened.
std::u16string GetClipboardText();
