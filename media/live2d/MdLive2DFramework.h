// The support layer of the Live2D framework that the layer keeps: its string MD_csmString (texts
// of up to 62 bytes inline, longer ones on the heap, a 32-bit hash, and cached conversions to the
// layer's char and wide formats), its vector MD_csmVector, the JSON value classes with their 29
// virtual slots and the shared values true, false, error and null, the ID manager and the
// render-state manager. No JSON parser, model or renderer belongs to it: the Live2D binding
// (MdLive2D.h) starts it, creates the (empty) ID manager and tears everything down.
//
// All memory goes through the library allocator (MdMemory.h), tagged with this file's name. An
// allocation that fails makes a string store return -1 and leaves a shared value or manager null;
// nothing is logged. Main thread only.
#pragma once

#include "MdLock.h"

#include <cstddef>
#include <cstdint>
#include <new>

// ---- allocation ----------------------------------------------------------------------------------

// A block of the library allocator tagged "MdLive2DFramework" and the caller's line, or null.
void *AllocCubismMemory(size_t size, int line);
#define CUBISM_ALLOC(size) AllocCubismMemory((size), __LINE__)

// The framework's objects live in library memory: `delete` (the deleting destructor) frees them
// there, and they are made with CubismNew, which returns null when the allocation fails.
struct MD_CubismAllocated {
    static void operator delete(void *block);
    static void *operator new(size_t, void *place) { return place; }
    static void operator delete(void *, void *) {}
};

template <typename T, typename... Args>
T *CubismNewAt(int line, Args &&...args) {
    void *block = AllocCubismMemory(sizeof(T), line);
    return block ? new (block) T(static_cast<Args &&>(args)...) : nullptr;
}
#define CubismNew(T, ...) CubismNewAt<T>(__LINE__, ##__VA_ARGS__)

// Runs the object's (non-deleting) destructor and frees it; null is allowed.
template <typename T>
void DestroyCubismObject(T *object) {
    if (!object) return;
    object->~T();
    MD_CubismAllocated::operator delete(object);
}

// ---- MD_csmString ---------------------------------------------------------------------------------

enum {
    CSM_STRING_INLINE_BYTES = 64,  // inline text: up to 62 bytes and the terminator
    CSM_STRING_HEAP_LENGTH = 63,   // texts of this length or longer live on the heap
    CSM_STRING_WIDE_INLINE_UNITS = 128,
    CSM_STRING_WIDE_HEAP_LENGTH = 127,
};

class MD_csmString : public MD_CubismAllocated {
public:
    MD_csmString();
    // A UTF-8 text up to its terminator (null is the empty text).
    explicit MD_csmString(const char *utf8);
    // A deep copy: the text and hash; the copy's caches start empty.
    MD_csmString(const MD_csmString &other);
    MD_csmString &operator=(const MD_csmString &other);
    virtual ~MD_csmString();

    // Clears the string, then stores the text and hashes it. 0, or -1 when the heap text cannot
    // be allocated (the string is then empty).
    int Assign(const char *utf8);
    // Frees the heap text and caches and leaves the empty state; nothing when already empty.
    void Clear();
    // The empty state without freeing (for a string whose memory was handed over).
    void SetEmpty();

    const char *GetRawString() const { return heapText_ ? heapText_ : inlineText_; }
    int GetLength() const { return length_; }
    int32_t GetHash() const { return hash_; }
    bool IsOnHeap() const { return heapText_ != nullptr; }

    // Whether the UTF-8 text has this string's bytes (compared from the last byte to the first).
    bool Equals(const char *utf8) const;
    // Same length and hash, then the bytes from the last to the first.
    bool Equals(const MD_csmString &other) const;

    // The text in the layer's current char format, converted on first use and cached (on the
    // heap when it takes 63 bytes or more). Null when that heap cache cannot be had.
    const char *GetNarrowText();
    // The same in the layer's wide format (heap from 127 characters).
    const char16_t *GetWideText();
    bool HasNarrowCache() const { return narrowValid_ != 0; }
    bool HasWideCache() const { return wideValid_ != 0; }
    bool IsNarrowCacheOnHeap() const { return narrowHeap_ != nullptr; }
    bool IsWideCacheOnHeap() const { return wideHeap_ != nullptr; }
    int GetNarrowLength() const { return narrowLength_; }
    int GetWideLength() const { return wideLength_; }

    // The hash of `length` bytes: from the terminator down to the first byte, hash × 31 + the
    // byte taken as signed, wrapping at 32 bits; -1 is stored as -2.
    static int32_t HashBytes(const char *bytes, int length);

private:
    int Store(const char *bytes, int length);
    void ClearCaches();  // frees the heap caches, then forgets both caches
    void ForgetCaches(); // the caches' empty state, without freeing
    void FreeAll();

    char *heapText_ = nullptr;
    int32_t length_ = 0;
    int32_t hash_ = 0;
    char inlineText_[CSM_STRING_INLINE_BYTES]; // only what the length covers and its terminator are set
    uint8_t narrowValid_ = 0;
    char *narrowHeap_ = nullptr;
    int32_t narrowLength_ = 0;
    char narrowInline_[CSM_STRING_INLINE_BYTES];
    uint8_t wideValid_ = 0;
    char16_t *wideHeap_ = nullptr;
    int32_t wideLength_ = 0;
    char16_t wideInline_[CSM_STRING_WIDE_INLINE_UNITS];
};

// ---- MD_csmVector ---------------------------------------------------------------------------------

template <typename T>
class MD_csmVector : public MD_CubismAllocated {
public:
    MD_csmVector() = default;
    MD_csmVector(const MD_csmVector &) = delete;
    MD_csmVector &operator=(const MD_csmVector &) = delete;
    virtual ~MD_csmVector() { Clear(); }

    // Appends a copy; 0, or -1 when the array cannot grow (the vector is unchanged).
    int PushBack(const T &value) {
        if (count_ == capacity_) {
            if (capacity_ > INT32_MAX / 2) return -1;
            const int32_t grown = capacity_ ? capacity_ * 2 : 4;
            T *items = static_cast<T *>(CUBISM_ALLOC(sizeof(T) * size_t(grown)));
            if (!items) return -1;
            for (int32_t i = 0; i < count_; ++i) {
                new (&items[i]) T(items_[i]);
                items_[i].~T();
            }
            MD_CubismAllocated::operator delete(items_);
            items_ = items;
            capacity_ = grown;
        }
        new (&items_[count_]) T(value);
        ++count_;
        return 0;
    }
    // Destroys every element, frees the array and sets the count and capacity to 0.
    void Clear() {
        for (int32_t i = 0; i < count_; ++i) items_[i].~T();
        MD_CubismAllocated::operator delete(items_);
        items_ = nullptr;
        count_ = capacity_ = 0;
    }
    int32_t GetSize() const { return count_; }
    int32_t GetCapacity() const { return capacity_; }
    T &operator[](int32_t index) { return items_[index]; }
    const T &operator[](int32_t index) const { return items_[index]; }

private:
    T *items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// ---- JSON values ----------------------------------------------------------------------------------
// Every value is its text; the virtual functions are the 29 slots in order. Slot 0 is the deleting
// destructor.

class MD_JsonValue : public MD_CubismAllocated {
public:
    MD_JsonValue() = default;
    explicit MD_JsonValue(const char *text) : text_(text) {}
    virtual ~MD_JsonValue() = default;                                  // 0
    virtual const MD_csmString &GetString(int defaultValue = 0, int indent = 0) = 0;  // 1
    virtual const char *GetRawString(int defaultValue = 0, int indent = 0);          // 2
    virtual const char *GetNarrowString(int defaultValue = 0, int indent = 0);       // 3
    virtual const char16_t *GetWideString(int defaultValue = 0, int indent = 0);     // 4
    virtual int ToInt(int defaultValue = 0) { return defaultValue; }                  // 5
    virtual float ToFloat(float defaultValue = 0) { return defaultValue; }            // 6
    virtual bool ToBoolean(bool defaultValue = false) { return defaultValue; }        // 7
    virtual int GetSize() { return 0; }                                               // 8
    virtual void *GetVector(void *defaultValue = nullptr) { return defaultValue; }   // 9
    virtual void *GetMap(void *defaultValue = nullptr) { return defaultValue; }      // 10
    virtual MD_csmVector<MD_csmString> *GetKeys();                                    // 11
    virtual MD_JsonValue *operator[](int index);                                      // 12
    virtual MD_JsonValue *operator[](const MD_csmString &key);                        // 13
    virtual MD_JsonValue *operator[](const char *key);                                // 14
    virtual bool IsError() { return false; }                                          // 15
    virtual bool IsNull() { return false; }                                           // 16
    virtual bool IsBool() { return false; }                                           // 17
    virtual bool IsFloat() { return false; }                                          // 18
    virtual bool IsString() { return false; }                                         // 19
    virtual bool IsArray() { return false; }                                          // 20
    virtual bool IsMap() { return false; }                                            // 21
    virtual bool Equals(bool value) { return false; }                                 // 22
    virtual bool Equals(int value) { return false; }                                  // 23
    virtual bool Equals(float value) { return false; }                                // 24
    virtual bool Equals(const char *utf8) { return false; }                           // 25
    virtual bool Equals(const MD_csmString &text) { return false; }                   // 26
    virtual bool IsStatic() { return false; }                                         // 27
    virtual MD_JsonValue *SetErrorNotForClientCall(const char *text);                 // 28

protected:
    MD_csmString text_;
};

class MD_JsonBoolean : public MD_JsonValue {
public:
    explicit MD_JsonBoolean(bool value) : value_(value) {}
    const MD_csmString &GetString(int defaultValue = 0, int indent = 0) override;
    bool ToBoolean(bool) override { return value_; }
    bool IsBool() override { return true; }
    bool Equals(bool value) override { return value == value_; }
    using MD_JsonValue::Equals;
    bool IsStatic() override { return true; }

private:
    uint8_t value_;
};

class MD_JsonString : public MD_JsonValue {
public:
    explicit MD_JsonString(const char *text) : MD_JsonValue(text) {}
    const MD_csmString &GetString(int, int) override { return text_; }
    using MD_JsonValue::GetString;
    bool IsString() override { return true; }
    bool Equals(const char *utf8) override { return text_.Equals(utf8); }
    bool Equals(const MD_csmString &text) override { return text_.Equals(text); }
    using MD_JsonValue::Equals;
};

class MD_JsonError : public MD_JsonString {
public:
    MD_JsonError(const char *text, bool shared) : MD_JsonString(text), shared_(shared) {}
    bool IsError() override { return true; }
    bool IsStatic() override { return shared_ != 0; }
    MD_JsonValue *SetErrorNotForClientCall(const char *text) override;

private:
    uint8_t shared_;
};

class MD_JsonNullValue : public MD_JsonValue {
public:
    MD_JsonNullValue() : MD_JsonValue("MD_JsonNullValue") {}
    const MD_csmString &GetString(int, int) override { return text_; }
    using MD_JsonValue::GetString;
    bool IsNull() override { return true; }
    bool IsStatic() override { return true; }
};

// ---- managers and the framework's globals -----------------------------------------------------------

enum { CUBISM_ID_SLOTS = 65536 };

struct CUBISM_ID_MANAGER {
    MD_csmString *ids[CUBISM_ID_SLOTS];
    int32_t count;
    LIB_CRITICAL_SECTION lock; // for the framework's ID registration; nothing here takes it
};

class MD_CubismRenderState_DeDor {
public:
    // One saved device state of the framework's renderer.
    struct Stored {
        int32_t blendEnable, srcColor, dstColor, srcAlpha, dstAlpha;
        int32_t cullMode, depthEnable, scissorEnable;
        float viewport[4];
    };
};

struct CUBISM_RENDER_STATE_MANAGER {
    MD_csmVector<MD_CubismRenderState_DeDor::Stored> stored;
};

// A framework object that is destroyed through its virtual destructor (the models).
class MD_CubismObject : public MD_CubismAllocated {
public:
    virtual ~MD_CubismObject() = default;
};

struct CUBISM_FRAMEWORK_STATE {
    MD_JsonBoolean *trueValue;
    MD_JsonBoolean *falseValue;
    MD_JsonError *errorValue;   // text "ERROR", shared
    MD_JsonNullValue *nullValue;
    MD_csmVector<MD_csmString> *emptyStringVector;
    CUBISM_RENDER_STATE_MANAGER *renderStateManager; // set by framework code outside this layer
    MD_CubismObject *frameworkObject;                 // likewise
};
extern CUBISM_FRAMEWORK_STATE g_CubismFramework;

// Creates the shared values that are still missing (an allocation that fails leaves its pointer
// null). Returns 0.
int StartCubismFramework();
// Destroys and frees the shared true, false, error and null values and the empty vector, each when
// present, in that order, clearing every pointer. Returns 0.
int ReleaseJsonStatics();
// Deletes the render-state manager and the further framework object when present. Returns 0.
int StopCubismFramework();
// A manager with its lock and 65536 empty slots, or null when it cannot be allocated.
CUBISM_ID_MANAGER *CreateCubismIdManager();
// Deletes the lock, every ID below the count and the manager; null is allowed. Returns 0.
int DeleteCubismIdManager(CUBISM_ID_MANAGER *manager);
// Destroys a framework object through its virtual destructor and frees it; null is allowed.
int DestroyCubismModelObject(MD_CubismObject *object);

// The text that slot 14 sets into the shared error value.
extern const char kJsonTypeMismatchText[]; // "MD_JsonError:type mismatch"
