// Start-up decoding of the shader packs the program carries, against zlib's inflate of the same
// payload, in the same run:
//   - ours: every pack from its packed text as the back ends take it: the base64 block decoded in
//     place, the layer's LZ decoded into a new buffer, then the archive opened or the size table's
//     slots assigned;
//   - reference: the same images deflated by zlib (level 9) and carried as base64 blocks: the
//     base64 block decoded in place, then inflate into a new buffer, then the same opening.
// Also the two decoders alone (LZ against inflate, from decoded bytes) and the carried sizes.
//
// Every pack is measured, some 160 MB unpacked. Each time is the best of five single passes over
// all packs (a pass takes 10 to 700 ms): twenty passes a round had made the program run for more
// than three minutes. The set-up deflates the images at level 9, 35 s of processor time for the
// two 3-D packs alone, one thread a pack so that it takes the time of the largest where the cores
// allow; the whole program ends in about 30 s on two cores.
#include <windows.h>

#include "MdArchive.h"
#include "MdArchiveFormat.h"
#include "MdMemory.h"
#include "MdShaderPack.h"
#include "MdShaderPackData.h"
#include "ShaderPackWriter.h"
#include "WinBenchTiming.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Pack {
    int id;
    std::string ourText, zlibText;      // as carried
    std::vector<uint8_t> lz, deflated;  // the decoded base64 of each
    size_t imageSize;
};

// Opens an archive image or assigns a size table's slots, as the back ends do after decoding.
void Open(int id, uint8_t *image, size_t size) {
    const SHADER_PACK_INFO *info = GetShaderPackInfo(id);
    if (info->format == SHADER_PACK_SIZE_TABLE) {
        static std::vector<SHADER_CODE_SLOT> slots;
        slots.resize(size_t(info->slotCount));
        AssignShaderCodeSlots(image, size, info->slotCount, slots.data());
    } else {
        RESOURCE_ARCHIVE archive;
        ClearResourceArchive(&archive);
        OpenResourceArchiveInMemory(&archive, image, size, 0, 0, nullptr, nullptr);
        CloseResourceArchive(&archive);
    }
}

std::vector<uint8_t> g_text; // the working copy of a text, decoded in place

void DecodeOurs(const Pack &p) {
    g_text.assign(p.ourText.begin(), p.ourText.end());
    char *text = reinterpret_cast<char *>(g_text.data());
    const int64_t n = DecodeBase64Block(text, g_text.size(), text, g_text.size());
    const int64_t size = DecodeLibLz(text, size_t(n), nullptr, 0);
    uint8_t *image = static_cast<uint8_t *>(LIB_ALLOC(size_t(size)));
    DecodeLibLz(text, size_t(n), image, size_t(size));
    Open(p.id, image, size_t(size));
    LIB_FREE(image);
}

void DecodeZlib(const Pack &p) {
    g_text.assign(p.zlibText.begin(), p.zlibText.end());
    char *text = reinterpret_cast<char *>(g_text.data());
    const int64_t n = DecodeBase64Block(text, g_text.size(), text, g_text.size());
    uint8_t *image = static_cast<uint8_t *>(LIB_ALLOC(p.imageSize));
    uLongf size = uLongf(p.imageSize);
    uncompress(image, &size, reinterpret_cast<const Bytef *>(text), uLong(n));
    Open(p.id, image, size);
    LIB_FREE(image);
}

} // namespace

int main() {
    std::vector<Pack> packs;
    size_t ourChars = 0, zlibChars = 0, images = 0;
    for (int id = 0; id < SHADER_PACK_COUNT; ++id) {
        EMBEDDED_DATA_BLOCK *block = GetEmbeddedShaderPack(id);
        Pack p;
        p.id = id;
        p.ourText.assign(block->text, block->textLen);
        std::string work = p.ourText;
        EMBEDDED_DATA_BLOCK copy = {&work[0], work.size(), 0, 0};
        size_t size = 0;
        uint8_t *image = static_cast<uint8_t *>(UnpackEmbeddedData(&copy, &size));
        if (!image) {
            std::fprintf(stderr, "pack %d does not decode\n", id);
            return 1;
        }
        p.imageSize = size;
        p.lz.assign(work.begin(), work.begin() + ptrdiff_t(copy.packedLen));
        p.deflated.assign(image, image + size); // deflated in place below
        LIB_FREE(image);
        packs.push_back(std::move(p));
    }
    // Level 9 takes seconds a pack for the large ones: every pack on a thread of its own.
    std::vector<std::thread> deflaters;
    for (Pack &p : packs)
        deflaters.emplace_back([&p] {
            const std::vector<uint8_t> image = std::move(p.deflated);
            uLongf bound = compressBound(uLong(image.size()));
            p.deflated.resize(bound);
            if (compress2(p.deflated.data(), &bound, image.data(), uLong(image.size()), 9) != Z_OK) bound = 0;
            p.deflated.resize(bound);
        });
    for (std::thread &t : deflaters) t.join();
    for (Pack &p : packs) {
        if (p.deflated.empty()) {
            std::fprintf(stderr, "pack %d does not deflate\n", p.id);
            return 1;
        }
        p.zlibText = EncodeBase64Block(p.deflated.data(), p.deflated.size());
        ourChars += p.ourText.size();
        zlibChars += p.zlibText.size();
        images += p.imageSize;
    }

    // Both decoders give back every image before anything is timed.
    for (const Pack &p : packs) {
        std::vector<uint8_t> lz(p.imageSize), inflated(p.imageSize);
        uLongf size = uLongf(p.imageSize);
        if (DecodeLibLz(p.lz.data(), p.lz.size(), lz.data(), lz.size()) != int64_t(p.imageSize) ||
            uncompress(inflated.data(), &size, p.deflated.data(), uLong(p.deflated.size())) != Z_OK ||
            size != p.imageSize || lz != inflated) {
            std::fprintf(stderr, "pack %d: the decoders disagree\n", p.id);
            return 1;
        }
    }

    // The best of five single passes over every pack.
    constexpr int kPasses = 1, kRounds = 5;
    const double ours = NanosecondsPerCall(kPasses, [&] {
        for (const Pack &p : packs) DecodeOurs(p);
    }, kRounds);
    const double reference = NanosecondsPerCall(kPasses, [&] {
        for (const Pack &p : packs) DecodeZlib(p);
    }, kRounds);
    std::vector<uint8_t> out;
    const double lzAlone = NanosecondsPerCall(kPasses, [&] {
        for (const Pack &p : packs) {
            out.resize(p.imageSize);
            DecodeLibLz(p.lz.data(), p.lz.size(), out.data(), out.size());
        }
    }, kRounds);
    const double inflateAlone = NanosecondsPerCall(kPasses, [&] {
        for (const Pack &p : packs) {
            out.resize(p.imageSize);
            uLongf size = uLongf(out.size());
            uncompress(out.data(), &size, p.deflated.data(), uLong(p.deflated.size()));
        }
    }, kRounds);

    std::printf("%d packs, %zu bytes unpacked\n", int(packs.size()), images);
    std::printf("carried text: ours %zu characters, zlib level 9 as base64 %zu characters (ratio %.2f)\n", ourChars,
                zlibChars, double(ourChars) / double(zlibChars));
    std::printf("start-up decoding of all packs : ours %9.0f us, zlib %9.0f us, ratio ours / zlib %.2f\n", ours / 1000,
                reference / 1000, ours / reference);
    std::printf("the decoders alone             : LZ   %9.0f us, inflate %6.0f us, ratio %.2f\n", lzAlone / 1000,
                inflateAlone / 1000, lzAlone / inflateAlone);
    return 0;
}
