// Start-up decoding of the shader packs the program carries, against zlib's inflate of the same
// payload, in the same run:
//   - ours: every pack from its packed text as the back ends take it: the base64 block decoded in
//     place, the layer's LZ decoded into a new buffer, then the archive opened or the size table's
//     slots assigned;
//   - reference: the same images deflated by zlib (level 9) and carried as base64 blocks: the
//     base64 block decoded in place, then inflate into a new buffer, then the same opening.
// Also the two decoders alone (LZ against inflate, from decoded bytes) and the carried sizes.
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
        uLongf bound = compressBound(uLong(size));
        p.deflated.resize(bound);
        compress2(p.deflated.data(), &bound, image, uLong(size), 9);
        p.deflated.resize(bound);
        p.zlibText = EncodeBase64Block(p.deflated.data(), p.deflated.size());
        LIB_FREE(image);
        ourChars += p.ourText.size();
        zlibChars += p.zlibText.size();
        images += size;
        packs.push_back(std::move(p));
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

    const double ours = NanosecondsPerCall(20, [&] {
        for (const Pack &p : packs) DecodeOurs(p);
    });
    const double reference = NanosecondsPerCall(20, [&] {
        for (const Pack &p : packs) DecodeZlib(p);
    });
    std::vector<uint8_t> out;
    const double lzAlone = NanosecondsPerCall(20, [&] {
        for (const Pack &p : packs) {
            out.resize(p.imageSize);
            DecodeLibLz(p.lz.data(), p.lz.size(), out.data(), out.size());
        }
    });
    const double inflateAlone = NanosecondsPerCall(20, [&] {
        for (const Pack &p : packs) {
            out.resize(p.imageSize);
            uLongf size = uLongf(out.size());
            uncompress(out.data(), &size, p.deflated.data(), uLong(p.deflated.size()));
        }
    });

    std::printf("%d packs, %zu bytes unpacked\n", int(packs.size()), images);
    std::printf("carried text: ours %zu characters, zlib level 9 as base64 %zu characters (ratio %.2f)\n", ourChars,
                zlibChars, double(ourChars) / double(zlibChars));
    std::printf("start-up decoding of all packs : ours %9.0f us, zlib %9.0f us, ratio ours / zlib %.2f\n", ours / 1000,
                reference / 1000, ours / reference);
    std::printf("the decoders alone             : LZ   %9.0f us, inflate %6.0f us, ratio %.2f\n", lzAlone / 1000,
                inflateAlone / 1000, lzAlone / inflateAlone);
    return 0;
}
