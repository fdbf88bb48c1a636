// Internal helpers shared by the MdChar source files (not part of the layer's interface).
#pragma once

#include <cstddef>
#include <cstdint>

// The system's conversion from a code page to UTF-16 (see PlatMultiByteToWideChar).
typedef int (*CodePageConverter)(unsigned codePage, uint32_t flags, const char *src, int srcBytes, char16_t *dst,
                                 int dstUnits);
// Fills the forward and reverse tables (65,536 zeroed entries each) of a table code page by asking
// the converter for every code of the code page's range.
void BuildCodePageTables(int format, CodePageConverter convert, uint16_t *forward, uint16_t *reverse);
// Builds the tables of a table code page (nothing for other formats).
void CharCodeTablesEnsure(int format);
// The built forward (code to UTF-16) and reverse (UTF-16 to code) tables of a table code page, 65,536
// entries each; null for other formats.
const uint16_t *CharCodeForwardTable(int format);
const uint16_t *CharCodeReverseTable(int format);
// ReadCharCode that reads at most availBytes bytes; the length is 0 at the end of the text.
uint32_t ReadCharCodeLimited(const void *text, size_t availBytes, int format, int *bytesOut);
// ConvertStringCharCode through the generic path (read, ConvertCharCode, write) for any pair,
// also one that has a direct converter.
int ConvertStringCharCodeGeneric(const void *src, ptrdiff_t srcLength, int srcFormat, void *dst, size_t dstBytes,
                                 int dstFormat);
// InitDefaultCharCodeFormats with a given OEM code page.
void InitDefaultCharCodeFormatsFrom(unsigned oemCodePage);
// Clears the char and wide formats and the char-set index (tests only).
void ResetCharCodeFormatsForTest();

// Memory from the allocator set with SetCharCodeAllocator.
void *CharCodeAllocate(size_t bytes, const char *file, int line);
void CharCodeRelease(void *block);

// Number of code units before the terminator of a string with units of 1, 2 or 4 bytes.
size_t CharCodeUnitLength(const void *text, int unitBytes);

// A work buffer on the caller's stack that moves to allocated memory when it must grow.
class CharCodeBuffer {
public:
    CharCodeBuffer(uint8_t *stack, size_t stackBytes) : data_(stack), capacity_(stackBytes) {}
    ~CharCodeBuffer() {
        if (heap_) CharCodeRelease(data_);
    }
    CharCodeBuffer(const CharCodeBuffer &) = delete;
    CharCodeBuffer &operator=(const CharCodeBuffer &) = delete;
    // Makes room for `bytes` bytes (the contents are not kept); false when memory is short.
    bool Reserve(size_t bytes) {
        if (bytes <= capacity_) return true;
        void *p = CharCodeAllocate(bytes, __FILE__, __LINE__);
        if (p == nullptr) return false;
        if (heap_) CharCodeRelease(data_);
        data_ = static_cast<uint8_t *>(p);
        capacity_ = bytes;
        heap_ = true;
        return true;
    }
    uint8_t *Data() const { return data_; }

private:
    uint8_t *data_;
    size_t capacity_;
    bool heap_ = false;
};

// A text decoded into character codes (StringToCharCodeArray), ended by 0: on the stack up to
// 4,032 bytes, in allocated memory beyond.
class CharCodeArray {
public:
    CharCodeArray() : buffer_(reinterpret_cast<uint8_t *>(stack_), sizeof stack_) {}
    // False when the memory for a long text is short.
    bool Decode(const void *text, int format);
    const uint32_t *Data() const { return reinterpret_cast<const uint32_t *>(buffer_.Data()); }

private:
    uint32_t stack_[1008];
    CharCodeBuffer buffer_;
};
