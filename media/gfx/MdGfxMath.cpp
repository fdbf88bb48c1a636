// Vector and matrix maths, the light table, and the camera with its matrix store, products, view
// frustum and the projection built from the draw state's parameters.
#include "MdGfxMath.h"

#include "MdMemory.h"
#include "MdLog.h"
#include "MdGfx.h"

#include <cmath>
#include <cstring>

namespace {

GRAPHICS_STATE &G = g_GraphicsState;
CAMERA_STATE &C = g_GraphicsState.camera;
LIGHT_TABLE &L = g_GraphicsState.lights;

int s_aspectWidth = 640, s_aspectHeight = 480;

double Dot(const VEC3D &a, const VEC3D &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

template <typename T> void Identity(T *m) {
    std::memset(m, 0, sizeof *m);
    for (int i = 0; i < 4; ++i) m->m[i][i] = 1;
}

// The inverse by cofactors; false (out untouched) for a determinant within +-1e-7.
template <typename T, typename M> bool Invert(M *out, const M *in) {
    const T *a = &in->m[0][0];
    T inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    const T det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det > T(-1e-7) && det < T(1e-7)) return false;
    const T r = T(1) / det;
    T *o = &out->m[0][0];
    for (int i = 0; i < 16; ++i) o[i] = inv[i] * r;
    return true;
}

bool HardwarePath() { return G.hardwareActive != 0; }

void MarkMatricesChanged() {
    C.productsValid = 0;
    RecomputeCameraMatrices();
}

} // namespace

// ---- Maths library ---------------------------------------------------------------------------------

int ConvertMat4DToMat4F(MAT4F *out, const MAT4D *in) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out->m[i][j] = float(in->m[i][j]);
    return 0;
}

int ConvertMat4FToMat4D(MAT4D *out, const MAT4F *in) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out->m[i][j] = double(in->m[i][j]);
    return 0;
}

int LoadIdentityMatrix(MAT4F *out) {
    Identity(out);
    return 0;
}

int LoadIdentityMatrixD(MAT4D *out) {
    Identity(out);
    return 0;
}

int InvertMatrix4x4(MAT4F *out, const MAT4F *in) { return Invert<float>(out, in) ? 0 : -1; }
int InvertMatrix4x4D(MAT4D *out, const MAT4D *in) { return Invert<double>(out, in) ? 0 : -1; }

int MultiplyMatrix4x4(MAT4F *out, const MAT4F *a, const MAT4F *b) {
    if (!out) return 0;
    const MAT4F A = *a, B = *b;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = A.m[i][0] * B.m[0][j] + A.m[i][1] * B.m[1][j] + A.m[i][2] * B.m[2][j] + A.m[i][3] * B.m[3][j];
    return 0;
}

int MultiplyMatrix4x4D(MAT4D *out, const MAT4D *a, const MAT4D *b) {
    for (int i = 0; i < 4; ++i) {
        double row[4];
        for (int j = 0; j < 4; ++j)
            row[j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                     a->m[i][3] * b->m[3][j];
        for (int j = 0; j < 4; ++j) out->m[i][j] = row[j];
    }
    return 0;
}

int TransposeMatrix4x4(MAT4F *out, const MAT4F *in) {
    const MAT4F t = *in;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out->m[i][j] = t.m[j][i];
    return 0;
}

int BuildLookAtMatrixD(MAT4D *out, const VEC3D *eye, const VEC3D *target, const VEC3D *up) {
    const VEC3D z = NormalizeVector3D(SubtractVector3D(*target, *eye));
    const VEC3D x = NormalizeVector3D(CrossVector3D(*up, z));
    const VEC3D y = NormalizeVector3D(CrossVector3D(z, x));
    const VEC3D axes[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        out->m[0][c] = axes[c].x;
        out->m[1][c] = axes[c].y;
        out->m[2][c] = axes[c].z;
        out->m[3][c] = -Dot(axes[c], *eye);
    }
    out->m[0][3] = out->m[1][3] = out->m[2][3] = 0.0;
    out->m[3][3] = 1.0;
    return 0;
}

namespace {
double AspectOr(double aspect) {
    if (aspect >= 0) return aspect;
    if (s_aspectWidth == 0 || s_aspectHeight == 0) return 0.75;
    return double(s_aspectHeight) / double(s_aspectWidth);
}
} // namespace

int BuildPerspectiveMatrixD(MAT4D *out, double fov, double nearZ, double farZ, double aspect) {
    aspect = AspectOr(aspect);
    const double s = std::sin(fov * 0.5), c = std::cos(fov * 0.5);
    if (std::fabs(farZ - nearZ) < 1e-4 || std::fabs(s) < 1e-4) return -1;
    const double cot = c / s, q = farZ / (farZ - nearZ);
    std::memset(out, 0, sizeof *out);
    out->m[0][0] = cot * aspect;
    out->m[1][1] = cot;
    out->m[2][2] = q;
    out->m[2][3] = 1.0;
    out->m[3][2] = -q * nearZ;
    return 0;
}

int BuildOrthoMatrixD(MAT4D *out, double height, double nearZ, double farZ, double aspect) {
    aspect = AspectOr(aspect);
    if (std::fabs(nearZ - farZ) < 1e-4) return -1;
    std::memset(out, 0, sizeof *out);
    out->m[0][0] = 2.0 / (height / aspect);
    out->m[1][1] = 2.0 / height;
    out->m[2][2] = 1.0 / (farZ - nearZ);
    out->m[3][2] = nearZ / (nearZ - farZ);
    out->m[3][3] = 1.0;
    return 0;
}

int BuildViewportMatrixD(MAT4D *out, double cx, double cy, double width, double height) {
    std::memset(out, 0, sizeof *out);
    out->m[0][0] = width * 0.5;
    out->m[1][1] = -height * 0.5;
    out->m[2][2] = 1.0;
    out->m[3][0] = cx;
    out->m[3][1] = cy;
    out->m[3][3] = 1.0;
    return 0;
}

int BuildFaceFromPointNormalD(double out[4], const VEC3D *point, const VEC3D *normal) {
    const double len2 = Dot(*normal, *normal);
    if (len2 < 1e-9) {
        out[0] = out[1] = out[2] = out[3] = -1.0;
        return 0;
    }
    const double len = std::sqrt(len2);
    const VEC3D n = {normal->x / len, normal->y / len, normal->z / len};
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
    out[3] = -Dot(n, *point);
    return 0;
}

int SetProjectionAspectSource(int width, int height) {
    s_aspectWidth = width;
    s_aspectHeight = height;
    C.aspectWidth = width;
    C.aspectHeight = height;
    return 0;
}

VEC3F NormalizeVector3(VEC3F v) {
    const float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (len2 < 1e-7f) return VEC3F{-1.0f, -1.0f, -1.0f};
    const float len = std::sqrt(len2);
    return VEC3F{v.x / len, v.y / len, v.z / len};
}

float VectorLength3(VEC3F v) {
    const float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    return len2 < 1e-7f ? 0.0f : std::sqrt(len2);
}

float DotVector3(VEC3F a, VEC3F b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

VEC3D NormalizeVector3D(VEC3D v) {
    const double len = std::sqrt(Dot(v, v));
    if (len == 0.0) return v;
    return VEC3D{v.x / len, v.y / len, v.z / len};
}

VEC3D CrossVector3D(VEC3D a, VEC3D b) { return VEC3D{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
VEC3D SubtractVector3D(VEC3D a, VEC3D b) { return VEC3D{a.x - b.x, a.y - b.y, a.z - b.z}; }

int TransformVector4D(VEC3D *outXyz, double *outW, const VEC3D *v, double w, const MAT4D *m) {
    const double in[4] = {v->x, v->y, v->z, w};
    double r[4];
    for (int j = 0; j < 4; ++j) r[j] = in[0] * m->m[0][j] + in[1] * m->m[1][j] + in[2] * m->m[2][j] + in[3] * m->m[3][j];
    *outXyz = VEC3D{r[0], r[1], r[2]};
    if (outW) *outW = r[3];
    return 0;
}

VEC3F TransformPoint3(VEC3F v, const MAT4F *m) {
    return VEC3F{v.x * m->m[0][0] + v.y * m->m[1][0] + v.z * m->m[2][0] + m->m[3][0],
                 v.x * m->m[0][1] + v.y * m->m[1][1] + v.z * m->m[2][1] + m->m[3][1],
                 v.x * m->m[0][2] + v.y * m->m[1][2] + v.z * m->m[2][2] + m->m[3][2]};
}

VEC3F TransformDirection3(VEC3F v, const MAT4F *m) {
    return VEC3F{v.x * m->m[0][0] + v.y * m->m[1][0] + v.z * m->m[2][0],
                 v.x * m->m[0][1] + v.y * m->m[1][1] + v.z * m->m[2][1],
                 v.x * m->m[0][2] + v.y * m->m[1][2] + v.z * m->m[2][2]};
}

int ConvertMatrixDToTransposed3x4D(MAT3X4D *out, const MAT4D *in) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = in->m[c][r];
    return 0;
}

int ConvertTransposed3x4DToF(MAT3X4F *out, const MAT3X4D *in) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = float(in->m[r][c]);
    return 0;
}

int ConvertTransposed3x4FToMatrixF(MAT4F *out, const MAT3X4F *in) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out->m[c][r] = in->m[r][c];
    out->m[0][3] = out->m[1][3] = out->m[2][3] = 0.0f;
    out->m[3][3] = 1.0f;
    return 0;
}

int ConvertTransposed3x4ToMatrixF(MAT4F *out, const void *in) {
    if (C.matrixPrecisionDouble) {
        MAT3X4F f;
        ConvertTransposed3x4DToF(&f, static_cast<const MAT3X4D *>(in));
        return ConvertTransposed3x4FToMatrixF(out, &f);
    }
    return ConvertTransposed3x4FToMatrixF(out, static_cast<const MAT3X4F *>(in));
}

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

int SetUpDefaultCameraForTarget() {
    int w = G.draw.targetWidth, h = G.draw.targetHeight;
    GetGraphDimensions(G.draw.renderTargets[0], &w, &h);
    ApplyDrawArea(0, 0, w, h);
    ApplyDefaultCameraForSize(w, h);
    return 0;
}

void ResetCameraState() {
    Identity(&C.worldD);
    Identity(&C.viewD);
    Identity(&C.projectionD);
    Identity(&C.viewportD);
    Identity(&C.explicitProjection);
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
    C.aspectWidth = s_aspectWidth;
    C.aspectHeight = s_aspectHeight;
    C.productsValid = 0;
    C.inverseValid = 0;
}
