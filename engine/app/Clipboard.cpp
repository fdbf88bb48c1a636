// Clipboard text in and out (see Clipboard.h).
#include "Clipboard.h"

#include "text/EngineText.h"

namespace {

// Null stands for the system's clipboard. The pointer is only borrowed, so a backend must outlive
// its time here.
ClipboardBackend *g_backend = nullptr;

ClipboardBackend &Backend() { return g_backend ? *g_backend : SystemClipboard(); }

}  // namespace

ClipboardBackend *SetClipboardBackend(ClipboardBackend *backend) {
    ClipboardBackend *previous = g_backend;
    g_backend = backend;
    return previous;
}

bool SetClipboardText(const std::string &text) {
    // An empty text is refused before the backend is touched, so the clipboard keeps what it held.
    if (text.empty()) return false;
    ClipboardBackend &clipboard = Backend();
    if (!clipboard.Open()) return false;
    const std::u16string wide = Utf8ToWideString(text);
    // The old contents go first; if SetUnicodeText then fails, they are not put back. Close
    // follows in either case, so a successful Open is paired with a Close.
    clipboard.Empty();
    const bool taken = clipboard.SetUnicodeText(wide);
    clipboard.Close();
    return taken;
}

std::u16string GetClipboardText() {
    ClipboardBackend &clipboard = Backend();
    // The test for text comes first, so a clipboard without any is not opened and needs no Close.
    if (!clipboard.HasUnicodeText() || !clipboard.Open()) return std::u16string();
    std::u16string text = clipboard.GetUnicodeText();
    clipboard.Close();
    return text;
}

#ifndef _WIN32
namespace {

// The native build's clipboard: text kept inside the process.
class ProcessClipboard : public ClipboardBackend {
public:
    bool Open() override { return true; }
    void Close() override {}
    bool Empty() override {
        text_.clear();
        has_ = false;
        return true;
    }
    bool HasUnicodeText() override { return has_; }
    bool SetUnicodeText(const std::u16string &text) override {
        text_ = text;
        has_ = true;
        return true;
    }
    std::u16string GetUnicodeText() override { return text_; }

private:
    std::u16string text_;
    // Kept apart from text_ so that an empty text that was set still counts as text.
    bool has_ = false;
};

}  // namespace

ClipboardBackend &SystemClipboard() {
    static ProcessClipboard clipboard;
    return clipboard;
}
#endif
