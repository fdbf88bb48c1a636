// Image files that their formats' loaders refuse, made byte by byte by the project's writer
// (tools/lib/ImageFileWriter.h): eleven kinds of broken JPEG built from a flat grey baseline JPEG
// that loads, a PNG whose chunk claims more bytes than the file holds, and the signatures of the
// other formats (BMP, a version-2 TGA's footer, DDS, TIFF in both byte orders, GIF) in front of
// bytes that are no image. Each file is named for its kind and carries its format's extension.
#pragma once

#include "ImageFileWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brokenimages {

struct BrokenImage {
    std::string name;
    std::vector<uint8_t> bytes;
};

inline constexpr uint16_t kJpegSide = 64;
// The markers of the frame header, the quantisation tables and the scan header.
inline constexpr uint8_t kFrameHeader = 0xC0, kQuantisation = 0xDB, kScanHeader = 0xDA;

// The segments of the grey JPEG, and the index of the first with `marker`.
inline std::vector<zvtools::JpegSegment> GreyJpeg() { return zvtools::FlatGreyJpegSegments(kJpegSide, kJpegSide); }
inline size_t SegmentOf(const std::vector<zvtools::JpegSegment> &segments, uint8_t marker) {
    for (size_t i = 0; i < segments.size(); ++i)
        if (segments[i].marker == marker) return i;
    return segments.size();
}

// The JPEG that the broken ones are made from: it loads, as 64 x 64 of grey 128.
inline std::vector<uint8_t> WholeJpeg() { return zvtools::BuildJpegFile(GreyJpeg()); }

inline std::vector<BrokenImage> BrokenImageFiles() {
    using zvtools::JpegSegment;
    std::vector<BrokenImage> files;
    auto jpeg = [&](const char *name, void (*spoil)(std::vector<JpegSegment> &)) {
        std::vector<JpegSegment> segments = GreyJpeg();
        spoil(segments);
        files.push_back({std::string("jpeg-") + name + ".jpg", zvtools::BuildJpegFile(segments)});
    };
    jpeg("cut-after-frame-header", [](std::vector<JpegSegment> &s) { s.resize(SegmentOf(s, kFrameHeader) + 1); });
    jpeg("no-frame-header", [](std::vector<JpegSegment> &s) { s.erase(s.begin() + long(SegmentOf(s, kFrameHeader))); });
    // The frame header's data: precision, height and width (big-endian), components, then for the
    // one component its number, sampling and quantisation table.
    jpeg("zero-width", [](std::vector<JpegSegment> &s) {
        std::vector<uint8_t> &f = s[SegmentOf(s, kFrameHeader)].data;
        f[3] = f[4] = 0;
    });
    jpeg("zero-height", [](std::vector<JpegSegment> &s) {
        std::vector<uint8_t> &f = s[SegmentOf(s, kFrameHeader)].data;
        f[1] = f[2] = 0;
    });
    jpeg("huge-frame", [](std::vector<JpegSegment> &s) {
        std::vector<uint8_t> &f = s[SegmentOf(s, kFrameHeader)].data;
        f[1] = f[2] = f[3] = f[4] = 0xFF; // 65535 x 65535
    });
    jpeg("bad-quantisation-table", [](std::vector<JpegSegment> &s) { s[SegmentOf(s, kQuantisation)].data[0] = 0x07; });
    jpeg("missing-quantisation-table", [](std::vector<JpegSegment> &s) { s[SegmentOf(s, kFrameHeader)].data[8] = 1; });
    jpeg("huge-segment-length", [](std::vector<JpegSegment> &s) {
        s.insert(s.begin() + 1, JpegSegment{0xFE, {'n', 'o', 't', 'e'}, 0xFFFF});
    });
    jpeg("garbage-scan", [](std::vector<JpegSegment> &s) {
        s[SegmentOf(s, kScanHeader)].after = {0x5A, 0xFF, 0xC4, 0x13, 0xFF, 0xE7, 0x00, 0x42, 0xFF, 0xDB, 0x99};
        s.pop_back();
    });
    jpeg("cut-after-scan-header", [](std::vector<JpegSegment> &s) {
        s[SegmentOf(s, kScanHeader)].after.clear();
        s.pop_back();
    });
    jpeg("flipped-marker", [](std::vector<JpegSegment> &s) { s[SegmentOf(s, kFrameHeader)].marker = 0x3F; });

    const std::vector<uint8_t> grey(16 * 16, 128);
    std::vector<zvtools::PngChunk> chunks = {zvtools::PngHeaderChunk(16, 16, 8, 0),
                                             {"IDAT", zvtools::DeflateBytes(zvtools::FilterPngRows(grey, 16, 1, {0}))},
                                             {"IEND", {}}};
    chunks[1].length = 0x7FFFFFF0;
    files.push_back({"png-huge-chunk-length.png", zvtools::BuildPngFile(chunks)});

    const std::vector<uint8_t> noImage = {'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e', ' ', 'h', 'e', 'r', 'e'};
    auto signed_ = [&](const char *name, std::vector<uint8_t> head) {
        head.insert(head.end(), noImage.begin(), noImage.end());
        files.push_back({name, head});
    };
    signed_("bmp-signature.bmp", {'B', 'M'});
    signed_("dds-signature.dds", {'D', 'D', 'S', ' '});
    signed_("tiff-little-endian.tif", {'I', 'I', 42, 0});
    signed_("tiff-big-endian.tif", {'M', 'M', 0, 42});
    signed_("gif-signature.gif", {'G', 'I', 'F', '8', '9', 'a'});
    // A version-2 TGA of no size: its footer announces the format.
    zvtools::TgaFileSpec tga;
    tga.width = tga.height = 0;
    tga.footer = true;
    files.push_back({"tga-footer.tga", zvtools::BuildTgaFile(tga, noImage)});
    return files;
}

} // namespace brokenimages
