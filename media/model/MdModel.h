// The model system: the records of 3-D models as the renderer and the model glue see them, the two
// handle types ("ModelBase" 13, the shared data of a model file; "Model" 14, each instance drawn
// from it), the one-slot draw queue that every device-state change flushes, the draw of one queued
// model (its draw pack), the inherited colour, opacity and visibility of frames and meshes, and the
// built-in graphs the renderer falls back on.
//
// Nothing in the player loads a model: the handle tables stay empty, the queue is always found
// empty, and the built-in graphs are made only when asked for. Everything here works on whatever
// handles exist, so the loader and the renderer of a later day meet records that are already kept.
//
// Matrix slots that hold a MAT3X4F or a MAT3X4D by the layer's matrix precision are 96 bytes.
#pragma once

#include "MdGfxMath.h"
#include "MdHandle.h"

#include <cstdint>

struct MODEL_BASE_HANDLE_DATA;
struct MODEL_HANDLE_DATA;
struct MODEL_FRAME;
struct MODEL_FRAME_BASE;
struct MODEL_MESH;
struct MODEL_MESH_BASE;
struct MODEL_MATERIAL;
struct MODEL_MATERIAL_BASE;
struct MODEL_TEXTURE;
struct MODEL_TEXTURE_BASE;
struct MODEL_TRIANGLE_LIST;
struct MODEL_VERTEX_BUFFER;
struct MODEL_SHAPE_BASE;

// A slot holding a MAT3X4F at its start (single precision) or a MAT3X4D (double precision).
struct MODEL_MATRIX_SLOT {
    union {
        MAT3X4F f;
        MAT3X4D d;
    };
};
static_assert(sizeof(MODEL_MATRIX_SLOT) == 96, "a model matrix slot holds either precision");

// A record's change bits: a mask descriptor and the word of the model's change-bit array it applies
// to. The record is changed when its mask (the single word, or the first word of the array) shares a
// bit with that word.
struct MODEL_CHANGE_MASK {
    int32_t wordCount;     // 0: `word` alone; else `words` of that count
    uint32_t word;
    const uint32_t *words;
};
struct MODEL_CHANGE_BITS {
    const MODEL_CHANGE_MASK *mask;
    uint32_t *target;      // into the model's change-bit array
};

// The colour scales a frame or a mesh carries: diffuse, ambient, specular, emissive (RGBA each).
struct MODEL_DRAW_STATE {
    uint8_t visible;
    uint8_t colorScaleOn;
    float colorScale[4][4];
    float opacity;
};

// ---- Shared (base) records -------------------------------------------------------------------------

struct MODEL_NORMAL_ENTRY {
    VEC3F normal, tangent, binormal;
};

struct MODEL_FRAME_BASE {
    VEC3F boundsMin, boundsMax;
    int32_t cullExempt;
    int32_t meshCount;
    int32_t skinPointerCount;      // entries of the frame's skin-matrix pointer table
    MODEL_MESH_BASE **meshes;      // meshCount
    // The undeformed geometry: positions (3 floats at the stride) and normals.
    const uint8_t *positions;
    int32_t positionStride;
    const MODEL_NORMAL_ENTRY *normals;
    int32_t positionCount, normalCount;
    int32_t shapeCount;
    MODEL_SHAPE_BASE *shapes;      // shapeCount
};

struct MODEL_MESH_VERTEX {
    int32_t positionIndex;
    int32_t normalIndex;
    uint8_t diffuse[4];            // blue, green, red, alpha
    uint8_t specular[4];
    uint32_t unused;
    float uv[1][2];                // uvSetCount pairs; the record's size is the mesh base's stride
};

struct MODEL_TRIANGLE_LIST {
    MODEL_MESH_BASE *meshBase;
    uint16_t vertexType;           // 0 rigid, 1 four-bone, 2 eight-bone, 3 free-bone
    uint16_t freeBoneRecordSize;   // position-record size of type 3
    uint16_t cpuVertexStride;
    int32_t vertexCount;
    int32_t maxFreeBoneWeights;
    int32_t skinMatrixCount;
    int32_t skinMatrixIndex[54];
    const int32_t *vertexIndices;  // vertexCount, into the mesh base's vertices
    void *apiPrivate;
    void *outlineVertices;
    const uint8_t *positions;      // the records start at this rounded up to 16 bytes
    uint16_t faceIndexCount;
    const uint16_t *faceIndices;
    uint16_t outlineIndexCount;
    const uint16_t *outlineIndices;
    int32_t instancesPerDraw;
    MODEL_VERTEX_BUFFER *vertexBuffer;
    int32_t baseVertex;
    int32_t firstFaceIndex;
    int32_t firstOutlineIndex;
};

struct MODEL_MESH_BASE {
    MODEL_FRAME_BASE *frameBase;
    MODEL_MATERIAL_BASE *materialBase;
    int32_t useVertexDiffuse;
    int32_t useVertexSpecular;
    int32_t triangleListCount;
    MODEL_TRIANGLE_LIST *triangleLists;
    uint8_t cullMode;
    uint8_t shape;
    uint8_t semiTransparentGroupB;
    uint8_t vertexAlphaBelowFull;
    int32_t uvSetCount;
    int32_t vertexCount;
    int32_t vertexStride;
    const uint8_t *vertices;       // MODEL_MESH_VERTEX records of vertexStride bytes
};

struct MODEL_MATERIAL_BASE {
    int32_t type;
    int32_t normalMap;
    int32_t normalMapTexture;
    int32_t sphereMapTexture;
    float outlineWidth;
};

struct MODEL_TEXTURE_BASE {
    int32_t graph;
    int32_t imageMissing;
    int32_t alphaCombined;
    int32_t alphaCombinedGraph;
    int32_t hasAlpha;              // the graph's pixels carry alpha
    int32_t alphaCombinedHasAlpha;
};

// One shape's offsets of one mesh.
struct MODEL_SHAPE_VERTEX {
    int32_t vertexIndex;
    VEC3F position;
    VEC3F normal;
};
struct MODEL_SHAPE_MESH {
    MODEL_MESH_BASE *target;
    uint32_t vertexCount;
    const MODEL_SHAPE_VERTEX *vertices;
};
struct MODEL_SHAPE_BASE {
    int32_t meshCount;
    const MODEL_SHAPE_MESH *meshes;
};

enum { MODEL_VERTEX_CLASS_COUNT = 54 };

// The physics library's classes (each destroyed through its own virtual destructor).
class btCollisionConfiguration;
class btDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDynamicsWorld;
class btOverlappingPairCallback;
class btCollisionShape;
class btRigidBody;
class btMotionState;
class btTypedConstraint;

// A rigid body of a model and a joint between two; records of kind 0 are the model's own.
struct MODEL_RIGID_BODY {
    int32_t kind;
    btCollisionShape *shape;
    btRigidBody *body;
    btMotionState *motionState;
};
struct MODEL_JOINT {
    int32_t kind;
    btTypedConstraint *constraint;
};

// A physics world: four companion objects made before the world (in their order of making), the
// dynamics world and one further world-level object.
struct MODEL_PHYSICS_WORLD {
    btCollisionConfiguration *collisionConfiguration;
    btDispatcher *dispatcher;
    btBroadphaseInterface *broadphase;
    btConstraintSolver *solver;
    btDynamicsWorld *dynamicsWorld;
    btOverlappingPairCallback *pairCallback;
    int32_t rigidBodyCount;
    MODEL_RIGID_BODY *rigidBodies;
    int32_t jointCount;
    MODEL_JOINT *joints;
};

struct MODEL_BASE_HANDLE_DATA {
    HANDLE_RECORD header;
    int32_t instanced;
    int32_t matricesPerInstance;
    int32_t textureCount;
    int32_t meshCount;
    int32_t firstFrameMatrix;
    int32_t referenceCount;
    int32_t frameCount;
    int32_t materialCount;
    MODEL_MATERIAL_BASE *materials;
    MODEL_FRAME_BASE *frames;
    MODEL_MESH_BASE *meshes;
    int32_t triangleListCount;
    MODEL_TRIANGLE_LIST **triangleLists;   // every list of the base, in mesh order
    int32_t drawInMaterialOrder;
    int32_t shapeUpdatePerDraw;
    int32_t hasPhysics;
    MODEL_HANDLE_DATA *firstModel;
    MODEL_HANDLE_DATA *lastModel;
    int32_t modelCount;
    // Device vertex buffers.
    int32_t vertexBufferNodeTotal;
    int32_t vertexBuffersSetUp;
    int32_t classNodeCount[MODEL_VERTEX_CLASS_COUNT];
    MODEL_VERTEX_BUFFER *classHead[MODEL_VERTEX_CLASS_COUNT];
    MODEL_VERTEX_BUFFER *classTail[MODEL_VERTEX_CLASS_COUNT];
    int32_t setUpArgument;
    // Whoever made the base owns its blocks; this frees them when the base goes.
    void (*releaseOwnedData)(MODEL_BASE_HANDLE_DATA *base);
};

// ---- Instance records ------------------------------------------------------------------------------

struct MODEL_SHAPE_STATE {
    int32_t unused;
    MODEL_SHAPE_BASE *shape;
    int32_t kind;                  // 0 rate plus animation, 1 rate only, else not applied
    float rate;
};

// A frame's entry of one attached animation slot: its blend rate and the animation's shape rates
// (one per shape of the frame).
struct MODEL_FRAME_BLEND {
    uint8_t inUse;
    float blendRate;
    const float *shapeRates;
};

struct MODEL_FRAME {
    MODEL_HANDLE_DATA *model;
    MODEL_FRAME_BASE *base;
    MODEL_FRAME *parent;
    MODEL_FRAME *firstChild;
    MODEL_FRAME *nextSibling;
    MODEL_MATRIX_SLOT localToWorld;
    uint8_t worldMatrixValid;
    MAT4F worldMatrix;
    int32_t texCoordTransformOn;
    MAT4F texCoordTransform;
    MODEL_MATRIX_SLOT **skinMatrices;
    MODEL_MESH *meshes;            // base->meshCount, into the model's mesh array
    MODEL_CHANGE_BITS change;
    MODEL_DRAW_STATE local;
    MODEL_DRAW_STATE inherited;
    MODEL_SHAPE_STATE *shapeStates;  // base->shapeCount
    MODEL_FRAME_BLEND *blends;       // model->animationSlotCount
    uint8_t shapeChanged;
};

struct MODEL_TRIANGLE_LIST_STATE {
    MODEL_FRAME *frame;
    void *shapePositions;
    void **shapeBuffers;           // a pair: Direct3D 9 {buffer, -}; Direct3D 11 {position block, buffer}
};

struct MODEL_MESH {
    MODEL_FRAME *frame;
    MODEL_MESH_BASE *base;
    MODEL_MATERIAL *material;
    MODEL_CHANGE_BITS change;
    MODEL_DRAW_STATE local;
    uint8_t inheritedVisible;
    uint8_t inheritedColorScaleOn;
    float inheritedColorScale[4][4];
    float inheritedOpacity;
    uint8_t semiTransparencyComputed;
    uint8_t semiTransparent;
    MODEL_TRIANGLE_LIST_STATE *listStates;  // base->triangleListCount
    int32_t blendModeOverride;
    int32_t blendParamOverride;
    VEC3F *deformed;               // position, normal per mesh vertex: 2 x base->vertexCount
};

struct MODEL_MATERIAL {
    MODEL_MATERIAL_BASE *base;
    float diffuse[4], ambient[4], specular[4], emissive[4];
    float power;
    float extra[4];
    int32_t diffuseLayerCount;
    struct {
        int32_t unused[2];
        int32_t texture;
        int32_t blendType;
    } diffuseLayers[8];
    int32_t specularMapLayerCount;
    struct {
        int32_t unused[2];
        int32_t texture;
        int32_t blendType;
    } specularMapLayers[8];
    // Texture indices (negative: none) and blend types of the toon gradations and the sphere map:
    // diffuse 0 by texture alpha, 2 multiply; specular 0 by texture alpha, 1 add; sphere 1 add,
    // 2 multiply, 3 not applied on the fixed-function path.
    int32_t toonDiffuseGradation, toonSpecularGradation, sphereMap;
    int32_t toonDiffuseBlendType, toonSpecularBlendType, sphereMapBlendType;
    float outlineWidth;            // world units
    float outlineMinimumWidth;     // screen pixels; below 1e-7 the renderer takes 1.125
    float outlineColor[4];
    int32_t alphaTestEnable, alphaTestFunc, alphaTestRef;
    int32_t blendMode;
    int32_t blendParam;
    int32_t addColor[3];
};

// A mesh drawn with a toon material (types 1 and 2).
inline bool IsToonMesh(const MODEL_MESH *mesh) {
    const int type = mesh->material->base->type;
    return type == 1 || type == 2;
}

struct MODEL_TEXTURE {
    MODEL_TEXTURE_BASE *base;
    int32_t replacementOn;
    int32_t replacementGraph;
    int32_t replacementHasAlpha;
    int32_t replacementNotForSphere;  // the fixed-function sphere map keeps the model's own graph
    int32_t userGraphOn;
    int32_t userGraph;
    int32_t userGraphHasAlpha;
    int32_t addressU, addressV;    // D3DTEXTUREADDRESS values
    float scaleU, scaleV;          // texture-coordinate scales of a diffuse layer
    int32_t filterMode;            // 0 point, 1 linear, 2 anisotropic
    void *replacementPixels[6];    // the buffers that come with a replacement graph the model loaded
};

struct MODEL_HANDLE_DATA {
    HANDLE_RECORD header;
    MODEL_BASE_HANDLE_DATA *base;
    MODEL_FRAME *frames;
    MODEL_MATRIX_SLOT *skinMatrices;
    int32_t instanceCount;
    MAT3X4F *instanceMatrices;
    MODEL_MESH *meshes;
    MODEL_TEXTURE *textures;
    MODEL_DRAW_STATE own;
    uint8_t premultipliedAlpha;
    int32_t hideMesh, hideOutline0, hideOutline1;
    // The 3-D draw state the draw's begin sends: the pixel shaders' model switch (1.0 or 0.0), the
    // depth test (on for the mode 1 alone on Direct3D 9), depth write, depth comparison (a Direct3D
    // comparison value), depth bias (passed on unchanged), wireframe and the samplers' anisotropy.
    uint8_t pixelConstantSwitch;
    int32_t depthTestMode;
    int32_t depthWrite;
    int32_t depthFunc;
    int32_t depthBias;
    uint8_t wireframe;
    int32_t maxAnisotropy;
    int32_t baseReference;         // this model's handle on its base
    MODEL_HANDLE_DATA *previous;
    MODEL_HANDLE_DATA *next;
    uint8_t queued;
    uint8_t *changeBits;
    int32_t changeBitBytes;
    MODEL_TRIANGLE_LIST_STATE *listStates;  // base->triangleListCount
    uint8_t shapeUpdateDue;
    uint8_t shapesOff;
    int32_t animationSlotCount;
    const uint8_t *animationSlotExcluded;   // per slot: non-zero leaves it out of the shape weights
    MODEL_PHYSICS_WORLD *physics;
    // Whoever made the model owns its blocks; this frees them when the model goes.
    void (*releaseOwnedData)(MODEL_HANDLE_DATA *model);
};

// ---- The system ------------------------------------------------------------------------------------

// Called at library start after the graphics system: registers the handle types when the hardware
// renderer is active. 0.
int StartModelSystem();
// Called at library end before the graphics system: deletes every model and base, frees the draw
// pack, and unregisters the types. 0.
int TerminateModelSystem();
int IsModelSystemStarted();
// The model user-shader mode: non-zero draws models with the front end's user shaders and user
// texture slots in place of the built-in ones, and hides the outline by the model's second
// hide-outline flag. The system's end clears it. Nothing in the program calls it yet:
// it waits for the model commands of the engine, as the model loading does. 0.
int SetModelUserShaderMode(int mode);
int DeleteAllModelHandles();
int DeleteAllModelBaseHandles();

// The one-slot draw queue: the queued model or null, and the flush that every state change runs
// first. The slot is emptied before the model is drawn, so the flushes of the draw's own state
// changes find nothing. 0 with nothing queued, else the draw's result.
MODEL_HANDLE_DATA *GetQueuedModel();
int QueueModelDraw(MODEL_HANDLE_DATA *model);
int FlushModelDrawQueue();

// Draws one model: frames culled against the view, meshes opaque first, then semi-transparent
// group A, then group B (or all in material order when the base asks for it). 0 or -1.
int DrawModelPack(MODEL_HANDLE_DATA *model);
// Brings the inherited visibility, colour scales and opacity of a frame's subtree (or of one mesh)
// up to date.
void RefreshModelDrawState(MODEL_FRAME *frame, MODEL_MESH *mesh);
// 1 semi-transparent, 0 opaque, -1 for a bad handle or index.
int IsModelMeshSemiTransparent(int modelHandle, int meshIndex);
int IsModelChangeBitSet(const MODEL_CHANGE_BITS *bits);
void ClearChangeBits(const MODEL_CHANGE_BITS *bits);
void SetChangeBits(const MODEL_CHANGE_BITS *bits);

// The built-in graphs: -1 the 4-step toon ramp, -2 the 256-step gradation; any other kind -1.
int GetDefaultToonGraph(int kind);
int CreateGradationGraph();
// The two stand-ins for a missing texture: opaque white and black 8 x 8.
void CreateNoTextureGraphs();
int GetNoTextureGraph(int which);  // 1 or 2

// The delete callbacks of the two handle types.
int DeleteModelBaseData(HANDLE_RECORD *record);
int DeleteModelData(HANDLE_RECORD *record);

// Physics teardown: the model's world, and a world record (-1 when it holds no dynamics world).
int TearDownModelPhysics(MODEL_HANDLE_DATA *model);
int TearDownPhysicsWorld(MODEL_PHYSICS_WORLD *world);

// Fills the model entries of g_MediaServices and the graphics host's model queue entries.
int InstallModelServices();
