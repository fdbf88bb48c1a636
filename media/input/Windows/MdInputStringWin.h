// The Win32 side of the text entry that the layer's outer shell starts, ends and serves.
#pragma once

#include <cstddef>

// Installs the text entry's window handlers (MdWindowWin.h): WM_KEYDOWN and WM_CHAR, the IME
// messages, the IME's switch at the window's creation and its end, and its restore on
// activation. The layer's start-up calls it before the window is made.
void InstallTextInputWindowHandlers();
// Starts the text entry: the ring, the fields, the IME, and the environment, which takes the
// clipboard of the layer's outer shell (GetClipboardTextWide and SetClipboardTextWide).
int InitTextInput(int (*getClipboardText)(char16_t *buffer, size_t bufferBytes),
                  int (*setClipboardText)(const char16_t *text));
int TermTextInput();
// The per-frame text-input service: the IME's restore, then the active field's editing.
int ServiceTextInput();
