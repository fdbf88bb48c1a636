// The JPEG and TIFF loaders against reads by the libjpeg and libtiff the player links, on the test
// images of libjpeg-turbo and tiff and on files ImageMagick makes; files cut short and files the
// libraries refuse fail cleanly, with the library's reason in the log.
#include "ImageFileWriter.h"
#include "MdImageDecoders.h"
#include "MdImageLoad.h"
#include "TestFolders.h"
#include "unit/ImageLayerTestUtil.h"
#include "unit/ImageLoadTestUtil.h"
#include "unit/LogCapture.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

using namespace imagetest;

namespace {

// ---- libjpeg's read ---------------------------------------------------------------------------------

struct JpegReference {
    bool ok = false;
    int width = 0, height = 0, components = 0; // 1 grey, 3 RGB, 4 CMYK as delivered
    Bytes samples;
};

struct JpegFailure {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void ExitOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegFailure *>(cinfo->err)->jump, 1); }

// The decode under the jump point; what it fills lives in the caller.
bool DecodeJpegReference(const Bytes &file, JpegReference &out, std::vector<JSAMPROW> &rows) {
    jpeg_decompress_struct cinfo;
    JpegFailure failure;
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = ExitOnError;
    failure.manager.output_message = [](j_common_ptr) {};
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    out.width = int(cinfo.output_width);
    out.height = int(cinfo.output_height);
    out.components = cinfo.output_components;
    const size_t rowBytes = size_t(out.width) * out.components;
    out.samples.resize(rowBytes * out.height);
    rows.resize(size_t(out.height));
    for (int y = 0; y < out.height; ++y) rows[size_t(y)] = out.samples.data() + rowBytes * y;
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline, cinfo.output_height - cinfo.output_scanline);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

JpegReference ReadJpegReference(const Bytes &file) {
    JpegReference out;
    std::vector<JSAMPROW> rows;
    out.ok = DecodeJpegReference(file, out, rows);
    return out;
}

// The loader's pixels from the library's samples: grey as it is, RGB blue first, CMYK multiplied
// by black.
Bytes ExpectedJpegPixels(const JpegReference &ref) {
    Bytes out;
    for (size_t i = 0; i < ref.samples.size(); i += size_t(ref.components)) {
        const uint8_t *s = ref.samples.data() + i;
        if (ref.components == 1) {
            out.push_back(s[0]);
        } else if (ref.components == 3) {
            out.insert(out.end(), {s[2], s[1], s[0]});
        } else {
            out.insert(out.end(), {uint8_t(s[3] * s[2] / 255), uint8_t(s[3] * s[1] / 255), uint8_t(s[3] * s[0] / 255)});
        }
    }
    return out;
}

std::filesystem::path ImageDataFile(const char *name) {
    const std::filesystem::path path = std::filesystem::path(ZV_IMAGE_DATA_DIR) / name;
    if (!std::filesystem::exists(path)) ADD_FAILURE() << path.string() << " is missing: it is made by ImageMagick's convert";
    return path;
}

int LoadMemory(const Bytes &file, TestImage *image) {
    return LoadBaseImage(nullptr, file.data(), int(file.size()), 1, 0, 0, 0, image, nullptr, nullptr);
}

} // namespace

TEST(ImageJpeg, TestImagesEqualLibjpegsRead) {
    int read = 0;
    std::vector<std::filesystem::path> files = TestImageFiles("jpeg", ".jpg");
    files.push_back(ImageDataFile("grey.jpg"));
    files.push_back(ImageDataFile("cmyk.jpg"));
    for (const auto &path : files) {
        const std::string name = path.filename().string();
        if (name == "testorig12.jpg") continue;
        SCOPED_TRACE(name);
        const Bytes file = ReadFileBytes(path);
        const JpegReference ref = ReadJpegReference(file);
        ASSERT_TRUE(ref.ok);
        TestImage image;
        ASSERT_EQ(Decode(DecodeJPEGImage, file, &image), 0);
        ASSERT_EQ(image.width, ref.width);
        ASSERT_EQ(image.height, ref.height);
        const int bytes = ref.components == 1 ? 1 : 3;
        EXPECT_EQ(image.colorFormat.bytesPerPixel, bytes);
        EXPECT_EQ(image.pitch, ref.width * bytes); // not rounded up
        EXPECT_EQ(Pixels(image), ExpectedJpegPixels(ref));
        if (bytes == 1) {
            EXPECT_EQ(image.colorFormat.palette[200], 0xC8C8C8u); // the grey ramp
        }
        EXPECT_EQ(ref.components, name == "grey.jpg" ? 1 : name == "cmyk.jpg" ? 4 : 3);
        // The header alone: the size, no format, no pitch.
        TestImage header;
        ASSERT_EQ(Decode(DecodeJPEGImage, file, &header, 1), 0);
        EXPECT_EQ(header.width, ref.width);
        EXPECT_EQ(header.pitch, 0);
        EXPECT_EQ(header.colorFormat.bytesPerPixel, 0);
        ++read;
    }
    EXPECT_GE(read, 5);
}

TEST(ImageJpeg, DataTheLibraryRefusesOrThatEndsEarlyFails) {
    const Bytes twelveBit = ReadFileBytes(TestImageFolder("jpeg") / "testorig12.jpg");
    ASSERT_FALSE(twelveBit.empty());
    const Bytes whole = ReadFileBytes(TestImageFolder("jpeg") / "testorig.jpg");
    ASSERT_GT(whole.size(), 1000u);
    TestImage image;
    LogCapture log;
    // 12-bit samples: the library's error, everything released.
    EXPECT_EQ(Decode(DecodeJPEGImage, twelveBit, &image), -1);
    EXPECT_EQ(LoadMemory(twelveBit, &image), -1);
    EXPECT_TRUE(log.Contains("JPEG: Unsupported JPEG data precision 12")) << log.Bytes();
    // Cut in the middle of the image data: refused, not handed on half decoded.
    const Bytes half(whole.begin(), whole.begin() + long(whole.size() / 2));
    EXPECT_EQ(Decode(DecodeJPEGImage, half, &image), -1);
    EXPECT_EQ(LoadMemory(half, &image), -1);
    EXPECT_TRUE(log.Contains("JPEG: the data ends before the image does")) << log.Bytes();
    // Without its end-of-image code only: every row is there.
    const Bytes noEnd(whole.begin(), whole.end() - 2);
    EXPECT_EQ(Decode(DecodeJPEGImage, noEnd, &image), 0);
    // No more than the first byte, and a broken header.
    EXPECT_EQ(Decode(DecodeJPEGImage, Bytes{0xFF}, &image), -1);
    Bytes broken = whole;
    broken[1] = 0x00;
    EXPECT_EQ(Decode(DecodeJPEGImage, broken, &image), -1);
    EXPECT_EQ(Decode(DecodeJPEGImage, Bytes{0x12, 0xFF}, &image), -1);
}

TEST(ImageJpeg, ASizeItsDataCannotHoldIsRefusedBeforeAnythingIsAllocated) {
    EndImageLayerLeftRunning(); // the built-in loaders alone: no platform loader behind them
    Bytes file = ReadFileBytes(TestImageFolder("jpeg") / "testorig.jpg");
    // The frame header (SOF0): height and width after the length and the precision.
    size_t sof = 0;
    for (size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            sof = i;
            break;
        }
    ASSERT_NE(sof, 0u);
    file[sof + 5] = 0x1F; // 8000 rows
    file[sof + 6] = 0x40;
    file[sof + 7] = 0x1F; // 8000 columns
    file[sof + 8] = 0x40;
    LogCapture log;
    TestImage image;
    EXPECT_EQ(Decode(DecodeJPEGImage, file, &image), -1);
    EXPECT_EQ(LoadMemory(file, &image), -1);
    EXPECT_TRUE(log.Contains("JPEG: the image is larger than its data")) << log.Bytes();
}

// ---- TIFF ---------------------------------------------------------------------------------------------

namespace {

struct TiffReference {
    bool ok = false, tiled = false;
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    std::vector<uint32_t> raster; // top row first, red in the low byte
};

TiffReference ReadTiffReference(const std::filesystem::path &path) {
    TiffReference out;
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF *tif = TIFFOpen(path.string().c_str(), "r");
    if (!tif) return out;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &out.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &out.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &out.rowsPerStrip);
    out.tiled = TIFFIsTiled(tif);
    out.raster.resize(size_t(out.width) * out.height);
    out.ok = out.width && out.height &&
             TIFFReadRGBAImageOriented(tif, out.width, out.height, out.raster.data(), ORIENTATION_TOPLEFT, 1) == 1;
    TIFFClose(tif);
    return out;
}

} // namespace

TEST(ImageTiff, TestImagesEqualLibtiffsRead) {
    std::vector<std::filesystem::path> files = TestImageFiles("tiff", ".tiff");
    for (const auto &p : TestImageFiles("tiff", ".tif")) files.push_back(p);
    files.push_back(ImageDataFile("strips.tif"));
    int read = 0, refused = 0;
    for (const auto &path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const TiffReference ref = ReadTiffReference(path);
        TestImage image;
        const int result = Decode(DecodeTIFFImage, ReadFileBytes(path), &image);
        if (!ref.ok || ref.tiled) {
            // What libtiff cannot read, and tiled files (the loader reads strips), are refused.
            EXPECT_EQ(result, -1);
            ++refused;
            continue;
        }
        ASSERT_EQ(result, 0);
        ASSERT_EQ(image.width, int(ref.width));
        ASSERT_EQ(image.height, int(ref.height));
        EXPECT_EQ(image.colorFormat.alphaMask, 0xFF000000u);
        EXPECT_EQ(image.pitch, image.width * 4);
        // Blue, green, red, alpha of each value (two of the files have 24 million pixels).
        size_t differing = 0;
        for (int y = 0; y < image.height; ++y) {
            const uint32_t *r = ref.raster.data() + size_t(y) * ref.width;
            const uint8_t *p = image.At(0, y);
            for (int x = 0; x < image.width; ++x, p += 4) {
                const uint32_t v = r[x];
                differing += p[0] != uint8_t(v >> 16) || p[1] != uint8_t(v >> 8) || p[2] != uint8_t(v) || p[3] != uint8_t(v >> 24);
            }
        }
        EXPECT_EQ(differing, 0u);
        if (name == "strips.tif") {
            EXPECT_EQ(ref.rowsPerStrip, 3u);
        }
        ++read;
    }
    EXPECT_GE(read, 12);
    EXPECT_GE(refused, 1);
}

TEST(ImageTiff, FilesCutShortFail) {
    EndImageLayerLeftRunning(); // the built-in loaders alone: no platform loader behind them
    const Bytes whole = ReadFileBytes(TestImageFolder("tiff") / "rgb-3c-8b.tiff");
    ASSERT_GT(whole.size(), 1000u);
    TestImage image;
    LogCapture log;
    for (size_t keep : {size_t(8), whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(keep);
        const Bytes cut(whole.begin(), whole.begin() + long(keep));
        EXPECT_EQ(Decode(DecodeTIFFImage, cut, &image), -1);
    }
    EXPECT_EQ(LoadMemory(Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)), &image), -1);
    EXPECT_TRUE(log.Contains("(memory image): TIFF: ")) << log.Bytes();
    EXPECT_EQ(Decode(DecodeTIFFImage, Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}, &image), -1);

    // Uncompressed strips that cannot hold the stated height: refused before anything is allocated.
    Bytes tall = ReadFileBytes(TestImageFolder("tiff") / "rgb-3c-8b.tiff");
    const bool big = tall[0] == 'M';
    auto get = [&](size_t at, int bytes) {
        size_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= size_t(tall[at + (big ? bytes - 1 - i : i)]) << (8 * i);
        return v;
    };
    auto put = [&](size_t at, int bytes, size_t v) {
        for (int i = 0; i < bytes; ++i) tall[at + (big ? bytes - 1 - i : i)] = uint8_t(v >> (8 * i));
    };
    const size_t ifd = get(4, 4);
    bool patched = false;
    for (size_t e = 0, entries = get(ifd, 2); e < entries; ++e) {
        const size_t entry = ifd + 2 + 12 * e;
        if (get(entry, 2) != 257) continue; // ImageLength, a SHORT or a LONG
        if (get(entry + 2, 2) == 3) put(entry + 8, 2, 16384);
        else put(entry + 8, 4, 16384);
        patched = true;
    }
    ASSERT_TRUE(patched);
    EXPECT_EQ(Decode(DecodeTIFFImage, tall, &image), -1);
    EXPECT_EQ(LoadMemory(tall, &image), -1);
    EXPECT_TRUE(log.Contains("TIFF: the image is larger than its data")) << log.Bytes();
    EXPECT_EQ(Decode(DecodeTIFFImage, Bytes{'I', 'X', 42, 0}, &image), -1);
}

// ---- PNG through libpng -------------------------------------------------------------------------------

TEST(ImagePngLib, PaletteAlphasKeysAndWideSamples) {
    TestImage image;
    // A palette of 10 entries with 3 alphas: the rest of the PLTE opaque, past it all 0.
    std::vector<uint8_t> plte;
    for (int i = 0; i < 10; ++i) plte.insert(plte.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
    ASSERT_EQ(Decode(DecodePNGImageLib,
                     zvtools::BuildSimplePng(2, 1, 8, 3, {1, 9}, {0}, {{"PLTE", plte}, {"tRNS", {5, 6, 7}}}), &image),
              0);
    EXPECT_EQ(image.colorFormat.palette[2], 0x07020406u);
    EXPECT_EQ(image.colorFormat.palette[9], 0xFF09121Bu);
    EXPECT_EQ(image.colorFormat.palette[10], 0u);
    EXPECT_EQ(image.colorFormat.alphaMask, 0xFF000000u);
    // A grey key of 0x20: that level clear, the others opaque.
    ASSERT_EQ(Decode(DecodePNGImageLib, zvtools::BuildSimplePng(2, 1, 8, 0, {0x20, 0x21}, {0}, {{"tRNS", {0, 0x20}}}), &image),
              0);
    EXPECT_EQ(Pixels(image), (Bytes{0x20, 0x20, 0x20, 0, 0x21, 0x21, 0x21, 255}));
    // A 1-bit grey file gives 0 and 255, as the fast decoder does.
    ASSERT_EQ(Decode(DecodePNGImageLib, ReadFileBytes(TestImageFolder("png") / "basn0g01.png"), &image), 0);
    for (uint8_t v : Pixels(image)) ASSERT_TRUE(v == 0 || v == 255) << int(v);
    // 16-bit RGBA keeps the high byte of every sample.
    ASSERT_EQ(Decode(DecodePNGImageLib,
                     zvtools::BuildSimplePng(1, 1, 16, 6, {0x12, 0xFF, 0x34, 0x00, 0x56, 0x80, 0x78, 0x01}, {0}), &image),
              0);
    EXPECT_EQ(Pixels(image), (Bytes{0x56, 0x34, 0x12, 0x78}));
    // A file cut inside its image data fails with libpng's reason.
    const Bytes whole = zvtools::BuildSimplePng(64, 64, 8, 0, Bytes(4096, 7), {0});
    LogCapture log;
    EXPECT_EQ(Decode(DecodePNGImageLib, Bytes(whole.begin(), whole.begin() + 60), &image), -1);
    EXPECT_EQ(LoadMemory(Bytes(whole.begin(), whole.begin() + 60), &image), -1);
    EXPECT_TRUE(log.Contains("(memory image): PNG: ")) << log.Bytes();
}
