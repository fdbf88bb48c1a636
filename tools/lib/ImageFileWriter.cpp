// Image files built byte by byte: BMP, TGA, DDS, the "BGRA" and "DBIM" dumps, and PNG.
#include "ImageFileWriter.h"

#include <cstring>

#include <zlib.h>

namespace zvtools {

// Keeps the low eight bits, which lets the wider writers pass shifted values without masking.
// Returning the builder allows the chained calls used throughout.
ByteBuilder &ByteBuilder::U8(uint32_t v) {
    bytes.push_back(uint8_t(v));
    return *this;
}
// The low half goes first: 0x1234 becomes 34 12. The Be variants below put the high half first.
ByteBuilder &ByteBuilder::Le16(uint32_t v) { return U8(v).U8(v >> 8); }
ByteBuilder &ByteBuilder::Le32(uint32_t v) { return Le16(v).Le16(v >> 16); }
ByteBuilder &ByteBuilder::Le64(uint64_t v) { return Le32(uint32_t(v)).Le32(uint32_t(v >> 32)); }
ByteBuilder &ByteBuilder::Be16(uint32_t v) { return U8(v >> 8).U8(v); }
ByteBuilder &ByteBuilder::Be32(uint32_t v) { return Be16(v >> 16).Be16(v); }
ByteBuilder &ByteBuilder::Append(const std::vector<uint8_t> &more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}
// `data` must not point into this builder's own buffer, because the insertion may move it.
ByteBuilder &ByteBuilder::Append(const void *data, size_t size) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    bytes.insert(bytes.end(), p, p + size);
    return *this;
}
ByteBuilder &ByteBuilder::Zeros(size_t count) {
    bytes.insert(bytes.end(), count, 0);
    return *this;
}

// ---- BMP ------------------------------------------------------------------------------------------

std::vector<uint8_t> BuildBmpFile(const BmpFileSpec &spec, const std::vector<uint8_t> &pixelData) {
    // 14 bytes of file header, 40 of info header and 4 for each mask and palette entry: 256
    // colours without masks give 54 + 1024 = 1078. The stated `infoSize` does not enter the sum.
    const uint32_t headerBytes = 14 + 40 + uint32_t(spec.palette.size() + spec.masks.size()) * 4;
    // A negative `dataOffset` puts the pixels directly behind the header.
    const uint32_t offset = spec.dataOffset < 0 ? headerBytes : uint32_t(spec.dataOffset);
    ByteBuilder b;
    b.U8('B').U8('M').Le32(offset + uint32_t(pixelData.size())).Le32(0).Le32(offset);
    b.Le32(spec.infoSize).Le32(uint32_t(spec.width)).Le32(uint32_t(spec.height)).Le16(1).Le16(spec.bitCount);
    b.Le32(spec.compression).Le32(uint32_t(pixelData.size())).Le32(2835).Le32(2835).Le32(0).Le32(0);
    for (uint32_t m : spec.masks) b.Le32(m);
    // An entry 0xRRGGBB is stored as blue, green, red and a zero.
    for (uint32_t c : spec.palette) b.U8(c).U8(c >> 8).U8(c >> 16).U8(0);
    if (b.bytes.size() < offset) b.Zeros(offset - b.bytes.size());
    // An offset inside the header cuts it here, so the pixel data begins exactly where the header
    // says, even for a deliberately small offset.
    b.bytes.resize(offset);
    return b.Append(pixelData).bytes;
}

std::vector<uint8_t> StoreBmpRows(const BmpFileSpec &spec, const std::vector<uint32_t> &pixels) {
    const int width = spec.width, height = spec.height < 0 ? -spec.height : spec.height;
    // Rows are padded to a multiple of four bytes: three 24-bit pixels have 72 bits, and (72 + 31)
    // / 32 * 4 gives 12 bytes, three of them padding.
    const size_t rowBytes = (size_t(spec.bitCount) * width + 31) / 32 * 4;
    std::vector<uint8_t> out(rowBytes * height, 0);
    for (int y = 0; y < height; ++y) {
        // `pixels` has the top row first. A positive height stores the bottom row first, a
        // negative one keeps the order.
        uint8_t *row = out.data() + rowBytes * (spec.height > 0 ? height - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            const uint32_t v = pixels[size_t(y) * width + x];
            switch (spec.bitCount) {
            // The leftmost pixel takes the highest bit, so x = 2 is shifted by 5. Here and for 4
            // bits the values are OR-ed in, which needs the buffer to start as zeros.
            case 1: row[x / 8] |= uint8_t((v & 1) << (7 - x % 8)); break;
            case 4: row[x / 2] |= uint8_t((v & 15) << (x % 2 ? 0 : 4)); break;
            case 8: row[x] = uint8_t(v); break;
            default:
                // 16, 24 and 32 bits are stored low byte first.
                for (int i = 0; i < spec.bitCount / 8; ++i) row[x * (spec.bitCount / 8) + i] = uint8_t(v >> (8 * i));
            }
        }
    }
    return out;
}

// ---- TGA ------------------------------------------------------------------------------------------

std::vector<uint8_t> BuildTgaFile(const TgaFileSpec &spec, const std::vector<uint8_t> &data) {
    ByteBuilder b;
    b.U8(uint32_t(spec.id.size())).U8(spec.colorMapType).U8(spec.imageType);
    b.Le16(spec.mapFirst).Le16(spec.mapLength).U8(spec.mapEntryBits);
    b.Le16(spec.xOrigin).Le16(spec.yOrigin).Le16(spec.width).Le16(spec.height).U8(spec.pixelDepth).U8(spec.descriptor);
    b.Append(spec.id).Append(spec.colorMap).Append(data);
    if (spec.footer) {
        // The footer is 26 bytes: two zero offsets, the 17 characters of the signature and a NUL.
        b.Le32(0).Le32(0);
        b.Append("TRUEVISION-XFILE.", 17).U8(0);
    }
    return b.bytes;
}

std::vector<uint8_t> EncodeTgaRle(const std::vector<uint8_t> &values, int valueBytes) {
    std::vector<uint8_t> out;
    // Counts whole values; bytes left over at the end are not encoded.
    const size_t count = values.size() / size_t(valueBytes);
    auto same = [&](size_t i, size_t j) {
        return std::memcmp(values.data() + i * valueBytes, values.data() + j * valueBytes, size_t(valueBytes)) == 0;
    };
    size_t i = 0;
    while (i < count) {
        size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) ++run;
        // Two or more equal values become one packet: the high bit, the length minus one, then the
        // value once. Seven bits for the length limit a packet to 128 values. The function knows
        // no image width, so packets may run across row ends.
        if (run > 1) {
            out.push_back(uint8_t(0x80 | (run - 1)));
            out.insert(out.end(), values.begin() + long(i * valueBytes), values.begin() + long((i + 1) * valueBytes));
            i += run;
            continue;
        }
        // Collects differing values and stops just before the next equal pair, which is better
        // stored as a run. With one-byte values, A A B C C becomes 81 A, 00 B, 81 C.
        size_t raw = 1;
        while (i + raw < count && raw < 128 && !(i + raw + 1 < count && same(i + raw, i + raw + 1))) ++raw;
        out.push_back(uint8_t(raw - 1));
        out.insert(out.end(), values.begin() + long(i * valueBytes), values.begin() + long((i + raw) * valueBytes));
        i += raw;
    }
    return out;
}

// ---- DDS ------------------------------------------------------------------------------------------

std::vector<uint8_t> BuildDdsFile(const DdsFileSpec &spec, const std::vector<uint8_t> &data) {
    ByteBuilder h;
    h.Le32(spec.headerSize).Le32(spec.flags).Le32(spec.height).Le32(spec.width).Le32(spec.pitch).Le32(0);
    h.Le32(spec.mipCount).Zeros(44);
    h.Le32(32).Le32(spec.pixelFormatFlags);
    // A code of exactly four characters is written as text; with another length the number takes
    // its place, so the field stays four bytes wide.
    if (spec.fourCc.size() == 4) h.Append(spec.fourCc.data(), 4);
    else h.Le32(spec.fourCcNumber);
    h.Le32(spec.rgbBitCount);
    for (uint32_t m : spec.masks) h.Le32(m);
    h.Le32(spec.caps).Le32(spec.caps2).Zeros(12);
    // The standard header is 124 bytes; another stated size cuts it or adds zeros.
    h.bytes.resize(spec.headerSize < 4 ? 4 : spec.headerSize, 0);
    ByteBuilder b;
    b.Append("DDS ", 4).Append(h.bytes);
    // These 20 bytes follow the header as resized above, so a shortened or lengthened header moves
    // them too.
    if (spec.dx10) b.Le32(spec.dxgiFormat).Le32(3).Le32(0).Le32(1).Le32(0);
    return b.Append(data).bytes;
}

// ---- Dumps --------------------------------------------------------------------------------------------

std::vector<uint8_t> BuildBgraDump(uint32_t depths, int32_t width, int32_t height, const std::vector<uint8_t> &pixels) {
    ByteBuilder b;
    b.Append("BGRA", 4).Le32(depths).Le32(uint32_t(width)).Le32(uint32_t(height)).Append(pixels);
    return b.bytes;
}

std::vector<uint8_t> BuildDbimDump(int32_t width, int32_t height, int32_t pitch, int32_t mipCount, int32_t faceCount,
                                   const COLOR_FORMAT &format, const std::vector<uint8_t> &data, int64_t declaredSize,
                                   int64_t dataOffset) {
    uint8_t record[COLOR_FORMAT_RECORD_BYTES];
    WriteColorFormatRecord(&format, record, sizeof record);
    ByteBuilder f;
    // The first five bytes of the format record are stored in every case; the rest depends on the
    // format.
    f.Append(record, 5);
    if (format.formatCode == 0 && (format.bitsPerChannel == 0 || format.channelCount == 0)) {
        f.Append(record + 5, 31);
        // The tail grows with the bit depth: 4 + (4 << 8) = 1028 bytes at depth 8, and 12 at depth
        // 1.
        if (format.bitDepth <= 8) f.Append(record + 36, 4 + (size_t(4) << format.bitDepth));
    }
    // 36 is the fixed part: 4 for the tag, six 32-bit fields and a 64-bit size. The format bytes
    // come on top.
    const uint32_t headerBytes = 36 + uint32_t(f.bytes.size());
    const uint32_t offset = dataOffset < 0 ? headerBytes : uint32_t(dataOffset);
    ByteBuilder b;
    b.Append("DBIM", 4).Le32(uint32_t(width)).Le32(uint32_t(height)).Le32(uint32_t(pitch));
    b.Le32(uint32_t(mipCount)).Le32(uint32_t(faceCount)).Le32(offset);
    // A negative `declaredSize` stores the true size of the data; another value is stored as
    // given, even if it differs.
    b.Le64(declaredSize < 0 ? data.size() : uint64_t(declaredSize)).Append(f.bytes);
    if (b.bytes.size() < offset) b.Zeros(offset - b.bytes.size());
    b.bytes.resize(offset);
    return b.Append(data).bytes;
}

// ---- PNG ------------------------------------------------------------------------------------------

std::vector<uint8_t> BuildJpegFile(const std::vector<JpegSegment> &segments) {
    ByteBuilder b;
    for (const JpegSegment &s : segments) {
        b.U8(0xFF).U8(s.marker);
        // Start, end, 0x01 and the restart markers have no length field. The mask 0xF8 covers 0xD0
        // to 0xD7 in one test.
        const bool bare = s.marker == 0xD8 || s.marker == 0xD9 || s.marker == 0x01 || (s.marker & 0xF8) == 0xD0;
        // The length includes its own two bytes, so 65 data bytes are stored as 67. A length given
        // in the segment replaces it without changing the data.
        if (!bare) b.Be16(uint32_t(s.length >= 0 ? uint64_t(s.length) : s.data.size() + 2)).Append(s.data);
        // Bytes that follow the segment without being counted in its length, such as the coded
        // picture data after a scan header.
        b.Append(s.after);
    }
    return b.bytes;
}

std::vector<JpegSegment> FlatGreyJpegSegments(uint16_t width, uint16_t height) {
    std::vector<uint8_t> quantisation(65, 1);
    quantisation[0] = 0x00; // 8-bit values, table 0
    // Sample precision, then height before width, then one component with 1 x 1 sampling that uses
    // table 0.
    const std::vector<uint8_t> frame = {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width),
                                        1, 1, 0x11, 0};
    // One code of length 1 for the symbol 0.
    std::vector<uint8_t> dc(18, 0), ac(18, 0);
    dc[0] = 0x00;
    ac[0] = 0x10;
    // Both tables hold a table number, 16 counts by code length and one symbol. The count for
    // length 1 is set and the symbol stays 0, so in either table the single bit 0 stands for
    // symbol 0.
    dc[1] = ac[1] = 1;
    const std::vector<uint8_t> scanHeader = {1, 1, 0x00, 0, 63, 0};
    const size_t blocks = size_t((width + 7) / 8) * size_t((height + 7) / 8);
    // An 8 x 8 block takes two bits: no DC change, then end of block. All coefficients are
    // therefore zero, which decodes to a flat mid grey.
    std::vector<uint8_t> scan((2 * blocks + 7) / 8, 0);
    // Unused bits of the last byte are set to ones. A 17 x 8 picture has three blocks, so six bits
    // are used and the byte is 0x03. Without blocks `used` is 0, and the empty vector is not
    // touched.
    if (const size_t used = 2 * blocks % 8) scan.back() = uint8_t((1u << (8 - used)) - 1);
    return {{0xD8, {}},          {0xDB, quantisation}, {0xC0, frame}, {0xC4, dc}, {0xC4, ac},
            {0xDA, scanHeader, -1, scan}, {0xD9, {}}};
}

std::vector<uint8_t> BuildPngFile(const std::vector<PngChunk> &chunks) {
    ByteBuilder b;
    b.Append("\x89PNG\r\n\x1A\n", 8);
    for (const PngChunk &c : chunks) {
        b.Be32(uint32_t(c.length >= 0 ? uint64_t(c.length) : c.data.size()));
        const size_t typeAt = b.bytes.size();
        b.Append(c.type.data(), 4).Append(c.data);
        // The checksum covers the type and the data but not the length, and is computed over the
        // bytes just appended. It therefore still fits the real data when `c.length` states
        // another size.
        b.Be32(uint32_t(crc32(0, b.bytes.data() + typeAt, uInt(4 + c.data.size()))));
    }
    return b.bytes;
}

PngChunk PngHeaderChunk(uint32_t width, uint32_t height, int bitDepth, int colorType, int interlace) {
    ByteBuilder b;
    b.Be32(width).Be32(height).U8(uint32_t(bitDepth)).U8(uint32_t(colorType)).U8(0).U8(0).U8(uint32_t(interlace));
    return {"IHDR", b.bytes};
}

std::vector<uint8_t> DeflateBytes(const std::vector<uint8_t> &data, int level) {
    // compressBound gives the largest size the result can have; compress2 then replaces `size`
    // with the real one, to which the buffer is cut.
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, data.data(), uLong(data.size()), level);
    out.resize(size);
    return out;
}

std::vector<uint8_t> FilterPngRows(const std::vector<uint8_t> &raw, size_t rowBytes, int bytesPerPixel,
                                   const std::vector<uint8_t> &filterTypes) {
    // A row size of zero gives no rows, and an incomplete last row is dropped.
    const size_t rows = rowBytes ? raw.size() / rowBytes : 0;
    std::vector<uint8_t> out;
    out.reserve(rows * (rowBytes + 1));
    for (size_t y = 0; y < rows; ++y) {
        // The list of filter types repeats down the picture: {1, 2} alternates them, and an empty
        // list means no filtering.
        const uint8_t type = filterTypes.empty() ? 0 : filterTypes[y % filterTypes.size()];
        out.push_back(type);
        // The neighbours come from `raw`, not from the filtered output, because a decoder predicts
        // from bytes it has already restored.
        const uint8_t *row = raw.data() + y * rowBytes, *above = y ? row - rowBytes : nullptr;
        for (size_t i = 0; i < rowBytes; ++i) {
            // `a` is the same byte of the pixel to the left, `b` the one above and `c` the one
            // above left. Outside the picture they count as 0.
            const int a = i >= size_t(bytesPerPixel) ? row[i - bytesPerPixel] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= size_t(bytesPerPixel) ? above[i - bytesPerPixel] : 0;
            int predictor = 0;
            switch (type) {
            case 1: predictor = a; break;
            case 2: predictor = b; break;
            case 3: predictor = (a + b) / 2; break;
            case 4: {
                // The Paeth predictor takes the neighbour nearest to a + b - c. For a = 10, b =
                // 20, c = 12 that is 18, with distances 8, 2 and 6, so `b` is taken. Ties prefer
                // `a`, then `b`.
                const int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: break; // 0, and types beyond 4 stored unfiltered
            }
            // The difference wraps at eight bits: 3 - 5 is stored as 254, and adding 5 again gives
            // 3.
            out.push_back(uint8_t(row[i] - predictor));
        }
    }
    return out;
}

std::vector<uint8_t> BuildSimplePng(uint32_t width, uint32_t height, int bitDepth, int colorType,
                                    const std::vector<uint8_t> &raw, const std::vector<uint8_t> &filterTypes,
                                    const std::vector<PngChunk> &before) {
    // Channels by colour type. The zeros at 1 and 5, and types outside the table, are treated as
    // one channel below, so such files can be built too.
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int bitsPerPixel = bitDepth * (colorType >= 0 && colorType < 7 && kChannels[colorType] ? kChannels[colorType] : 1);
    // Rows are rounded up to whole bytes: ten 1-bit grey pixels take two bytes. `raw` has to be
    // packed the same way.
    const size_t rowBytes = (size_t(width) * bitsPerPixel + 7) / 8;
    std::vector<PngChunk> chunks = {PngHeaderChunk(width, height, bitDepth, colorType)};
    chunks.insert(chunks.end(), before.begin(), before.end());
    // The filter works on whole bytes, so pixels smaller than a byte use a distance of 1.
    chunks.push_back({"IDAT", DeflateBytes(FilterPngRows(raw, rowBytes, (bitsPerPixel + 7) / 8, filterTypes))});
    chunks.push_back({"IEND", {}});
    return BuildPngFile(chunks);
}

bool IsValidCellGrid(const CellGridImage &image) {
    // Multiplied in 64 bits so that large factors cannot overflow before the side limit is tested.
    // BuildCellGridPng relies on this test for its 32-bit products. The inset must leave at least
    // one pixel: a cell 8 wide allows 3 but not 4.
    const int64_t w = int64_t(image.cellWidth) * image.columns, h = int64_t(image.cellHeight) * image.rows;
    return image.cellWidth > 0 && image.cellHeight > 0 && image.columns > 0 && image.rows > 0 && w <= kMaxCellGridSide &&
           h <= kMaxCellGridSide && image.inset >= 0 && 2 * int64_t(image.inset) < image.cellWidth &&
           2 * int64_t(image.inset) < image.cellHeight;
}

uint32_t CellGridPixel(const CellGridImage &image, int32_t x, int32_t y) {
    // The position inside the cell decides about the margin. The image must have passed
    // IsValidCellGrid, since a zero cell size would divide by zero, and `x` and `y` must not be
    // negative.
    const int32_t cx = x % image.cellWidth, cy = y % image.cellHeight;
    if (cx < image.inset || cy < image.inset || cx >= image.cellWidth - image.inset || cy >= image.cellHeight - image.inset)
        return 0;
    // Cells are numbered row by row. With 8 x 8 cells in 4 columns, the pixel (17, 9) lies in cell
    // 1 * 4 + 2 = 6. Cells beyond the end of the list are clear.
    const size_t cell = size_t(y / image.cellHeight) * size_t(image.columns) + size_t(x / image.cellWidth);
    return cell < image.cells.size() ? image.cells[cell] : 0;
}

std::vector<uint8_t> BuildCellGridPng(const CellGridImage &image) {
    // An invalid grid gives an empty result instead of a file, which the caller has to test for.
    if (!IsValidCellGrid(image)) return {};
    const int32_t width = image.cellWidth * image.columns, height = image.cellHeight * image.rows;
    std::vector<uint8_t> raw;
    raw.reserve(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The colour has alpha in its top byte, then red, green and blue; the PNG row wants
            // red, green, blue, alpha.
            const uint32_t c = CellGridPixel(image, x, y);
            const uint8_t alpha = uint8_t(c >> 24);
            // A clear pixel is stored as zeros, so equal pictures give equal files.
            raw.push_back(alpha ? uint8_t(c >> 16) : 0);
            raw.push_back(alpha ? uint8_t(c >> 8) : 0);
            raw.push_back(alpha ? uint8_t(c) : 0);
            raw.push_back(alpha);
        }
    // Filter 1 on all rows stores differences to the pixel on the left, so the inside of a flat
    // cell turns into zeros that compress well.
    return BuildSimplePng(uint32_t(width), uint32_t(height), 8, 6, raw, {1});
}

} // namespace zvtools
