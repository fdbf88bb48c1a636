// The system's clipboard for ClipboardBackend.
#include "app/Clipboard.h"

#include <windows.h>

#include <cstring>

namespace {

class Win32Clipboard : public ClipboardBackend {
public:
    bool Open() override { return OpenClipboard(nullptr) != 0; }
    void Close() override { CloseClipboard(); }
    bool Empty() override { return EmptyClipboard() != 0; }
    bool HasUnicodeText() override { return IsClipboardFormatAvailable(CF_UNICODETEXT) != 0; }

    bool SetUnicodeText(const std::u16string &text) override {
        const size_t bytes = (text.size() + 1) * sizeof(char16_t);
        HGLOBAL memory = GlobalAlloc(GMEM_FIXED, bytes);
        if (!memory) return false;
        std::memcpy(memory, text.c_str(), bytes);  // a fixed block's handle is its address
        if (!SetClipboardData(CF_UNICODETEXT, memory)) {
            GlobalFree(memory);  // not taken: it is still ours
            return false;
        }
        return true;  // the clipboard owns the memory now
    }

    std::u16string GetUnicodeText() override {
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        if (!data) return std::u16string();
        const char16_t *p = static_cast<const char16_t *>(GlobalLock(data));
        if (!p) return std::u16string();
        // Never past the block, even when another program left its text without a NUL.
        const size_t units = GlobalSize(data) / sizeof(char16_t);
        size_t n = 0;
        while (n < units && p[n] != 0) ++n;
        std::u16string text(p, n);
        GlobalUnlock(data);
        return text;
    }
};

}  // namespace

ClipboardBackend &SystemClipboard() {
    static Win32Clipboard clipboard;
    return clipboard;
}
