// The shader packs carried in the program (MdShaderPack.h describes them). The Windows builds
// compile them in from sources the build generates; the native build carries none.
#pragma once

#include "MdArchiveFormat.h"
#include "MdShaderPack.h"

// The packed text of pack `id` (SHADER_PACK_ID), decoded in place on its first use by
// UnpackEmbeddedData; null natively or for an unknown id.
EMBEDDED_DATA_BLOCK *GetEmbeddedShaderPack(int id);
