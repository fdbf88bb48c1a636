// The DirectDraw Surface loader: the D3DFORMAT codes of its table, DXT1 to DXT5 and BC7 blocks, and
// RGB mask layouts, with mip-map chains and cube maps.
#include "MdImageDecodeInternal.h"
#include "MdImageDecoders.h"

#include <cstring>

namespace {

const char kDds[] = "DDS";

// A row has one of two forms: a nonzero depth with colour masks, or depth 0 with a channel count,
// bits per channel and a float flag.
struct D3dFormat {
    uint32_t code;
    uint8_t depth; // mask form: bit depth; 0 for the multi-channel rows
    uint32_t red, green, blue, alpha;
    uint8_t channels, bitsPerChannel, floatFlag;
};

// The codes are unique, so the first match is the only one. Code 23 is 16 bits with 5-6-5 masks;
// code 113 is four 16-bit float channels.
const D3dFormat kD3dFormats[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {23, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
    {24, 16, 0x7C00, 0x03E0, 0x001F, 0, 0, 0, 0},
    {25, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
    {26, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
    {27, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
    {29, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},
    {30, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u, 0, 0, 0},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 0, 0, 0},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
    {34, 0, 0, 0, 0, 0, 2, 16, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u, 0, 0, 0},
    {36, 0, 0, 0, 0, 0, 4, 16, 0},
    {81, 0, 0, 0, 0, 0, 1, 16, 0},
    {111, 0, 0, 0, 0, 0, 1, 16, 1},
    {112, 0, 0, 0, 0, 0, 2, 16, 1},
    {113, 0, 0, 0, 0, 0, 4, 16, 1},
    {114, 0, 0, 0, 0, 0, 1, 32, 1},
    {115, 0, 0, 0, 0, 0, 2, 32, 1},
    {116, 0, 0, 0, 0, 0, 4, 32, 1},
};

// Reads four characters the way the header field is read, so the two compare as numbers: "DX10" is
// 0x30315844. The text must have at least four characters.
uint32_t FourCc(const char *text) { return ReadLe32(reinterpret_cast<const uint8_t *>(text)); }

// The byte sizes of a mip chain, level by level: `unit` bytes per cell, cells of cellSide pixels
// square (4 for blocks, 1 for pixels), sides halving and never below 1.
struct MipChain {
    int64_t width, height;
    int cellSide;
    int64_t unit;
    int64_t LevelBytes() const {
        // Partial cells count as whole ones: 10 by 6 pixels in cells of 4 with 8-byte units is 3 *
        // 2 * 8 = 48 bytes.
        return ((width + cellSide - 1) / cellSide) * ((height + cellSide - 1) / cellSide) * unit;
    }
    void Next() {
        // Halving rounds down: 5, 2, 1, and then 1 for each further level.
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    // The number of whole levels (at most `levels`) whose bytes fit in `room`, and their total.
    int64_t LevelsWithin(int64_t levels, int64_t room, int64_t *total) {
        int64_t count = 0, sum = 0;
        while (count < levels) {
            const int64_t bytes = LevelBytes();
            // Comparing with what is left avoids adding a large level to the sum first.
            if (bytes > room - sum) break;
            sum += bytes;
            ++count;
            // From here on the sizes no longer change, so the remaining levels are found by
            // division. A level count from the file can be near 2^32, and stepping through it
            // would take that many rounds.
            if (LevelBytes() == unit && width <= cellSide && height <= cellSide) {
                // Every further level is one cell.
                int64_t more = (room - sum) / unit;
                if (more > levels - count) more = levels - count;
                sum += more * unit;
                count += more;
                break;
            }
            Next();
        }
        *total = sum;
        return count;
    }
};

} // namespace

// The colour format is looked for in three steps: the table of numeric codes, the block codes,
// then the masks. The data size follows from format, levels and faces, and everything is read into
// one block in file order. A stream without "DDS" returns -1 and sets no reason; after later
// refusals some image fields may already be set.
int DecodeDDSImage(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly) {
    // The header as file offsets 0..127: magic, size, then the fields.
    uint8_t h[128] = {};
    if (!ReadImageStream(stream, h, 4) || h[0] != 'D' || h[1] != 'D' || h[2] != 'S') return -1;
    if (!ReadImageStream(stream, h + 4, 4)) return RefuseImage(kDds, "the header is cut short");
    const uint32_t headerSize = ReadLe32(h + 4);
    if (headerSize < 4) return RefuseImage(kDds, "a header size below 4");
    // Fields past a standard header are not read; they are skipped.
    const uint32_t kept = headerSize - 4 < 120 ? headerSize - 4 : 120;
    if (!ReadImageStream(stream, h + 8, kept) || !SeekImageStream(stream, int64_t(headerSize - 4 - kept), 1))
        return RefuseImage(kDds, "the header is cut short");
    const uint32_t flags = ReadLe32(h + 8), pfFlags = ReadLe32(h + 80), fourCc = ReadLe32(h + 84);
    const uint32_t caps = ReadLe32(h + 108), caps2 = ReadLe32(h + 112);
    const uint32_t width = ReadLe32(h + 16), height = ReadLe32(h + 12);

    COLOR_FORMAT &f = image->colorFormat;
    int blockCode = 0, blockBytes = 0;
    bool chosen = false;
    // The table is used only when this flag stands alone; with other flags the field is tried as
    // block text and then as masks.
    if (pfFlags == 0x4)
        for (const D3dFormat &d : kD3dFormats)
            if (d.code == fourCc) {
                InitColorDataFromMasks(&f, d.depth, d.red, d.green, d.blue, d.alpha, d.channels, d.bitsPerChannel,
                                       d.floatFlag);
                chosen = true;
                break;
            }
    if (!chosen && (pfFlags & 0x4)) {
        std::memset(&f, 0, sizeof f);
        if (fourCc == FourCc("DX10")) {
            // The extension lies between header and pixels, so reading it also brings the stream
            // to the pixel data, from which the available bytes are measured later.
            uint8_t extension[20];
            if (!ReadImageStream(stream, extension, sizeof extension))
                return RefuseImage(kDds, "the DX10 header is cut short");
            const uint32_t dxgi = ReadLe32(extension);
            // Another value leaves blockCode at 0, and the file must then qualify through its
            // masks.
            if (dxgi == 98 || dxgi == 99) {
                blockCode = dxgi == 98 ? 6 : 7;
                blockBytes = 16;
            }
        } else if (fourCc == FourCc("DXT1")) {
            blockCode = 1;
            blockBytes = 8;
        } else if (fourCc == FourCc("DXT2") || fourCc == FourCc("DXT3") || fourCc == FourCc("DXT4") ||
                   fourCc == FourCc("DXT5")) {
            // h[87] is the last character of the code, so the block code equals its digit: DXT5
            // gives 2 + 3 = 5.
            blockCode = 2 + int(h[87] - '2');
            blockBytes = 16;
        }
        chosen = blockCode != 0;
    }
    if (!chosen) {
        if (!(pfFlags & 0x40)) return RefuseImage(kDds, "a pixel format the layer does not read");
        const uint32_t bits = ReadLe32(h + 88), red = ReadLe32(h + 92), green = ReadLe32(h + 96);
        // This pattern and the next are described as one or two 8-bit channels instead of as
        // colour masks.
        if (bits == 8 && red == 0xFF) {
            InitColorDataFromMasks(&f, 0, 0, 0, 0, 0, 1, 8);
        } else if (bits == 16 && red == 0xFF00 && green == 0xFF) {
            InitColorDataFromMasks(&f, 0, 0, 0, 0, 0, 2, 8);
        } else {
            InitColorDataFromMasks(&f, int(bits & 0xFF), red, green, ReadLe32(h + 100), ReadLe32(h + 104));
            // The full value is tested because only its low byte was passed on: 288 would
            // otherwise pass as 32.
            if (bits > 32 || !IsColorFormatValid(&f)) return RefuseImage(kDds, "RGB masks the layer does not read");
        }
    }
    // All three flags are needed; without them the stored count is ignored and 0 means no chain.
    const int64_t mipCount = (flags & 0x20000) && (caps & 0x8) && (caps & 0x400000) ? ReadLe32(h + 28) : 0;
    // A cube needs its own flag and all six face bits; with fewer faces the file loads as a single
    // image.
    const int faces = (caps2 & 0x200) && (caps2 & 0xFC00) == 0xFC00 ? 6 : 1;
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return RefuseImage(kDds, "an empty image");
    if (!ImagePixelsWithinLimit(width, height)) return RefuseImage(kDds, "the image is larger than the layer loads");
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->faceCount = faces == 6 ? 6 : 0;

    // Counted from the current position, after the header and any DX10 extension.
    const int64_t available = ImageStreamEnd(stream) - TellImageStream(stream);
    int64_t levels = mipCount, total = 0;
    if (blockCode) {
        InitColorDataFromMasks(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
        // Set after the call above, which fills the whole format. A block covers 16 pixels, so 8
        // bytes make 4 bits per pixel and 16 bytes make 8.
        f.formatCode = uint8_t(blockCode);
        f.bitDepth = uint8_t(blockCode == 1 ? 4 : 8);
        image->mipCount = int32_t(mipCount > INT32_MAX ? INT32_MAX : mipCount);
        // This returns before the data is measured, so a header-only success does not show that
        // the blocks are all there.
        if (headerOnly) return 0;
        // Sides are rounded up to whole blocks first: 10 becomes 12.
        MipChain chain{(int64_t(width) + 3) & ~int64_t(3), (int64_t(height) + 3) & ~int64_t(3), 4, blockBytes};
        const int64_t wanted = mipCount < 2 ? 1 : mipCount;
        // Unlike plain pixels below, a block chain must be complete. The room is divided by the
        // faces because total is one face's bytes until it is multiplied below; one level of 256
        // by 256 DXT1 is 64 * 64 * 8 = 32,768.
        if (chain.LevelsWithin(wanted, available / faces, &total) != wanted || ImageBytes(total, faces) < 0)
            return RefuseImage(kDds, "the blocks are cut short or larger than the layer loads");
        total *= faces;
    } else {
        const int64_t pixelBytes = f.bytesPerPixel;
        if (pixelBytes == 0) return RefuseImage(kDds, "a pixel format the layer does not read");
        // The stored pitch counts only when its flag is set; otherwise rows are taken as tightly
        // packed.
        int64_t pitch = (flags & 0x8) ? int64_t(ReadLe32(h + 20)) : int64_t(width) * pixelBytes;
        // Mip levels are stored without row padding.
        if (mipCount >= 2) pitch = int64_t(width) * pixelBytes;
        // A pitch below the row size would make rows overlap.
        if (pitch < int64_t(width) * pixelBytes || ImageBytes(pitch, height, faces) < 0)
            return RefuseImage(kDds, "a pitch shorter than a row, or an image larger than the layer loads");
        image->mipCount = int32_t(mipCount > INT32_MAX ? INT32_MAX : mipCount);
        if (headerOnly) return 0;
        image->pitch = int32_t(pitch);
        if (mipCount < 2) {
            total = pitch * height * faces;
            if (total > available) return RefuseImage(kDds, "the pixel data is cut short");
        } else {
            // A chain cut short ends at the last whole level.
            MipChain chain{width, height, 1, pixelBytes * faces};
            // The unit covers one pixel in all faces, so the total is for the whole cube and each
            // face gets the same number of levels.
            levels = chain.LevelsWithin(mipCount, available, &total);
            if (levels == 0) return RefuseImage(kDds, "the pixel data is cut short");
            // The earlier check covered only the top level; the smaller levels can add about a
            // third to that.
            if (total > IMAGE_MAX_PIXEL_BYTES) return RefuseImage(kDds, "the image is larger than the layer loads");
        }
        // The count now tells what was loaded, so it can be lower than the one a header-only call
        // reports.
        image->mipCount = int32_t(levels);
    }
    void *pixels = AllocImageBytes(total, __LINE__);
    if (!pixels) return RefuseImage(kDds, "out of memory for the pixels");
    if (!ReadImageStream(stream, pixels, size_t(total))) {
        FreeLibMemory(pixels);
        return RefuseImage(kDds, "the pixel data reads short");
    }
    image->pixels = pixels;
    return 0;
}
