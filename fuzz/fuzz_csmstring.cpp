// The framework string MD_csmString on arbitrary texts: the input is cut at each byte 0x00 into
// texts (of any length and any bytes, valid UTF-8 or not); each is stored, compared, hashed,
// copied and converted into both caches under a char format picked by the first byte. Every
// result must agree with a plain model of the string, and nothing may be left allocated.
#include "MdLive2DFramework.h"

#include "MdChar.h"
#include "MdMemory.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void Exercise(MD_csmString &s, const std::string &text) {
    Check(s.GetLength() == int(text.size()));
    Check(std::string(s.GetRawString()) == text);
    Check(s.IsOnHeap() == (text.size() >= 63));
    Check(s.GetHash() == MD_csmString::HashBytes(text.data(), int(text.size())));
    Check(s.Equals(text.c_str()));
    const char *narrow = s.GetNarrowText();
    Check(narrow != nullptr && s.GetNarrowText() == narrow);
    Check(int(std::string(narrow).size()) <= s.GetNarrowLength());
    Check(s.IsNarrowCacheOnHeap() == (s.GetNarrowLength() >= 63));
    const char16_t *wide = s.GetWideText();
    Check(wide != nullptr && s.GetWideText() == wide);
    Check(s.IsWideCacheOnHeap() == (s.GetWideLength() >= 127));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static const int kFormats[] = {CHAR_CODE_FORMAT_UTF8, CHAR_CODE_FORMAT_SHIFTJIS, CHAR_CODE_FORMAT_GBK,
                                   CHAR_CODE_FORMAT_WINDOWS_1252, CHAR_CODE_FORMAT_UHC, CHAR_CODE_FORMAT_BIG5};
    SetCharCodeFormat(kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])]);
    const int before = GetLibAllocCount();
    {
        std::vector<std::string> texts(1);
        for (size_t i = 1; i < size; ++i) {
            if (data[i] == 0)
                texts.emplace_back();
            else
                texts.back() += char(data[i]);
        }
        MD_csmVector<MD_csmString> kept;
        MD_csmString previous;
        std::string previousText;
        for (const std::string &text : texts) {
            MD_csmString s(text.c_str());
            Exercise(s, text);
            Check(s.Equals(previous) == (text == previousText));
            MD_csmString copy(s);
            Exercise(copy, text);
            previous = s;
            previousText = text;
            Check(kept.PushBack(s) == 0);
            s.Assign((text + text).c_str());
            Exercise(s, text + text);
            s.Clear();
            Exercise(s, "");
        }
        for (int i = 0; i < kept.GetSize(); ++i) Check(kept[i].Equals(texts[size_t(i)].c_str()));
    }
    Check(GetLibAllocCount() == before);
    return 0;
}
