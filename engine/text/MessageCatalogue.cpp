// The message catalogue: lookups by Japanese key in the current language. See MessageCatalogue.h.
#include "MessageCatalogue.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

std::atomic<int> LanguageId{kLanguageEnglish};

const char MessageCatalogueMissText[] = "<ERROR STRING>";
const char16_t MessageCatalogueMissTextWide[] = u"<ERROR STRING>";

namespace {

// UTF-8 to UTF-16 for the catalogue's own texts. A malformed sequence (none occurs in the rows; the
// tests check that) becomes U+FFFD, one per bad byte.
void AppendUtf8AsUtf16(std::string_view in, std::u16string &out) {
    const auto *s = reinterpret_cast<const unsigned char *>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        const unsigned c = s[i];
        uint32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            len = 4;
        } else {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        bool ok = i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            const unsigned t = s[i + k];
            if ((t & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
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

template <class Key>
const char *Lookup(Key key) {
    const MessageCatalogueIndex &index = Catalogue();
    const ptrdiff_t row = index.Find(key);
    if (row < 0) return MessageCatalogueMissText;
    const char *text = index.Text(static_cast<size_t>(row), LanguageId.load(std::memory_order_relaxed));
    return text ? text : MessageCatalogueMissText;
}

template <class Key>
const char16_t *LookupWide(Key key) {
    const MessageCatalogueIndex &index = Catalogue();
    const ptrdiff_t row = index.Find(key);
    if (row < 0) return MessageCatalogueMissTextWide;
    const char16_t *text = index.WideText(static_cast<size_t>(row), LanguageId.load(std::memory_order_relaxed));
    return text ? text : MessageCatalogueMissTextWide;
}

}  // namespace

const char *TranslateText(std::u16string_view key) { return Lookup(key); }
const char *TranslateText(std::string_view utf8Key) { return Lookup(utf8Key); }
const char16_t *TranslateTextWide(std::u16string_view key) { return LookupWide(key); }
const char16_t *TranslateTextWide(std::string_view utf8Key) { return LookupWide(utf8Key); }
