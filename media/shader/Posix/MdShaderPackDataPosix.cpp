// The native build draws with no hardware back end and carries no shader packs.
#include "MdShaderPackData.h"

EMBEDDED_DATA_BLOCK *GetEmbeddedShaderPack(int) { return nullptr; }
