// A screen the program saved as a PNG file (the file command, the screenshot key), read back
// through libpng.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

// The file's pixels as 0x00RRGGBB values, row by row, and its size; empty when it cannot be read.
inline std::vector<uint32_t> ReadScreenPngPixels(const std::filesystem::path &path, int *width, int *height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str())) return {};
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    for (uint32_t &p : pixels) p &= 0xFFFFFF;
    *width = int(image.width), *height = int(image.height);
    return pixels;
}
