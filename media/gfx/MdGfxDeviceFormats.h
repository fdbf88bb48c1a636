// The colour formats behind a hardware back end's device formats: each row names a device format and
// how its pixels are laid out, by channel masks or (channelCount set) by channels of one size, integer
// or float. A back end keeps one table of its rows and looks its formats up there.
#pragma once

#include "MdColorFormat.h"

#include <cstddef>
#include <cstdint>

struct DEVICE_COLOR_FORMAT_ROW {
    uint32_t format;
    int bits;
    uint32_t red, green, blue, alpha;
    int channelCount, bitsPerChannel, isFloat;
};

// A format of bits bits per pixel given by its channel masks.
constexpr DEVICE_COLOR_FORMAT_ROW MaskFormatRow(uint32_t format, int bits, uint32_t red, uint32_t green,
                                                uint32_t blue, uint32_t alpha) {
    return {format, bits, red, green, blue, alpha, 0, 0, 0};
}
// A format of count channels of bitsPerChannel bits each.
constexpr DEVICE_COLOR_FORMAT_ROW ChannelFormatRow(uint32_t format, int count, int bitsPerChannel, int isFloat) {
    return {format, count * bitsPerChannel, 0, 0, 0, 0, count, bitsPerChannel, isFloat};
}

template <size_t N> class DeviceColorFormats {
public:
    explicit DeviceColorFormats(const DEVICE_COLOR_FORMAT_ROW (&rows)[N]) {
        for (size_t i = 0; i < N; ++i) {
            const DEVICE_COLOR_FORMAT_ROW &r = rows[i];
            formats_[i] = r.format;
            if (r.channelCount != 0)
                InitColorDataFromMasks(&colors_[i], r.bits, 0, 0, 0, 0, r.channelCount, r.bitsPerChannel, r.isFloat);
            else
                InitColorDataFromMasks(&colors_[i], r.bits, r.red, r.green, r.blue, r.alpha);
        }
    }
    // The colour format of the device format; null for one outside the table.
    const COLOR_FORMAT *Find(uint32_t format) const {
        for (size_t i = 0; i < N; ++i)
            if (formats_[i] == format) return &colors_[i];
        return nullptr;
    }

private:
    uint32_t formats_[N] = {};
    COLOR_FORMAT colors_[N] = {};
};
