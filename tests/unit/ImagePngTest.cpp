// The two PNG loaders: the fast decoder and the libpng loader against libpng's own low-level read
// (PngReference.h) on every file of libpng's PNG suite and on made images of every colour type,
// depth, transparency and filter type; then the fast decoder's edge cases and refusals on files
// built chunk by chunk.
#include "ImageFileWriter.h"
#include "MdImageDecoders.h"
#include "unit/ImageLoadTestUtil.h"
#include "unit/PngReference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_ImagePngTest {

using namespace imagetest;
using imagetest::Bytes; // not the one another file of the unity group brings in
using zvtools::PngChunk;

namespace {

// The image equals libpng's read: size, bytes per pixel, pitch without padding, pixels, and the
// palette entries the file has.
void ExpectEqualsReference(const TestImage &image, const pngref::Image &ref) {
    // A failed ASSERT leaves this helper only, not the test that called it. The shape is asserted
    // first so that the pixel and palette comparisons run on an image of the expected size and
    // layout.
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(image.width, int(ref.width));
    ASSERT_EQ(image.height, int(ref.height));
    ASSERT_EQ(image.colorFormat.bytesPerPixel, ref.bytesPerPixel);
    // No padding at the row ends: 13 pixels of 4 bytes must give a pitch of 52. A padded pitch
    // would fail here even where the pixels are right.
    EXPECT_EQ(image.pitch, image.width * ref.bytesPerPixel);
    EXPECT_EQ(Pixels(image), ref.pixels);
    // PNG colour types 4 and 6 carry an alpha channel of their own; the lower types get one only
    // through a tRNS chunk. Each side of the comparison is a yes or no, so the check also fails
    // when an opaque file gains an alpha channel.
    EXPECT_EQ(image.colorFormat.alphaWidth != 0, ref.colorType >= 4 || ref.transparency);
    // Only the entries the reference lists are compared. With an empty reference palette the loop
    // does nothing.
    for (size_t i = 0; i < ref.palette.size(); ++i) EXPECT_EQ(image.colorFormat.palette[i], ref.palette[i]) << i;
}

// Entry i is red 7i, green 255 - i, blue 3i + 1, each cut to a byte: entry 2 is 14, 253, 7. Green
// alone tells up to 256 entries apart, so a wrong index shows as a wrong colour. More than 256
// entries may be asked for, which the refusal cases use.
std::vector<uint8_t> Plte(int entries) {
    std::vector<uint8_t> p;
    for (int i = 0; i < entries; ++i) p.insert(p.end(), {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3 + 1)});
    return p;
}

// Samples per pixel, indexed by PNG colour type: grey 1, RGB 3, palette index 1, grey with alpha
// 2, RGBA 4. Types 1 and 5 do not exist in PNG and hold 0.
const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};

} // namespace

TEST(ImagePng, EverySuiteFileEqualsLibpngsRead) {
    const auto files = TestImageFiles("png", ".png");
    // A floor on the count, so that an empty or half-filled folder cannot pass by giving the loop
    // nothing to check.
    EXPECT_GE(files.size(), 60u);
    int fast = 0, interlaced = 0;
    for (const auto &path : files) {
        SCOPED_TRACE(path.filename().string());
        const Bytes bytes = ReadFileBytes(path);
        const pngref::Image ref = pngref::Read(bytes);
        ASSERT_TRUE(ref.ok);
        TestImage viaFast, viaLib;
        if (ref.interlace) {
            // Refused by the fast decoder, read by libpng.
            EXPECT_EQ(Decode(DecodePNGImageFast, bytes, &viaFast), -1);
            // Nothing is compared for the fast decoder here, since it gave no image; the libpng
            // loader below still has to read the same file.
            ++interlaced;
        } else {
            ASSERT_EQ(Decode(DecodePNGImageFast, bytes, &viaFast), 0);
            ExpectEqualsReference(viaFast, ref);
            ++fast;
        }
        // The libpng loader gets every file, interlaced or not, so a plain file is compared with
        // the reference twice, once for each loader.
        ASSERT_EQ(Decode(DecodePNGImageLib, bytes, &viaLib), 0);
        ExpectEqualsReference(viaLib, ref);
    }
    // Both branches above must have run on a good number of files. If the interlace flag were
    // misread, one of the two counts would fall short.
    EXPECT_GT(fast, 30);
    EXPECT_GT(interlaced, 20);
}

TEST(ImagePng, InterlacedFilesDecodeAsTheirTwins) {
    // "ibasn0g01.png" is the interlaced "basn0g01.png": libpng's loader gives the fast decoder's
    // pixels, white as 255 at 1 bit too.
    int twins = 0;
    for (const auto &path : TestImageFiles("png", ".png")) {
        const std::string name = path.filename().string();
        // The pairing is by file name alone: a leading 'i' is dropped and the rest must exist in
        // the same folder. Files whose remainder does not exist are passed over and not counted.
        if (name[0] != 'i') continue;
        const auto twin = path.parent_path() / name.substr(1);
        if (!std::filesystem::exists(twin)) continue;
        SCOPED_TRACE(name);
        TestImage interlacedImage, plainImage;
        ASSERT_EQ(Decode(DecodePNGImageLib, ReadFileBytes(path), &interlacedImage), 0);
        ASSERT_EQ(Decode(DecodePNGImageFast, ReadFileBytes(twin), &plainImage), 0);
        // Colours and alpha (a twin's palette may list its colours in another order).
        EXPECT_EQ(interlacedImage.colorFormat.bytesPerPixel, plainImage.colorFormat.bytesPerPixel);
        // Asserted, not expected: the loops below read both images at the same coordinates,
        // bounded by the plain image's size.
        ASSERT_EQ(interlacedImage.width, plainImage.width);
        ASSERT_EQ(interlacedImage.height, plainImage.height);
        for (int y = 0; y < plainImage.height; ++y)
            for (int x = 0; x < plainImage.width; ++x) {
                int a[4], b[4];
                // Reading through the channels makes images comparable whatever their palette
                // order: the same colour under index 3 in one and 5 in the other gives the same
                // four values.
                ReadBaseImagePixel(&interlacedImage, x, y, &a[0], &a[1], &a[2], &a[3]);
                ReadBaseImagePixel(&plainImage, x, y, &b[0], &b[1], &b[2], &b[3]);
                // The four channels are compared as one vector, so a failure prints both whole
                // pixels, and the ASSERT stops at the first wrong one instead of reporting
                // thousands.
                ASSERT_EQ(std::vector<int>(a, a + 4), std::vector<int>(b, b + 4)) << x << "," << y;
            }
        if (name == "ibasn0g01.png") {
            const Bytes p = Pixels(interlacedImage);
            // One bit has two values, so after scaling only 0 and 255 may appear. Samples left as
            // 0 and 1 would fail here.
            for (uint8_t v : p) EXPECT_TRUE(v == 0 || v == 255) << int(v);
        }
        ++twins;
    }
    // Skipped files leave no other trace, so this floor is what shows that the pairing by name
    // still finds its files.
    EXPECT_GE(twins, 25);
}

TEST(ImagePng, MadeImagesOfEveryLayoutAndFilterEqualLibpngsRead) {
    struct Layout {
        int colorType, depth;
        bool transparency;
    };
    // 20 layouts come from the first loop and 8 from the second. With 5 starting filters and 3
    // sizes that is 420 combinations; the two 16-bit palette layouts are skipped below, which
    // leaves 390 files, each decoded by both loaders.
    std::vector<Layout> layouts;
    for (int depth : {1, 2, 4, 8, 16}) {
        layouts.push_back({0, depth, false});
        layouts.push_back({0, depth, true});
        layouts.push_back({3, depth, false});
        layouts.push_back({3, depth, true});
    }
    // PNG allows RGB and the two alpha types only at 8 and 16 bits. Of these only RGB may have a
    // tRNS chunk, as types 4 and 6 already store alpha.
    for (int depth : {8, 16})
        for (int type : {2, 4, 6}) {
            layouts.push_back({type, depth, false});
            if (type == 2) layouts.push_back({type, depth, true});
        }
    // A fixed seed: the same bytes come out on every run, so a failing combination can be
    // repeated.
    std::mt19937 rng(7);
    for (const Layout &l : layouts)
        for (int first = 0; first < 5; ++first)
            for (const auto &size : {std::pair<int, int>{13, 6}, {1, 5}, {9, 1}}) {
                // Filter types 0..4 row after row, starting with `first` on the first row.
                const std::vector<uint8_t> filters = {uint8_t(first), uint8_t((first + 1) % 5), uint8_t((first + 2) % 5),
                                                      uint8_t((first + 3) % 5), uint8_t((first + 4) % 5)};
                SCOPED_TRACE("type " + std::to_string(l.colorType) + " depth " + std::to_string(l.depth) +
                             (l.transparency ? " tRNS" : "") + " first filter " + std::to_string(first) + " " +
                             std::to_string(size.first) + "x" + std::to_string(size.second));
                // The sizes pick out the filters' missing neighbours. 13 x 6 runs all five filters
                // in one file, 1 x 5 has no pixel to the left in any row, and 9 x 1 has no row
                // above, so `first` alone decides its filter.
                const int w = size.first, h = size.second;
                const int bits = l.depth * kChannels[l.colorType];
                // Rounded up to whole bytes, as PNG starts each row on a byte: 13 pixels of 1 bit
                // take 2 bytes, 9 pixels of 4 bits take 5.
                const size_t rowBytes = (size_t(w) * bits + 7) / 8;
                std::vector<uint8_t> raw(rowBytes * h);
                // The spare bits at the end of a row are random as well, so a decoder that let
                // them reach the pixels would differ from the reference.
                for (uint8_t &b : raw) b = uint8_t(rng());
                // Some pixels equal the key, so both alphas occur.
                std::vector<PngChunk> extra;
                // As many entries as the depth can index: 2, 4, 16 or 256. Random indices
                // therefore never point past the PLTE. The inner limit of 8 keeps the shift at 256
                // for depth 16, which is skipped further down.
                if (l.colorType == 3) extra.push_back({"PLTE", Plte(std::min(256, 1 << std::min(l.depth, 8)))});
                if (l.transparency) {
                    if (l.colorType == 3) {
                        // No longer than the palette (libpng ignores a longer one).
                        extra.push_back({"tRNS", l.depth == 1 ? Bytes{0, 128} : Bytes{0, 128, 255}});
                    } else if (l.colorType == 0) {
                        // The key is the first pixel's value, so at least that pixel matches.
                        // Below 8 bits it sits in the top bits: 0xB4 at depth 2 gives 0xB4 >> 6 =
                        // 2. At 16 bits only the high byte is the pixel's and the low byte is
                        // 0x34, so 0x12 gives the key 0x1234.
                        const uint16_t key = uint16_t(l.depth == 16 ? raw[0] << 8 | 0x34 : (raw[0] >> (8 - std::min(l.depth, 8))));
                        extra.push_back({"tRNS", {uint8_t(key >> 8), uint8_t(key)}});
                    } else {
                        std::vector<uint8_t> key;
                        // Each of the three key samples takes two bytes whatever the depth. At 8
                        // bits they are 0 and the first pixel's sample; at 16 bits the sample's
                        // high byte fills both, so 0x12 gives 0x1212.
                        for (int c = 0; c < 3; ++c) key.insert(key.end(), {uint8_t(l.depth == 16 ? raw[2 * c] : 0), raw[c * (l.depth / 8)]});
                        extra.push_back({"tRNS", key});
                    }
                }
                if (l.colorType == 3 && l.depth == 16) continue; // a palette of 16 bits libpng refuses
                const Bytes file = zvtools::BuildSimplePng(uint32_t(w), uint32_t(h), l.depth, l.colorType, raw, filters, extra);
                // A file that libpng itself refuses is not passed over: ExpectEqualsReference
                // starts by asserting ref.ok.
                const pngref::Image ref = pngref::Read(file);
                TestImage viaFast, viaLib;
                ASSERT_EQ(Decode(DecodePNGImageFast, file, &viaFast), 0);
                ExpectEqualsReference(viaFast, ref);
                ASSERT_EQ(Decode(DecodePNGImageLib, file, &viaLib), 0);
                ExpectEqualsReference(viaLib, ref);
            }
}

// ---- The fast decoder's own cases -----------------------------------------------------------------------

namespace {

// One byte per pixel and no filtering, so the decoded pixels must equal `raw` as it stands. The
// tests below rely on that.
Bytes Grey8(int w, int h, const std::vector<uint8_t> &raw, std::vector<PngChunk> extra = {}) {
    return zvtools::BuildSimplePng(uint32_t(w), uint32_t(h), 8, 0, raw, {0}, extra);
}

// The chunks of a file (signature stripped) to rearrange.
std::vector<PngChunk> ChunksOf(const Bytes &file) {
    std::vector<PngChunk> chunks;
    // Starts after the 8 signature bytes. A chunk is a 4-byte length, a 4-byte type, the data and
    // a 4-byte CRC, so the smallest one takes 12 bytes and the loop ends when fewer are left.
    for (size_t pos = 8; pos + 12 <= file.size();) {
        // The length is big-endian and counts the data only. It is taken as it stands, so the file
        // must be well formed.
        const uint32_t n = uint32_t(file[pos]) << 24 | file[pos + 1] << 16 | file[pos + 2] << 8 | file[pos + 3];
        chunks.push_back({std::string(file.begin() + long(pos + 4), file.begin() + long(pos + 8)),
                          Bytes(file.begin() + long(pos + 8), file.begin() + long(pos + 8 + n))});
        // Steps over the CRC too, which is not kept: a chunk here is its type and data.
        pos += 12 + n;
    }
    return chunks;
}

} // namespace

TEST(ImagePngFast, SamplesKeysAndPalettes) {
    TestImage image;
    // Grey below 8 bits is scaled to 8 bits.
    ASSERT_EQ(Decode(DecodePNGImageFast, zvtools::BuildSimplePng(4, 1, 2, 0, {0x1B}, {0}), &image), 0);
    // 0x1B is 00 01 10 11 in bits, the samples 0, 1, 2, 3. Each is multiplied by 255 / 3 = 85.
    EXPECT_EQ(Pixels(image), (Bytes{0, 85, 170, 255}));
    EXPECT_EQ(image.colorFormat.palette[85], 0x555555u);
    // 0xA0 starts with the bits 1, 0, 1; the other five belong to no pixel.
    ASSERT_EQ(Decode(DecodePNGImageFast, zvtools::BuildSimplePng(3, 1, 1, 0, {0xA0}, {0}), &image), 0);
    EXPECT_EQ(Pixels(image), (Bytes{255, 0, 255}));

    // 16-bit RGB with the key (1000, 2000, 3000): only high bytes (3, 7, 11) are compared.
    const Bytes rgb16 = {0x03, 0xE8, 0x07, 0xD0, 0x0B, 0xB8, 0x03, 0xE9, 0x07, 0xFF, 0x0B, 0xFF, 0x04, 0xE8, 0x07, 0xD0, 0x0B, 0xB8};
    ASSERT_EQ(Decode(DecodePNGImageFast,
                     zvtools::BuildSimplePng(3, 1, 16, 2, rgb16, {0}, {{"tRNS", {0x03, 0xE8, 0x07, 0xD0, 0x0B, 0xB8}}}), &image),
              0);
    // Stored blue, green, red, alpha. The second pixel differs from the key only in its low bytes
    // (0x03E9, 0x07FF, 0x0BFF) and is still transparent; the third has the high byte 4 in red and
    // stays opaque.
    EXPECT_EQ(Pixels(image), (Bytes{11, 7, 3, 0, 11, 7, 3, 0, 11, 7, 4, 255}));

    // A palette of 16 entries with 3 alphas: the rest opaque, the highest index 15.
    ASSERT_EQ(Decode(DecodePNGImageFast,
                     zvtools::BuildSimplePng(2, 1, 8, 3, {2, 15}, {0}, {{"PLTE", Plte(16)}, {"tRNS", {10, 20, 30}}}), &image),
              0);
    EXPECT_EQ(image.colorFormat.maxPaletteIndex, 15);
    EXPECT_EQ(image.colorFormat.alphaMask, 0xFF000000u);
    // The third tRNS byte becomes the top byte of entry 2. Entry 3 has no tRNS byte and entry 200
    // not even a PLTE entry, and both must read as opaque.
    EXPECT_EQ(image.colorFormat.palette[2] >> 24, 30u);
    EXPECT_EQ(image.colorFormat.palette[3] >> 24, 255u);
    EXPECT_EQ(image.colorFormat.palette[200] >> 24, 255u);
    // Past the PLTE the builder's default colours stay.
    COLOR_FORMAT defaults{};
    InitColorDataPalette8(&defaults, 1);
    EXPECT_EQ(image.colorFormat.palette[200], defaults.palette[200]);
    // The same file without tRNS: there is no alpha channel, and the top byte of an entry is then
    // 0, not 255.
    ASSERT_EQ(Decode(DecodePNGImageFast, zvtools::BuildSimplePng(2, 1, 8, 3, {2, 15}, {0}, {{"PLTE", Plte(16)}}), &image), 0);
    EXPECT_EQ(image.colorFormat.alphaWidth, 0);
    EXPECT_EQ(image.colorFormat.palette[3] >> 24, 0u);
}

TEST(ImagePngFast, ChunkOrderAndTheDeflateStream) {
    const std::vector<uint8_t> raw = {1, 2, 3, 4, 5, 6};
    const Bytes plain = Grey8(3, 2, raw);
    std::vector<PngChunk> chunks = ChunksOf(plain);
    ASSERT_EQ(chunks.size(), 3u);
    // The whole zlib stream sits in this one chunk; the cases below cut, follow or damage it.
    const Bytes data = chunks[1].data;
    // Pixels are compared only where success is expected. A failed ASSERT leaves the lambda alone,
    // so the later cases still run.
    auto expectRaw = [&](const std::vector<PngChunk> &c, int result) {
        TestImage image;
        ASSERT_EQ(Decode(DecodePNGImageFast, zvtools::BuildPngFile(c), &image), result);
        if (result == 0) {
            EXPECT_EQ(Pixels(image), raw);
        }
    };
    const PngChunk ihdr = chunks[0], iend = chunks[2];
    // Neither half is a stream by itself, so the decoder has to carry its inflate state from one
    // IDAT to the next.
    const size_t half = data.size() / 2;
    const PngChunk part1 = {"IDAT", Bytes(data.begin(), data.begin() + long(half))};
    const PngChunk part2 = {"IDAT", Bytes(data.begin() + long(half), data.end())};
    {
        SCOPED_TRACE("two IDATs with a chunk of another kind between them are one stream");
        expectRaw({ihdr, part1, {"tEXt", {'a', 0, 'b'}}, part2, iend}, 0);
    }
    {
        SCOPED_TRACE("a PLTE or tRNS after the data is read");
        TestImage image;
        ASSERT_EQ(Decode(DecodePNGImageFast, zvtools::BuildPngFile({ihdr, chunks[1], {"tRNS", {0, 1}}, iend}), &image), 0);
        EXPECT_EQ(image.colorFormat.bytesPerPixel, 4);
        // Pixel (0, 0) is grey 1 and the key {0, 1} is 1: the colour stays 0x010101 and alpha
        // becomes 0. A chunk that follows the IDAT thus turns the result from 1 into 4 bytes per
        // pixel.
        EXPECT_EQ(image.Code(0, 0), 0x00010101u);
    }
    {
        SCOPED_TRACE("an empty IDAT before the stream's end: no progress");
        // The two halves are the ones that decoded above; the empty chunk between them is all that
        // makes this fail.
        expectRaw({ihdr, part1, {"IDAT", {}}, part2, iend}, -1);
    }
    {
        SCOPED_TRACE("IDAT data after the stream's end is not read");
        expectRaw({ihdr, chunks[1], {"IDAT", {0xDE, 0xAD}}, iend}, 0);
    }
    {
        SCOPED_TRACE("a stream that gives more or fewer bytes than the image");
        // The image needs 2 rows of a filter byte and 3 pixels, 8 bytes. This stream holds 12, a
        // whole row too many, and the next one 7, a single byte too few.
        const Bytes longer = zvtools::DeflateBytes({0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9});
        expectRaw({ihdr, {"IDAT", longer}, iend}, -1);
        const Bytes shorter = zvtools::DeflateBytes({0, 1, 2, 3, 0, 4, 5});
        expectRaw({ihdr, {"IDAT", shorter}, iend}, -1);
    }
    {
        SCOPED_TRACE("a damaged stream");
        Bytes damaged = data;
        // A zlib stream ends with a checksum of the inflated bytes. The pixels still inflate
        // correctly, so only a decoder that runs the stream to its end notices.
        damaged[damaged.size() - 1] ^= 0x55; // its checksum
        expectRaw({ihdr, {"IDAT", damaged}, iend}, -1);
    }
    {
        SCOPED_TRACE("the header alone: a damaged stream is not inflated");
        TestImage image;
        // The last argument 1 asks for the header only. The three IDAT bytes are no valid stream,
        // yet the call succeeds and fills in size and pitch.
        ASSERT_EQ(Decode(DecodePNGImageFast, zvtools::BuildPngFile({ihdr, {"IDAT", {1, 2, 3}}, iend}), &image, 1), 0);
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(image.pitch, 3);
    }
}

TEST(ImagePngFast, RefusesWhatItDoesNotRead) {
    // The file the other cases are cut from. The test above shows that it decodes, so each refusal
    // comes from the one thing changed.
    const Bytes plain = Grey8(3, 2, {1, 2, 3, 4, 5, 6});
    const std::vector<PngChunk> c = ChunksOf(plain);
    const PngChunk ihdr = c[0], idat = c[1], iend = c[2];
    struct Case {
        const char *name;
        Bytes file;
    };
    Bytes cutChunk = plain;
    // Offset 8 skips the signature and 3 more reaches the lowest byte of the big-endian length,
    // which was 13.
    cutChunk[8 + 3] = 200; // IHDR claims 200 bytes
    // IEND has no data, so it is exactly the last 12 bytes.
    Bytes noEnd(plain.begin(), plain.end() - 12);
    const std::vector<Case> cases = {
        {"interlaced", zvtools::BuildPngFile({zvtools::PngHeaderChunk(3, 2, 8, 0, 1), idat, iend})},
        {"a chunk running past the end of the data", cutChunk},
        {"no IEND", noEnd},
        {"no IHDR", zvtools::BuildPngFile({idat, iend})},
        {"no IDAT", zvtools::BuildPngFile({ihdr, iend})},
        {"a second IHDR", zvtools::BuildPngFile({ihdr, ihdr, idat, iend})},
        {"a second PLTE", zvtools::BuildSimplePng(1, 1, 8, 3, {0}, {0}, {{"PLTE", Plte(2)}, {"PLTE", Plte(2)}})},
        {"a PLTE of 257 entries", zvtools::BuildSimplePng(1, 1, 8, 3, {0}, {0}, {{"PLTE", Plte(257)}})},
        {"a tRNS of 257 entries", zvtools::BuildSimplePng(1, 1, 8, 3, {0}, {0}, {{"PLTE", Plte(4)}, {"tRNS", Bytes(257, 1)}})},
        {"a palette image without PLTE", zvtools::BuildSimplePng(1, 1, 8, 3, {0}, {0})},
        {"a grey tRNS of one byte", Grey8(3, 2, {1, 2, 3, 4, 5, 6}, {{"tRNS", {1}}})},
        {"an RGB tRNS of four bytes", zvtools::BuildSimplePng(1, 1, 8, 2, {1, 2, 3}, {0}, {{"tRNS", {0, 1, 0, 2}}})},
        {"filter type 5", zvtools::BuildSimplePng(3, 2, 8, 0, {1, 2, 3, 4, 5, 6}, {0, 5})},
        {"filter type 5 at 4 bits", zvtools::BuildSimplePng(3, 2, 4, 0, {1, 2, 3, 4}, {5, 0})},
        {"grey of 3 bits", zvtools::BuildSimplePng(1, 1, 3, 0, {0}, {0})},
        {"RGB of 4 bits", zvtools::BuildSimplePng(1, 1, 4, 2, {0, 0}, {0})},
        {"colour type 5", zvtools::BuildSimplePng(1, 1, 8, 5, {0}, {0})},
        {"filter method 1", [&] {
             // Byte 11 of the IHDR data is the filter method: width and height take 8 bytes, then
             // come depth, colour type and compression.
             PngChunk h = ihdr;
             h.data[11] = 1;
             return zvtools::BuildPngFile({h, idat, iend});
         }()},
        {"width 0", zvtools::BuildPngFile({zvtools::PngHeaderChunk(0, 2, 8, 0), idat, iend})},
        // 60000 x 60000 grey needs 3.6 GB: refused before anything is allocated, as is an image
        // its few data bytes cannot inflate to.
        {"60000 x 60000", zvtools::BuildPngFile({zvtools::PngHeaderChunk(60000, 60000, 8, 0), idat, iend})},
        {"8000 x 8000 from 17 bytes", zvtools::BuildPngFile({zvtools::PngHeaderChunk(8000, 8000, 8, 0), idat, iend})},
        {"a wrong signature", [&] {
             Bytes b = plain;
             b[1] = 'Q';
             return b;
         }()},
        {"seven bytes", Bytes(plain.begin(), plain.begin() + 7)},
    };
    // Each case gets a fresh image, and EXPECT lets the rest run after one is wrongly accepted.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TestImage image;
        EXPECT_EQ(Decode(DecodePNGImageFast, k.file, &image), -1);
    }

    // A stream that is not in memory is refused before any byte is read.
    MEMORY_STREAM *memory = OpenMemoryStream(plain.data(), plain.size());
    STREAM_ACCESS_FUNCS funcs = *GetMemoryStreamFuncs();
    // Static because the lambda below must convert to a plain function pointer and so cannot
    // capture a local.
    static int reads;
    reads = 0; // not the count of an earlier run of this test in the process
    // Same memory and same results as the original Read; only the function pointer differs. That
    // alone must be enough for the fast decoder to refuse.
    funcs.Read = [](void *buffer, size_t size, size_t count, void *s) {
        ++reads;
        return GetMemoryStreamFuncs()->Read(buffer, size, count, s);
    };
    IMAGE_STREAM stream = {funcs, memory};
    TestImage image;
    EXPECT_EQ(DecodePNGImageFast(&stream, &image, 0), -1);
    EXPECT_EQ(reads, 0);
    // The libpng loader reads it.
    EXPECT_EQ(DecodePNGImageLib(&stream, &image, 0), 0);
    // Nothing rewinds the stream between the two calls, so this also shows that the refusal left
    // it usable from the start.
    EXPECT_EQ(Pixels(image), (Bytes{1, 2, 3, 4, 5, 6}));
    // Freed by the test that opened it, and only after both decoders have finished with it.
    FreeLibMemory(memory);
}

} // namespace file_ImagePngTest
