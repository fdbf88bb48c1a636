// The draw of one model: the draw pack that orders its visible meshes, the view culling of its
// frames, and the inherited visibility, colour scales and opacity of frames and meshes, recomputed
// only where change bits are set.
#include "MdModel.h"
#include "MdModelInternal.h"
#include "MdModelSteps.h"
#include "MdModelVertexBuffer.h"

#include "MdGfx.h"
#include "MdGfxCamera.h"
#include "MdGfxState.h"
#include "MdGraphMovie.h"
#include "MdGraphMoviePlayback.h"
#include "MdMemory.h"

namespace {

// Sorts a model's visible meshes into lists and hands them to the platform layer one by one, after
// bringing their inherited state up to date. Staleness is kept as bits: a mask and a target word
// array tell whether a frame or mesh is due, and the test reads just the mask's first word, while
// setting and clearing go through the whole mask. A refresh runs from parent to child and voids a
// mesh's cached semi-transparency, so it has to come before that cache is read. The lists live in
// g_ModelSystem and are overwritten by the next draw.
bool MaskTouches(const MODEL_CHANGE_BITS *bits) {
    if (!bits->mask || !bits->target) return false;
    const uint32_t first = bits->mask->wordCount > 0 ? bits->mask->words[0] : bits->mask->word;
    return (first & bits->target[0]) != 0;
}

// The child's inherited state from its parent's and its own: the parent's scales when the child has
// none, the child's own when the parent has none, else the two multiplied.
void Inherit(const MODEL_DRAW_STATE &parent, const MODEL_DRAW_STATE &local, uint8_t *visible, uint8_t *scaleOn,
             float (*scale)[4], float *opacity) {
    if (!parent.colorScaleOn) {
        *scaleOn = local.colorScaleOn;
        // With no scale on either side the array keeps its old numbers, so read it only while
        // scaleOn is set.
        if (local.colorScaleOn)
            for (int i = 0; i < 4; ++i)
                for (int c = 0; c < 4; ++c) scale[i][c] = local.colorScale[i][c];
    } else if (!local.colorScaleOn) {
        *scaleOn = 1;
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 4; ++c) scale[i][c] = parent.colorScale[i][c];
    } else {
        *scaleOn = 1;
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 4; ++c) scale[i][c] = parent.colorScale[i][c] * local.colorScale[i][c];
    }
    *opacity = parent.opacity * local.opacity;
    *visible = local.visible && parent.visible ? 1 : 0;
}

// Needs the frame's inherited state to be current already. The semi-transparency cache is dropped
// because it was computed from the inherited opacity and colour scale replaced here.
void RefreshMesh(const MODEL_FRAME *frame, MODEL_MESH *mesh) {
    Inherit(frame->inherited, mesh->local, &mesh->inheritedVisible, &mesh->inheritedColorScaleOn,
            mesh->inheritedColorScale, &mesh->inheritedOpacity);
    ClearChangeBits(&mesh->change);
    mesh->semiTransparencyComputed = 0;
}

// A frame without a parent inherits from the model's own state. The frame's change bits are left
// alone; RefreshModelDrawState clears them before its walk.
void RefreshFrame(MODEL_FRAME *frame) {
    const MODEL_DRAW_STATE &parent = frame->parent ? frame->parent->inherited : frame->model->own;
    MODEL_DRAW_STATE &in = frame->inherited;
    Inherit(parent, frame->local, &in.visible, &in.colorScaleOn, in.colorScale, &in.opacity);
    for (int i = 0; i < frame->base->meshCount; ++i) RefreshMesh(frame, &frame->meshes[i]);
}

// An override of -1 means none, and mode and parameter fall back to the material separately, so
// one may be overridden without the other.
float MeshBlend(const MODEL_MESH *mesh, int *mode) {
    *mode = mesh->blendModeOverride != -1 ? mesh->blendModeOverride : mesh->material->blendMode;
    return float(mesh->blendParamOverride != -1 ? mesh->blendParamOverride : mesh->material->blendParam);
}

// The first source in force decides alone: a user graph hides a replacement, and a replacement
// hides the base texture.
bool TextureHasAlpha(const MODEL_TEXTURE &t) {
    if (t.userGraphOn) return t.userGraphHasAlpha != 0;
    if (t.replacementOn) return t.replacementHasAlpha != 0;
    return (t.base->alphaCombined ? t.base->alphaCombinedHasAlpha : t.base->hasAlpha) != 0;
}

bool ComputeSemiTransparent(const MODEL_HANDLE_DATA *model, const MODEL_MESH *mesh) {
    int mode = 0;
    // MeshBlend fills mode before the right-hand test reads it. Mode 1 with parameter 255 is the
    // one pair that goes on to the alpha tests; mode 1 with 128 is semi-transparent at once.
    if (MeshBlend(mesh, &mode) != 255.0f || mode != 1) return true;
    const MODEL_MATERIAL *m = mesh->material;
    // With vertex diffuse in use, neither the material's diffuse alpha nor the colour scale's
    // alpha is looked at.
    if (mesh->base->useVertexDiffuse) {
        if (mesh->base->vertexAlphaBelowFull) return true;
    } else if (m->diffuse[3] != 1.0f || (mesh->inheritedColorScaleOn && mesh->inheritedColorScale[0][3] != 1.0f)) {
        return true;
    }
    if (mesh->inheritedOpacity != 1.0f) return true;
    // Just the first diffuse layer counts, and a texture index outside the table is treated as
    // having no alpha.
    if (m->diffuseLayerCount > 0) {
        const int texture = m->diffuseLayers[0].texture;
        if (texture >= 0 && texture < model->base->textureCount && TextureHasAlpha(model->textures[texture]))
            return true;
    }
    return false;
}

// Whether the frame's bounding box lies outside the view, its corners moved to the world.
bool FrameOutsideView(const MODEL_FRAME *frame) {
    const MODEL_FRAME_BASE *b = frame->base;
    VEC3F corners[8];
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the corner: i = 5 (binary 101) takes maximum x, minimum y and maximum
        // z.
        const double x = (i & 1) ? b->boundsMax.x : b->boundsMin.x;
        const double y = (i & 2) ? b->boundsMax.y : b->boundsMin.y;
        const double z = (i & 4) ? b->boundsMax.z : b->boundsMin.z;
        double out[3];
        // The flag tells which form of localToWorld to read. In double precision the sum,
        // translation included, is narrowed to float only afterwards.
        if (g_GraphicsState.camera.matrixPrecisionDouble) {
            const MAT3X4D &m = frame->localToWorld.d;
            for (int r = 0; r < 3; ++r) out[r] = m.m[r][0] * x + m.m[r][1] * y + m.m[r][2] * z + m.m[r][3];
        } else {
            const MAT3X4F &m = frame->localToWorld.f;
            for (int r = 0; r < 3; ++r)
                out[r] = m.m[r][0] * float(x) + m.m[r][1] * float(y) + m.m[r][2] * float(z) + m.m[r][3];
        }
        corners[i] = VEC3F{float(out[0]), float(out[1]), float(out[2])};
    }
    return IsBoxOutsideViewFrustum(corners) == 1;
}

// Makes room for three lists of meshCount pointers in one block: 40 meshes take 120 pointers. A
// large enough block is reused, old contents are not carried over on growth, and a count of 0
// still allocates so that the pointer can be tested. Gives -1 when the allocation fails.
int EnsureDrawPack(int meshCount) {
    if (g_ModelSystem.drawPackCapacity >= meshCount && g_ModelSystem.drawPack) return 0;
    LIB_FREE(g_ModelSystem.drawPack);
    g_ModelSystem.drawPack = static_cast<MODEL_MESH **>(LIB_ALLOC(sizeof(MODEL_MESH *) * 3 * size_t(meshCount > 0 ? meshCount : 1)));
    g_ModelSystem.drawPackCapacity = g_ModelSystem.drawPack ? meshCount : 0;
    return g_ModelSystem.drawPack ? 0 : -1;
}

// The index of a mesh's material in its base's material array.
ptrdiff_t MaterialOrder(const MODEL_MESH *mesh) { return mesh->material->base - mesh->frame->model->base->materials; }

} // namespace

int IsModelChangeBitSet(const MODEL_CHANGE_BITS *bits) { return MaskTouches(bits) ? 1 : 0; }

void ClearChangeBits(const MODEL_CHANGE_BITS *bits) {
    if (!bits->mask || !bits->target) return;
    if (bits->mask->wordCount > 0)
        for (int i = 0; i < bits->mask->wordCount; ++i) bits->target[i] &= ~bits->mask->words[i];
    else
        bits->target[0] &= ~bits->mask->word;
}

void SetChangeBits(const MODEL_CHANGE_BITS *bits) {
    // A mask whose first word already meets the target counts as set, and nothing is written.
    if (!bits->mask || !bits->target || MaskTouches(bits)) return;
    if (bits->mask->wordCount > 0)
        for (int i = 0; i < bits->mask->wordCount; ++i) bits->target[i] |= bits->mask->words[i];
    else
        bits->target[0] |= bits->mask->word;
}

// Either argument may be null; a mesh alone brings its own frame. If the frame is up to date only
// the mesh is redone, otherwise a whole subtree is, including the meshes of its frames.
void RefreshModelDrawState(MODEL_FRAME *frame, MODEL_MESH *mesh) {
    if (!frame && mesh) frame = mesh->frame;
    if (!frame) return;
    if (!MaskTouches(&frame->change)) {
        if (mesh) RefreshMesh(frame, mesh);
        return;
    }
    MODEL_HANDLE_DATA *model = frame->model;
    struct Entry {
        MODEL_FRAME *frame;
        bool siblings;
    };
    Entry stack[1024];
    int depth = 0;
    // Bit 0 of the first byte stands for the whole model: all the bytes are zeroed and every
    // top-level frame is queued through the sibling links.
    if (model->changeBits && model->changeBitBytes > 0 && (model->changeBits[0] & 1)) {
        for (int i = 0; i < model->changeBitBytes; ++i) model->changeBits[i] = 0;
        // The first top-level frame and its siblings.
        MODEL_FRAME *first = model->frames;
        while (first->parent) first = first->parent;
        stack[depth++] = {first, true};
    } else {
        // Climbs to the highest stale frame in an unbroken run, since a child computed from a
        // stale parent would be wrong. With A current and B and C stale below it, a call for C
        // starts at B. Its siblings do not inherit from it and are not queued.
        MODEL_FRAME *top = frame;
        while (top->parent && MaskTouches(&top->parent->change)) top = top->parent;
        ClearChangeBits(&top->change);
        stack[depth++] = {top, false};
    }
    while (depth > 0) {
        Entry e = stack[--depth];
        RefreshFrame(e.frame);
        // The pop has just freed a slot, so the sibling fits without a test. The child goes on top
        // and is taken next, after its parent has been refreshed.
        if (e.siblings && e.frame->nextSibling) stack[depth++] = {e.frame->nextSibling, true};
        // Frame trees deeper than the stack are outside the supported range: their deepest levels
        // keep their state rather than overrunning it.
        if (e.frame->firstChild && depth < 1024) stack[depth++] = {e.frame->firstChild, true};
    }
}

// Gives 1 or 0, or -1 for a handle without a usable model or a mesh index out of range.
int IsModelMeshSemiTransparent(int modelHandle, int meshIndex) {
    MODEL_HANDLE_DATA *model =
        reinterpret_cast<MODEL_HANDLE_DATA *>(GetHandleRecordForUse(modelHandle, HANDLE_TYPE_MODEL));
    if (!model || !model->base || meshIndex < 0 || meshIndex >= model->base->meshCount) return -1;
    MODEL_MESH *mesh = &model->meshes[meshIndex];
    // Must precede the cache test, because the refresh resets semiTransparencyComputed.
    if (MaskTouches(&mesh->change)) RefreshModelDrawState(nullptr, mesh);
    if (!mesh->semiTransparencyComputed) {
        mesh->semiTransparent = ComputeSemiTransparent(model, mesh) ? 1 : 0;
        mesh->semiTransparencyComputed = 1;
    }
    return mesh->semiTransparent;
}

int DrawModelPack(MODEL_HANDLE_DATA *model) {
    if (!g_ModelSystem.started || !model || !model->base) return -1;
    MODEL_BASE_HANDLE_DATA *base = model->base;
    for (int i = 0; model->textures && i < base->textureCount; ++i) {
        const MODEL_TEXTURE &t = model->textures[i];
        if (!t.userGraphOn) continue;
        const int movie = GetGraphMovieHandle(t.userGraph);
        if (movie >= 0) UpdateGraphMovie(movie);
    }
    // Done before BeginModelDraw_Platform, so a failed allocation returns with no draw begun and
    // the model's queued flag unchanged.
    if (EnsureDrawPack(base->meshCount) != 0) return -1;
    if (base->shapeUpdatePerDraw) UpdateModelShapeVertices_Platform(model->header.handle);

    int addR = 0, addG = 0, addB = 0;
    // Read before the draw begins and applied again after it ends, so the model draw leaves the
    // caller's add colour in force.
    GetDrawAddColor(&addR, &addG, &addB);
    BeginModelDraw_Platform(model);

    MODEL_MESH **opaque = g_ModelSystem.drawPack;
    // The lists start one capacity apart, so each can hold all the meshes.
    MODEL_MESH **groupA = g_ModelSystem.drawPack + g_ModelSystem.drawPackCapacity;
    MODEL_MESH **groupB = g_ModelSystem.drawPack + 2 * g_ModelSystem.drawPackCapacity;
    int opaqueCount = 0, countA = 0, countB = 0;
    // A frame outside the camera's view can still cast a shadow into it, so shadow map draws skip
    // the culling, as do instanced models.
    const bool cull = !base->instanced && !IsDrawingShadowMap();
    for (int f = 0; f < base->frameCount; ++f) {
        MODEL_FRAME *frame = &model->frames[f];
        if (frame->base->meshCount < 1) continue;
        // Comes before the visibility test, which would otherwise read a stale flag.
        if (MaskTouches(&frame->change)) RefreshModelDrawState(frame, nullptr);
        if (!frame->inherited.visible) continue;
        if (cull && !frame->base->cullExempt && FrameOutsideView(frame)) continue;
        for (int m = 0; m < frame->base->meshCount; ++m) {
            MODEL_MESH *mesh = &frame->meshes[m];
            if (MaskTouches(&mesh->change)) RefreshModelDrawState(nullptr, mesh);
            if (!mesh->inheritedVisible) continue;
            // In material order everything goes into the first list, semi-transparent or not, and
            // the two groups stay empty.
            if (base->drawInMaterialOrder) {
                // Insertion after every mesh of the same or a lower material index.
                int at = opaqueCount;
                const ptrdiff_t order = MaterialOrder(mesh);
                // The strict comparison keeps equal materials in frame order: indices 2, 0, 2, 1
                // become 0, 1, 2, 2 with the first 2 still ahead.
                while (at > 0 && MaterialOrder(opaque[at - 1]) > order) {
                    opaque[at] = opaque[at - 1];
                    --at;
                }
                opaque[at] = mesh;
                ++opaqueCount;
                continue;
            }
            if (!mesh->semiTransparencyComputed) {
                mesh->semiTransparent = ComputeSemiTransparent(model, mesh) ? 1 : 0;
                mesh->semiTransparencyComputed = 1;
            }
            if (!mesh->semiTransparent) opaque[opaqueCount++] = mesh;
            else if (mesh->base->semiTransparentGroupB) groupB[countB++] = mesh;
            else groupA[countA++] = mesh;
        }
    }
    // Semi-transparent meshes follow the opaque ones so that they blend over them. The -1 asks for
    // all the triangle lists of a mesh.
    for (int i = 0; i < opaqueCount; ++i) DrawModelMesh_Platform(opaque[i], -1);
    for (int i = 0; i < countA; ++i) DrawModelMesh_Platform(groupA[i], -1);
    for (int i = 0; i < countB; ++i) DrawModelMesh_Platform(groupB[i], -1);

    EndModelDraw_Platform(model);
    ApplyDrawAddColor(addR, addG, addB);
    model->queued = 0;
    return 0;
}
