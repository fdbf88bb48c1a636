// The framework's string, vector, JSON values and managers (MdLive2DFramework.h).
#include "MdLive2DFramework.h"
#include "MdLive2DFrameworkInternal.h"

#include "MdChar.h"
#include "MdMemory.h"

#include <cstring>

// Holds the objects that the JSON values hand out instead of creating results of their own.
// StartCubismFramework fills the shared values, and ReleaseJsonStatics and StopCubismFramework
// clear their own pointers, so a lookup before the start or after the release yields null. The
// strings below keep UTF-8 as their master text and convert it only when asked. Allocations pass
// through AllocCubismMemory, and each caller handles a null result.
CUBISM_FRAMEWORK_STATE g_CubismFramework = {};
const char kJsonTypeMismatchText[] = "MD_JsonError:type mismatch";

namespace {

const char kSourceTag[] = "MdLive2DFramework";
CUBISM_ALLOC_FILTER s_allocFilter = nullptr;

// Converts `length` bytes of UTF-8 into a cache of `unitBytes`-byte units: the inline buffer of
// `inlineUnits` units when the converted text with its terminator takes fewer units, else a heap
// block of the converted size (so a cache of inlineUnits - 1 units or more is on the heap). The units written before the terminator go to *units; the heap block (or
// null) to *heap. False when the heap block cannot be had.
bool ConvertIntoCache(const char *utf8, int length, int format, int unitBytes, void *inlineBuffer, int inlineUnits,
                      void **heap, int32_t *units) {
    *heap = nullptr;
    *units = 0;
    // The size asked with a null destination and no limit: the table code pages' path measures
    // against the size given even without a destination.
    const int needed = ConvertStringCharCode(utf8, length, CHAR_CODE_FORMAT_UTF8, nullptr, size_t(INT32_MAX), format);
    void *target = inlineBuffer;
    size_t capacity = size_t(inlineUnits) * size_t(unitBytes);
    // Sizes are in bytes with the terminator counted. 126 wide characters need 254 of the 256
    // inline bytes and stay inline, while 127 need exactly 256 and go to the heap.
    if (needed > 0 && size_t(needed) >= capacity) {
        *heap = CUBISM_ALLOC(size_t(needed));
        if (!*heap) return false;
        target = *heap;
        capacity = size_t(needed);
    }
    const int written = ConvertStringCharCode(utf8, length, CHAR_CODE_FORMAT_UTF8, target, capacity, format);
    // A failed or empty conversion becomes a single zero unit, so the cache reads as empty text
    // and still counts as converted. Otherwise 12 bytes of 2-byte units give 12 / 2 - 1 = 5 units
    // before the terminator.
    if (written <= 0) std::memset(target, 0, size_t(unitBytes));
    *units = written > 0 ? written / unitBytes - 1 : 0;
    return true;
}

}  // namespace

void SetCubismAllocFilter(CUBISM_ALLOC_FILTER filter) { s_allocFilter = filter; }

void *AllocCubismMemory(size_t size, int line) {
    // A refusal looks to callers exactly like a failed library allocation.
    if (s_allocFilter && !s_allocFilter(size)) return nullptr;
    return AllocLibMemory(size, kSourceTag, line);
}

void MD_CubismAllocated::operator delete(void *block) { FreeLibMemory(block); }

// ---- MD_csmString ---------------------------------------------------------------------------------

MD_csmString::MD_csmString() { SetEmpty(); }

MD_csmString::MD_csmString(const char *utf8) {
    // Has to precede Assign, whose Clear reads inlineText_[0], and that array has no initial
    // value.
    SetEmpty();
    Assign(utf8);
}

MD_csmString::MD_csmString(const MD_csmString &other) {
    SetEmpty();
    if (Store(other.GetRawString(), other.length_) == 0) hash_ = other.hash_;
}

MD_csmString &MD_csmString::operator=(const MD_csmString &other) {
    // Without this test, assigning a string to itself would free the text before copying it.
    if (this != &other) {
        Clear();
        if (Store(other.GetRawString(), other.length_) == 0) hash_ = other.hash_;
    }
    return *this;
}

MD_csmString::~MD_csmString() { FreeAll(); }

int32_t MD_csmString::HashBytes(const char *bytes, int length) {
    uint32_t hash = 0; // the terminator adds 0
    // For "ab" this gives 98, then 98 * 31 + 97 = 3135. Unsigned arithmetic makes the wrap well
    // defined, and the int8_t cast gives bytes from 0x80 up the same negative value whether or not
    // char is signed.
    for (int i = length - 1; i >= 0; --i) hash = hash * 31u + uint32_t(int32_t(int8_t(bytes[i])));
    const int32_t result = int32_t(hash);
    return result == -1 ? -2 : result;
}

int MD_csmString::Assign(const char *utf8) {
    // Drops the old text before the new one is read, so utf8 must not point into this string.
    Clear();
    const size_t length = utf8 ? EncStrLen(CHAR_CODE_FORMAT_UTF8, utf8) : 0;
    if (length > size_t(INT32_MAX) - 1) return -1;
    if (Store(utf8, int(length)) != 0) return -1;
    hash_ = HashBytes(GetRawString(), length_);
    return 0;
}

// Expects an already emptied string, because heapText_ is overwritten without being freed. A
// length of 0 leaves that empty state alone, so a null source never reaches memcpy.
int MD_csmString::Store(const char *bytes, int length) {
    if (length <= 0) return 0;
    if (length >= CSM_STRING_HEAP_LENGTH) {
        char *text = static_cast<char *>(CUBISM_ALLOC(size_t(length) + 1));
        if (!text) {
            SetEmpty();
            return -1;
        }
        std::memcpy(text, bytes, size_t(length));
        text[length] = '\0';
        heapText_ = text;
    } else {
        std::memcpy(inlineText_, bytes, size_t(length));
        inlineText_[length] = '\0';
    }
    length_ = length;
    // Cached conversions belong to the previous text.
    ClearCaches();
    return 0;
}

void MD_csmString::ClearCaches() {
    FreeLibMemory(narrowHeap_);
    FreeLibMemory(wideHeap_);
    ForgetCaches();
}

void MD_csmString::ForgetCaches() {
    narrowHeap_ = nullptr;
    wideHeap_ = nullptr;
    narrowValid_ = wideValid_ = 0;
    narrowLength_ = wideLength_ = 0;
    narrowInline_[0] = '\0';
    wideInline_[0] = u'\0';
}

// Leaves the pointers dangling, so SetEmpty or the end of the object must follow.
void MD_csmString::FreeAll() {
    FreeLibMemory(heapText_);
    FreeLibMemory(narrowHeap_);
    FreeLibMemory(wideHeap_);
}

void MD_csmString::Clear() {
    // Inline caches may survive this return, which is harmless: they hold the empty text, and
    // Store drops them when text arrives.
    if (!heapText_ && inlineText_[0] == '\0' && !narrowHeap_ && !wideHeap_) return;
    FreeAll();
    SetEmpty();
}

void MD_csmString::SetEmpty() {
    heapText_ = nullptr;
    inlineText_[0] = '\0';
    length_ = 0;
    hash_ = 0;
    ForgetCaches();
}

bool MD_csmString::Equals(const char *utf8) const {
    const size_t length = utf8 ? EncStrLen(CHAR_CODE_FORMAT_UTF8, utf8) : 0;
    if (length != size_t(length_)) return false;
    const char *text = GetRawString();
    // The test runs before the decrement, so length 3 visits 2, 1, 0 and length 0 never enters.
    for (size_t i = length; i-- > 0;)
        if (text[i] != utf8[i]) return false;
    return true;
}

bool MD_csmString::Equals(const MD_csmString &other) const {
    // Unequal hashes prove the texts differ. Equal ones prove nothing, so the bytes are still
    // compared.
    if (length_ != other.length_ || hash_ != other.hash_) return false;
    const char *a = GetRawString(), *b = other.GetRawString();
    for (int i = length_; i-- > 0;)
        if (a[i] != b[i]) return false;
    return true;
}

// The string owns the returned text, which lasts until the string is assigned, cleared or
// destroyed.
const char *MD_csmString::GetNarrowText() {
    if (!narrowValid_) {
        void *heap = nullptr;
        if (!ConvertIntoCache(GetRawString(), length_, GetCurrentCharCodeFormat(), 1, narrowInline_,
                              CSM_STRING_INLINE_BYTES, &heap, &narrowLength_))
            return nullptr; // the cache stays invalid: a later call tries again
        narrowHeap_ = static_cast<char *>(heap);
        narrowValid_ = 1;
    }
    return narrowHeap_ ? narrowHeap_ : narrowInline_;
}

const char16_t *MD_csmString::GetWideText() {
    if (!wideValid_) {
        void *heap = nullptr;
        if (!ConvertIntoCache(GetRawString(), length_, GetCurrentWideCharCodeFormat(), 2, wideInline_,
                              CSM_STRING_WIDE_INLINE_UNITS, &heap, &wideLength_))
            return nullptr;
        wideHeap_ = static_cast<char16_t *>(heap);
        wideValid_ = 1;
    }
    return wideHeap_ ? wideHeap_ : wideInline_;
}

// ---- JSON values ----------------------------------------------------------------------------------

namespace {

MD_JsonValue *SharedError() { return g_CubismFramework.errorValue; }

}  // namespace

const char *MD_JsonValue::GetRawString(int defaultValue, int indent) {
    return GetString(defaultValue, indent).GetRawString();
}

const char *MD_JsonValue::GetNarrowString(int defaultValue, int indent) {
    return const_cast<MD_csmString &>(GetString(defaultValue, indent)).GetNarrowText();
}

const char16_t *MD_JsonValue::GetWideString(int defaultValue, int indent) {
    return const_cast<MD_csmString &>(GetString(defaultValue, indent)).GetWideText();
}

MD_csmVector<MD_csmString> *MD_JsonValue::GetKeys() { return g_CubismFramework.emptyStringVector; }

// The shared error value, asked of the shared null value as the framework does; without a null
// value (its allocation failed) the shared error value itself.
MD_JsonValue *MD_JsonValue::operator[](int) {
    MD_JsonNullValue *null = g_CubismFramework.nullValue;
    // The null value inherits the base version, which ignores the text. An index lookup therefore
    // returns the shared error with whatever text it last received.
    return null ? null->SetErrorNotForClientCall(nullptr) : SharedError();
}

MD_JsonValue *MD_JsonValue::operator[](const MD_csmString &) { return (*this)[0]; }

MD_JsonValue *MD_JsonValue::operator[](const char *) {
    // Unlike the index lookup, this rewrites the shared error, so everyone holding that object
    // sees the mismatch text.
    MD_JsonValue *error = SharedError();
    return error ? error->SetErrorNotForClientCall(kJsonTypeMismatchText) : nullptr;
}

MD_JsonValue *MD_JsonValue::SetErrorNotForClientCall(const char *) { return SharedError(); }

const MD_csmString &MD_JsonBoolean::GetString(int, int) {
    // Both words fit inline, so this cannot fail for lack of memory. Each call discards earlier
    // conversions.
    text_.Assign(value_ ? "true" : "false");
    return text_;
}

MD_JsonValue *MD_JsonError::SetErrorNotForClientCall(const char *text) {
    text_.Assign(text);
    return this;
}

// ---- start and stop ---------------------------------------------------------------------------------

int StartCubismFramework() {
    CUBISM_FRAMEWORK_STATE &f = g_CubismFramework;
    // The null tests let a repeated start keep existing values and retry those that failed. As the
    // result is 0 either way, only the pointers tell whether a value exists.
    if (!f.trueValue) f.trueValue = CubismNew(MD_JsonBoolean, true);
    if (!f.falseValue) f.falseValue = CubismNew(MD_JsonBoolean, false);
    if (!f.errorValue) f.errorValue = CubismNew(MD_JsonError, "ERROR", true);
    if (!f.nullValue) f.nullValue = CubismNew(MD_JsonNullValue);
    if (!f.emptyStringVector) f.emptyStringVector = CubismNew(MD_csmVector<MD_csmString>);
    return 0;
}

namespace {

template <typename T>
void ReleaseStatic(T *&pointer) {
    DestroyCubismObject(pointer);
    pointer = nullptr;
}

}  // namespace

int ReleaseJsonStatics() {
    CUBISM_FRAMEWORK_STATE &f = g_CubismFramework;
    ReleaseStatic(f.trueValue);
    ReleaseStatic(f.falseValue);
    ReleaseStatic(f.errorValue);
    ReleaseStatic(f.nullValue);
    ReleaseStatic(f.emptyStringVector);
    return 0;
}

int StopCubismFramework() {
    CUBISM_FRAMEWORK_STATE &f = g_CubismFramework;
    ReleaseStatic(f.renderStateManager);
    // Goes through the virtual destructor because the real class is unknown here. The render-state
    // manager has none and is destroyed by its exact type.
    DestroyCubismModelObject(f.frameworkObject);
    f.frameworkObject = nullptr;
    return 0;
}

CUBISM_ID_MANAGER *CreateCubismIdManager() {
    auto *manager = static_cast<CUBISM_ID_MANAGER *>(CUBISM_ALLOC(sizeof(CUBISM_ID_MANAGER)));
    if (!manager) return nullptr;
    // Must come before the lock is initialised, or it would wipe the lock. No constructor runs on
    // this block.
    std::memset(manager, 0, sizeof *manager);
    InitLibCriticalSection(&manager->lock);
    return manager;
}

int DeleteCubismIdManager(CUBISM_ID_MANAGER *manager) {
    if (!manager) return 0;
    DeleteLibCriticalSection(&manager->lock);
    // Keeps the loop inside the slot array if the count exceeds 65536.
    const int32_t count = manager->count < CUBISM_ID_SLOTS ? manager->count : CUBISM_ID_SLOTS;
    for (int32_t i = 0; i < count; ++i) {
        DestroyCubismObject(manager->ids[i]);
        manager->ids[i] = nullptr;
    }
    manager->count = 0;
    FreeLibMemory(manager);
    return 0;
}

int DestroyCubismModelObject(MD_CubismObject *object) {
    delete object; // the virtual (deleting) destructor frees it in library memory
    return 0;
}
