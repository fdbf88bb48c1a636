// The carried shader packs on real devices (Direct3D 11 and Direct3D 9 under wine64 in Xvfb): every
// program of every pack is created on its API's device (the ten Live2D programs of each API too),
// the vertex shaders with the input layouts or declarations they are bound with; every 2-D base program draws once into a 16 x 16 target; and
// copy, modulate and invert give exactly the pixels of a C++ evaluation, as do the alpha test and
// the mask, which the build lowers to discards.
#include <windows.h>
#include <d3d11.h>
#include <d3d9.h>

#include "MdArchive.h"
#include "MdArchiveFormat.h"
#include "MdChar.h"
#include "MdMemory.h"
#include "MdGfxD3D9Shaders.h"
#include "MdModelRender.h"
#include "MdShaderBindings.h"
#include "MdShaderPack.h"
#include "MdShaderPackData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace file_ShaderDeviceWinTest {

namespace {

const int kSize = 16;

template <class T> void Release(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

// An unpacked pack, freed with the test.
struct Unpacked {
    uint8_t *data = nullptr;
    size_t size = 0;
    explicit Unpacked(int id) {
        EMBEDDED_DATA_BLOCK *block = GetEmbeddedShaderPack(id);
        if (block) data = static_cast<uint8_t *>(UnpackEmbeddedData(block, &size));
    }
    ~Unpacked() {
        if (data) LIB_FREE(data);
    }
};

// The programs of a pack: slot or file name, kind and bytes.
struct PackProgram {
    std::string place;
    int kind; // SHADER_KIND_*
    const uint8_t *code;
    size_t size;
};

std::vector<PackProgram> ProgramsOf(int id, Unpacked &pack) {
    std::vector<PackProgram> out;
    const SHADER_PACK_INFO *info = GetShaderPackInfo(id);
    if (info->format == SHADER_PACK_SIZE_TABLE) {
        std::vector<SHADER_CODE_SLOT> slots(size_t(info->slotCount));
        EXPECT_EQ(AssignShaderCodeSlots(pack.data, pack.size, info->slotCount, slots.data()), 0) << info->name;
        for (int s = 0; s < info->slotCount; ++s) {
            if (!slots[size_t(s)].code) continue;
            // The 2-D base pack, the 3-D draw pack and the model pack have slot maps, the Direct3D 9
            // model packs one kind each; the others are pixel shaders of the filters.
            const SHADER_SLOT_GROUP *g = id == SHADER_PACK_D3D11_BASE_2D ? FindD3D11Base2DSlotGroup(s) : nullptr;
            const int kind = g                                      ? g->kind
                             : id == SHADER_PACK_D3D11_DRAW_3D      ? GetD3D11Draw3DSlotKind(s)
                             : id == SHADER_PACK_D3D11_MODEL        ? GetModelShaderSlotKind_D3D11(s)
                             : id == SHADER_PACK_D3D9_MODEL_VERTEX  ? SHADER_KIND_VERTEX
                                                                    : SHADER_KIND_PIXEL;
            out.push_back({std::to_string(s), kind, slots[size_t(s)].code, slots[size_t(s)].size});
        }
        return out;
    }
    RESOURCE_ARCHIVE archive;
    ClearResourceArchive(&archive);
    EXPECT_EQ(OpenResourceArchiveInMemory(&archive, pack.data, pack.size, 0, 0, nullptr, nullptr), 0) << info->name;
    struct Walk {
        RESOURCE_ARCHIVE *archive;
        Unpacked *pack;
        std::vector<PackProgram> *out;
    } walk = {&archive, &pack, &out};
    WalkResourceArchive(&archive, [](void *user, const char16_t *path, const ARCHIVE_FILE_ENTRY *e) {
        Walk &w = *static_cast<Walk *>(user);
        if (e->attributes & ARCHIVE_ATTR_DIRECTORY) return 0;
        std::string name;
        for (const char16_t *p = path; *p; ++p) name += char(*p);
        uint64_t offset = 0, size = 0;
        EXPECT_EQ(FindResourceArchiveEntry(w.archive, 1200, path, &offset, &size), 0) << name;
        const bool vertex = name.size() > 4 && name.compare(name.size() - 4, 4, ".vso") == 0;
        w.out->push_back({name, vertex ? SHADER_KIND_VERTEX : SHADER_KIND_PIXEL, w.pack->data + offset, size_t(size)});
        return 0;
    }, &walk);
    CloseResourceArchive(&archive);
    return out;
}

// ---- the colour arithmetic the programs are held to -----------------------------------------------

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// The draw texture and the vertex colour of the exact draws.
Rgba Texel(int x, int y) { return {uint8_t(x * 16 + y), uint8_t(255 - x * 13), uint8_t(y * 17), uint8_t(x * 8 + y * 7 + 3)}; }
// The mask: red holds back every third diagonal; each channel has both values somewhere.
Rgba MaskTexel(int x, int y) {
    return {uint8_t((x + y) % 3 == 0 ? 255 : 0), uint8_t(x % 2 ? 255 : 0), uint8_t(y % 2 ? 255 : 0), uint8_t(x % 4 ? 255 : 0)};
}
const Rgba kWhite = {255, 255, 255, 255};
const Rgba kTint = {200, 100, 50, 128};
const Rgba kClear = {1, 2, 3, 4};

uint8_t Mul(uint8_t a, uint8_t b) { return uint8_t(std::lround(a * b / 255.0)); }
// The colour times the vertex colour as the software renderer's product table has it: truncated.
uint8_t MulTruncated(uint8_t a, uint8_t b) { return uint8_t(a * b / 255); }

enum Expectation { COPY, MODULATE, INVERT };

Rgba Expected(Expectation e, Rgba t) {
    switch (e) {
    case COPY: return t;
    case MODULATE:
        return {MulTruncated(t.r, kTint.r), MulTruncated(t.g, kTint.g), MulTruncated(t.b, kTint.b), Mul(t.a, kTint.a)};
    case INVERT: return {uint8_t(255 - t.r), uint8_t(255 - t.g), uint8_t(255 - t.b), t.a};
    }
    return t;
}

// Compares a read-back target with a function of the pixel; reports the first difference.
template <class F> void ExpectPixels(const std::vector<Rgba> &got, F expected, const char *what) {
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const Rgba e = expected(x, y), g = got[size_t(y * kSize + x)];
            if (!(e == g)) {
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << int(g.r) << " " << int(g.g) << " "
                              << int(g.b) << " " << int(g.a) << ", expected " << int(e.r) << " " << int(e.g) << " "
                              << int(e.b) << " " << int(e.a);
                return;
            }
        }
}

bool AnyDrawn(const std::vector<Rgba> &pixels) {
    for (const Rgba &p : pixels)
        if (!(p == kClear)) return true;
    return false;
}

uint32_t Argb(Rgba c) { return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// The projection both back ends hold for 2-D drawing here: pixels to clip space (rows are axes,
// translation last, row vectors), stored as columns.
void PixelProjectionColumns(float columns[4][4]) {
    const float m[4][4] = {{2.0f / kSize, 0, 0, 0}, {0, -2.0f / kSize, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) columns[c][r] = m[r][c];
}

// ---- Direct3D 11 ------------------------------------------------------------------------------------

class D3D11Device {
public:
    ID3D11Device *device = nullptr;
    ID3D11DeviceContext *context = nullptr;
    ID3D11Texture2D *target = nullptr, *staging = nullptr, *drawTexture = nullptr, *blendTexture = nullptr,
                    *maskTexture = nullptr;
    ID3D11RenderTargetView *rtv = nullptr;
    ID3D11ShaderResourceView *drawView = nullptr, *blendView = nullptr, *maskView = nullptr;
    ID3D11SamplerState *sampler = nullptr;
    ID3D11Buffer *transform = nullptr, *pixelBase = nullptr, *vertices = nullptr;

    bool Create() {
        const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
        D3D_FEATURE_LEVEL level;
        if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 3, D3D11_SDK_VERSION, &device,
                                     &level, &context)))
            return false;
        D3D11_TEXTURE2D_DESC td = {};
        td.Width = td.Height = kSize;
        td.MipLevels = td.ArraySize = 1;
        td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        td.SampleDesc.Count = 1;
        td.BindFlags = D3D11_BIND_RENDER_TARGET;
        if (FAILED(device->CreateTexture2D(&td, nullptr, &target)) || FAILED(device->CreateRenderTargetView(target, nullptr, &rtv)))
            return false;
        td.BindFlags = 0;
        td.Usage = D3D11_USAGE_STAGING;
        td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        if (FAILED(device->CreateTexture2D(&td, nullptr, &staging))) return false;
        std::vector<Rgba> texels(kSize * kSize), blend(kSize * kSize), mask(kSize * kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                texels[size_t(y * kSize + x)] = Texel(x, y);
                blend[size_t(y * kSize + x)] = {uint8_t(y * 15), uint8_t(x * 15), 90, uint8_t(x * 16 + 8)};
                mask[size_t(y * kSize + x)] = MaskTexel(x, y);
            }
        return Texture(texels, &drawTexture, &drawView) && Texture(blend, &blendTexture, &blendView) &&
               Texture(mask, &maskTexture, &maskView) && Rest();
    }

    bool Texture(const std::vector<Rgba> &texels, ID3D11Texture2D **texture, ID3D11ShaderResourceView **view) {
        D3D11_TEXTURE2D_DESC td = {};
        td.Width = td.Height = kSize;
        td.MipLevels = td.ArraySize = 1;
        td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        td.SampleDesc.Count = 1;
        td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        D3D11_SUBRESOURCE_DATA init = {texels.data(), kSize * 4, 0};
        return SUCCEEDED(device->CreateTexture2D(&td, &init, texture)) &&
               SUCCEEDED(device->CreateShaderResourceView(*texture, nullptr, view));
    }

    bool Rest() {
        D3D11_SAMPLER_DESC sd = {};
        sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        sd.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
        sd.MaxLOD = D3D11_FLOAT32_MAX;
        if (FAILED(device->CreateSamplerState(&sd, &sampler))) return false;
        D3D11_BUFFER_DESC bd = {};
        bd.Usage = D3D11_USAGE_DEFAULT;
        bd.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        bd.ByteWidth = 256;
        if (FAILED(device->CreateBuffer(&bd, nullptr, &transform))) return false;
        bd.ByteWidth = 80;
        if (FAILED(device->CreateBuffer(&bd, nullptr, &pixelBase))) return false;
        bd.ByteWidth = 4 * 88;
        bd.Usage = D3D11_USAGE_DYNAMIC;
        bd.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        bd.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
        if (FAILED(device->CreateBuffer(&bd, nullptr, &vertices))) return false;
        // TransformBlock: the projection at floats 16..31; world and view identity columns at 32..55.
        float t[64] = {};
        PixelProjectionColumns(reinterpret_cast<float(*)[4]>(t + 16));
        for (int i = 0; i < 3; ++i) t[32 + 4 * i + i] = t[44 + 4 * i + i] = 1.0f;
        context->UpdateSubresource(transform, 0, nullptr, t, 0, 0);
        SetPixelBase(5, -1, 1.0f);
        return true;
    }

    // PixelBaseBlock: factor colour (1, 1, 1, factorAlpha), alpha test comparison and reference.
    void SetPixelBase(int32_t func, int ref, float factorAlpha) {
        float p[20] = {1.0f, 1.0f, 1.0f, factorAlpha, 0.0f, float(ref) / 255.0f};
        std::memcpy(&p[8], &func, 4);
        context->UpdateSubresource(pixelBase, 0, nullptr, p, 0, 0);
    }

    ~D3D11Device() {
        if (context) context->ClearState();
        Release(vertices), Release(pixelBase), Release(transform), Release(sampler);
        Release(maskView), Release(blendView), Release(drawView), Release(rtv);
        Release(maskTexture), Release(blendTexture), Release(drawTexture), Release(staging), Release(target);
        Release(context), Release(device);
    }

    // Four vertices of a layout covering the target (x, y 0..16; z 0; rhw 1 where the layout has it).
    void FillVertices(int layout, Rgba colour) {
        const SHADER_INPUT_LAYOUT *l = GetD3D11InputLayout(layout);
        D3D11_MAPPED_SUBRESOURCE m;
        ASSERT_EQ(context->Map(vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
        uint8_t *base = static_cast<uint8_t *>(m.pData);
        std::memset(base, 0, 4 * 88);
        for (int v = 0; v < 4; ++v) {
            const float x = v & 1 ? float(kSize) : 0.0f, y = v & 2 ? float(kSize) : 0.0f;
            const float u = v & 1 ? 1.0f : 0.0f, w = v & 2 ? 1.0f : 0.0f;
            uint8_t *vertex = base + v * l->stride;
            for (int e = 0; e < l->count; ++e) {
                const SHADER_INPUT_ELEMENT &el = l->elements[e];
                float *f = reinterpret_cast<float *>(vertex + el.offset);
                const std::string semantic = el.semantic;
                if (semantic == "POSITION" && el.semanticIndex == 0) {
                    if (el.format == SHADER_FORMAT_R32G32_FLOAT) { // the pass layouts take clip space
                        f[0] = x / kSize * 2 - 1, f[1] = 1 - y / kSize * 2;
                    } else {
                        f[0] = x, f[1] = y, f[2] = 0.0f;
                        if (el.format == SHADER_FORMAT_R32G32B32A32_FLOAT) f[3] = 1.0f;
                    }
                } else if (semantic == "COLOR") {
                    const uint32_t argb = Argb(colour); // B8G8R8A8 in memory
                    std::memcpy(f, &argb, 4);
                } else if (semantic == "TEXCOORD") {
                    f[0] = u, f[1] = w;
                }
            }
        }
        context->Unmap(vertices, 0);
    }

    // Clears the target, draws one quad with the two shaders and reads the target back.
    std::vector<Rgba> Draw(ID3D11VertexShader *vs, ID3D11InputLayout *input, int layout, ID3D11PixelShader *ps, Rgba colour,
                           bool mask = false) {
        FillVertices(layout, colour);
        const float clear[4] = {kClear.r / 255.0f, kClear.g / 255.0f, kClear.b / 255.0f, kClear.a / 255.0f};
        context->ClearRenderTargetView(rtv, clear);
        context->OMSetRenderTargets(1, &rtv, nullptr);
        D3D11_VIEWPORT vp = {0, 0, float(kSize), float(kSize), 0, 1};
        context->RSSetViewports(1, &vp);
        const UINT stride = GetD3D11InputLayout(layout)->stride, offset = 0;
        context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
        context->IASetInputLayout(input);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        context->VSSetShader(vs, nullptr, 0);
        context->VSSetConstantBuffers(1, 1, &transform);
        context->PSSetShader(ps, nullptr, 0);
        context->PSSetConstantBuffers(1, 1, &pixelBase);
        ID3D11ShaderResourceView *views[2] = {drawView, mask ? maskView : blendView};
        context->PSSetShaderResources(0, 2, views);
        ID3D11SamplerState *samplers[2] = {sampler, sampler};
        context->PSSetSamplers(0, 2, samplers);
        context->Draw(4, 0);
        context->CopyResource(staging, target);
        std::vector<Rgba> out(kSize * kSize);
        D3D11_MAPPED_SUBRESOURCE m;
        if (context->Map(staging, 0, D3D11_MAP_READ, 0, &m) != S_OK) return out;
        for (int y = 0; y < kSize; ++y) std::memcpy(&out[size_t(y * kSize)], static_cast<uint8_t *>(m.pData) + y * m.RowPitch, kSize * 4);
        context->Unmap(staging, 0);
        return out;
    }
};

} // namespace

TEST(ShaderDeviceWin, Direct3D11ProgramsCreateAndDraw) {
    D3D11Device d;
    ASSERT_TRUE(d.Create()) << "no Direct3D 11 device";

    // Every program of every Direct3D 11 pack is created; the 2-D base vertex shaders also give
    // their layout's input layout.
    std::vector<ID3D11VertexShader *> vs(D3D11_BASE_2D_SLOTS, nullptr);
    std::vector<ID3D11PixelShader *> ps(D3D11_BASE_2D_SLOTS, nullptr);
    std::vector<ID3D11InputLayout *> layouts(SHADER_LAYOUT_COUNT, nullptr);
    int created = 0;
    for (int id = 0; id < SHADER_PACK_COUNT; ++id) {
        if (GetShaderPackInfo(id)->api != SHADER_API_D3D11) continue;
        Unpacked pack(id);
        ASSERT_NE(pack.data, nullptr) << GetShaderPackInfo(id)->name;
        for (const PackProgram &p : ProgramsOf(id, pack)) {
            const std::string where = std::string(GetShaderPackInfo(id)->name) + " " + p.place;
            const bool base = id == SHADER_PACK_D3D11_BASE_2D;
            const int slot = base ? std::stoi(p.place) : -1;
            if (p.kind == SHADER_KIND_VERTEX) {
                ID3D11VertexShader *shader = nullptr;
                ASSERT_EQ(d.device->CreateVertexShader(p.code, p.size, nullptr, &shader), S_OK) << where;
                const SHADER_SLOT_GROUP *g = base ? FindD3D11Base2DSlotGroup(slot) : nullptr;
                if (g && g->layout >= 0) {
                    const int index = g->layout + slot - g->first;
                    const SHADER_INPUT_LAYOUT *l = GetD3D11InputLayout(index);
                    std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
                    for (int e = 0; e < l->count; ++e)
                        elements.push_back({l->elements[e].semantic, l->elements[e].semanticIndex,
                                            DXGI_FORMAT(l->elements[e].format), 0, l->elements[e].offset,
                                            D3D11_INPUT_PER_VERTEX_DATA, 0});
                    ASSERT_EQ(d.device->CreateInputLayout(elements.data(), UINT(elements.size()), p.code, p.size,
                                                          &layouts[size_t(index)]),
                              S_OK)
                        << where << " with " << l->name;
                }
                if (id == SHADER_PACK_LIVE2D_D3D11) {
                    // A drawable's vertex: position and texture coordinates, two floats each.
                    const D3D11_INPUT_ELEMENT_DESC live2d[] = {
                        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
                        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0}};
                    ID3D11InputLayout *layout = nullptr;
                    EXPECT_EQ(d.device->CreateInputLayout(live2d, 2, p.code, p.size, &layout), S_OK) << where;
                    Release(layout);
                }
                if (base) vs[size_t(slot)] = shader;
                else Release(shader);
            } else {
                ID3D11PixelShader *shader = nullptr;
                ASSERT_EQ(d.device->CreatePixelShader(p.code, p.size, nullptr, &shader), S_OK) << where;
                if (base) ps[size_t(slot)] = shader;
                else Release(shader);
            }
            ++created;
        }
    }
    // The filter archive holds the 34 colour-filter programs, the 8 blur, down-scale and resampling
    // ones, the 3 of the ambient occlusion, the 32 blends and the 34 named and general channel
    // mixes, the filter code pack the 512 precompiled channel mixes and the Live2D pack its 10; the
    // model pack fills 2,452 slots (the outline, unlit, lit and pixel-lit vertex tables, and the
    // normal materials' unlit, lit and pixel-lit pixel tables: 1,706; the toon pixel tables, with
    // and without normal map and shadow maps: 710, the toon type 2 unlit table 2 of its 4; the
    // shadow-map pass's 12 vertex slots and the 12 of its pixel tables a state selects; the 12
    // selected slots of the special types).
    EXPECT_EQ(created,
              D3D11_BASE_2D_SLOTS + D3D11_DRAW3D_SLOTS + 34 + 8 + 3 + 32 + 34 + 512 + 10 + 1706 + 710 + 12 + 12 + 12);

    // Every 2-D base program draws once, each pixel shader with the vertex shader of its kind.
    auto vsFor = [](int slot) {
        if (slot >= D3D11_SLOT_MASK_PS) return int(D3D11_SLOT_STRETCH_VS);
        if (slot >= D3D11_SLOT_TEXTURED_PS + D3D11_TEXTURED_TABLE_SIZE) return 2; // with a blend texture
        if (slot >= D3D11_SLOT_TEXTURED_PS) return 1;
        return 0;
    };
    auto layoutOf = [](int vsSlot) { return vsSlot == D3D11_SLOT_STRETCH_VS ? int(SHADER_LAYOUT_STRETCH) : vsSlot; };
    for (int slot = 0; slot < D3D11_BASE_2D_SLOTS; ++slot) {
        const SHADER_SLOT_GROUP *g = FindD3D11Base2DSlotGroup(slot);
        int v, p;
        if (g->kind == SHADER_KIND_VERTEX) {
            v = slot;
            p = slot == D3D11_SLOT_STRETCH_VS || slot == D3D11_SLOT_STRETCH8_VS ? int(D3D11_SLOT_STRETCH_PS)
                : slot == 1 || slot == 4                                        ? D3D11TexturedShaderSlot(0, 0, 0, 0, 0)
                : slot == 2                                                     ? D3D11TexturedShaderSlot(1, 0, 0, 0, 0)
                                                                                : D3D11UntexturedShaderSlot(0, 0);
        } else {
            v = vsFor(slot);
            p = slot;
        }
        const int layout = v == D3D11_SLOT_STRETCH8_VS ? int(SHADER_LAYOUT_FILTER8) : layoutOf(v);
        const std::vector<Rgba> out = d.Draw(vs[size_t(v)], layouts[size_t(layout)], layout, ps[size_t(p)], kWhite,
                                             slot >= D3D11_SLOT_MASK_PS && slot < D3D11_SLOT_STRETCH_VS);
        EXPECT_TRUE(AnyDrawn(out)) << "slot " << slot << " drew nothing";
        if (g->kind == SHADER_KIND_VERTEX && slot >= 3 && slot <= 6 && slot != 4)
            ExpectPixels(out, [](int, int) { return kWhite; }, "a 3-D vertex shader with the untextured colour");
    }
    EXPECT_EQ(d.device->GetDeviceRemovedReason(), S_OK);

    // Exact pixels.
    const struct {
        const char *what;
        int slot;
        Rgba colour;
        Expectation expectation;
    } exact[] = {
        {"copy", D3D11TexturedShaderSlot(0, 0, 0, 0, 0), kWhite, COPY},
        {"modulate", D3D11TexturedShaderSlot(0, 0, 0, 0, 0), kTint, MODULATE},
        {"invert", D3D11TexturedShaderSlot(0, 2, 0, 0, 0), kWhite, INVERT},
        {"copy (alpha-test variant 1)", D3D11TexturedShaderSlot(0, 0, 0, 0, 1), kWhite, COPY},
    };
    for (const auto &e : exact)
        ExpectPixels(d.Draw(vs[1], layouts[1], 1, ps[size_t(e.slot)], e.colour),
                     [&](int x, int y) { return Expected(e.expectation, Texel(x, y)); }, e.what);
    // Alpha tests, discarding in the shader: greater than 100, and (variant 1) less than 100.
    d.SetPixelBase(5, 100, 1.0f);
    ExpectPixels(d.Draw(vs[1], layouts[1], 1, ps[size_t(D3D11TexturedShaderSlot(0, 0, 0, 0, 0))], kWhite),
                 [](int x, int y) { return Texel(x, y).a > 100 ? Texel(x, y) : kClear; }, "alpha test greater");
    d.SetPixelBase(2, 100, 1.0f);
    ExpectPixels(d.Draw(vs[1], layouts[1], 1, ps[size_t(D3D11TexturedShaderSlot(0, 0, 0, 0, 1))], kWhite),
                 [](int x, int y) { return Texel(x, y).a < 100 ? Texel(x, y) : kClear; }, "alpha test less");
    d.SetPixelBase(5, -1, 1.0f);
    // The mask holds back every pixel whose mask red is above 0.001.
    ExpectPixels(d.Draw(vs[D3D11_SLOT_STRETCH_VS], layouts[SHADER_LAYOUT_STRETCH], SHADER_LAYOUT_STRETCH,
                        ps[D3D11_SLOT_MASK_PS], kWhite, true),
                 [](int x, int y) { return (x + y) % 3 == 0 ? kClear : Texel(x, y); }, "mask");

    for (auto *s : vs) Release(s);
    for (auto *s : ps) Release(s);
    for (auto *l : layouts) Release(l);
}

// ---- Direct3D 9 -------------------------------------------------------------------------------------

namespace {

class D3D9Device {
public:
    HWND window = nullptr;
    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *device = nullptr;
    IDirect3DSurface9 *target = nullptr, *readback = nullptr;
    IDirect3DTexture9 *drawTexture = nullptr, *blendTexture = nullptr;
    IDirect3DVertexDeclaration9 *declaration = nullptr;

    bool Create() {
        window = CreateWindowExW(0, L"STATIC", L"shader test", WS_POPUP, 0, 0, kSize, kSize, nullptr, nullptr, nullptr, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!window || !d3d) return false;
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = pp.BackBufferHeight = kSize;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &pp, &device)))
            return false;
        if (FAILED(device->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr)) ||
            FAILED(device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readback, nullptr)))
            return false;
        if (!Texture([](int x, int y) { return Texel(x, y); }, &drawTexture) ||
            !Texture([](int x, int y) { return MaskTexel(x, y); }, &blendTexture))
            return false;
        // The VTX2D_BLEND declaration of the back end.
        const SHADER_VERTEX_DECLARATION *decl = GetD3D9VertexDeclaration(3);
        std::vector<D3DVERTEXELEMENT9> elements;
        for (int e = 0; e < decl->count; ++e)
            elements.push_back({0, WORD(decl->elements[e].offset), BYTE(decl->elements[e].type), D3DDECLMETHOD_DEFAULT,
                                BYTE(decl->elements[e].usage), BYTE(decl->elements[e].usageIndex)});
        elements.push_back(D3DDECL_END());
        if (FAILED(device->CreateVertexDeclaration(elements.data(), &declaration))) return false;
        // Constant set 0 as the back end fills it for 2-D drawing.
        const float vs0[4] = {0, 1, 0, 0}, ps0[4] = {0, 0.5f, 1, 2}, zero[4] = {0, 0, 0, 0};
        float projection[4][4];
        PixelProjectionColumns(projection);
        device->SetVertexShaderConstantF(0, vs0, 1);
        device->SetVertexShaderConstantF(2, &projection[0][0], 4);
        device->SetPixelShaderConstantF(0, ps0, 1);
        SetTextureFactor(kWhite);
        device->SetPixelShaderConstantF(22, zero, 1);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        for (DWORD s = 0; s < 2; ++s) {
            device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        }
        return true;
    }

    // c5: the texture factor as blue, green, red, alpha.
    void SetTextureFactor(Rgba c) {
        const float f[4] = {c.b / 255.0f, c.g / 255.0f, c.r / 255.0f, c.a / 255.0f};
        device->SetPixelShaderConstantF(5, f, 1);
    }

    template <class F> bool Texture(F texel, IDirect3DTexture9 **texture) {
        if (FAILED(device->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture, nullptr))) return false;
        D3DLOCKED_RECT r;
        if (FAILED((*texture)->LockRect(0, &r, nullptr, 0))) return false;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const uint32_t argb = Argb(texel(x, y));
                std::memcpy(static_cast<uint8_t *>(r.pBits) + y * r.Pitch + x * 4, &argb, 4);
            }
        (*texture)->UnlockRect(0);
        return true;
    }

    ~D3D9Device() {
        Release(declaration), Release(blendTexture), Release(drawTexture), Release(readback), Release(target);
        Release(device), Release(d3d);
        if (window) DestroyWindow(window);
    }

    // One quad over the target (corners half a pixel up and left: Direct3D 9's pixel centres), both
    // coordinate pairs 0..1, the draw texture on samplers 0 and 1 unless the blend texture is asked
    // for on sampler 1.
    std::vector<Rgba> Draw(IDirect3DVertexShader9 *vs, IDirect3DPixelShader9 *ps, Rgba colour, bool blendOnOne = false) {
        struct Vertex {
            float x, y, z, rhw;
            uint32_t diffuse, specular;
            float u0, v0, u1, v1;
        } v[4];
        for (int i = 0; i < 4; ++i) {
            const float u = i & 1 ? 1.0f : 0.0f, w = i & 2 ? 1.0f : 0.0f;
            v[i] = {u * kSize - 0.5f, w * kSize - 0.5f, 0.0f, 1.0f, Argb(colour), 0, u, w, u, w};
        }
        device->SetRenderTarget(0, target);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, Argb(kClear), 1.0f, 0);
        device->BeginScene();
        device->SetVertexDeclaration(declaration);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        device->SetTexture(0, drawTexture);
        device->SetTexture(1, blendOnOne ? blendTexture : drawTexture);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
        device->EndScene();
        std::vector<Rgba> out(kSize * kSize);
        if (FAILED(device->GetRenderTargetData(target, readback))) return out;
        D3DLOCKED_RECT r;
        if (FAILED(readback->LockRect(&r, nullptr, D3DLOCK_READONLY))) return out;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                uint32_t argb;
                std::memcpy(&argb, static_cast<uint8_t *>(r.pBits) + y * r.Pitch + x * 4, 4);
                out[size_t(y * kSize + x)] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
            }
        readback->UnlockRect();
        return out;
    }
};

std::string BasicName(int index) {
    char name[64];
    GetD3D9BasicShaderName(index, name, sizeof name);
    return name;
}

} // namespace

TEST(ShaderDeviceWin, Direct3D9ProgramsCreateAndDraw) {
    D3D9Device d;
    ASSERT_TRUE(d.Create()) << "no Direct3D 9 device";

    std::vector<IDirect3DPixelShader9 *> ps(D3D9_BASIC_SHADER_COUNT, nullptr);
    IDirect3DVertexShader9 *vs = nullptr;
    int created = 0;
    for (int id = 0; id < SHADER_PACK_COUNT; ++id) {
        if (GetShaderPackInfo(id)->api != SHADER_API_D3D9) continue;
        Unpacked pack(id);
        ASSERT_NE(pack.data, nullptr) << GetShaderPackInfo(id)->name;
        for (const PackProgram &p : ProgramsOf(id, pack)) {
            const std::string where = std::string(GetShaderPackInfo(id)->name) + " " + p.place;
            std::vector<DWORD> tokens((p.size + 3) / 4); // aligned, as the device reads words
            std::memcpy(tokens.data(), p.code, p.size);
            int basic = -1;
            for (int i = 0; i < D3D9_BASIC_SHADER_COUNT && id == SHADER_PACK_D3D9_BASIC; ++i)
                if (BasicName(i) == p.place) basic = i;
            if (p.kind == SHADER_KIND_VERTEX) {
                IDirect3DVertexShader9 *shader = nullptr;
                ASSERT_EQ(d.device->CreateVertexShader(tokens.data(), &shader), D3D_OK) << where;
                if (basic == D3D9_BASIC_VERTEX_SHADER) vs = shader;
                else Release(shader);
            } else {
                IDirect3DPixelShader9 *shader = nullptr;
                ASSERT_EQ(d.device->CreatePixelShader(tokens.data(), &shader), D3D_OK) << where;
                if (basic >= 0) ps[size_t(basic)] = shader;
                else Release(shader);
            }
            ++created;
        }
    }
    // The basic pack, the ten Live2D programs, the 35 colour-filter programs, the eight blur,
    // down-scale, bicubic and Lanczos-3 programs, the 32 blend programs, the 34 named channel-mix programs
    // and the code pack's 512 precompiled ones; the model packs' 60 vertex programs (48 lit, 12
    // outline) and 138 pixel programs (80 lit, 44 toon lit, 5 unlit, 3 toon unlit and the 6 of the
    // special types, whose depth also draws the shadow-map pass).
    EXPECT_EQ(created, D3D9_BASIC_SHADER_COUNT + 10 + 35 + 8 + 32 + 34 + 512 + 60 + 138);
    ASSERT_NE(vs, nullptr);

    for (int i = D3D9_BASIC_NONTEX_FIRST; i < D3D9_BASIC_SHADER_COUNT; ++i)
        EXPECT_TRUE(AnyDrawn(d.Draw(vs, ps[size_t(i)], kWhite, i >= D3D9_BASIC_MASK_BLEND))) << BasicName(i) << " drew nothing";

    const int copy = D3D9_BASIC_BLEND_FIRST + D3D9BlendShaderIndex(0, 0, 0, 0, 0);
    const int invert = D3D9_BASIC_BLEND_FIRST + D3D9BlendShaderIndex(0, 2, 0, 0, 0);
    ExpectPixels(d.Draw(vs, ps[size_t(copy)], kWhite), [](int x, int y) { return Texel(x, y); }, "copy");
    ExpectPixels(d.Draw(vs, ps[size_t(copy)], kTint), [](int x, int y) { return Expected(MODULATE, Texel(x, y)); }, "modulate");
    ExpectPixels(d.Draw(vs, ps[size_t(invert)], kWhite), [](int x, int y) { return Expected(INVERT, Texel(x, y)); }, "invert");
    ExpectPixels(d.Draw(vs, ps[D3D9_BASIC_MASK_BLEND], kWhite, true),
                 [](int x, int y) { return (x + y) % 3 == 0 ? kClear : Texel(x, y); }, "mask");

    Release(vs);
    for (auto *s : ps) Release(s);
}

// The Direct3D 9 model packs hold a program exactly at the entries the back end reads programs from:
// every entry a program is meant for finds code at its program's entry, and no other slot holds any.
TEST(ShaderDeviceWin, Direct3D9ModelPacksHoldEveryProgramAtItsEntry) {
    std::vector<SHADER_CODE_SLOT> slots[2];
    std::unique_ptr<Unpacked> packs[2];
    for (int kind = 0; kind < 2; ++kind) {
        const int id = kind == 0 ? SHADER_PACK_D3D9_MODEL_VERTEX : SHADER_PACK_D3D9_MODEL_PIXEL;
        packs[kind] = std::make_unique<Unpacked>(id);
        ASSERT_NE(packs[kind]->data, nullptr);
        slots[kind].resize(size_t(GetShaderPackInfo(id)->slotCount));
        ASSERT_EQ(AssignShaderCodeSlots(packs[kind]->data, packs[kind]->size, GetShaderPackInfo(id)->slotCount,
                                        slots[kind].data()),
                  0);
    }
    int meant = 0, programs = 0;
    for (int f = 0; f < D3D9_FAMILY_NUM; ++f) {
        const std::vector<SHADER_CODE_SLOT> &pack = slots[ModelShaderFamilyIsVertex_D3D9(f) ? 0 : 1];
        for (int i = 0; i < ModelShaderFamilySize_D3D9(f); ++i) {
            const MODEL_SHADER_ENTRY_D3D9 e = {f, i}, p = GetModelShaderProgramEntry_D3D9(e);
            const bool own = p.family == f && p.entry == i;
            const bool code = pack[size_t(ModelShaderPackSlot_D3D9(e))].size > 0;
            EXPECT_EQ(code, own) << "family " << f << " entry " << i;
            programs += code ? 1 : 0;
            if (p.family < 0) continue;
            ++meant;
            EXPECT_GT(slots[ModelShaderFamilyIsVertex_D3D9(p.family) ? 0 : 1][size_t(ModelShaderPackSlot_D3D9(p))].size, 0u)
                << "family " << f << " entry " << i;
        }
    }
    EXPECT_EQ(programs, 60 + 138);
    EXPECT_GT(meant, 20000);
}

} // namespace file_ShaderDeviceWinTest
