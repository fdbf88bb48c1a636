// Helpers of the image loader tests: a loader run over bytes in memory (checking that a refusal
// leaves nothing allocated and no pixels), the test images of the libraries' sources, and the
// pixels of a decoded image as rows of bytes.
#pragma once

#include "MdFile.h"
#include "MdImageDecoders.h"
#include "MdMemory.h"
#include "TestFolders.h"
#include "unit/ImageTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace imagetest {

using Bytes = std::vector<uint8_t>;

// Runs a loader over the bytes through an in-memory stream. On refusal the image holds no pixels
// and the loader has freed everything it allocated.
inline int Decode(IMAGE_LOADER_FUNC loader, const Bytes &bytes, TestImage *image, int headerOnly = 0) {
    FreeBaseImagePixels(image);
    const int allocations = GetLibAllocCount();
    MEMORY_STREAM *memory = OpenMemoryStream(bytes.data(), bytes.size());
    IMAGE_STREAM stream = {*GetMemoryStreamFuncs(), memory};
    const int result = loader(&stream, image, headerOnly);
    FreeLibMemory(memory);
    if (result != 0) {
        EXPECT_EQ(image->pixels, nullptr) << "a refusal handed on pixels";
        if (image->pixels) image->pixels = nullptr;
        EXPECT_EQ(GetLibAllocCount(), allocations) << "a refusal left blocks allocated";
        std::memset(static_cast<BASEIMAGE *>(image), 0, sizeof(BASEIMAGE));
    } else if (headerOnly) {
        EXPECT_EQ(image->pixels, nullptr) << "a header-only load read pixels";
    }
    return result;
}

// The bytes of row y (width x bytes per pixel).
inline Bytes Row(const TestImage &image, int y) {
    const uint8_t *p = image.At(0, y);
    return Bytes(p, p + size_t(image.width) * image.colorFormat.bytesPerPixel);
}
// All rows, without the padding of the pitch.
inline Bytes Pixels(const TestImage &image) {
    Bytes all;
    for (int y = 0; y < image.height; ++y) {
        const Bytes r = Row(image, y);
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

inline Bytes ReadFileBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The test images scripts/deps.sh keeps from the libraries' sources: folder "png", "tiff" or "jpeg".
// A missing folder is a failure that names the script.
inline std::filesystem::path TestImageFolder(const char *kind) {
    const std::filesystem::path folder = std::filesystem::path(ZV_TEST_IMAGE_DIR) / kind;
    if (!std::filesystem::is_directory(folder))
        ADD_FAILURE() << "no test images in " << folder.string() << ": run scripts/deps.sh";
    return folder;
}

// The files of a test-image folder with the extension, by name.
inline std::vector<std::filesystem::path> TestImageFiles(const char *kind, const char *extension) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(TestImageFolder(kind), ec))
        if (entry.path().extension() == extension) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace imagetest
