// What the filter graph's fuzz targets share: the check that ends a run, and the reader of the
// input that gives zeros past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#define FUZZ_CHECK(condition) \
    if (!(condition)) std::abort()

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Up to `n` bytes (fewer at the end of the input): their start, their number in *got.
    const uint8_t *Bytes(size_t n, size_t *got) {
        *got = n < size_ - at_ ? n : size_ - at_;
        const uint8_t *p = data_ + at_;
        at_ += *got;
        return p;
    }

private:
    const uint8_t *data_;
    size_t size_, at_ = 0;
};
