// The model renderer's CPU work: the per-list CPU vertex array, the CPU skinning of skinned lists and
// the software toon lighting. Portable: no device is touched here.
#include "MdModelRender.h"

#include "MdModelVertexBuffer.h"

#include "MdGfxCamera.h"
#include "MdGfxMath.h"
#include "MdGfxState.h"
#include "MdMemory.h"

#include <cmath>
#include <cstring>

namespace {

// Copies through memcpy because records and CPU vertices are raw byte arrays, so no alignment or
// type has to hold at the address.
VEC3F Load3(const uint8_t *p) {
    VEC3F v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
VEC3F Sub(VEC3F a, VEC3F b) { return VEC3F{a.x - b.x, a.y - b.y, a.z - b.z}; }
VEC3F Scale(VEC3F a, float s) { return VEC3F{a.x * s, a.y * s, a.z * s}; }
VEC3F Neg(VEC3F a) { return VEC3F{-a.x, -a.y, -a.z}; }
VEC3F FromArray(const float *a) { return VEC3F{a[0], a[1], a[2]}; }

// A channel value as a byte: truncated, limited to 0..255 (NaN counts as 0).
uint8_t ToByte(float v) {
    // The comparison is written negated so that NaN, which fails every comparison, also ends as 0
    // and never reaches the cast.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : uint8_t(v);
}
// A float of 0..1 as a byte.
uint8_t UnitToByte(float x) { return ToByte(x * 255.0f); }
// NaN fails both comparisons and comes back unchanged; ToByte then turns it into 0.
float Limit(float v, float low, float high) { return v < low ? low : v > high ? high : v; }
// Packs r, g, b, a as alpha, red, green, blue from the top byte down: 11, 22, 33, 44 (hex) gives
// 0x44112233. In little-endian memory that reads b, g, r, a, the order the mesh vertices store
// their colours in.
uint32_t Word(const uint8_t rgba[4]) {
    return uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]);
}

// ---- Skinning ----

template <typename T> const T (*Rows(const MODEL_MATRIX_SLOT *slot))[4];
// Each specialization reads the union member of its own precision. A slot does not record which
// one it holds, so the caller must pick T to match.
template <> const float (*Rows<float>(const MODEL_MATRIX_SLOT *slot))[4] { return slot->f.m; }
template <> const double (*Rows<double>(const MODEL_MATRIX_SLOT *slot))[4] { return slot->d.m; }

// The blend of one vertex's bones in the precision of T.
template <typename T> class BoneBlend {
public:
    // The sum starts at zero, so a vertex whose bones are all skipped ends with position and
    // normal 0, 0, 0. The bone source is held by reference and must outlive the blend.
    explicit BoneBlend(const MODEL_SKIN_SOURCE &bones) : bones_(bones) { std::memset(m_, 0, sizeof m_); }
    // The first pair: exactly 1.0 takes that bone alone (and ends the blend).
    bool First(int index, float weight) {
        // The first pair is added even at weight 0; a true result tells the caller to read no
        // further pairs.
        Add(index, weight);
        return weight == 1.0f;
    }
    void Next(int index, float weight) {
        if (weight != 0.0f) Add(index, weight);
    }
    // Writes 24 bytes: the position, then the normal. The normal takes only the 3 x 3 part,
    // without translation, and is not brought back to unit length, so scaling in the bones stays
    // in it.
    void Apply(VEC3F p, VEC3F n, uint8_t *out) const {
        const T in[3] = {T(p.x), T(p.y), T(p.z)};
        const T nn[3] = {T(n.x), T(n.y), T(n.z)};
        float pos[3], nor[3];
        for (int r = 0; r < 3; ++r) {
            pos[r] = float(m_[r][0] * in[0] + m_[r][1] * in[1] + m_[r][2] * in[2] + m_[r][3]);
            nor[r] = float(m_[r][0] * nn[0] + m_[r][1] * nn[1] + m_[r][2] * nn[2]);
        }
        std::memcpy(out, pos, 12);
        std::memcpy(out + 12, nor, 12);
    }

private:
    void Add(int index, float weight) {
        // A bone outside the table or with a null matrix adds nothing, and the remaining weights
        // are not rescaled to make up for it.
        if (index < 0 || index >= bones_.count || !bones_.matrices[index]) return;
        const T (*b)[4] = Rows<T>(bones_.matrices[index]);
        const T w = T(weight);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) m_[r][c] += w * b[r][c];
    }
    const MODEL_SKIN_SOURCE &bones_;
    // Weighted sum of the bones' rows; column 3 is the translation.
    T m_[3][4];
};

// Skins every vertex of a list into `out`, one result each outStride bytes. Position and normal
// come from the vertex record, weights and bone numbers from places that depend on the vertex
// type. Returns -1 before writing anything when the list is rigid or its record is too small.
template <typename T>
int SkinList(const MODEL_TRIANGLE_LIST *list, const uint8_t *records, const MODEL_SKIN_SOURCE &bones,
             const float *positions, uint8_t *out, int outStride) {
    const int type = list->vertexType;
    const int size = GetModelPositionRecordSize(list);
    if ((type != 1 && type != 2 && type != 3) || size < 32) return -1;
    const int positionOffset = GetModelPositionOffset(list);
    const int normalOffset = type == 3 ? 16 : 32;
    int freePairs = 0;
    if (type == 3) {
        // Free-bone records hold 8-byte pairs of index and weight after the first 32 bytes: a
        // 64-byte record has room for (64 - 32) / 8 = 4. The list's own maximum can only lower
        // that number, so reading stays inside the record.
        freePairs = (size - 32) / 8;
        if (list->maxFreeBoneWeights < freePairs) freePairs = list->maxFreeBoneWeights < 0 ? 0 : list->maxFreeBoneWeights;
    }
    for (int i = 0; i < list->vertexCount; ++i) {
        const uint8_t *rec = records + size_t(i) * size_t(size);
        // Positions handed in, three packed floats per list vertex, replace those of the records;
        // normals still come from the records.
        const VEC3F p = positions ? FromArray(positions + size_t(i) * 3) : Load3(rec + positionOffset);
        const VEC3F n = Load3(rec + normalOffset);
        BoneBlend<T> blend(bones);
        if (type == 3) {
            for (int k = 0; k < freePairs; ++k) {
                int32_t index;
                float weight;
                std::memcpy(&index, rec + 32 + 8 * k, 4);
                std::memcpy(&weight, rec + 36 + 8 * k, 4);
                // Index -1 closes the pair list early, so a vertex may use fewer bones than the
                // record has room for.
                if (index == -1) break;
                if (k == 0) {
                    if (blend.First(index, weight)) break;
                } else {
                    blend.Next(index, weight);
                }
            }
        } else {
            // Four-bone records start with 4 weights and eight-bone records with 8. The first four
            // bone numbers are bytes right after the normal (32 + 12 = 44); the other four are at
            // byte 60.
            float weights[8];
            uint8_t slots[8];
            const int count = type == 1 ? 4 : 8;
            std::memcpy(weights, rec, sizeof(float) * size_t(count));
            std::memcpy(slots, rec + 44, 4);
            if (type == 2) std::memcpy(slots + 4, rec + 60, 4);
            if (!blend.First(slots[0], weights[0]))
                for (int k = 1; k < count; ++k) blend.Next(slots[k], weights[k]);
        }
        blend.Apply(p, n, out + size_t(i) * size_t(outStride));
    }
    return 0;
}

} // namespace

// ---- CPU vertex arrays -----------------------------------------------------------------------------

bool BuildModelCpuVertices_D3D9(MODEL_TRIANGLE_LIST *list) {
    // A list that already has its array is left as it is, so repeated calls are cheap and do not
    // refresh the contents.
    if (list->apiPrivate) return true;
    const MODEL_MESH_BASE *mesh = list->meshBase;
    if (!mesh || mesh->uvSetCount < 0 || mesh->uvSetCount > 6 || list->vertexCount <= 0) return false;
    const int sets = mesh->uvSetCount;
    // 64 bytes plus 16 for each UV set: 2 sets give 96, and the limit of 6 gives 160. Position,
    // normal and the two colours fill the first 32 bytes, so there is room for two sets more than
    // the mesh has, which the toon lighting uses.
    const int stride = (sets + 4) * 16;
    uint8_t *cpu = static_cast<uint8_t *>(LIB_ALLOC_ZEROED(size_t(list->vertexCount) * size_t(stride)));
    if (!cpu) return false;
    list->cpuVertexStride = uint16_t(stride);
    const uint8_t *records = AlignModelRecords(list->positions);
    for (int i = 0; i < list->vertexCount; ++i) {
        uint8_t *v = cpu + size_t(i) * size_t(stride);
        const int index = list->vertexIndices ? list->vertexIndices[i] : -1;
        // A vertex without a valid mesh index keeps the zeros of the allocation for its colours
        // and UVs.
        if (index >= 0 && index < mesh->vertexCount) {
            const uint8_t *mv = mesh->vertices + size_t(index) * size_t(mesh->vertexStride);
            std::memcpy(v + 24, mv + offsetof(MODEL_MESH_VERTEX, diffuse), 4);
            std::memcpy(v + 28, mv + offsetof(MODEL_MESH_VERTEX, specular), 4);
            for (int k = 0; k < sets; ++k) {
                // Each two-float UV is widened to four floats, with 1, 1 in the last two.
                float uv[4] = {0, 0, 1.0f, 1.0f};
                std::memcpy(uv, mv + offsetof(MODEL_MESH_VERTEX, uv) + 8 * size_t(k), 8);
                std::memcpy(v + MODEL_CPU_VERTEX_HEAD + 16 * k, uv, sizeof uv);
            }
        }
        // Only rigid lists get their position and normal here, from 32-byte records with the
        // normal at byte 16. In skinned lists they depend on the bone matrices and stay zero until
        // skinning results are written.
        if (list->vertexType == 0 && list->positions) {
            const uint8_t *rec = records + size_t(i) * 32;
            std::memcpy(v, rec, 12);
            std::memcpy(v + 12, rec + 16, 12);
        }
    }
    // Stored last, so a non-null pointer means a completely filled array.
    list->apiPrivate = cpu;
    return true;
}

// Needs the CPU vertex array to exist and returns false without it. A rigid list has each vertex
// pushed out along its normal by the base material's outline width; a skinned list gets only a
// zeroed block.
bool BuildModelOutlineVertices_D3D9(MODEL_TRIANGLE_LIST *list) {
    if (list->outlineVertices) return true;
    const uint8_t *cpu = static_cast<const uint8_t *>(list->apiPrivate);
    if (!cpu || list->vertexCount <= 0) return false;
    list->outlineVertices = LIB_ALLOC_ZEROED((size_t(list->vertexCount) + 1) * 16);
    if (!list->outlineVertices) return false;
    if (list->vertexType == 0) {
        const MODEL_MATERIAL_BASE *material = list->meshBase ? list->meshBase->materialBase : nullptr;
        const float width = material ? material->outlineWidth : 0.0f;
        uint8_t *out = ModelOutlineRecords(list);
        for (int i = 0; i < list->vertexCount; ++i) {
            // Position and normal come from the CPU array, so the outline follows whatever that
            // array holds at the time of this first call.
            const uint8_t *v = cpu + size_t(i) * list->cpuVertexStride;
            const VEC3F position = Load3(v), normal = Load3(v + 12);
            const VEC3F p{position.x + normal.x * width, position.y + normal.y * width, position.z + normal.z * width};
            std::memcpy(out + size_t(i) * 16, &p, sizeof p);
        }
    }
    return true;
}

// ---- CPU skinning ----------------------------------------------------------------------------------

int SkinModelListVertices(const MODEL_TRIANGLE_LIST *list, const uint8_t *records, const MODEL_SKIN_SOURCE *bones,
                          const float *positions, uint8_t *out, int outStride) {
    // `bones` is not tested and must not be null. Its precision flag has to match what the matrix
    // slots hold, as the two precisions share the same bytes.
    if (!records || !out) return -1;
    return bones->doublePrecision ? SkinList<double>(list, records, *bones, positions, out, outStride)
                                  : SkinList<float>(list, records, *bones, positions, out, outStride);
}

// Turns the list's bone numbers into matrix pointers through the frame's table and returns how
// many were set, 0 to 54. On -1 the entries before the bad index are already written; entries past
// the count are left untouched.
int GatherModelListBones(const MODEL_FRAME *frame, const MODEL_TRIANGLE_LIST *list,
                         const MODEL_MATRIX_SLOT *out[54]) {
    const int count = list->skinMatrixCount < 0 ? 0 : list->skinMatrixCount > 54 ? 54 : list->skinMatrixCount;
    for (int j = 0; j < count; ++j) {
        const int index = list->skinMatrixIndex[j];
        if (index < 0 || index >= frame->base->skinPointerCount) return -1;
        out[j] = frame->skinMatrices[index];
    }
    return count;
}

// The result applies `a` first and then `b`, with an implied last row of 0, 0, 0, 1. If `a` moves
// x by 1 and `b` scales by 2, the result moves x by 2.
MAT3X4D *MultiplyMat3x4D(MAT3X4D *out, const MAT3X4D *a, const MAT3X4D *b) {
    // Built in a local, so `out` may be the same matrix as `a` or `b`.
    MAT3X4D r;
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c)
            r.m[row][c] = b->m[row][0] * a->m[0][c] + b->m[row][1] * a->m[1][c] + b->m[row][2] * a->m[2][c];
        r.m[row][3] = b->m[row][0] * a->m[0][3] + b->m[row][1] * a->m[1][3] + b->m[row][2] * a->m[2][3] + b->m[row][3];
    }
    *out = r;
    return out;
}

// Widens an outline that would look too thin on screen. The width is measured once, at the frame's
// origin, so the whole frame shares one value however deep it reaches into the view.
float ComputeModelOutlineWidth(const MODEL_FRAME *frame, float width, float minimumWidth) {
    VEC3D p;
    if (g_GraphicsState.camera.matrixPrecisionDouble) {
        const MAT3X4D &m = frame->localToWorld.d;
        p = VEC3D{m.m[0][3], m.m[1][3], m.m[2][3]};
    } else {
        const MAT3X4F &m = frame->localToWorld.f;
        p = VEC3D{m.m[0][3], m.m[1][3], m.m[2][3]};
    }
    const MAT4D &view = g_GraphicsState.camera.viewD;
    // Column 0 of the view matrix is the camera's x axis in world space, so this point lies one
    // outline width to the side on the screen.
    const VEC3D right{p.x + width * view.m[0][0], p.y + width * view.m[1][0], p.z + width * view.m[2][0]};
    const double d = std::fabs(ConvertWorldToScreenD(p).x - ConvertWorldToScreenD(right).x);
    const double least = minimumWidth < 1e-7f ? 1.125 : minimumWidth;
    // With a minimum of 0 the limit is 1.125 pixels: a width of 0.01 that covers 0.5 pixels
    // becomes 0.01 x 1.125 / 0.5 = 0.0225. A NaN distance also returns the width unchanged.
    if (!(d < least)) return width;
    // A distance near zero would make the quotient blow up, so a fixed factor replaces it.
    return d < 1e-8 ? width * 1e7f : float(double(width) * (least / d));
}

// ---- Software toon lighting ------------------------------------------------------------------------

void ColourToMaxBrightness(float r, float g, float b, float *outR, float *outG, float *outB) {
    // Scales a colour so that its largest channel is 1 and the ratios stay: 0.8, 0.6, 0.4 becomes
    // 1, 0.75, 0.5.
    const float max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const float min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    // Greys come out as white, and black does too, which also keeps the divisions below away from
    // zero.
    if (r + g + b < 1e-5f || max - min < 1e-5f) {
        *outR = *outG = *outB = 1.0f;
        return;
    }
    const float range = max - min;
    auto channel = [&](float c) {
        if (c == max) return 1.0f;
        if (c == min) return 1.0f - range / max;
        return 1.0f - (1.0f - (c - min) / range) * (range / max);
    };
    *outR = channel(r);
    *outG = channel(g);
    *outB = channel(b);
}

// Lights each vertex of a toon list and writes colours and texture coordinates into its CPU array.
// Positions and normals must already be there; they are only read, so the call can be repeated.
// With a null `world` they must already be in the space of the lights.
void ComputeToonVertexLighting(MODEL_TRIANGLE_LIST *list, int scaled, const MAT4F *world,
                               const TOON_LIGHTING_INPUT *in) {
    uint8_t *cpu = static_cast<uint8_t *>(list->apiPrivate);
    const MODEL_MESH_BASE *mesh = list->meshBase;
    if (!cpu || !mesh || !mesh->materialBase) return;
    const int type = mesh->materialBase->type;
    if (type != 1 && type != 2) return;
    const int stride = list->cpuVertexStride;
    const int sets = ModelCpuVertexSets(list);
    const bool sphere = type == 2 && mesh->materialBase->sphereMapTexture >= 0;
    // Limited to the size of the cone arrays below.
    const int lightCount = in->lightCount < 0 ? 0 : in->lightCount > TOON_LIGHT_MAX ? TOON_LIGHT_MAX : in->lightCount;

    uint8_t materialDiffuse[4], materialSpecular[4];  // r, g, b, a
    for (int c = 0; c < 4; ++c) {
        materialDiffuse[c] = UnitToByte(in->materialDiffuse[c]);
        materialSpecular[c] = UnitToByte(in->materialSpecular[c]);
    }
    float cosOuter[TOON_LIGHT_MAX], cosInner[TOON_LIGHT_MAX];
    for (int l = 0; l < lightCount; ++l) {
        // phi and theta are full cone angles in radians; half of each is the angle from the axis.
        cosOuter[l] = std::cos(in->lights[l].phi * 0.5f);
        cosInner[l] = std::cos(in->lights[l].theta * 0.5f);
    }
    const MAT4F &view = in->view;
    const VEC3F viewColumn0{view.m[0][0], view.m[1][0], view.m[2][0]};
    const VEC3F viewColumn1{view.m[0][1], view.m[1][1], view.m[2][1]};

    for (int i = 0; i < list->vertexCount; ++i) {
        uint8_t *v = cpu + size_t(i) * size_t(stride);
        VEC3F P = Load3(v), N = Load3(v + 12);
        if (world) {
            P = TransformPoint3(P, world);
            N = NormalizeVector3(TransformDirection3(N, world));
        }
        if (scaled) {
            // A zero-length normal is left at zero instead of being divided.
            const float length = std::sqrt(DotVector3(N, N));
            if (length > 0.0f) N = Scale(N, 1.0f / length);
        }
        float D[3] = {}, L[3] = {}, A[3] = {}, S[3] = {};
        float gradation = 0.0f;
        const VEC3F Pv = TransformPoint3(P, &view);
        const VEC3F E = NormalizeVector3(Neg(Pv));
        const VEC3F Nv = TransformDirection3(N, &view);
        for (int l = 0; l < lightCount; ++l) {
            const TOON_LIGHT_INPUT &light = in->lights[l];
            VEC3F toLight;
            float weight = 1.0f;
            if (light.type == LIGHT_TYPE_DIRECTIONAL) {
                toLight = Neg(FromArray(light.direction));
            } else {
                const VEC3F V = Sub(FromArray(light.position), P);
                const float d = VectorLength3(V);
                toLight = d > 0.0f ? Scale(V, 1.0f / d) : VEC3F{0, 0, 0};
                // Constant, linear and quadratic attenuation by distance; a divisor of zero gives
                // weight 0 rather than infinity.
                const float divisor = light.attenuation[0] + light.attenuation[1] * d + light.attenuation[2] * d * d;
                weight = divisor != 0.0f ? 1.0f / divisor : 0.0f;
                if (light.type == LIGHT_TYPE_SPOT) {
                    const float c = -DotVector3(toLight, FromArray(light.direction));
                    float between = cosInner[l] - cosOuter[l];
                    if (std::fabs(between) < 1e-7f) between = 1e-7f;
                    // Fades linearly in the cosine between the cones. With theta 60 and phi 90
                    // degrees the cosines are 0.866 and 0.707, so a cosine of 0.8 gives about
                    // 0.58.
                    weight *= c < cosOuter[l] ? 0.0f : c > cosInner[l] ? 1.0f : (c - cosOuter[l]) / between;
                }
            }
            const float I = std::fmax(0.0f, DotVector3(N, toLight));
            for (int c = 0; c < 3; ++c) {
                // Type 2 sums the plain light colours and keeps angle and distance apart in
                // `gradation`. Type 1 folds both into the colours: D later gives the hue, and L,
                // which includes ambient, the brightness.
                if (type == 2) {
                    D[c] += light.diffuse[c];
                    A[c] += light.ambient[c];
                } else {
                    D[c] += light.diffuse[c] * I * weight;
                    L[c] += (light.diffuse[c] * I + light.ambient[c]) * weight;
                }
            }
            if (type == 2) gradation += I * weight;
            const VEC3F Lv = TransformDirection3(Neg(toLight), &view);
            // Lv points the way the light travels, so E minus Lv is the half vector between the
            // eye and the light.
            const VEC3F H = NormalizeVector3(Sub(E, Lv));
            float s = std::pow(DotVector3(H, Nv), in->power);
            // A negative base with a fractional power gives NaN, and the negated test turns that
            // into 0 as well.
            if (!(s > 0.0f)) s = 0.0f;
            for (int c = 0; c < 3; ++c) S[c] += light.specular[c] * s * weight;
        }

        // The colour sources, r, g, b, a: the vertex's own bytes (stored b, g, r, a) or the material's.
        uint8_t diffuse[4], specular[4];
        std::memcpy(diffuse, materialDiffuse, 4);
        std::memcpy(specular, materialSpecular, 4);
        const int index = list->vertexIndices ? list->vertexIndices[i] : -1;
        // The source colours come from the mesh and not from the CPU vertex, whose colours this
        // function overwrites; otherwise each call would light the previous result again.
        if (index >= 0 && index < mesh->vertexCount) {
            const MODEL_MESH_VERTEX *mv =
                reinterpret_cast<const MODEL_MESH_VERTEX *>(mesh->vertices + size_t(index) * size_t(mesh->vertexStride));
            if (mesh->useVertexDiffuse)
                for (int c = 0; c < 4; ++c) diffuse[c] = mv->diffuse[c == 3 ? 3 : 2 - c];
            if (mesh->useVertexSpecular)
                for (int c = 0; c < 4; ++c) specular[c] = mv->specular[c == 3 ? 3 : 2 - c];
        }

        // Alpha passes through from the colour source; lighting changes only r, g and b.
        uint8_t outDiffuse[4] = {0, 0, 0, diffuse[3]}, outSpecular[4] = {0, 0, 0, specular[3]};
        float set1 = 0.0f, set2[2] = {0.0f, 0.0f};
        bool writeSet2 = false;
        if (type == 2) {
            for (int c = 0; c < 3; ++c) {
                // Works in byte units: a diffuse byte of 128 with D 0.5 and 0.25 of ambient gives
                // 64 + 63.75, stored as 127.
                outDiffuse[c] = ToByte(Limit(float(diffuse[c]) * D[c] + (in->ambient[c] + A[c]) * 255.0f, 0.0f, 254.9999f));
                // The product can pass 255 (specular sums above 1): limited to the byte.
                outSpecular[c] = ToByte(float(specular[c]) * Limit(S[c], 0.0f, 254.9999f));
            }
            set1 = gradation;
            if (sphere) {
                // The dot products are the normal's x and y in view space, mapped from -1..1 to
                // 0..1 with y turned over: a normal pointing straight up on the screen gives 0.5,
                // 0.
                set2[0] = 0.5f + 0.5f * DotVector3(N, viewColumn0);
                set2[1] = 0.5f - 0.5f * DotVector3(N, viewColumn1);
                writeSet2 = true;
            }
        } else {
            float cd[3], cs[3];
            // Type 1 splits the light in two: the colours carry only its hue at full brightness,
            // while its strength, the largest channel, goes into the texture coordinates.
            ColourToMaxBrightness(D[0], D[1], D[2], &cd[0], &cd[1], &cd[2]);
            ColourToMaxBrightness(S[0], S[1], S[2], &cs[0], &cs[1], &cs[2]);
            // Starts from the red channel rather than from 0, so the maximum is right even if
            // every channel is negative.
            float t = in->ambient[0] + L[0], u = S[0];
            for (int c = 0; c < 3; ++c) {
                outDiffuse[c] = ToByte(float(diffuse[c]) * cd[c]);
                outSpecular[c] = ToByte(float(specular[c]) * cs[c]);
                t = std::fmax(t, in->ambient[c] + L[c]);
                u = std::fmax(u, S[c]);
            }
            set1 = t;
            set2[0] = set2[1] = u;
            writeSet2 = true;
        }
        const uint32_t diffuseWord = Word(outDiffuse), specularWord = Word(outSpecular);
        std::memcpy(v + 24, &diffuseWord, 4);
        std::memcpy(v + 28, &specularWord, 4);
        // A set past the vertex's own (a mesh without UV sets holds sets 0 and 1 only) is not written.
        if (sets > 1) {
            // Both coordinates get the same value, and the set's last two floats stay as they
            // were.
            const float pair[2] = {set1, set1};
            std::memcpy(v + MODEL_CPU_VERTEX_HEAD + 16, pair, sizeof pair);
        }
        // For type 2 without a sphere map, set 2 is not touched and keeps what the array already
        // held.
        if (writeSet2 && sets > 2) std::memcpy(v + MODEL_CPU_VERTEX_HEAD + 32, set2, sizeof set2);
    }
}
