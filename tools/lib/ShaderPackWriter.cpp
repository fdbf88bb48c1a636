// Shader packs: checks, images, packed texts and the generated source.
#include "ShaderPackWriter.h"

#include "KiroArchive.h"
#include "KiroCode.h"
#include "MdShaderBindings.h"
#include "MdShaderD3D9.h"
#include "MdShaderDxbc.h"
#include "MdShaderPack.h"
#include "text/EngineText.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

namespace {

bool Fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

std::string Where(int packId, const ShaderPackEntry &e) {
    const SHADER_PACK_INFO *info = GetShaderPackInfo(packId);
    std::string pack = info ? info->name : "pack " + std::to_string(packId);
    return pack + (e.name.empty() ? " slot " + std::to_string(e.slot) : " " + e.name) + ": ";
}

bool EndsWith(const std::string &s, const char *suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool CheckDxbc(const ShaderPackEntry &e, int kind, int layout, bool wholeLayout, std::string *error) {
    std::unique_ptr<DXBC_SHADER> shader(new DXBC_SHADER);
    SHADER_CHECK_ERROR why;
    if (VerifyDxbcShader(e.code.data(), e.code.size(), shader.get(), &why) != 0) return Fail(error, why.text);
    if (kind < 0) return true;
    const uint32_t want = kind == SHADER_KIND_VERTEX ? DXBC_PROGRAM_VERTEX : DXBC_PROGRAM_PIXEL;
    if (shader->program.programType != want)
        return Fail(error, "program type " + std::to_string(shader->program.programType) + ", the slot wants " +
                               std::to_string(want));
    if (layout >= 0 &&
        CheckD3D11InputSignature(&shader->inputs, GetD3D11InputLayout(layout), wholeLayout ? 1 : 0, &why) != 0)
        return Fail(error, why.text);
    if (shader->hasResources &&
        CheckD3D11ConstantBindings(&shader->resources,
                                   kind == SHADER_KIND_VERTEX ? SHADER_STAGE_VERTEX : SHADER_STAGE_PIXEL, &why) != 0)
        return Fail(error, why.text);
    return true;
}

bool CheckD3D9(const ShaderPackEntry &e, int kind, std::string *error) {
    D3D9_SHADER_INFO info;
    SHADER_CHECK_ERROR why;
    if (VerifyD3D9Shader(e.code.data(), e.code.size(), &info, &why) != 0) return Fail(error, why.text);
    if (info.tokenCount * 4 != e.code.size()) return Fail(error, "bytes behind the end token");
    if (kind < 0) return true;
    const int want = kind == SHADER_KIND_VERTEX ? D3D9_SHADER_VERTEX : D3D9_SHADER_PIXEL;
    if (info.kind != want) return Fail(error, "a shader of the other kind");
    SHADER_REGISTER_SET library;
    GetD3D9LibraryRegisters(want, &library);
    if (CheckD3D9ConstantBindings(&info, &library, &why) != 0) return Fail(error, why.text);
    // The 2-D vertex shader is bound with the declarations of the 2-D formats, VTX2D_BLEND the widest.
    if (want == D3D9_SHADER_VERTEX && CheckD3D9VertexInputs(&info, GetD3D9VertexDeclaration(3), &why) != 0)
        return Fail(error, why.text);
    return true;
}

} // namespace

bool CheckShaderPackProgram(int packId, const ShaderPackEntry &e, std::string *error) {
    const SHADER_PACK_INFO *info = GetShaderPackInfo(packId);
    if (!info) return Fail(error, "unknown pack " + std::to_string(packId));
    std::string why;
    bool ok;
    if (packId == SHADER_PACK_D3D11_BASE_2D) {
        const SHADER_SLOT_GROUP *group = FindD3D11Base2DSlotGroup(e.slot);
        if (!group) return Fail(error, Where(packId, e) + "no such slot");
        const int layout = group->layout < 0 ? -1 : group->layout + (e.slot - group->first);
        ok = CheckDxbc(e, group->kind, layout, true, &why);
    } else if (packId == SHADER_PACK_D3D11_DRAW_3D) {
        const int kind = GetD3D11Draw3DSlotKind(e.slot);
        if (kind < 0) return Fail(error, Where(packId, e) + "no such slot");
        // The vertex shaders read the lit 3-D vertices (vertex type 5) through its input layout.
        ok = CheckDxbc(e, kind, kind == SHADER_KIND_VERTEX ? 5 : -1, false, &why);
    } else if (packId == SHADER_PACK_D3D9_BASIC) {
        const int kind = EndsWith(e.name, ".vso") ? SHADER_KIND_VERTEX : EndsWith(e.name, ".pso") ? SHADER_KIND_PIXEL : -2;
        if (kind == -2) return Fail(error, Where(packId, e) + "neither .vso nor .pso");
        ok = CheckD3D9(e, kind, &why);
    } else if (info->api == SHADER_API_D3D11) {
        ok = CheckDxbc(e, -1, -1, false, &why);
    } else {
        ok = CheckD3D9(e, -1, &why);
    }
    return ok ? true : Fail(error, Where(packId, e) + why);
}

bool CheckShaderPack(const ShaderPackInput &pack, std::string *error) {
    for (const ShaderPackEntry &e : pack.entries)
        if (!CheckShaderPackProgram(pack.id, e, error)) return false;
    if (pack.id == SHADER_PACK_D3D11_BASE_2D) {
        std::set<int> slots;
        for (const ShaderPackEntry &e : pack.entries) slots.insert(e.slot);
        for (int s = 0; s < D3D11_BASE_2D_SLOTS; ++s)
            if (!slots.count(s)) return Fail(error, "d3d11-base2d: slot " + std::to_string(s) + " has no program");
    }
    if (pack.id == SHADER_PACK_D3D9_BASIC) {
        std::set<std::string> names;
        for (int i = 0; i < D3D9_BASIC_SHADER_COUNT; ++i) {
            char name[64];
            GetD3D9BasicShaderName(i, name, sizeof name);
            names.insert(name);
        }
        for (const ShaderPackEntry &e : pack.entries)
            if (!names.erase(e.name)) return Fail(error, "d3d9-basic: " + e.name + " is no basic shader name");
        if (!names.empty()) return Fail(error, "d3d9-basic: " + *names.begin() + " has no program");
    }
    return true;
}

bool BuildShaderPackImage(const ShaderPackInput &pack, std::vector<uint8_t> &image, std::string *error) {
    const SHADER_PACK_INFO *info = GetShaderPackInfo(pack.id);
    if (!info) return Fail(error, "unknown pack " + std::to_string(pack.id));
    image.clear();
    if (info->format == SHADER_PACK_SIZE_TABLE) {
        std::vector<const ShaderPackEntry *> slots(size_t(info->slotCount), nullptr);
        for (const ShaderPackEntry &e : pack.entries) {
            if (e.slot < 0 || e.slot >= info->slotCount) return Fail(error, Where(pack.id, e) + "slot out of range");
            if (slots[size_t(e.slot)]) return Fail(error, Where(pack.id, e) + "slot taken twice");
            if (e.code.size() > 0xFFFF) return Fail(error, Where(pack.id, e) + "larger than a 16-bit size");
            slots[size_t(e.slot)] = &e;
        }
        for (const ShaderPackEntry *e : slots) {
            const size_t n = e ? e->code.size() : 0;
            image.push_back(uint8_t(n));
            image.push_back(uint8_t(n >> 8));
        }
        for (const ShaderPackEntry *e : slots)
            if (e) image.insert(image.end(), e->code.begin(), e->code.end());
        return true;
    }
    KiroNode root;
    root.isDirectory = true;
    std::set<std::string> names;
    for (const ShaderPackEntry &e : pack.entries) {
        if (e.name.empty() || !names.insert(e.name).second) return Fail(error, Where(pack.id, e) + "missing or repeated name");
        KiroNode file;
        file.name = e.name;
        file.data = e.code;
        file.compression = KIRO_STORE; // the back ends create shaders straight from the image
        root.children.push_back(std::move(file));
    }
    std::sort(root.children.begin(), root.children.end(),
              [](const KiroNode &a, const KiroNode &b) { return a.name < b.name; });
    KiroOptions options;
    options.encipher = false;
    options.compression = KIRO_STORE;
    return BuildKiroArchive(root, options, image, error);
}

std::string EncodeBase64Block(const uint8_t *bytes, size_t size) {
    const uint8_t n[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    std::string text = EncodeBase64(n, 4).substr(0, 6);
    std::string body = EncodeBase64(bytes, size);
    while (!body.empty() && body.back() == '=') body.pop_back();
    return text + body;
}

std::string PackShaderPackText(const std::vector<uint8_t> &image) {
    std::vector<uint8_t> lz;
    EncodeLibLz(image.data(), image.size(), lz);
    return EncodeBase64Block(lz.data(), lz.size());
}

std::string WriteShaderPackSource(const std::vector<std::string> &texts) {
    std::string out =
        "// Generated by shaderpack from the programs built under tools/shaders: do not edit.\n"
        "#include \"MdArchiveFormat.h\"\n"
        "#include \"MdShaderPack.h\"\n\n"
        "namespace {\n";
    for (size_t i = 0; i < texts.size(); ++i) {
        const SHADER_PACK_INFO *info = GetShaderPackInfo(int(i));
        out += "// " + std::string(info ? info->name : "?") + "\n";
        out += "char kText" + std::to_string(i) + "[] =\n";
        const std::string &t = texts[i];
        for (size_t at = 0; at < t.size() || at == 0; at += 100) {
            out += "    \"" + t.substr(at, 100) + "\"";
            out += at + 100 >= t.size() ? ";\n" : "\n";
        }
    }
    out += "} // namespace\n\nEMBEDDED_DATA_BLOCK g_EmbeddedShaderPacks[SHADER_PACK_COUNT] = {\n";
    for (size_t i = 0; i < texts.size(); ++i)
        out += "    {kText" + std::to_string(i) + ", sizeof kText" + std::to_string(i) + " - 1, 0, 0},\n";
    out += "};\n";
    return out;
}
