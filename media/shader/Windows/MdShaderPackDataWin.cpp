// The packs compiled into the Windows builds: the build generates the texts and this table
// (shaderpack, from the programs built under tools/shaders).
#include "MdShaderPackData.h"

extern EMBEDDED_DATA_BLOCK g_EmbeddedShaderPacks[SHADER_PACK_COUNT];

EMBEDDED_DATA_BLOCK *GetEmbeddedShaderPack(int id) {
    return id >= 0 && id < SHADER_PACK_COUNT ? &g_EmbeddedShaderPacks[id] : nullptr;
}
