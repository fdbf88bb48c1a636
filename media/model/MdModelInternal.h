// The model system's global state, shared by its files and read by the tests.
#pragma once

#include "MdModel.h"

struct MODEL_SYSTEM_STATE {
    int32_t started;
    MODEL_HANDLE_DATA *queued;     // the one-slot draw queue
    // The draw pack: 3 x capacity pointers, split into the opaque list, semi-transparent group A and
    // semi-transparent group B; the capacity counts meshes.
    MODEL_MESH **drawPack;
    int32_t drawPackCapacity;
    int32_t noTextureGraph[2];
    int32_t defaultToonGraph;
    int32_t gradationGraph;
    // The device world matrix is the identity (set by the CPU-path draws, cleared by every draw
    // begin and by every frame matrix stored).
    int32_t identityWorld;
    // The model pass mode (1: the alternate pass; nothing sets it yet) and the user-shader mode
    // (SetModelUserShaderMode).
    int32_t passMode;
    int32_t userShaderMode;
};

extern MODEL_SYSTEM_STATE g_ModelSystem;
