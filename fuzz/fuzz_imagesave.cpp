// The image savers over every image the loaders accept: the input is an image file whose last byte
// (not part of the image) chooses the saver (BMP, PNG, DDS, JPEG) and its quality or level. Checked:
// a save either succeeds, and then a BMP, PNG or DDS file loads back at the same size, or fails and
// leaves no file; nothing stays allocated either way.
//
// Seeds: scripts/make-image-seeds.sh (files of every format with a steering byte).
#include "ImageLoadFuzz.h"

#include "MdImageLayer.h"
#include "MdImageLoad.h"
#include "MdImageSave.h"
#include "MdLog.h"

#include <filesystem>
#include <string>
#include <unistd.h>

using image_load_fuzz::Check;

namespace {

const std::u16string &OutputPath() {
    static const std::u16string path = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("zvfuzz_imagesave_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        return (dir / "out.img").u16string();
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t steer;
    if (!image_load_fuzz::StartLoadTarget(data, &size, &steer)) return 0;
    BASEIMAGE image;
    if (LoadBaseImage(nullptr, data, int(size), 1, 0, 0, 0, &image, nullptr, nullptr) != 0) return 0;
    const int allocations = GetLibAllocCount();
    const std::u16string &path = OutputPath();
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path), ec);
    const int kind = steer & 3;
    int result;
    switch (kind) {
    case 0: result = WriteBaseImageBMPFile(path.c_str(), &image); break;
    case 1: result = WriteBaseImagePNGFile(path.c_str(), &image, (steer >> 2) % 10); break;
    case 2: result = WriteBaseImageDDSFile(path.c_str(), &image, 0, 1); break;
    default: result = WriteBaseImageJPEGFile(path.c_str(), &image, steer >> 1, 0); break;
    }
    const bool written = std::filesystem::exists(std::filesystem::path(path), ec);
    Check(result == 0 ? written : !written);
    if (result == 0 && kind != 3) {
        BASEIMAGE back;
        Check(LoadBaseImage(path.c_str(), nullptr, 0, 0, 0, 0, 0, &back, nullptr, nullptr) == 0);
        Check(back.width == image.width && back.height == image.height);
        FreeBaseImagePixels(&back);
    }
    Check(GetLibAllocCount() == allocations);
    FreeBaseImagePixels(&image);
    return 0;
}
