// The matrices the model shaders of both hardware back ends take: a frame's world matrix or a list's
// bones as rows of floats, and the instance matrices of an instanced list batch by batch.
#include "MdModelRender.h"

#include "MdModelVertexBuffer.h"

#include "MdGfx.h"
#include "MdGfxCamera.h"
#include "MdGfxState.h"
#include "MdGraph.h"

#include <cstring>

namespace {

// The skin-matrix slot (within one instance's block of the model's skin matrices) that bone j of a
// list names; -1 when the list's index or the frame's pointer lies outside their tables.
int BoneSlot(const MODEL_FRAME *frame, const MODEL_TRIANGLE_LIST *list, int j) {
    const MODEL_HANDLE_DATA *model = frame->model;
    const int index = list->skinMatrixIndex[j];
    if (index < 0 || index >= frame->base->skinPointerCount || !frame->skinMatrices || !model->skinMatrices) return -1;
    const ptrdiff_t slot = frame->skinMatrices[index] - model->skinMatrices;
    const int perInstance = model->base->matricesPerInstance;
    return slot >= 0 && slot < perInstance ? int(slot) : -1;
}

} // namespace

int IsModelShadowSensitive() {
    return g_GraphicsState.camera.matrixPrecisionDouble && (g_ShadowMapSlots[0] != 0 || g_ShadowMapSlots[1] != 0 || g_ShadowMapSlots[2] != 0)
               ? 1
               : 0;
}

int ModelMatricesCarryView(int shadowSensitive) { return g_GraphicsState.camera.matrixPrecisionDouble && !shadowSensitive ? 1 : 0; }

void GetModelShaderMatrix(const MODEL_MATRIX_SLOT *matrix, int shadowSensitive, float out[12]) {
    MAT3X4F f;
    if (!g_GraphicsState.camera.matrixPrecisionDouble) {
        f = matrix->f;
    } else if (shadowSensitive) {
        ConvertTransposed3x4DToF(&f, &matrix->d);
    } else {
        MAT3X4D view, product;
        ConvertMatrixDToTransposed3x4D(&view, &g_GraphicsState.camera.viewD);
        ConvertTransposed3x4DToF(&f, MultiplyMat3x4D(&product, &matrix->d, &view));
    }
    std::memcpy(out, f.m, sizeof f.m);
}

int GetModelBoneShaderMatrices(const MODEL_FRAME *frame, const MODEL_TRIANGLE_LIST *list, int shadowSensitive,
                               float *out) {
    const int count = list->skinMatrixCount < 0 ? 0 : list->skinMatrixCount > 54 ? 54 : list->skinMatrixCount;
    for (int j = 0; j < count; ++j) {
        const int index = list->skinMatrixIndex[j];
        // An index past the frame's table leaves that bone as it was.
        if (index < 0 || index >= frame->base->skinPointerCount) continue;
        GetModelShaderMatrix(frame->skinMatrices[index], shadowSensitive, out + 12 * j);
    }
    return count;
}

void ForEachModelInstanceBatch(const MODEL_FRAME *frame, const MODEL_TRIANGLE_LIST *list, int copies, float *out,
                               const std::function<void(int instances, int matrices)> &draw) {
    const MODEL_HANDLE_DATA *model = frame->model;
    const MODEL_BASE_HANDLE_DATA *base = model->base;
    if (!model->instanceMatrices || base->matricesPerInstance <= 0) return;
    const bool rigid = list->vertexType == 0;
    const int perInstance = rigid ? 1 : list->skinMatrixCount;
    if (perInstance <= 0 || perInstance > MODEL_SHADER_MATRICES) return;
    // No more copies than the buffers hold, and no more matrices than the shaders hold.
    int batch = list->instancesPerDraw;
    if (batch > copies) batch = copies;
    if (batch * perInstance > MODEL_SHADER_MATRICES) batch = MODEL_SHADER_MATRICES / perInstance;
    if (batch < 1) batch = 1;
    const int64_t tableSize = int64_t(model->instanceCount) * base->matricesPerInstance;
    const int64_t first = rigid ? int64_t(frame - model->frames) + base->firstFrameMatrix : 0;
    for (int done = 0; done < model->instanceCount;) {
        const int n = model->instanceCount - done < batch ? model->instanceCount - done : batch;
        for (int k = 0; k < n; ++k) {
            const int64_t instance = int64_t(done + k) * base->matricesPerInstance;
            for (int j = 0; j < perInstance; ++j) {
                const int slot = rigid ? 0 : BoneSlot(frame, list, j);
                const int64_t entry = rigid ? first + instance : instance + slot;
                // An entry outside the table (or a bone outside the block) leaves that matrix as it was.
                if (slot < 0 || entry < 0 || entry >= tableSize) continue;
                std::memcpy(out + 12 * (k * perInstance + j), model->instanceMatrices[entry].m, sizeof(MAT3X4F));
            }
        }
        draw(n, n * perInstance);
        done += n;
    }
}
