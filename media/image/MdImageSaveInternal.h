// What the image savers share: the output file and the conversion of an image into rows of plain
// bytes.
#pragma once

#include "MdBaseImageRecord.h"

#include <cstddef>

// One file being written: Write records the first failure; Finish replaces the old file only when
// every write succeeded (and the caller saw no error of its own), else the old file stays.
class SaveFile {
public:
    // fileName, or charName converted from the layer's character code when fileName is null.
    SaveFile(const char16_t *fileName, const char *charName);
    ~SaveFile(); // gives an unfinished file up
    SaveFile(const SaveFile &) = delete;
    SaveFile &operator=(const SaveFile &) = delete;
    bool IsOpen() const { return file_ != nullptr; }
    bool Write(const void *data, size_t size);
    // 0 once the file has replaced the old one; -1 (old file kept) after any failure or with ok false.
    int Finish(bool ok = true);

private:
    void *file_ = nullptr;
    bool failed_ = false;
};

// A copy of the image in 8-bit channels in byte order: red, green, blue (RGB24, 3 bytes) or red, green,
// blue, alpha (4 bytes), rows width x bytes long. Block-compressed images are expanded. 0, or -1
// (nothing allocated).
int MakeByteOrderImage(const BASEIMAGE *source, bool withAlpha, BASEIMAGE *out);
