// The system's message box for the engine's helpers.
#include "app/EngineServices.h"

#include <windows.h>

void ShowSystemMessageBox(const char16_t *text, const char16_t *caption) {
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(text ? text : u""),
                reinterpret_cast<const wchar_t *>(caption ? caption : u""), MB_OK);
}
