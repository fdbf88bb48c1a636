// The shader and declaration setters of the Direct3D 9 state cache.
#include "MdGfxD3D9State.h"

#include "MdGfxD3D9Wrap.h"

D3D9_DEVICE_STATE g_D3D9DeviceState;

namespace {

D3D9_DEVICE_STATE &S = g_D3D9DeviceState;

} // namespace

int SetVertexShader_D3D9(IDirect3DVertexShader9 *shader, int own) {
    if (shader == S.vertexShader && !S.forceRefresh) {
        S.vertexShaderOwn = own;
        return 0;
    }
    if (!IsDeviceCreated_D3D9()) return -1;
    DeviceSetVertexShader_D3D9(shader);
    S.vertexShader = shader;
    S.vertexShaderOwn = own;
    S.changed = 1;
    return 0;
}

int SetPixelShader_D3D9(IDirect3DPixelShader9 *shader, int own) {
    if (shader == S.pixelShader && !S.forceRefresh) {
        S.pixelShaderOwn = own;
        return 0;
    }
    if (!IsDeviceCreated_D3D9()) return -1;
    DeviceSetPixelShader_D3D9(shader);
    S.pixelShader = shader;
    S.pixelShaderOwn = own;
    if (!own) S.changed = 1;
    return 0;
}

int ClearVertexShader_D3D9(int keep) {
    if (S.vertexShaderOwn && keep && !S.forceRefresh) return 0;
    if (!S.forceRefresh && !S.vertexShader && !S.declaration) return 0;
    if (!IsDeviceCreated_D3D9()) return -1;
    if (S.forceRefresh || S.vertexShader) {
        DeviceSetVertexShader_D3D9(nullptr);
        S.vertexShader = nullptr;
    }
    if (S.forceRefresh || S.declaration) {
        DeviceSetVertexDeclaration_D3D9(nullptr);
        S.declaration = nullptr;
    }
    S.vertexShaderOwn = 0;
    S.fvf = 0;
    S.changed = 1;
    return 0;
}

int ClearPixelShader_D3D9(int keep) {
    if (S.pixelShaderOwn && keep && !S.forceRefresh) return 0;
    if (!S.forceRefresh && !S.pixelShader) return 0;
    if (!IsDeviceCreated_D3D9()) return -1;
    DeviceSetPixelShader_D3D9(nullptr);
    S.pixelShader = nullptr;
    S.pixelShaderOwn = 0;
    S.changed = 1;
    return 0;
}

void ForgetBoundShaders_D3D9() {
    S.vertexShader = nullptr;
    S.pixelShader = nullptr;
    S.declaration = nullptr;
    S.fvf = 0;
    S.vertexShaderOwn = S.pixelShaderOwn = 0;
    S.changed = 1;
}
