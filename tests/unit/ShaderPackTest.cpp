// Shader packs: the slot map and names the back ends look programs up by, the pack writer's
// images and packed texts decoded back through the layer's own decoders, the pack checks, and (in
// the Windows builds, which carry them) the packs themselves against the programs they were built
// from.
#include "DxbcWriter.h"
#include "KiroArchive.h"
#include "MdArchive.h"
#include "MdArchiveFormat.h"
#include "MdChar.h"
#include "MdMemory.h"
#include "MdShaderBindings.h"
#include "MdShaderPack.h"
#include "MdShaderPackData.h"
#include "ShaderPackWriter.h"
#include "ShaderTestUtil.h"
#include "TestFolders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace shadertest;

namespace {

// The unpacked bytes of a packed text, through the layer's decoders (base64 in place, then LZ).
// A block's text as packed, or (decoded 1) as the unpack leaves it in place: the LZ stream's
// packedLen bytes.
Bytes Unpack(std::string text, int decoded = 0, size_t packedLen = 0) {
    // The text is a by-value parameter because decoding overwrites it in place. The block points
    // into this copy, so the caller's string stays as it was.
    EMBEDDED_DATA_BLOCK block = {&text[0], text.size(), decoded, packedLen};
    size_t size = 0;
    void *data = UnpackEmbeddedData(&block, &size);
    // A failed unpack gives empty bytes, so callers that compare with a non-empty image or assert
    // on the result notice it.
    if (!data) return {};
    Bytes out(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
    // The unpacked buffer belongs to the caller of the decoder and is released with the layer's
    // own free, after the bytes have been copied out.
    LIB_FREE(data);
    return out;
}

// Every file of an archive image, found by name as the back ends find them.
std::map<std::string, Bytes> ArchiveFiles(Bytes &image, const std::vector<std::string> &names) {
    // A name that is not found is left out of the map, and an archive that does not open gives an
    // empty map. Callers tell a missing file from an empty one by whether its key is there.
    std::map<std::string, Bytes> files;
    RESOURCE_ARCHIVE archive;
    ClearResourceArchive(&archive);
    if (OpenResourceArchiveInMemory(&archive, image.data(), image.size(), 0, 0, nullptr, nullptr) != 0) return files;
    for (const std::string &name : names) {
        uint64_t offset = 0, size = 0;
        // The offset is used directly on the image, which gives the file's contents only because
        // the pack writer stores files plain.
        if (FindResourceArchiveEntry(&archive, CHAR_CODE_FORMAT_ASCII, name.c_str(), &offset, &size) == 0)
            files[name] = Bytes(image.begin() + ptrdiff_t(offset), image.begin() + ptrdiff_t(offset + size));
    }
    CloseResourceArchive(&archive);
    return files;
}

// Filler in place of a real program, for tests of the packing alone. Different seeds give
// different bytes, so contents that end up in the wrong slot or file show up.
Bytes Program(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(seed + i * 13);
    return b;
}

} // namespace

TEST(ShaderPack, Base2DSlotMapRows) {
    // The rows take the first and last slots of several groups, where an error of one in a group's
    // range would show.
    const struct {
        int slot;
        int kind;
        int layout;
        const char *group;
    } rows[] = {
        {0, SHADER_KIND_VERTEX, 0, "standard vertex shaders"},
        {6, SHADER_KIND_VERTEX, 6, "standard vertex shaders"},
        {7, SHADER_KIND_PIXEL, -1, "untextured pixel shaders"},
        {20, SHADER_KIND_PIXEL, -1, "untextured pixel shaders"},
        {21, SHADER_KIND_PIXEL, -1, "textured pixel shaders"},
        {77, SHADER_KIND_PIXEL, -1, "textured pixel shaders with a blend texture of kind 0"},
        {188, SHADER_KIND_PIXEL, -1, "textured pixel shaders with a blend texture of kind 1"},
        {244, SHADER_KIND_PIXEL, -1, "textured pixel shaders with a blend texture of kind 2"},
        {245, SHADER_KIND_PIXEL, -1, "mask pixel shader"},
        {246, SHADER_KIND_PIXEL, -1, "reversed mask pixel shader"},
        {250, SHADER_KIND_PIXEL, -1, "mask pixel shaders"},
        {251, SHADER_KIND_PIXEL, -1, "reversed mask pixel shaders"},
        {255, SHADER_KIND_VERTEX, SHADER_LAYOUT_STRETCH, "stretch vertex shader"},
        {256, SHADER_KIND_VERTEX, SHADER_LAYOUT_FILTER8, "eight-coordinate stretch vertex shader"},
        {257, SHADER_KIND_PIXEL, -1, "stretch pixel shader"},
    };
    for (const auto &r : rows) {
        const SHADER_SLOT_GROUP *g = FindD3D11Base2DSlotGroup(r.slot);
        ASSERT_NE(g, nullptr) << r.slot;
        EXPECT_STREQ(g->what, r.group) << r.slot;
        EXPECT_EQ(g->kind, r.kind) << r.slot;
        // A group stores the layout of its first slot, and the later ones count up from it: slot 6
        // in the group starting at 0 with layout 0 gives 0 + 6 - 0 = 6. A negative layout means
        // there is none, as for the pixel shaders.
        EXPECT_EQ(g->layout < 0 ? -1 : g->layout + r.slot - g->first, r.layout) << r.slot;
    }
    // The first number past the map must find nothing.
    EXPECT_EQ(FindD3D11Base2DSlotGroup(258), nullptr);
    // The groups cover 0..257 in order without gaps.
    int count, next = 0;
    const SHADER_SLOT_GROUP *groups = GetD3D11Base2DSlotGroups(&count);
    for (int i = 0; i < count; ++i) {
        // Each group has to start where the one before it ended, so overlaps and gaps both fail
        // here, and next ends up as the total.
        EXPECT_EQ(groups[i].first, next);
        next = groups[i].first + groups[i].count;
    }
    EXPECT_EQ(next, D3D11_BASE_2D_SLOTS);
    // The draw preparation's indices.
    EXPECT_EQ(D3D11UntexturedShaderSlot(6, 1), 20);
    // The textured slots start at 21, behind the 7 vertex slots and the 14 untextured pixel
    // shaders.
    EXPECT_EQ(D3D11TexturedShaderSlot(0, 0, 0, 0, 0), 21);
    // The arguments weigh 56, 8, 4, 2 and 1, so this is slot 98. The first argument is 0 without a
    // blend texture, which puts blend kind 0 at 1.
    EXPECT_EQ(D3D11TexturedShaderSlot(1, 2, 1, 0, 1), 21 + 56 + 16 + 4 + 1);
    // The largest arguments give 21 + 168 + 48 + 4 + 2 + 1 = 244, the last slot before the mask
    // shaders.
    EXPECT_EQ(D3D11TexturedShaderSlot(3, 6, 1, 1, 1), 244);
}

TEST(ShaderPack, D3D9BasicNameRows) {
    // Index 0 is the vertex shader, 1 to 14 are the untextured shaders, 15 to 238 the 4 × 56 blend
    // shaders, and the mask shaders follow from 239. The row with the computed index works out as
    // 15 + 112 + 40 + 4 + 0 + 1 = 172.
    const struct {
        int index;
        const char *name;
    } rows[] = {
        {0, "Base2DVertexShader.vso"},
        {1, "ps_nonetex_type0_ach0.pso"},
        {2, "ps_nonetex_type0_ach1.pso"},
        {14, "ps_nonetex_type6_ach1.pso"},
        {15, "ps_blend0_type0_igcolor0_igtalpha0_ach0.pso"},
        {15 + D3D9BlendShaderIndex(2, 5, 1, 0, 1), "ps_blend2_type5_igcolor1_igtalpha0_ach1.pso"},
        {238, "ps_blend3_type6_igcolor1_igtalpha1_ach1.pso"},
        {239, "ps_mask_blend.pso"},
        {240, "ps_mask_blend_use_grhandle_cha.pso"},
        {241, "ps_mask_blend_use_grhandle_cha_reverse.pso"},
        {242, "ps_mask_blend_use_grhandle_chr.pso"},
        {247, "ps_mask_blend_use_grhandle_chb_reverse.pso"},
    };
    char name[64];
    for (const auto &r : rows) {
        ASSERT_EQ(GetD3D9BasicShaderName(r.index, name, sizeof name), 0);
        EXPECT_STREQ(name, r.name);
    }
    // One step of the first argument skips 7 types times 8 flag combinations.
    EXPECT_EQ(D3D9BlendShaderIndex(1, 0, 0, 0, 0), 56);
    EXPECT_EQ(GetD3D9BasicShaderName(D3D9_BASIC_SHADER_COUNT, name, sizeof name), -1);
    // The name has 25 characters and needs 26 bytes with its zero. A buffer that is too small is
    // an error, so a shortened name cannot be looked up by mistake.
    EXPECT_EQ(GetD3D9BasicShaderName(1, name, 10), -1) << "a buffer too small";
}

TEST(ShaderPack, PackCatalogue) {
    // Archive packs have 0 slots because their programs are found by name. The pack names matter
    // beyond display: the manifest lists the built programs under them.
    const struct {
        int id;
        const char *name;
        int format, slots;
    } rows[] = {
        {SHADER_PACK_D3D11_BASE_2D, "d3d11-base2d", SHADER_PACK_SIZE_TABLE, 258},
        {SHADER_PACK_D3D11_FILTER_CODE, "d3d11-filter-code", SHADER_PACK_SIZE_TABLE, 512},
        {SHADER_PACK_D3D11_FILTER_ARCHIVE, "d3d11-filter-archive", SHADER_PACK_ARCHIVE, 0},
        {SHADER_PACK_D3D11_DRAW_3D, "d3d11-draw3d", SHADER_PACK_SIZE_TABLE, 2822},
        {SHADER_PACK_D3D11_MODEL, "d3d11-model", SHADER_PACK_SIZE_TABLE, 2476},
        {SHADER_PACK_D3D9_BASIC, "d3d9-basic", SHADER_PACK_ARCHIVE, 0},
        {SHADER_PACK_D3D9_CODE, "d3d9-code", SHADER_PACK_SIZE_TABLE, 512},
        {SHADER_PACK_D3D9_FILTER_ARCHIVE, "d3d9-filter-archive", SHADER_PACK_ARCHIVE, 0},
        {SHADER_PACK_D3D9_MODEL_VERTEX, "d3d9-model-vertex", SHADER_PACK_SIZE_TABLE, 3915},
        {SHADER_PACK_D3D9_MODEL_PIXEL, "d3d9-model-pixel", SHADER_PACK_SIZE_TABLE, 49888},
        {SHADER_PACK_LIVE2D_D3D9, "live2d-d3d9", SHADER_PACK_ARCHIVE, 0},
        {SHADER_PACK_LIVE2D_D3D11, "live2d-d3d11", SHADER_PACK_ARCHIVE, 0},
    };
    for (const auto &r : rows) {
        const SHADER_PACK_INFO *info = GetShaderPackInfo(r.id);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, r.name);
        EXPECT_EQ(info->format, r.format) << r.name;
        EXPECT_EQ(info->slotCount, r.slots) << r.name;
    }
    // The count is the first id past the catalogue and must give null.
    EXPECT_EQ(GetShaderPackInfo(SHADER_PACK_COUNT), nullptr);
}

TEST(ShaderPack, Base64BlockRoundTrip) {
    // The lengths leave every remainder modulo 3, which decides how the last group is written, and
    // include nothing at all as well as a block far longer than the others.
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 256u, 70000u}) {
        const Bytes data = Program(n, uint8_t(n));
        std::string text = EncodeBase64Block(data.data(), data.size());
        // Without padding the decoder has to work out the tail from the text's length: one byte
        // left over becomes two characters, two bytes become three.
        EXPECT_EQ(text.find('='), std::string::npos) << "no padding";
        // With no output buffer the call just returns the decoded size.
        ASSERT_EQ(DecodeBase64Block(text.data(), text.size(), nullptr, 0), int64_t(n));
        // Decoding over its own input works because four characters shrink to three bytes, so the
        // writing never overtakes the reading.
        ASSERT_EQ(DecodeBase64Block(text.data(), text.size(), &text[0], text.size()), int64_t(n)) << "in place";
        EXPECT_EQ(Bytes(text.begin(), text.begin() + ptrdiff_t(n)), data) << n;
    }
}

TEST(ShaderPack, SizeTablePackDecodesSlotForSlot) {
    ShaderPackInput pack;
    pack.id = SHADER_PACK_D3D11_FILTER_CODE;
    // The entries are out of slot order, so the writer has to arrange them itself. Slots 0 and 511
    // are the ends of the range, and 65535 is the largest size that a 16-bit field can hold.
    pack.entries = {{3, "", Program(40, 1)}, {0, "", Program(7, 2)}, {511, "", Program(65535, 3)}};
    Bytes image;
    std::string why;
    ASSERT_TRUE(BuildShaderPackImage(pack, image, &why)) << why;
    const Bytes unpacked = Unpack(PackShaderPackText(image));
    // Compares the image before anything reads it, so that a later mismatch points at the slot
    // table and not at the packing.
    ASSERT_EQ(unpacked, image);
    std::vector<SHADER_CODE_SLOT> slots(512);
    ASSERT_EQ(AssignShaderCodeSlots(unpacked.data(), unpacked.size(), 512, slots.data()), 0);
    for (int s = 0; s < 512; ++s) {
        const ShaderPackEntry *e = nullptr;
        // Looks for the entry that belongs to this slot. Most slots have none, and those must come
        // back with a null pointer and size 0.
        for (const ShaderPackEntry &x : pack.entries) e = x.slot == s ? &x : e;
        if (!e) {
            EXPECT_EQ(slots[size_t(s)].code, nullptr) << s;
            EXPECT_EQ(slots[size_t(s)].size, 0u) << s;
            continue;
        }
        ASSERT_EQ(slots[size_t(s)].size, e->code.size()) << s;
        EXPECT_EQ(Bytes(slots[size_t(s)].code, slots[size_t(s)].code + slots[size_t(s)].size), e->code) << s;
    }
    // A table whose programs run past the image assigns nothing.
    EXPECT_EQ(AssignShaderCodeSlots(unpacked.data(), unpacked.size() - 1, 512, slots.data()), -1);
    // The slots were filled by the successful call above, so finding null everywhere shows that a
    // failure clears what was there before.
    for (const SHADER_CODE_SLOT &s : slots) EXPECT_EQ(s.code, nullptr);
    // The table of 512 sizes at two bytes each takes 1024 bytes, more than the 1000 given here.
    EXPECT_EQ(AssignShaderCodeSlots(unpacked.data(), 1000, 512, slots.data()), -1) << "a table longer than the image";

    // Starts from the good pack and adds a second program for slot 3. The later cases replace the
    // whole list, so each has only its own fault.
    ShaderPackInput bad = pack;
    bad.entries.push_back({3, "", Program(1, 0)});
    EXPECT_FALSE(BuildShaderPackImage(bad, image, &why)) << "slot 3 twice";
    bad.entries = {{512, "", Program(1, 0)}};
    EXPECT_FALSE(BuildShaderPackImage(bad, image, &why)) << "slot out of range";
    bad.entries = {{0, "", Program(65536, 0)}};
    EXPECT_FALSE(BuildShaderPackImage(bad, image, &why)) << "too large for a 16-bit size";
}

TEST(ShaderPack, ArchivePackDecodesFileForFile) {
    ShaderPackInput pack;
    pack.id = SHADER_PACK_D3D9_FILTER_ARCHIVE;
    // Archive entries are known by name and carry -1 as their slot. One file is empty, to check
    // that it is kept and not dropped.
    pack.entries = {{-1, "Mono.pso", Program(100, 4)}, {-1, "Invert_PMA.pso", Program(33, 5)}, {-1, "Level.pso", {}}};
    Bytes image;
    std::string why;
    ASSERT_TRUE(BuildShaderPackImage(pack, image, &why)) << why;
    // Not const, unlike in the size table test, because the archive is opened on the image itself
    // through a writable pointer.
    Bytes unpacked = Unpack(PackShaderPackText(image));
    ASSERT_EQ(unpacked, image);
    // Asks four times for three files: the last name is the first one in other case and must lead
    // to the same contents.
    const std::map<std::string, Bytes> files = ArchiveFiles(unpacked, {"Mono.pso", "Invert_PMA.pso", "Level.pso", "mono.PSO"});
    EXPECT_EQ(files.at("Mono.pso"), pack.entries[0].code) << "stored plain, readable in place";
    EXPECT_EQ(files.at("Invert_PMA.pso"), pack.entries[1].code);
    // The at call throws for a name that was not found, so this passes only for a file that is
    // present and has no bytes.
    EXPECT_EQ(files.at("Level.pso"), Bytes());
    EXPECT_EQ(files.at("mono.PSO"), pack.entries[0].code) << "names are found without case";
    // An empty archive opens and holds nothing.
    pack.entries.clear();
    ASSERT_TRUE(BuildShaderPackImage(pack, image, &why)) << why;
    Bytes empty = Unpack(PackShaderPackText(image));
    EXPECT_TRUE(ArchiveFiles(empty, {"Mono.pso"}).empty());
    // An archive that fails to open also gives an empty map above, so opening it here is what
    // proves that an archive without files is valid.
    RESOURCE_ARCHIVE archive;
    ClearResourceArchive(&archive);
    EXPECT_EQ(OpenResourceArchiveInMemory(&archive, empty.data(), empty.size(), 0, 0, nullptr, nullptr), 0);
    CloseResourceArchive(&archive);
}

TEST(ShaderPack, ChecksNamesAndSlots) {
    // A valid ps_2_0 program for every pixel shader name, a vs_2_0 one for the vertex shader.
    const Bytes pixel = D3D9Stream(PS_2_0, D3D9Op(1, {D3D9Dst(D3D9_REG_COLOROUT, 0), D3D9Src(D3D9_REG_CONST, 0)}));
    // The smallest program that fits the vertex shader's place: it declares v0 as the position and
    // moves it to the position output.
    const Bytes vertex = D3D9Stream(VS_2_0, D3D9Dcl(SHADER_USAGE_POSITION, D3D9Dst(D3D9_REG_INPUT, 0)) +
                                                D3D9Op(1, {D3D9Dst(D3D9_REG_RASTOUT, 0), D3D9Src(D3D9_REG_INPUT, 0)}));
    ShaderPackInput basic;
    basic.id = SHADER_PACK_D3D9_BASIC;
    // The full set comes from the naming function itself, so the pack stays complete if the number
    // of shaders changes.
    for (int i = 0; i < D3D9_BASIC_SHADER_COUNT; ++i) {
        char name[64];
        GetD3D9BasicShaderName(i, name, sizeof name);
        basic.entries.push_back({-1, name, i == D3D9_BASIC_VERTEX_SHADER ? vertex : pixel});
    }
    std::string why;
    // The unchanged pack has to pass first. Each variant below copies it and makes one change,
    // which is then the only possible cause of a refusal.
    EXPECT_TRUE(CheckShaderPack(basic, &why)) << why;

    ShaderPackInput missing = basic;
    missing.entries.pop_back();
    EXPECT_FALSE(CheckShaderPack(missing, &why));
    // The entry taken away was the last one, index 247, and the message must name it so that a
    // failed build tells which program is missing.
    EXPECT_NE(why.find("ps_mask_blend_use_grhandle_chb_reverse.pso"), std::string::npos) << why;
    ShaderPackInput stray = basic;
    stray.entries.push_back({-1, "ps_blend4_type0_igcolor0_igtalpha0_ach0.pso", pixel});
    EXPECT_FALSE(CheckShaderPack(stray, &why)) << "a blend slot 4 the setup never asks for";
    ShaderPackInput swapped = basic;
    swapped.entries[0].code = pixel;
    EXPECT_FALSE(CheckShaderPack(swapped, &why)) << "a pixel shader under the vertex shader's name";
    ShaderPackInput hiding = basic;
    // A def inside a shader takes precedence over the value the application sets for the same
    // register, so a factor passed in c5 would have no effect.
    hiding.entries[1].code = D3D9Stream(PS_2_0, D3D9Def(5, 0, 0, 0, 0));
    EXPECT_FALSE(CheckShaderPack(hiding, &why)) << "def c5 hides the texture factor";

    // A Direct3D 11 slot takes a blob of its stage only.
    std::vector<DxbcChunkBytes> chunks = {
        {DxbcFourCC("ISGN"), WriteDxbcSignature({})},
        {DxbcFourCC("OSGN"), WriteDxbcSignature(TargetOutputs(false))},
        {DxbcFourCC("SHDR"), Sm4Program(DXBC_PROGRAM_PIXEL, Sm4Op(DXBC_OP_DCL_OUTPUT, Sm4Mask(DXBC_OPERAND_OUTPUT, 0, 0xF)) +
                                                                Tokens{0x0100003eu})}};
    // One blob is used for both stages' slots, so only the slot number decides between the two
    // results below.
    const ShaderPackEntry ps = {D3D11_SLOT_STRETCH_PS, "", WriteDxbcContainer(chunks)};
    EXPECT_TRUE(CheckShaderPackProgram(SHADER_PACK_D3D11_BASE_2D, ps, &why)) << why;
    ShaderPackEntry asVertex = ps;
    asVertex.slot = D3D11_SLOT_STRETCH_VS;
    EXPECT_FALSE(CheckShaderPackProgram(SHADER_PACK_D3D11_BASE_2D, asVertex, &why)) << "a pixel shader in a vertex slot";
    // The program passed when it was checked alone. The check of a whole pack also demands that
    // the other slots are filled, and the message has to name slot 0, the first one empty.
    ShaderPackInput incomplete;
    incomplete.id = SHADER_PACK_D3D11_BASE_2D;
    incomplete.entries = {ps};
    EXPECT_FALSE(CheckShaderPack(incomplete, &why));
    EXPECT_NE(why.find("slot 0"), std::string::npos) << why;
}

// ---- the packs carried in the program ---------------------------------------------------------

#ifdef ZV_SHADER_DIR
namespace {

// What the manifest lists for one pack. Size table packs are compared through slots and archives
// through files, and the file part is a path relative to the shader folder.
struct ManifestPack {
    std::vector<std::pair<int, std::string>> slots;             // slot, file
    std::vector<std::pair<std::string, std::string>> files;     // name, file
};

// Reads lines of up to three words. A pack line makes its name current, and the lines after it
// belong to that pack: slot, number and file, or another word with name and file. If the manifest
// cannot be opened the map stays empty, which the test asserts against.
std::map<std::string, ManifestPack> ReadManifest() {
    std::map<std::string, ManifestPack> packs;
    std::ifstream in(std::string(ZV_SHADER_DIR) + "/manifest.txt");
    std::string line, current;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word, a, b;
        // Skips blank lines and comments. The first word is read separately so that both can be
        // recognised before the rest is taken.
        if (!(words >> word) || word[0] == '#') continue;
        words >> a >> b;
        // This only remembers the name. The map gets its entry with the first slot or file, so a
        // pack listed without programs does not appear in it.
        if (word == "pack") current = a;
        else if (word == "slot") packs[current].slots.push_back({std::stoi(a), b});
        else packs[current].files.push_back({a, b});
    }
    return packs;
}

// A file that cannot be read fails the test but does not stop it, so a run reports all the missing
// files and not just the first.
Bytes ReadBuilt(const std::string &rel) {
    Bytes data;
    EXPECT_TRUE(ReadWholeFile(std::string(ZV_SHADER_DIR) + "/" + rel, data)) << rel;
    return data;
}

} // namespace
#endif

// Every pack decodes through DecodeBase64Block, DecodeLibLz and (archives) OpenResourceArchiveInMemory
// to the programs the build packed, slot for slot and name for name; every program passes its checks.
TEST(ShaderPack, CarriedPacksMatchTheBuiltPrograms) {
    // The Direct3D 11 base pack stands for all of them: if it is absent the test is skipped, and
    // if it is there the loop below expects every pack to be there.
    if (GetEmbeddedShaderPack(SHADER_PACK_D3D11_BASE_2D) == nullptr) GTEST_SKIP() << "the native build carries no packs";
#ifdef ZV_SHADER_DIR
    const std::map<std::string, ManifestPack> manifest = ReadManifest();
    ASSERT_FALSE(manifest.empty());
    for (int id = 0; id < SHADER_PACK_COUNT; ++id) {
        const SHADER_PACK_INFO *info = GetShaderPackInfo(id);
        EMBEDDED_DATA_BLOCK *block = GetEmbeddedShaderPack(id);
        ASSERT_NE(block, nullptr);
        // A copy of the block, so that the program's own stays as the back ends will find it; a
        // back end started earlier in the process has decoded it in place.
        std::string text(block->text, block->textLen);
        // The block's state is passed along with its text, because a text already decoded in place
        // must not go through base64 a second time.
        const Bytes image = Unpack(text, block->decoded, block->packedLen);
        ASSERT_FALSE(image.empty()) << info->name;
        const auto it = manifest.find(info->name);
        // Used for a pack the manifest has no programs for, which must then decode to empty slots
        // or an empty archive.
        const ManifestPack none;
        const ManifestPack &built = it == manifest.end() ? none : it->second;
        if (info->format == SHADER_PACK_SIZE_TABLE) {
            std::vector<SHADER_CODE_SLOT> slots(size_t(info->slotCount));
            ASSERT_EQ(AssignShaderCodeSlots(image.data(), image.size(), info->slotCount, slots.data()), 0) << info->name;
            std::map<int, Bytes> expected;
            // Only the slots named in the manifest are read. A slot that is not in this map has to
            // be empty in the pack as well.
            for (const auto &s : built.slots) expected[s.first] = ReadBuilt(s.second);
            for (int s = 0; s < info->slotCount; ++s) {
                const Bytes got(slots[size_t(s)].code, slots[size_t(s)].code + slots[size_t(s)].size);
                EXPECT_EQ(got, expected.count(s) ? expected[s] : Bytes()) << info->name << " slot " << s;
                // An empty slot has been compared already and holds no program to check.
                if (got.empty()) continue;
                std::string why;
                EXPECT_TRUE(CheckShaderPackProgram(id, {s, "", got}, &why)) << why;
            }
        } else {
            // Opening the archive needs a writable image, and the decoded one is const.
            Bytes archiveImage = image;
            std::vector<std::string> names;
            for (const auto &f : built.files) names.push_back(f.first);
            const std::map<std::string, Bytes> files = ArchiveFiles(archiveImage, names);
            // Names that are not found are missing from the map, so a smaller size means that at
            // least one file is not in the archive.
            EXPECT_EQ(files.size(), built.files.size()) << info->name;
            for (const auto &f : built.files) {
                ASSERT_TRUE(files.count(f.first)) << f.first;
                EXPECT_EQ(files.at(f.first), ReadBuilt(f.second)) << f.first;
                std::string why;
                EXPECT_TRUE(CheckShaderPackProgram(id, {-1, f.first, files.at(f.first)}, &why)) << why;
            }
            // Nothing else is in the archive.
            int entries = 0;
            // Looking up the expected names cannot reveal a file too many, so the entries are
            // counted as well.
            RESOURCE_ARCHIVE archive;
            ClearResourceArchive(&archive);
            ASSERT_EQ(OpenResourceArchiveInMemory(&archive, archiveImage.data(), archiveImage.size(), 0, 0, nullptr, nullptr), 0);
            // The lambda captures nothing so that it can serve as a plain callback, and the
            // counter reaches it through the user pointer. Returning 0 lets the walk go on to the
            // next entry.
            WalkResourceArchive(&archive, [](void *user, const char16_t *, const ARCHIVE_FILE_ENTRY *) {
                ++*static_cast<int *>(user);
                return 0;
            }, &entries);
            CloseResourceArchive(&archive);
            EXPECT_EQ(entries, int(built.files.size())) << info->name;
        }
    }
    // A pack missing from the manifest counts as having no programs in the loop above, so an
    // incomplete manifest could agree with incomplete packs. These totals rule that out for the
    // two packs whose full size is known.
    EXPECT_EQ(manifest.at("d3d11-base2d").slots.size(), size_t(D3D11_BASE_2D_SLOTS));
    EXPECT_EQ(manifest.at("d3d9-basic").files.size(), size_t(D3D9_BASIC_SHADER_COUNT));
#endif
}
