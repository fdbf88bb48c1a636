// The light table, and the camera with its matrix store, products, view frustum and the projection
// built from the draw state's parameters.
#include "MdGfxCamera.h"

#include "MdMemory.h"
#include "MdLog.h"
#include "MdHandle.h"
#include "MdGfxDispatch.h"
#include "MdGfxHost.h"
#include "MdGraph.h"

#include <cmath>
#include <cstring>

namespace {

GRAPHICS_STATE &G = g_GraphicsState;
CAMERA_STATE &C = g_GraphicsState.camera;
LIGHT_TABLE &L = g_GraphicsState.lights;

bool HardwarePath() { return G.hardwareActive != 0; }

void MarkMatricesChanged() {
    C.productsValid = 0;
    RecomputeCameraMatrices();
}

} // namespace

// ---- Lights ----------------------------------------------------------------------------------------

int AllocLightHandle() {
    int slot = L.highWater;
    if (slot >= MAX_LIGHT_NUM) {
        slot = -1;
        for (int i = 0; i < MAX_LIGHT_NUM && slot < 0; ++i)
            if (!L.slots[i]) slot = i;
        if (slot < 0) return -1; // every slot taken
    }
    LIGHT_RECORD *l = static_cast<LIGHT_RECORD *>(AllocLibMemoryZeroed(sizeof(LIGHT_RECORD), "MdGfx", __LINE__));
    if (!l) {
        WriteLogUtf16(u"ライト用のメモリの確保に失敗しました\n");
        return -1;
    }
    LIGHT_PARAM &p = l->param;
    for (int i = 0; i < 4; ++i) {
        p.diffuse[i] = p.specular[i] = 1.0f;
        p.ambient[i] = 0.33f;
    }
    p.range = 2000.0f;
    p.falloff = 1.0f;
    p.attenuation0 = 0.1f;
    p.theta = p.phi = 2.0f;
    l->deviceSlot = -1;
    l->shadowUse[0] = l->shadowUse[1] = l->shadowUse[2] = 1;
    l->checkValue = L.nextCheck;
    L.nextCheck = L.nextCheck >= 254 ? 0 : L.nextCheck + 1;
    l->handle = slot | ((l->checkValue | (HANDLE_TYPE_LIGHT << 8)) << 18);
    L.slots[slot] = l;
    L.count += 1;
    if (slot == L.highWater) L.highWater += 1;
    l->enabled = 1;
    l->dirty = 1;
    L.changed = 1;
    C.state3DChanged = 1;
    return l->handle;
}

LIGHT_RECORD *GetLightRecord(int handle) {
    if (handle < 0 || GetHandleType(handle) != HANDLE_TYPE_LIGHT) return nullptr;
    const int slot = GetHandleIndex(handle);
    if (slot >= MAX_LIGHT_NUM) return nullptr;
    LIGHT_RECORD *l = L.slots[slot];
    if (!l || l->checkValue != GetHandleCheck(handle)) return nullptr;
    return l;
}

int GetLightCount() { return L.count; }

int CreateDirectionalLight(VEC3F direction) {
    const int handle = AllocLightHandle();
    if (handle < 0) return -1;
    LIGHT_RECORD *l = GetLightRecord(handle);
    l->param.type = LIGHT_TYPE_DIRECTIONAL;
    const float len = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (len > 0.0f) {
        l->param.direction[0] = direction.x / len;
        l->param.direction[1] = direction.y / len;
        l->param.direction[2] = direction.z / len;
    }
    return handle;
}

int DeleteLight(int handle) {
    LIGHT_RECORD *l = GetLightRecord(handle);
    if (!l) return -1;
    const int slot = GetHandleIndex(handle);
    L.count -= 1;
    if (slot == L.highWater - 1 && L.count == 0) L.highWater = 0;
    FreeLibMemory(l);
    L.slots[slot] = nullptr;
    L.changed = 1;
    C.state3DChanged = 1;
    return 0;
}

int DeleteAllLights() {
    for (int i = 0; i < L.highWater && i < MAX_LIGHT_NUM; ++i)
        if (L.slots[i] && L.slots[i]->handle != L.defaultLight) DeleteLight(L.slots[i]->handle);
    return 0;
}

int DeleteEveryLight() {
    DeleteAllLights();
    if (L.defaultLight != -1) DeleteLight(L.defaultLight);
    L.defaultLight = -1;
    for (int i = 0; i < MAX_LIGHT_NUM; ++i)
        if (L.slots[i]) DeleteLight(L.slots[i]->handle);
    L.highWater = 0;
    return 0;
}

int RefreshLightsOnDevice() {
    SetLightingEnable_Platform(g_ShaderDrawState.lightingOff ? 0 : 1);
    if (!L.changed && !L.resendAll) return 0;
    static const int passes[3] = {LIGHT_TYPE_DIRECTIONAL, LIGHT_TYPE_SPOT, LIGHT_TYPE_POINT};
    int next = 0;
    for (int type : passes) {
        for (int i = 0; i < L.highWater && i < MAX_LIGHT_NUM; ++i) {
            LIGHT_RECORD *l = L.slots[i];
            if (!l || !l->enabled || l->param.type != type) continue;
            const int deviceSlot = next++;
            if (deviceSlot < MAX_DEVICE_LIGHT_SLOTS) L.deviceSlotMap[deviceSlot] = i;
            if (l->deviceSlot != deviceSlot || l->dirty || L.resendAll) {
                l->deviceSlot = deviceSlot;
                l->dirty = 0;
                SetLightState_Platform(deviceSlot, &l->param);
                SetLightEnable_Platform(deviceSlot, 1);
            }
        }
    }
    for (int s = next; s < L.deviceSlotsUsed; ++s) SetLightEnable_Platform(s, 0);
    L.previousDeviceSlotsUsed = L.deviceSlotsUsed;
    L.deviceSlotsUsed = next;
    L.changed = 0;
    L.resendAll = 0;
    C.state3DChanged = 1;
    SetLightingEnable_Platform(g_ShaderDrawState.lightingOff ? 0 : 1);
    // The shadow parameters name the lights by their device slots.
    SendShadowMapParams_Platform();
    return 0;
}

// ---- Matrix store ----------------------------------------------------------------------------------

int StoreWorldMatrixD(const MAT4D *m) {
    FlushPendingDraws();
    C.worldD = *m;
    ConvertMat4DToMat4F(&C.worldF, m);
    MarkMatricesChanged();
    if (HardwarePath()) {
        ApplyWorldMatrix_Platform(&C.worldF);
        C.worldChanged = 1;
    }
    return 0;
}

int StoreWorldMatrixF(const MAT4F *m) {
    MAT4D d;
    ConvertMat4FToMat4D(&d, m);
    return StoreWorldMatrixD(&d);
}

int StoreViewMatrixD(const MAT4D *m) {
    FlushPendingDraws();
    C.viewD = *m;
    ConvertMat4DToMat4F(&C.viewF, m);
    MarkMatricesChanged();
    if (HardwarePath()) {
        ApplyViewMatrix_Platform(&C.viewF);
        C.viewChanged = 1;
    }
    return 0;
}

int StoreProjectionMatrixD(const MAT4D *m) {
    FlushPendingDraws();
    C.projectionD = *m;
    ConvertMat4DToMat4F(&C.projectionF, m);
    MarkMatricesChanged();
    G.draw.projection2DCurrent = 0;
    if (HardwarePath()) {
        SendProjection_Platform();
        C.projectionChanged = 1;
    }
    return 0;
}

int StoreViewportMatrixD(const MAT4D *m) {
    FlushPendingDraws();
    C.viewportD = *m;
    ConvertMat4DToMat4F(&C.viewportF, m);
    MarkMatricesChanged();
    if (HardwarePath()) {
        SendProjection_Platform();
        C.viewportChanged = 1;
    }
    return 0;
}

int StoreWorldMatrix(const MAT4F *m) {
    SetWorldMatrix_Platform(m);
    C.deviceHasWorld = 0;
    C.mode3DSetUp = 0;
    return 0;
}

int SetDeviceTransform(int kind, const MAT4F *m, int option) {
    (void)option;
    SetDeviceTransform_Platform(kind, m);
    C.deviceHasView = 0;
    C.mode3DSetUp = 0;
    return 0;
}

int RecomputeCameraMatrices() {
    if (C.productsValid) return 0;
    MultiplyMatrix4x4D(&C.worldView, &C.worldD, &C.viewD);
    MultiplyMatrix4x4D(&C.viewProjectionViewport, &C.viewD, &C.projectionD);
    MultiplyMatrix4x4D(&C.viewProjectionViewport, &C.viewProjectionViewport, &C.viewportD);
    MultiplyMatrix4x4D(&C.worldToScreen, &C.worldD, &C.viewProjectionViewport);
    ConvertMat4DToMat4F(&C.worldToScreenF, &C.worldToScreen);
    std::memset(&C.billboardD, 0, sizeof C.billboardD);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) C.billboardD.m[i][j] = C.viewD.m[j][i];
    ConvertMat4DToMat4F(&C.billboardF, &C.billboardD);
    C.productsValid = 1;
    C.inverseValid = 0;
    const MD_RECT &a = G.draw.drawArea;
    if (a.right != a.left && a.bottom != a.top) {
        const double xs[2] = {double(a.left), double(a.right)}, ys[2] = {double(a.top), double(a.bottom)};
        for (int depth = 0; depth < 2; ++depth)
            for (int k = 0; k < 4; ++k)
                C.frustumCorners[depth * 4 + k] = ConvertScreenToWorldD(VEC3D{xs[k & 1], ys[k >> 1], double(depth)});
        const VEC3D *c = C.frustumCorners;
        const int faces[6][3] = {{0, 4, 2}, {1, 3, 5}, {2, 6, 3}, {0, 1, 4}, {0, 2, 1}, {4, 5, 6}};
        for (int f = 0; f < 6; ++f) {
            const VEC3D &p1 = c[faces[f][0]], &p2 = c[faces[f][1]], &p3 = c[faces[f][2]];
            const VEC3D n = CrossVector3D(SubtractVector3D(p2, p1), SubtractVector3D(p3, p1));
            BuildFaceFromPointNormalD(C.frustumFaces[f], &p1, &n);
        }
    } else {
        std::memset(C.frustumCorners, 0, sizeof C.frustumCorners);
        std::memset(C.frustumFaces, 0, sizeof C.frustumFaces);
    }
    return 0;
}

int IsBoxOutsideViewFrustum(const VEC3F corners[8]) {
    unsigned all = 0x3F;
    for (int i = 0; i < 8; ++i) {
        const double x = corners[i].x, y = corners[i].y, z = corners[i].z;
        unsigned behind = 0;
        for (int f = 0; f < 6; ++f) {
            const double *e = C.frustumFaces[f];
            if (e[0] * x + e[1] * y + e[2] * z + e[3] < 0) behind |= 1u << f;
        }
        if (behind == 0) return 0;
        all &= behind;
    }
    return all ? 1 : 0;
}

VEC3D ConvertWorldToScreenD(VEC3D p) {
    RecomputeCameraMatrices();
    VEC3D r;
    double w;
    TransformVector4D(&r, &w, &p, 1.0, &C.worldToScreen);
    return VEC3D{r.x / w, r.y / w, r.z / w};
}

VEC3D ConvertScreenToWorldD(VEC3D p) {
    if (!C.inverseValid) {
        if (InvertMatrix4x4D(&C.screenToWorld, &C.worldToScreen) < 0) return VEC3D{-1.0, -1.0, -1.0};
        C.inverseValid = 1;
    }
    VEC3D r;
    double w;
    TransformVector4D(&r, &w, &p, 1.0, &C.screenToWorld);
    return VEC3D{r.x / w, r.y / w, r.z / w};
}

// ---- Camera ----------------------------------------------------------------------------------------

int ComputeCameraAnglesFromView() {
    const MAT4D &m = C.viewD;
    const double halfPi = 1.5707963267948966;
    double H, V, T;
    if (std::fabs(m.m[0][2]) < 1e-8 && std::fabs(m.m[2][2]) < 1e-8) {
        H = 0.0;
        if (m.m[1][2] < 0) {
            V = halfPi;
            T = std::atan2(-m.m[0][1], m.m[2][1]);
        } else {
            V = -halfPi;
            T = std::atan2(-m.m[0][1], -m.m[2][1]);
        }
    } else {
        if (m.m[1][1] < 0) H = std::atan2(-m.m[0][2], -m.m[2][2]);
        else H = std::atan2(m.m[0][2], m.m[2][2]);
        const double s = std::sin(-H), c = std::cos(-H);
        const double A = c * m.m[2][0] - s * m.m[0][0];
        const double B = s * m.m[2][0] + c * m.m[0][0];
        const double Cc = c * m.m[2][2] - s * m.m[0][2];
        if (m.m[1][1] < 0) {
            if (m.m[1][2] > 0) V = -std::atan2(-Cc, m.m[1][2]) - halfPi;
            else V = std::atan2(-Cc, -m.m[1][2]) + halfPi;
        } else {
            V = std::atan2(-m.m[1][2], Cc);
        }
        const double s2 = std::sin(-V), c2 = std::cos(-V);
        T = std::atan2(c2 * m.m[1][0] - s2 * A, B);
    }
    C.horizontalRotation = H;
    C.verticalRotation = V;
    C.twist = T;
    return 0;
}

int SetCameraEyeTargetUpD(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ,
                          double upX, double upY, double upZ) {
    C.eye = VEC3D{eyeX, eyeY, eyeZ};
    C.target = VEC3D{targetX, targetY, targetZ};
    const VEC3D dir = SubtractVector3D(C.target, C.eye);
    const VEC3D side = CrossVector3D(dir, VEC3D{upX, upY, upZ});
    C.up = NormalizeVector3D(CrossVector3D(side, dir));
    MAT4D view;
    BuildLookAtMatrixD(&view, &C.eye, &C.target, &C.up);
    StoreViewMatrixD(&view);
    C.cameraView = view;
    ComputeCameraAnglesFromView();
    return 0;
}

int SetCameraEyeTargetUp(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                         float upY, float upZ) {
    return SetCameraEyeTargetUpD(eyeX, eyeY, eyeZ, targetX, targetY, targetZ, upX, upY, upZ);
}

int SetCameraCenterPointD(double x, double y) {
    C.centerX = x;
    C.centerY = y;
    MAT4D vp;
    BuildViewportMatrixD(&vp, x, y, G.draw.targetWidth * C.viewportScale, G.draw.targetHeight * C.viewportScale);
    StoreViewportMatrixD(&vp);
    return 0;
}

void RebuildProjectionMatrix() {
    double aspect = 1.0;
    if (C.projectionMode != 2) {
        const double ratio =
            G.draw.targetWidth > 0 ? double(G.draw.targetHeight) / double(G.draw.targetWidth) : 0.75;
        aspect = ratio * C.aspectScale;
    }
    MAT4D m;
    int r = 0;
    if (C.projectionMode == 0) r = BuildPerspectiveMatrixD(&m, C.fov, C.nearZ, C.farZ, aspect);
    else if (C.projectionMode == 1) r = BuildOrthoMatrixD(&m, C.orthoSize, C.nearZ, C.farZ, aspect);
    else m = C.explicitProjection;
    if (r == 0) StoreProjectionMatrixD(&m);
}

int ApplyProjectionMatrixD(const MAT4D *m) {
    C.projectionMode = 2;
    C.explicitProjection = *m;
    RebuildProjectionMatrix();
    return 0;
}

int ApplyViewMatrix(const MAT4F *m) {
    FlushPendingDraws();
    C.viewF = *m;
    ConvertMat4FToMat4D(&C.viewD, m);
    C.viewChanged = 1;
    MarkMatricesChanged();
    if (HardwarePath()) ApplyViewMatrix_Platform(m);
    return 0;
}

void ApplyDefaultCameraForSize(int width, int height) {
    C.aspectScale = 1.0;
    RebuildProjectionMatrix();
    MAT4F identity;
    LoadIdentityMatrix(&identity);
    StoreWorldMatrixF(&identity);
    SetCameraCenterPointD(width * 0.5, height * 0.5);
    const double d = double(height / 2) / 0.57735026;
    SetCameraEyeTargetUp(float(width * 0.5), float(height * 0.5), float(-d), float(width * 0.5), float(height * 0.5),
                         float(-d + 1.0), 0.0f, 1.0f, 0.0f);
    C.projectionMode = 0;
    C.fov = double(1.0471975803375244f);
    RebuildProjectionMatrix();
    C.nearZ = d * 0.1;
    C.farZ = d + 20000.0;
    RebuildProjectionMatrix();
}

void ResetCameraState() {
    LoadIdentityMatrixD(&C.worldD);
    LoadIdentityMatrixD(&C.viewD);
    LoadIdentityMatrixD(&C.projectionD);
    LoadIdentityMatrixD(&C.viewportD);
    LoadIdentityMatrixD(&C.explicitProjection);
    ConvertMat4DToMat4F(&C.worldF, &C.worldD);
    ConvertMat4DToMat4F(&C.viewF, &C.viewD);
    ConvertMat4DToMat4F(&C.projectionF, &C.projectionD);
    ConvertMat4DToMat4F(&C.viewportF, &C.viewportD);
    C.projectionMode = 0;
    C.nearZ = 10.0;
    C.farZ = 10000.0;
    C.aspectScale = 1.0;
    C.fov = double(1.0471975803375244f);
    C.orthoSize = 1.0;
    C.viewportScale = 1.0;
    const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f}, specular[4] = {0.8f, 0.8f, 0.8f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        C.materialDiffuse[i] = diffuse[i];
        C.materialAmbient[i] = 0.0f;
        C.materialSpecular[i] = specular[i];
        C.materialEmissive[i] = 0.0f;
    }
    C.materialPower = 20.0f;
    GetProjectionAspectSource(&C.aspectWidth, &C.aspectHeight);
    C.productsValid = 0;
    C.inverseValid = 0;
}

void SetCameraAspectSource(int width, int height) {
    SetProjectionAspectSource(width, height);
    C.aspectWidth = width;
    C.aspectHeight = height;
}

int ConvertTransposed3x4ToMatrixF(MAT4F *out, const void *in) {
    if (C.matrixPrecisionDouble) {
        MAT3X4F f;
        ConvertTransposed3x4DToF(&f, static_cast<const MAT3X4D *>(in));
        return ConvertTransposed3x4FToMatrixF(out, &f);
    }
    return ConvertTransposed3x4FToMatrixF(out, static_cast<const MAT3X4F *>(in));
}
