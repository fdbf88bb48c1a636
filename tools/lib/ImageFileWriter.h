// Builds image files byte by byte for the image loaders' tests, fuzz seeds and benchmarks: Windows
// BMP, Truevision TGA, DirectDraw Surface, the layer's "BGRA" and "DBIM" dumps, and PNG from chunks
// (with the filter types chosen row by row). Every field can be given a wrong value on purpose; a
// damaged file is a file too.
#pragma once

#include "MdColorFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zvtools {

// Appends little- and big-endian fields.
struct ByteBuilder {
    std::vector<uint8_t> bytes;
    ByteBuilder &U8(uint32_t v);
    ByteBuilder &Le16(uint32_t v);
    ByteBuilder &Le32(uint32_t v);
    ByteBuilder &Le64(uint64_t v);
    ByteBuilder &Be16(uint32_t v);
    ByteBuilder &Be32(uint32_t v);
    ByteBuilder &Append(const std::vector<uint8_t> &more);
    ByteBuilder &Append(const void *data, size_t size);
    ByteBuilder &Zeros(size_t count);
};

// ---- BMP ------------------------------------------------------------------------------------------

struct BmpFileSpec {
    int32_t width = 1;
    int32_t height = 1; // positive: rows stored bottom row first; negative: top row first
    uint16_t bitCount = 24;
    uint32_t compression = 0; // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    uint32_t infoSize = 40;   // written as given; the header written is always 40 bytes
    std::vector<uint32_t> palette; // 0x00RRGGBB, stored blue, green, red, 0
    std::vector<uint32_t> masks;   // stored after the header (red, green, blue)
    int64_t dataOffset = -1;       // -1: right after the palette or masks
};
// The file: 14-byte file header, 40-byte info header, palette, masks, then `pixelData` as stored.
std::vector<uint8_t> BuildBmpFile(const BmpFileSpec &spec, const std::vector<uint8_t> &pixelData);
// Stored rows of pixel values given top row first, `width` values a row: packed to the bit count
// (1, 4, 8: indices; 16, 24, 32: little-endian values), each row padded to 4 bytes, bottom row first
// when the height is positive.
std::vector<uint8_t> StoreBmpRows(const BmpFileSpec &spec, const std::vector<uint32_t> &pixels);

// ---- TGA ------------------------------------------------------------------------------------------

struct TgaFileSpec {
    uint8_t colorMapType = 0;
    uint8_t imageType = 2; // 1 colour-mapped, 2 true colour, 9 and 10 their RLE forms
    uint16_t mapFirst = 0, mapLength = 0;
    uint8_t mapEntryBits = 0;
    uint16_t xOrigin = 0, yOrigin = 0;
    uint16_t width = 1, height = 1;
    uint8_t pixelDepth = 24;
    uint8_t descriptor = 0x20; // bit 5: top row first; bit 4: right to left
    std::vector<uint8_t> id;
    std::vector<uint8_t> colorMap; // as stored
    bool footer = false;           // the 26-byte version-2 footer
};
std::vector<uint8_t> BuildTgaFile(const TgaFileSpec &spec, const std::vector<uint8_t> &data);
// Run-length packets of values of `valueBytes` bytes: repeated values as runs, the rest as raw packets.
std::vector<uint8_t> EncodeTgaRle(const std::vector<uint8_t> &values, int valueBytes);

// ---- DDS ------------------------------------------------------------------------------------------

struct DdsFileSpec {
    uint32_t headerSize = 124;
    uint32_t flags = 0x1007;
    uint32_t width = 1, height = 1;
    uint32_t pitch = 0;
    uint32_t mipCount = 0;
    uint32_t pixelFormatFlags = 0x40; // 0x4 FourCC, 0x40 RGB
    std::string fourCc;               // four characters, or empty
    uint32_t fourCcNumber = 0;        // used when fourCc is empty
    uint32_t rgbBitCount = 32;
    uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    uint32_t caps = 0x1000, caps2 = 0;
    bool dx10 = false;
    uint32_t dxgiFormat = 0;
};
// "DDS ", the header (headerSize bytes: the standard 124, cut or zero-extended), the DX10 extension
// when asked, then the data.
std::vector<uint8_t> BuildDdsFile(const DdsFileSpec &spec, const std::vector<uint8_t> &data);

// ---- The layer's dumps ------------------------------------------------------------------------------

// "BGRA", the channel depths word, width, height, then the pixels as given.
std::vector<uint8_t> BuildBgraDump(uint32_t depths, int32_t width, int32_t height, const std::vector<uint8_t> &pixels);
// "DBIM" with the image's fields and its format as the dump stores it (5 bytes; the next 31 for mask
// formats; the highest palette index and 2^depth palette entries for depths up to 8), then the
// data. declaredSize -1: the true size; dataOffset -1: right after the header.
std::vector<uint8_t> BuildDbimDump(int32_t width, int32_t height, int32_t pitch, int32_t mipCount, int32_t faceCount,
                                   const COLOR_FORMAT &format, const std::vector<uint8_t> &data,
                                   int64_t declaredSize = -1, int64_t dataOffset = -1);

// ---- PNG ------------------------------------------------------------------------------------------

struct PngChunk {
    std::string type;
    std::vector<uint8_t> data;
    int64_t length = -1; // the length field: -1 for the data's size
};
// The signature and the chunks, each with its length and CRC.
std::vector<uint8_t> BuildPngFile(const std::vector<PngChunk> &chunks);
PngChunk PngHeaderChunk(uint32_t width, uint32_t height, int bitDepth, int colorType, int interlace = 0);
// zlib's compress2 at `level`.
std::vector<uint8_t> DeflateBytes(const std::vector<uint8_t> &data, int level = 6);
// Filters rows of `rowBytes` raw bytes (bytesPerPixel: the filter stride) with the filter types
// given, cycled over the rows; each filtered row starts with its type byte.
std::vector<uint8_t> FilterPngRows(const std::vector<uint8_t> &raw, size_t rowBytes, int bytesPerPixel,
                                   const std::vector<uint8_t> &filterTypes);
// A non-interlaced PNG of raw rows (packed as the format stores them): IHDR, the extra chunks
// before the data (PLTE, tRNS, ...), one IDAT, IEND.
std::vector<uint8_t> BuildSimplePng(uint32_t width, uint32_t height, int bitDepth, int colorType,
                                    const std::vector<uint8_t> &raw, const std::vector<uint8_t> &filterTypes,
                                    const std::vector<PngChunk> &before = {});

// ---- JPEG -----------------------------------------------------------------------------------------

// One marker and what follows it: for a marker with a length (every one but the start and end of
// the image, the restart markers and 0x01) the big-endian length and the data, then `after` as
// given (the entropy-coded data of a scan).
struct JpegSegment {
    uint8_t marker;
    std::vector<uint8_t> data;
    int64_t length = -1; // the length field: -1 for the data's size + 2
    std::vector<uint8_t> after = {};
};
std::vector<uint8_t> BuildJpegFile(const std::vector<JpegSegment> &segments);
// The segments of a baseline JPEG of one grey component whose every sample is 128: the start of
// the image, a quantisation table of ones (0xDB), the frame header (0xC0), a DC and an AC Huffman
// table (0xC4) that each code one symbol in one bit (no difference; the end of the block), the
// scan header (0xDA) with its data (two 0 bits a block, the last byte padded with 1 bits) and
// the end of the image.
std::vector<JpegSegment> FlatGreyJpegSegments(uint16_t width, uint16_t height);

// ---- Pictures of coloured cells -------------------------------------------------------------------

// A picture drawn by code for a game's tiles, sheets and layers: a grid of cells, each filled with
// one colour (0xAARRGGBB; alpha 0 leaves the cell clear) inside a clear margin of `inset` pixels.
struct CellGridImage {
    int32_t cellWidth = 32, cellHeight = 32;
    int32_t columns = 1, rows = 1;
    int32_t inset = 0;
    std::vector<uint32_t> cells; // row by row; cells beyond the list are clear
};
// The largest side of such a picture, in pixels.
constexpr int32_t kMaxCellGridSide = 8192;
// True when the grid's sides are 1..kMaxCellGridSide pixels and the inset leaves a pixel of each cell.
bool IsValidCellGrid(const CellGridImage &image);
// The colour at pixel (x, y) of the picture.
uint32_t CellGridPixel(const CellGridImage &image, int32_t x, int32_t y);
// The picture as an 8-bit RGBA PNG; empty when the grid is not valid.
std::vector<uint8_t> BuildCellGridPng(const CellGridImage &image);

} // namespace zvtools
