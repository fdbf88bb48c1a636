// imagegen: writes the small image files the image loaders' fuzz targets start from (their seeds),
// built by the project's writer (tools/lib/ImageFileWriter): BMP, TGA, DDS, the "BGRA" and "DBIM"
// dumps, and PNG of every colour type and depth, into fuzz_imagebmp/, fuzz_imagetga/,
// fuzz_imagedds/, fuzz_imagedump/ and fuzz_imagepng/ below the folder given.
//
//   imagegen <corpus folder>
#include "ImageFileWriter.h"
#include "KiroArchive.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace zvtools;
using Bytes = std::vector<uint8_t>;

namespace {

// Writes the seed files format by format: each function fills a file description, takes repeatable
// bytes from Pattern, has the writer build the image and hands it to Seed. Seed puts it in the
// target's folder below g_root, which main must set before the first call. A failed write clears
// g_ok and the rest still run; main turns the flag into the exit code.
std::string g_root;
bool g_ok = true;

void Seed(const std::string &target, const std::string &name, const Bytes &bytes) {
    const std::filesystem::path folder = std::filesystem::path(g_root) / target;
    std::filesystem::create_directories(folder);
    if (!WriteWholeFile((folder / name).string(), bytes)) {
        std::fprintf(stderr, "imagegen: cannot write %s\n", (folder / name).string().c_str());
        g_ok = false;
    }
}

// A repeatable pattern of `n` bytes.
Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        // The arithmetic wraps at 32 bits. The byte comes from bits 16 to 23, since the lowest
        // bits of such a generator repeat after a few steps; seed 1 gives 0xC6 first.
        seed = seed * 1103515245u + 12345u;
        b[i] = uint8_t(seed >> 16);
    }
    return b;
}

// Joins four pattern bytes, lowest first, into each value and keeps only the bits a pixel of that
// depth can hold.
std::vector<uint32_t> Values(size_t n, uint32_t seed, uint32_t mask) {
    const Bytes b = Pattern(n * 4, seed);
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | uint32_t(b[4 * i + 3]) << 24) & mask;
    return v;
}

void BmpSeeds() {
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        BmpFileSpec s;
        s.width = 5;
        // A negative BMP height means rows stored top-down, so the 8-bit file covers that order
        // and the others bottom-up.
        s.height = bits == 8 ? -3 : 3;
        s.bitCount = uint16_t(bits);
        if (bits <= 8)
            for (int i = 0; i < (1 << bits); ++i) s.palette.push_back(uint32_t(i) * 0x010101u);
        // 32 bits need their own case, as shifting a 32-bit value by 32 is undefined; 4 bits give
        // 15.
        const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        Seed("fuzz_imagebmp", "stored-" + std::to_string(bits) + ".bmp", BuildBmpFile(s, StoreBmpRows(s, Values(15, uint32_t(bits), mask))));
    }
    // The first set is 5-6-5, the second has two 8-bit channels and no blue. The first mask, in
    // decimal, keeps the names apart: 63488 and 255.
    for (const auto &m : {std::vector<uint32_t>{0xF800, 0x07E0, 0x001F}, {0x00FF, 0xFF00, 0}}) {
        BmpFileSpec s;
        s.width = 4;
        s.height = 2;
        s.bitCount = 16;
        s.compression = 3;
        s.masks = m;
        Seed("fuzz_imagebmp", "fields16-" + std::to_string(m[0]) + ".bmp", BuildBmpFile(s, StoreBmpRows(s, Values(8, 3, 0xFFFF))));
    }
    BmpFileSpec s;
    s.width = 6;
    s.height = 3;
    s.bitCount = 8;
    s.compression = 1;
    for (int i = 0; i < 256; ++i) s.palette.push_back(uint32_t(i) * 0x010203u);
    // The first row is a run of three pixels of 7, then three literal pixels 1, 2, 3 with a
    // padding byte to keep the stream even: six pixels, the full width.
    Seed("fuzz_imagebmp", "rle8.bmp", BuildBmpFile(s, {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 2, 1, 1, 2, 9, 0, 0, 0, 1}));
    s.bitCount = 4;
    s.compression = 2;
    s.palette.resize(16);
    // 5, 0x12 is a run alternating 1, 2, 1, 2, 1; 0, 3 then brings the literal pixels A, B, C
    // packed in two bytes.
    Seed("fuzz_imagebmp", "rle4.bmp", BuildBmpFile(s, {5, 0x12, 0, 0, 0, 3, 0xAB, 0xC0, 0, 0, 6, 0x34, 0, 1}));
}

void TgaSeeds() {
    // Enough for 12 pixels at 32 bits; the smaller depths use the front part, 24 bytes at 16 bits.
    const Bytes pixels = Pattern(4 * 3 * 4, 9);
    for (int type : {2, 10})
        for (int bits : {16, 24, 32})
            for (int footer = 0; footer < 2; ++footer) {
                TgaFileSpec s;
                s.imageType = uint8_t(type);
                s.width = 4;
                s.height = 3;
                s.pixelDepth = uint8_t(bits);
                // 0x30 stores the rows from the top and the pixels from right to left; 0x00 starts
                // at the bottom left.
                s.descriptor = uint8_t(footer ? 0x00 : 0x30);
                s.footer = footer;
                const Bytes data(pixels.begin(), pixels.begin() + 12 * bits / 8);
                Seed("fuzz_imagetga", "t" + std::to_string(type) + "-" + std::to_string(bits) + (footer ? "-footer" : "") + ".tga",
                     BuildTgaFile(s, type == 10 ? EncodeTgaRle(data, bits / 8) : data));
            }
    for (int type : {1, 9}) {
        TgaFileSpec s;
        s.imageType = uint8_t(type);
        s.colorMapType = 1;
        s.mapFirst = 1;
        s.mapLength = 4;
        s.mapEntryBits = 24;
        s.colorMap = Pattern(12, 4);
        s.width = 4;
        s.height = 2;
        s.pixelDepth = 8;
        // The map starts at index 1, so its four entries are 1 to 4. The run of 4s crosses from
        // the first row into the second.
        const Bytes indices = {1, 2, 3, 4, 4, 4, 4, 1};
        Seed("fuzz_imagetga", "mapped" + std::to_string(type) + ".tga", BuildTgaFile(s, type == 9 ? EncodeTgaRle(indices, 1) : indices));
    }
}

void DdsSeeds() {
    // One description is changed step by step, so each file inherits what earlier ones set; flags,
    // caps and mipCount must be put back after the mipmapped file.
    DdsFileSpec s;
    s.width = 8;
    s.height = 4;
    s.pixelFormatFlags = 0x4;
    s.fourCc = "DXT1";
    Seed("fuzz_imagedds", "dxt1.dds", BuildDdsFile(s, Pattern(16, 1)));
    s.fourCc = "DXT5";
    s.flags |= 0x20000;
    s.caps = 0x401008;
    s.mipCount = 4;
    Seed("fuzz_imagedds", "dxt5-mips.dds", BuildDdsFile(s, Pattern(16 * 4, 2)));
    s.mipCount = 0;
    s.flags = 0x1007;
    s.caps = 0x1000;
    // Marks a cube map with all six faces; each 8 x 4 face is two 16-byte blocks, hence 6 * 32
    // bytes.
    s.caps2 = 0xFE00;
    s.fourCc = "DXT3";
    Seed("fuzz_imagedds", "dxt3-cube.dds", BuildDdsFile(s, Pattern(6 * 32, 3)));
    s.caps2 = 0;
    s.fourCc = "DX10";
    s.dx10 = true;
    s.dxgiFormat = 98;
    Seed("fuzz_imagedds", "bc7.dds", BuildDdsFile(s, Pattern(32, 4)));
    DdsFileSpec d;
    d.width = 3;
    d.height = 2;
    d.pixelFormatFlags = 0x4;
    for (uint32_t code : {21u, 23u, 113u}) {
        d.fourCcNumber = code;
        // Eight bytes a pixel suit the widest format, 113 (four 16-bit floats); the narrower two
        // get more data than their pixels need.
        Seed("fuzz_imagedds", "d3d" + std::to_string(code) + ".dds", BuildDdsFile(d, Pattern(3 * 2 * 8, code)));
    }
    DdsFileSpec r;
    r.width = 4;
    r.height = 4;
    r.flags |= 0x20000 | 0x8;
    r.pitch = 16;
    r.caps = 0x401008;
    r.mipCount = 3;
    // Three levels of 4 x 4, 2 x 2 and 1 x 1 pixels at 4 bytes: 84 bytes.
    Seed("fuzz_imagedds", "rgb-mips.dds", BuildDdsFile(r, Pattern(4 * (16 + 4 + 1), 5)));
}

void DumpSeeds() {
    Seed("fuzz_imagedump", "bgra8.bgra", BuildBgraDump(0x08080808, 3, 2, Pattern(24, 1)));
    Seed("fuzz_imagedump", "bgra16.bgra", BuildBgraDump(0x10101010, 2, 2, Pattern(32, 2)));
    COLOR_FORMAT f{};
    InitColorDataPalette8(&f, 1);
    f.maxPaletteIndex = 9;
    Seed("fuzz_imagedump", "palette.dbim", BuildDbimDump(3, 2, 4, 0, 0, f, Pattern(8, 3)));
    InitColorDataARGB32(&f);
    Seed("fuzz_imagedump", "argb.dbim", BuildDbimDump(2, 2, 8, 0, 0, f, Pattern(16, 4)));
    InitColorDataFromMasks(&f, 0, 0, 0, 0, 0, 2, 16, 1);
    Seed("fuzz_imagedump", "half2.dbim", BuildDbimDump(2, 1, 8, 0, 0, f, Pattern(8, 5)));
    COLOR_FORMAT dxt{};
    dxt.formatCode = 1;
    Seed("fuzz_imagedump", "dxt1.dbim", BuildDbimDump(4, 4, 0, 0, 0, dxt, Pattern(8, 6)));
}

void PngSeeds() {
    // Indexed by PNG colour type; 1 and 5 are not colour types and hold 0.
    static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    struct Kind {
        int type, depth;
        bool trns;
    };
    // The fifteen pairs of colour type and depth PNG allows. Types 4 and 6 carry their own alpha,
    // so they take no tRNS.
    const Kind kinds[] = {{0, 1, false}, {0, 2, true},  {0, 4, false}, {0, 8, true}, {0, 16, false},
                          {2, 8, false}, {2, 16, true}, {3, 1, false},  {3, 2, true}, {3, 4, false},
                          {3, 8, true},  {4, 8, false}, {4, 16, false}, {6, 8, false}, {6, 16, false}};
    uint32_t seed = 1;
    for (const Kind &k : kinds) {
        const int w = 5, h = 5;
        // Rounds up to whole bytes: five 1-bit grey pixels take 1 byte, five 16-bit RGBA pixels
        // 40.
        const size_t rowBytes = (size_t(w) * k.depth * channels[k.type] + 7) / 8;
        std::vector<PngChunk> extra;
        if (k.type == 3) {
            // Three bytes an entry and 2^depth entries, capped at 16: depth 2 gives 12 bytes,
            // depth 8 gives 48.
            extra.push_back({"PLTE", Pattern(size_t(3) << std::min(k.depth, 4), seed)});
            if (k.trns) extra.push_back({"tRNS", {0, 99}});
        } else if (k.trns) {
            // One 16-bit sample for grey, three for RGB.
            extra.push_back({"tRNS", Bytes(k.type == 0 ? 2 : 6, 1)});
        }
        const std::string name = "c" + std::to_string(k.type) + "-" + std::to_string(k.depth) + (k.trns ? "-trns" : "") + ".png";
        // Five rows let each of the PNG filters 0 to 4 appear once.
        Seed("fuzz_imagepng", name, BuildSimplePng(w, h, k.depth, k.type, Pattern(rowBytes * h, seed++), {0, 1, 2, 3, 4}, extra));
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    BmpSeeds();
    TgaSeeds();
    DdsSeeds();
    DumpSeeds();
    PngSeeds();
    return g_ok ? 0 : 1;
}
