// The image decoders against their libraries in one run, on the same files in memory: the fast PNG
// decoder (DecodePNGImageFast) against libpng's low-level read (png_read_info, the same output
// transformations: 16 bits cut to 8, packing, blue first; png_read_image into a buffer kept over the
// iterations; chunk CRCs neither computed nor checked, as the fast decoder skips them, while both
// sides let zlib check the image data's Adler-32), and the JPEG loader (DecodeJPEGImage) against libjpeg-turbo's own read (jpeg_mem_src,
// scanlines straight into a kept buffer). The files are ImageMagick's (a 1024 x 768 plasma picture as
// RGB, RGBA, 256-colour palette and grey PNGs, and as a quality-90 JPEG). Each case prints Mpixels/s
// and MB/s of output; the ratio column is ours / the library's speed.
#include "BenchRatio.h"
#include "KiroArchive.h"
#include "MdBaseImage.h"
#include "MdFile.h"
#include "MdImageDecoders.h"
#include "MdMemory.h"

#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

struct File {
    const char *name;
    const char *convertArguments; // what ImageMagick writes the file with, after the plasma picture
    Bytes bytes;
    int64_t pixels = 0;
};

File g_files[] = {
    {"rgb.png", "PNG24:", {}},
    {"rgba.png", "\\( -size 1024x768 radial-gradient: \\) -alpha off -compose copy_opacity -composite PNG32:", {}},
    {"palette.png", "-colors 256 PNG8:", {}},
    {"grey.png", "-colorspace Gray -depth 8 PNG8:", {}},
    {"photo.jpg", "-quality 90 -sampling-factor 2x2 JPEG:", {}},
};
File &FileNamed(const char *name) {
    for (File &f : g_files)
        if (std::string(f.name) == name) return f;
    std::abort();
}

bool Prepare() {
    const fs::path dir = fs::temp_directory_path() / ("zvbench_image_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    bool ok = true;
    for (File &f : g_files) {
        const std::string out = (dir / f.name).string();
        const std::string command =
            std::string("convert -size 1024x768 -seed 7 plasma:fractal -blur 0x1 ") + f.convertArguments + "'" + out + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "bench_imagedecode: convert failed or is missing (package imagemagick)\n");
            ok = false;
            break;
        }
        if (!ReadWholeFile(out, f.bytes)) {
            std::fprintf(stderr, "bench_imagedecode: %s does not read\n", out.c_str());
            ok = false;
            break;
        }
        f.pixels = 1024 * 768;
        std::printf("%-12s %8.1f KB\n", f.name, f.bytes.size() / 1024.0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ok;
}

// The buffer the references decode into, kept over the iterations (the layer's heap keeps its pages
// too).
std::vector<uint8_t> g_output;
std::vector<png_bytep> g_rows;

void Report(benchmark::State &state, int64_t pixels, int64_t outputBytes) {
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetBytesProcessed(state.iterations() * outputBytes);
}

// ---- Ours -------------------------------------------------------------------------------------------------

void Ours(benchmark::State &state, IMAGE_LOADER_FUNC loader, const File &file) {
    int64_t outputBytes = 0;
    for (auto _ : state) {
        MEMORY_STREAM *memory = OpenMemoryStream(file.bytes.data(), file.bytes.size());
        IMAGE_STREAM stream = {*GetMemoryStreamFuncs(), memory};
        BASEIMAGE image{};
        if (loader(&stream, &image, 0) != 0) {
            state.SkipWithError("the loader refused the file");
            FreeLibMemory(memory);
            return;
        }
        outputBytes = int64_t(image.pitch) * image.height;
        benchmark::DoNotOptimize(image.pixels);
        FreeBaseImagePixels(&image);
        FreeLibMemory(memory);
    }
    Report(state, file.pixels, outputBytes);
}

// ---- libpng's low-level read ------------------------------------------------------------------------------

struct PngSource {
    const uint8_t *data;
    size_t size, pos;
};

bool LibpngRead(const Bytes &file, int64_t *outputBytes) {
    PngSource source = {file.data(), file.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, size_t length) {
        PngSource *s = static_cast<PngSource *>(png_get_io_ptr(p));
        if (s->size - s->pos < length) png_error(p, "end of data");
        std::memcpy(out, s->data + s->pos, length);
        s->pos += length;
    });
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_bgr(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    g_output.resize(rowBytes * height);
    g_rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) g_rows[y] = g_output.data() + y * rowBytes;
    png_read_image(png, g_rows.data());
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    *outputBytes = int64_t(rowBytes) * height;
    return true;
}

void LibpngReference(benchmark::State &state, const File &file) {
    int64_t outputBytes = 0;
    for (auto _ : state) {
        if (!LibpngRead(file.bytes, &outputBytes)) {
            state.SkipWithError("libpng refused the file");
            return;
        }
        benchmark::DoNotOptimize(g_output.data());
    }
    Report(state, file.pixels, outputBytes);
}

// ---- libjpeg-turbo's own read -----------------------------------------------------------------------------

void LibjpegReference(benchmark::State &state, const File &file) {
    int64_t outputBytes = 0;
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.bytes.data(), static_cast<unsigned long>(file.bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        const size_t rowBytes = size_t(cinfo.output_width) * cinfo.output_components;
        g_output.resize(rowBytes * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = g_output.data() + rowBytes * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        outputBytes = int64_t(rowBytes) * cinfo.output_height;
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(g_output.data());
    }
    Report(state, file.pixels, outputBytes);
}

void RegisterAll() {
    for (const char *name : {"rgb.png", "rgba.png", "palette.png", "grey.png"}) {
        const File &f = FileNamed(name);
        benchmark::RegisterBenchmark((std::string("PNG ") + name + "/Ours").c_str(),
                                     [&f](benchmark::State &s) { Ours(s, DecodePNGImageFast, f); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        benchmark::RegisterBenchmark((std::string("PNG ") + name + "/Reference").c_str(),
                                     [&f](benchmark::State &s) { LibpngReference(s, f); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
    }
    const File &jpeg = FileNamed("photo.jpg");
    benchmark::RegisterBenchmark("JPEG photo.jpg/Ours", [&jpeg](benchmark::State &s) { Ours(s, DecodeJPEGImage, jpeg); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark("JPEG photo.jpg/Reference", [&jpeg](benchmark::State &s) { LibjpegReference(s, jpeg); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
}

} // namespace

int main(int argc, char **argv) {
    if (!Prepare()) return 1;
    RegisterAll();
    return RunRatioBenchmarks(argc, argv);
}
