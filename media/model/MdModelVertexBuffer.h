// The device vertex and index buffers of a model base: its triangle lists packed into few buffers,
// one chain of nodes per vertex class, each list's vertices written in the device format of its
// class and API; the per-model shape buffers and the per-draw shape update; the Direct3D 11 common
// buffer that stages the update. Every _Platform operation runs the Direct3D 9 body when the
// graphics API word is 1, the Direct3D 11 body when it is 2, and returns 0 otherwise.
#pragma once

#include "MdModel.h"

#include <cstddef>
#include <cstdint>

// One node of a class chain: a vertex buffer and an index buffer shared by consecutive lists.
struct MODEL_VERTEX_BUFFER {
    int32_t vertexCount;
    int32_t indexCount;
    uint8_t *vertexData;           // during set-up: locked memory (9) or a system-memory copy (11)
    uint16_t *indexData;
    int32_t vertexStride;
    void **deviceObjects;          // points at `slots`
    MODEL_VERTEX_BUFFER *next;
    MODEL_VERTEX_BUFFER *previous;
    // Direct3D 9: the flexible-vertex-format code, the vertex buffer, the index buffer.
    // Direct3D 11: the vertex buffer, the index buffer, unused.
    void *slots[3];
};

// A node takes lists while it stays below these counts.
enum { MODEL_NODE_MAX_INDICES = 0xC0000, MODEL_NODE_MAX_VERTICES = 0x60000 };

// ---- The packer (portable: the device bodies and the tests share it) --------------------------------

// A list's position records: where they start (the pointer rounded up to 16 bytes), their size by
// vertex type, and the offset of the position within one.
uint8_t *AlignModelRecords(const void *positions);
int GetModelPositionRecordSize(const MODEL_TRIANGLE_LIST *list);
int GetModelPositionOffset(const MODEL_TRIANGLE_LIST *list);
// Direct3D 9: hardware rendering on a device with hardware vertex processing or vertex shader 2.0.
int IsModelVertexCapable_D3D9();

// The skin kind (0 rigid, 1 four-bone, 2 eight-bone), tangent flag and UV-set count of a class.
inline int ModelClassSkin(int cls) { return cls / 18; }
inline int ModelClassTangent(int cls) { return cls / 9 % 2; }
inline int ModelClassUvSets(int cls) { return cls % 9; }
// The class of a list on an API (GRAPHICS_API_D3D9 or _D3D11), or -1 when it gets no buffer.
int GetModelVertexClass(const MODEL_BASE_HANDLE_DATA *base, const MODEL_TRIANGLE_LIST *list, int api);
int GetModelVertexStride_D3D9(int cls);
uint32_t GetModelVertexFvf_D3D9(int cls);
// Tangent flag, skin kind (any value but 1 and 2 counts as 0).
int GetModelVertexStride_D3D11(int tangent, int skin);
void WriteModelVertex_D3D11(uint8_t **cursor, const float *position, const float *normal, const uint8_t *diffuse,
                            const uint8_t *specular, const float *uv0, const float *uv1, const float *tangent,
                            const float *binormal, const uint8_t *indices0, const float *weights0,
                            const uint8_t *indices1, const float *weights1);

// The instances a list's buffers hold: its instances per draw (1 for a base drawn without instancing),
// limited so that the copies neither pass 65,536 vertices (16-bit indices) nor 256 blend-index values.
int GetModelListInstanceCopies(const MODEL_BASE_HANDLE_DATA *base, const MODEL_TRIANGLE_LIST *list, int cls);

// Places every list of the base into the nodes of its class: counts, links and the lists' node,
// base vertex and first indices. A node is never opened while the current one is empty. 0, or -1
// when a node cannot be allocated (nothing is then left placed).
int AssignModelVertexBufferNodes(MODEL_BASE_HANDLE_DATA *base, int api);
// Writes a placed list's vertices (all copies) into node->vertexData and its face and outline
// indices into node->indexData. `deformed` (position, normal per mesh vertex) replaces the positions
// of the list's records when given.
void WriteModelListBuffers(const MODEL_BASE_HANDLE_DATA *base, const MODEL_TRIANGLE_LIST *list, int api,
                           const VEC3F *deformed);
// The vertices of one copy of a list into `out` at the class's stride.
void WriteModelListVertices(const MODEL_BASE_HANDLE_DATA *base, const MODEL_TRIANGLE_LIST *list, int api,
                            const VEC3F *deformed, uint8_t *out);
// Takes a node out of its chain, clears the lists that point at it and frees it.
void RemoveModelVertexBufferNode(MODEL_BASE_HANDLE_DATA *base, int cls, MODEL_VERTEX_BUFFER *node);
// Frees every node (no device calls) and clears the chains and every list's placement.
void FreeModelVertexBufferNodes(MODEL_BASE_HANDLE_DATA *base);

// ---- Device buffers -----------------------------------------------------------------------------------

int SetUpModelBaseVertexBuffers_Platform(int baseHandle, int setUpArgument, int asyncFlag);
int TerminateModelBaseVertexBuffers_Platform(int baseHandle);
int SetUpModelBaseVertexBuffers_D3D9(int baseHandle, int setUpArgument, int asyncFlag);
int TerminateModelBaseVertexBuffers_D3D9(int baseHandle);
int SetUpModelBaseVertexBuffers_D3D11(int baseHandle, int setUpArgument, int asyncFlag);
int TerminateModelBaseVertexBuffers_D3D11(int baseHandle);
// Every live base again after a device reset, and every buffer before a release. 0 (-1 when the
// types are not registered).
int SetUpAllModelVertexBuffers(int asyncFlag);
int ReleaseAllModelVertexBuffers();

// ---- Shape buffers and the common buffer ---------------------------------------------------------------

int SetUpModelShapeVertexBuffers_Platform(int modelHandle, int asyncFlag);
int TerminateModelVertexBuffers_Platform(int modelHandle);
int UpdateModelShapeVertices_Platform(int modelHandle);
int SetUpModelCommonBuffer_D3D11(size_t size);
int TerminateModelCommonBuffer_Platform();
// The common buffer's block and capacity.
void *GetModelCommonBuffer(size_t *capacity);
