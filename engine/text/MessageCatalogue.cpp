// The message catalogue: lookups by Japanese key in the current language. See MessageCatalogue.h.
#include "MessageCatalogue.h"

#include "MdChar.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

std::atomic<int> LanguageId{kLanguageEnglish};

const char MessageCatalogueMissText[] = "<ERROR STRING>";
const char16_t MessageCatalogueMissTextWide[] = u"<ERROR STRING>";

namespace {

// Appends the UTF-16 form of a UTF-8 text, through the media layer's character-code conversion.
void AppendUtf8AsUtf16(std::string_view in, std::u16string &out) {
    const ptrdiff_t length = static_cast<ptrdiff_t>(in.size());
    const int bytes = ConvertStringCharCode(in.data(), length, CHAR_CODE_FORMAT_UTF8, nullptr, 0,
                                            CHAR_CODE_FORMAT_UTF16LE);
    if (bytes <= 0) return;
    std::u16string converted(static_cast<size_t>(bytes) / sizeof(char16_t), u'\0');
    ConvertStringCharCode(in.data(), length, CHAR_CODE_FORMAT_UTF8, converted.data(), converted.size() * sizeof(char16_t),
                          CHAR_CODE_FORMAT_UTF16LE);
    out.append(converted.c_str());  // up to its terminator
}

}  // namespace

struct MessageCatalogueIndex::Impl {
    const MessageCatalogueRow *rows;
    size_t count;
    // The UTF-16 forms of every key and English text, each NUL-terminated, in one block; the two
    // offset tables give where each row's texts start.
    std::u16string wide;
    std::vector<size_t> wideKey, wideEnglish;
    std::unordered_map<std::string_view, size_t> byUtf8;
    std::unordered_map<std::u16string_view, size_t> byUtf16;
};

MessageCatalogueIndex::MessageCatalogueIndex(const MessageCatalogueRow *rows, size_t count)
    : impl_(new Impl) {
    Impl &m = *impl_;
    m.rows = rows;
    m.count = count;
    m.wideKey.resize(count);
    m.wideEnglish.resize(count);
    for (size_t i = 0; i < count; ++i) {
        m.wideKey[i] = m.wide.size();
        AppendUtf8AsUtf16(rows[i].key, m.wide);
        m.wide.push_back(u'\0');
        m.wideEnglish[i] = m.wide.size();
        AppendUtf8AsUtf16(rows[i].english, m.wide);
        m.wide.push_back(u'\0');
    }
    // The block no longer moves: the views below point into it. Insertion assigns, so that a later
    // row wins over an earlier row with the same key.
    m.byUtf8.reserve(count);
    m.byUtf16.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        m.byUtf8[std::string_view(rows[i].key)] = i;
        m.byUtf16[std::u16string_view(m.wide.data() + m.wideKey[i])] = i;
    }
}

MessageCatalogueIndex::~MessageCatalogueIndex() { delete impl_; }

ptrdiff_t MessageCatalogueIndex::Find(std::string_view utf8Key) const {
    const auto it = impl_->byUtf8.find(utf8Key);
    return it == impl_->byUtf8.end() ? -1 : static_cast<ptrdiff_t>(it->second);
}

ptrdiff_t MessageCatalogueIndex::Find(std::u16string_view key) const {
    const auto it = impl_->byUtf16.find(key);
    return it == impl_->byUtf16.end() ? -1 : static_cast<ptrdiff_t>(it->second);
}

const char *MessageCatalogueIndex::Text(size_t row, int language) const {
    if (row >= impl_->count) return nullptr;
    switch (language) {
    case kLanguageJapanese: return impl_->rows[row].key;
    case kLanguageEnglish: return impl_->rows[row].english;
    default: return nullptr;
    }
}

const char16_t *MessageCatalogueIndex::WideText(size_t row, int language) const {
    if (row >= impl_->count) return nullptr;
    switch (language) {
    case kLanguageJapanese: return impl_->wide.data() + impl_->wideKey[row];
    case kLanguageEnglish: return impl_->wide.data() + impl_->wideEnglish[row];
    default: return nullptr;
    }
}

size_t MessageCatalogueIndex::KeyCount() const { return impl_->byUtf8.size(); }

namespace {

// The catalogue of the process, built at the first lookup (a thread-safe one-time initialisation)
// and never destroyed, so that a lookup made while the program's static objects are torn down at
// exit still finds it.
const MessageCatalogueIndex &Catalogue() {
    static const MessageCatalogueIndex *const index =
        new MessageCatalogueIndex(MessageCatalogueRows, MessageCatalogueRowCount);
    return *index;
}

// The text of `key` in the current language, narrow or wide by Char; the miss text when the key is
// not in the catalogue or the language is neither Japanese nor English.
template <class Char, class Key>
const Char *Lookup(Key key) {
    const MessageCatalogueIndex &index = Catalogue();
    const ptrdiff_t row = index.Find(key);
    const Char *text = nullptr;
    if (row >= 0) {
        const int language = LanguageId.load(std::memory_order_relaxed);
        if constexpr (std::is_same_v<Char, char>)
            text = index.Text(static_cast<size_t>(row), language);
        else
            text = index.WideText(static_cast<size_t>(row), language);
    }
    if (text) return text;
    if constexpr (std::is_same_v<Char, char>)
        return MessageCatalogueMissText;
    else
        return MessageCatalogueMissTextWide;
}

}  // namespace

const char *TranslateText(std::u16string_view key) { return Lookup<char>(key); }
const char *TranslateText(std::string_view utf8Key) { return Lookup<char>(utf8Key); }
const char16_t *TranslateTextWide(std::u16string_view key) { return Lookup<char16_t>(key); }
const char16_t *TranslateTextWide(std::string_view utf8Key) { return Lookup<char16_t>(utf8Key); }
