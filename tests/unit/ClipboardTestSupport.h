// A clipboard held in the test: it always opens and takes every text.
#pragma once

#include "app/Clipboard.h"

#include <string>

class TestClipboard : public ClipboardBackend {
public:
    std::u16string text;
    bool Open() override { return true; }
    void Close() override {}
    bool Empty() override { return text.clear(), true; }
    bool HasUnicodeText() override { return !text.empty(); }
    bool SetUnicodeText(const std::u16string &t) override { return text = t, true; }
    std::u16string GetUnicodeText() override { return text; }
};
