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

// Call this after the double matrices hold their new values. The flag has to be cleared first, or
// RecomputeCameraMatrices returns at once and the products and frustum keep the old camera.
void MarkMatricesChanged() {
    g_GraphicsState.camera.productsValid = 0;
    RecomputeCameraMatrices();
}

} // namespace

// ---- Lights ----------------------------------------------------------------------------------------

int AllocLightHandle() {
    // New lights take the slot at the high-water mark; holes left by deleted lights are searched
    // only once the mark has reached MAX_LIGHT_NUM.
    int slot = g_GraphicsState.lights.highWater;
    if (slot >= MAX_LIGHT_NUM) {
        slot = -1;
        for (int i = 0; i < MAX_LIGHT_NUM && slot < 0; ++i)
            if (!g_GraphicsState.lights.slots[i]) slot = i;
        if (slot < 0) return -1; // every slot taken
    }
    // Zeroed memory matters: the position, the direction and whatever else is not set below start
    // at 0.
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
    // No device slot is ever -1, so the first RefreshLightsOnDevice sees a change of slot and
    // sends the light.
    l->deviceSlot = -1;
    l->shadowUse[0] = l->shadowUse[1] = l->shadowUse[2] = 1;
    l->checkValue = g_GraphicsState.lights.nextCheck;
    // The check value runs from 0 to 254 and wraps. A slot that is used again gets another value,
    // so GetLightRecord refuses the old handle until the count has come round.
    g_GraphicsState.lights.nextCheck = g_GraphicsState.lights.nextCheck >= 254 ? 0 : g_GraphicsState.lights.nextCheck + 1;
    // The slot sits in the low 18 bits, the check value from bit 18 and the type from bit 26. Slot
    // 3 with check 5 gives 3 + 5 x 262144 = 1310723, plus the type bits.
    l->handle = slot | ((l->checkValue | (HANDLE_TYPE_LIGHT << 8)) << 18);
    g_GraphicsState.lights.slots[slot] = l;
    g_GraphicsState.lights.count += 1;
    // Only a light appended at the mark raises it; one put into a hole lies below it already.
    if (slot == g_GraphicsState.lights.highWater) g_GraphicsState.lights.highWater += 1;
    l->enabled = 1;
    l->dirty = 1;
    g_GraphicsState.lights.changed = 1;
    g_GraphicsState.camera.state3DChanged = 1;
    return l->handle;
}

LIGHT_RECORD *GetLightRecord(int handle) {
    // Negative handles go first, as -1 is what a failed allocation returns.
    if (handle < 0 || GetHandleType(handle) != HANDLE_TYPE_LIGHT) return nullptr;
    const int slot = GetHandleIndex(handle);
    if (slot >= MAX_LIGHT_NUM) return nullptr;
    LIGHT_RECORD *l = g_GraphicsState.lights.slots[slot];
    // An empty slot means the light was deleted; a differing check value means the slot now
    // belongs to a later light.
    if (!l || l->checkValue != GetHandleCheck(handle)) return nullptr;
    return l;
}

int GetLightCount() { return g_GraphicsState.lights.count; }

int CreateDirectionalLight(VEC3F direction) {
    const int handle = AllocLightHandle();
    if (handle < 0) return -1;
    LIGHT_RECORD *l = GetLightRecord(handle);
    // The type and direction can be set after allocation without marking anything, because
    // AllocLightHandle has left the light dirty for the next refresh.
    l->param.type = LIGHT_TYPE_DIRECTIONAL;
    const float len = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // The direction is stored at unit length, (0, -3, 4) becoming (0, -0.6, 0.8). A zero vector
    // would divide by 0, so the light then keeps the zero direction it was allocated with.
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
    g_GraphicsState.lights.count -= 1;
    // The mark drops only when the last remaining light held the top slot. Otherwise it stays, and
    // loops up to it must expect null slots.
    if (slot == g_GraphicsState.lights.highWater - 1 && g_GraphicsState.lights.count == 0) g_GraphicsState.lights.highWater = 0;
    FreeLibMemory(l);
    g_GraphicsState.lights.slots[slot] = nullptr;
    // The next refresh renumbers the device slots and turns off the one this light leaves over.
    g_GraphicsState.lights.changed = 1;
    g_GraphicsState.camera.state3DChanged = 1;
    return 0;
}

int DeleteAllLights() {
    // The mark is read again on every pass, since DeleteLight may set it to 0 and so end the loop.
    // The default light is skipped and survives.
    for (int i = 0; i < g_GraphicsState.lights.highWater && i < MAX_LIGHT_NUM; ++i)
        if (g_GraphicsState.lights.slots[i] && g_GraphicsState.lights.slots[i]->handle != g_GraphicsState.lights.defaultLight) DeleteLight(g_GraphicsState.lights.slots[i]->handle);
    return 0;
}

int DeleteEveryLight() {
    DeleteAllLights();
    if (g_GraphicsState.lights.defaultLight != -1) DeleteLight(g_GraphicsState.lights.defaultLight);
    g_GraphicsState.lights.defaultLight = -1;
    // This sweep covers the whole table, not just the part below the mark, so no record outlives
    // the call.
    for (int i = 0; i < MAX_LIGHT_NUM; ++i)
        if (g_GraphicsState.lights.slots[i]) DeleteLight(g_GraphicsState.lights.slots[i]->handle);
    g_GraphicsState.lights.highWater = 0;
    return 0;
}

// Enabled lights are numbered without gaps on the device, grouped by type, and only those whose
// slot or contents changed are sent again.
int RefreshLightsOnDevice() {
    SetLightingEnable_Platform(g_ShaderDrawState.lightingOff ? 0 : 1);
    // The lighting switch above is sent on each call, as it can change without any light changing.
    if (!g_GraphicsState.lights.changed && !g_GraphicsState.lights.resendAll) return 0;
    static const int passes[3] = {LIGHT_TYPE_DIRECTIONAL, LIGHT_TYPE_SPOT, LIGHT_TYPE_POINT};
    int next = 0;
    for (int type : passes) {
        for (int i = 0; i < g_GraphicsState.lights.highWater && i < MAX_LIGHT_NUM; ++i) {
            LIGHT_RECORD *l = g_GraphicsState.lights.slots[i];
            if (!l || !l->enabled || l->param.type != type) continue;
            // Directional lights come first, then spot, then point. Table slots 0 to 2 holding a
            // point, a directional and a spot light get device slots 2, 0 and 1.
            const int deviceSlot = next++;
            // The map has room for MAX_DEVICE_LIGHT_SLOTS entries; lights numbered beyond that are
            // not recorded in it.
            if (deviceSlot < MAX_DEVICE_LIGHT_SLOTS) g_GraphicsState.lights.deviceSlotMap[deviceSlot] = i;
            // A light that merely moved has to be sent too, because its new slot still holds
            // another light's parameters.
            if (l->deviceSlot != deviceSlot || l->dirty || g_GraphicsState.lights.resendAll) {
                l->deviceSlot = deviceSlot;
                l->dirty = 0;
                SetLightState_Platform(deviceSlot, &l->param);
                SetLightEnable_Platform(deviceSlot, 1);
            }
        }
    }
    // Slots filled last time but not now are switched off: with 5 used before and 3 now, slots 3
    // and 4. This must come before deviceSlotsUsed is overwritten.
    for (int s = next; s < g_GraphicsState.lights.deviceSlotsUsed; ++s) SetLightEnable_Platform(s, 0);
    g_GraphicsState.lights.previousDeviceSlotsUsed = g_GraphicsState.lights.deviceSlotsUsed;
    g_GraphicsState.lights.deviceSlotsUsed = next;
    g_GraphicsState.lights.changed = 0;
    g_GraphicsState.lights.resendAll = 0;
    g_GraphicsState.camera.state3DChanged = 1;
    SetLightingEnable_Platform(g_ShaderDrawState.lightingOff ? 0 : 1);
    // The shadow parameters name the lights by their device slots.
    SendShadowMapParams_Platform();
    return 0;
}

// ---- Matrix store ----------------------------------------------------------------------------------

int StoreWorldMatrixD(const MAT4D *m) {
    // Pending draws go out while the old matrix still stands; flushed later they would be drawn
    // under the new one.
    FlushPendingDraws();
    g_GraphicsState.camera.worldD = *m;
    // The double matrix feeds the products and the float one goes to the device, so both are
    // always written from the same source.
    ConvertMat4DToMat4F(&g_GraphicsState.camera.worldF, m);
    MarkMatricesChanged();
    // The software path needs only the stored matrices; the device and its change flag matter on
    // the hardware path alone.
    if (GfxHardwarePath()) {
        ApplyWorldMatrix_Platform(&g_GraphicsState.camera.worldF);
        g_GraphicsState.camera.worldChanged = 1;
    }
    return 0;
}

int StoreWorldMatrixF(const MAT4F *m) {
    // Float matrices are widened and take the double path, so the flush, the products and the
    // device are handled in one place.
    MAT4D d;
    ConvertMat4FToMat4D(&d, m);
    return StoreWorldMatrixD(&d);
}

int StoreViewMatrixD(const MAT4D *m) {
    FlushPendingDraws();
    g_GraphicsState.camera.viewD = *m;
    ConvertMat4DToMat4F(&g_GraphicsState.camera.viewF, m);
    MarkMatricesChanged();
    if (GfxHardwarePath()) {
        // The device gets the float copy, so the conversion above has to come first.
        ApplyViewMatrix_Platform(&g_GraphicsState.camera.viewF);
        g_GraphicsState.camera.viewChanged = 1;
    }
    return 0;
}

int StoreProjectionMatrixD(const MAT4D *m) {
    FlushPendingDraws();
    g_GraphicsState.camera.projectionD = *m;
    ConvertMat4DToMat4F(&g_GraphicsState.camera.projectionF, m);
    MarkMatricesChanged();
    // Whatever 2D projection was current has been replaced by this one, so its flag is dropped, on
    // the software path as well.
    g_GraphicsState.draw.projection2DCurrent = 0;
    if (GfxHardwarePath()) {
        // The call takes no matrix, so the stored projection must be complete before it.
        SendProjection_Platform();
        g_GraphicsState.camera.projectionChanged = 1;
    }
    return 0;
}

int StoreViewportMatrixD(const MAT4D *m) {
    FlushPendingDraws();
    g_GraphicsState.camera.viewportD = *m;
    ConvertMat4DToMat4F(&g_GraphicsState.camera.viewportF, m);
    MarkMatricesChanged();
    if (GfxHardwarePath()) {
        // The viewport matrix has no call of its own: a change of it sends the projection again.
        SendProjection_Platform();
        g_GraphicsState.camera.viewportChanged = 1;
    }
    return 0;
}

int StoreWorldMatrix(const MAT4F *m) {
    // This goes straight to the device and leaves worldD, worldF and the products alone, unlike
    // StoreWorldMatrixD. The flags cleared below record that the device's world matrix and the 3D
    // setup no longer follow the stored state.
    SetWorldMatrix_Platform(m);
    g_GraphicsState.camera.deviceHasWorld = 0;
    g_GraphicsState.camera.mode3DSetUp = 0;
    return 0;
}

int SetDeviceTransform(int kind, const MAT4F *m, int option) {
    (void)option;
    SetDeviceTransform_Platform(kind, m);
    g_GraphicsState.camera.deviceHasView = 0;
    g_GraphicsState.camera.mode3DSetUp = 0;
    return 0;
}

// Vectors multiply from the left, so products read in the order applied: world, view, projection,
// viewport. Everything derived is rebuilt here together, and the valid flag makes repeated calls
// cheap.
int RecomputeCameraMatrices() {
    if (g_GraphicsState.camera.productsValid) return 0;
    MultiplyMatrix4x4D(&g_GraphicsState.camera.worldView, &g_GraphicsState.camera.worldD, &g_GraphicsState.camera.viewD);
    MultiplyMatrix4x4D(&g_GraphicsState.camera.viewProjectionViewport, &g_GraphicsState.camera.viewD, &g_GraphicsState.camera.projectionD);
    // The destination is also the left operand, so the multiplication must not overwrite its input
    // before it has read it.
    MultiplyMatrix4x4D(&g_GraphicsState.camera.viewProjectionViewport, &g_GraphicsState.camera.viewProjectionViewport, &g_GraphicsState.camera.viewportD);
    MultiplyMatrix4x4D(&g_GraphicsState.camera.worldToScreen, &g_GraphicsState.camera.worldD, &g_GraphicsState.camera.viewProjectionViewport);
    ConvertMat4DToMat4F(&g_GraphicsState.camera.worldToScreenF, &g_GraphicsState.camera.worldToScreen);
    std::memset(&g_GraphicsState.camera.billboardD, 0, sizeof g_GraphicsState.camera.billboardD);
    // The transpose of a pure rotation is its inverse, so this 3x3 part undoes the view's turning.
    // The fourth row and column stay 0 from the memset, the corner element included.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) g_GraphicsState.camera.billboardD.m[i][j] = g_GraphicsState.camera.viewD.m[j][i];
    ConvertMat4DToMat4F(&g_GraphicsState.camera.billboardF, &g_GraphicsState.camera.billboardD);
    g_GraphicsState.camera.productsValid = 1;
    // The old inverse must be dropped before the corners below are computed: the first
    // ConvertScreenToWorldD inverts the new worldToScreen and the other seven reuse the result.
    g_GraphicsState.camera.inverseValid = 0;
    const MD_RECT &a = g_GraphicsState.draw.drawArea;
    // An area without width or height has no frustum. The zeroed planes then give 0 for any point,
    // which is not negative, so IsBoxOutsideViewFrustum reports nothing as outside.
    if (a.right != a.left && a.bottom != a.top) {
        const double xs[2] = {double(a.left), double(a.right)}, ys[2] = {double(a.top), double(a.bottom)};
        // In a corner's index bit 0 means right, bit 1 bottom and bit 2 depth 1, so corner 6 is
        // left, bottom, far. As the inverse includes the world matrix, the corners lie in the
        // space before that matrix.
        for (int depth = 0; depth < 2; ++depth)
            for (int k = 0; k < 4; ++k)
                g_GraphicsState.camera.frustumCorners[depth * 4 + k] = ConvertScreenToWorldD(VEC3D{xs[k & 1], ys[k >> 1], double(depth)});
        const VEC3D *c = g_GraphicsState.camera.frustumCorners;
        // Left, right, bottom, top, near and far, three corners each. Their order sets which way
        // the normal points, and IsBoxOutsideViewFrustum counts the negative side as outside, so
        // swapping two corners would turn a face inside out.
        const int faces[6][3] = {{0, 4, 2}, {1, 3, 5}, {2, 6, 3}, {0, 1, 4}, {0, 2, 1}, {4, 5, 6}};
        for (int f = 0; f < 6; ++f) {
            const VEC3D &p1 = c[faces[f][0]], &p2 = c[faces[f][1]], &p3 = c[faces[f][2]];
            const VEC3D n = CrossVector3D(SubtractVector3D(p2, p1), SubtractVector3D(p3, p1));
            BuildFaceFromPointNormalD(g_GraphicsState.camera.frustumFaces[f], &p1, &n);
        }
    } else {
        std::memset(g_GraphicsState.camera.frustumCorners, 0, sizeof g_GraphicsState.camera.frustumCorners);
        std::memset(g_GraphicsState.camera.frustumFaces, 0, sizeof g_GraphicsState.camera.frustumFaces);
    }
    return 0;
}

// The box is outside only if all eight corners lie behind one and the same plane. The planes are
// used as last built, which the matrix stores do on every change.
int IsBoxOutsideViewFrustum(const VEC3F corners[8]) {
    unsigned all = 0x3F;
    for (int i = 0; i < 8; ++i) {
        const double x = corners[i].x, y = corners[i].y, z = corners[i].z;
        unsigned behind = 0;
        for (int f = 0; f < 6; ++f) {
            const double *e = g_GraphicsState.camera.frustumFaces[f];
            if (e[0] * x + e[1] * y + e[2] * z + e[3] < 0) behind |= 1u << f;
        }
        // A corner behind no plane is in view, which settles the answer at once.
        if (behind == 0) return 0;
        all &= behind;
    }
    // Corners behind different planes leave no common bit: masks 000001 and 000010 give 0. Such a
    // box may still miss the frustum, but it is reported as not outside, so the test errs towards
    // drawing.
    return all ? 1 : 0;
}

VEC3D ConvertWorldToScreenD(VEC3D p) {
    RecomputeCameraMatrices();
    VEC3D r;
    double w;
    TransformVector4D(&r, &w, &p, 1.0, &g_GraphicsState.camera.worldToScreen);
    // Dividing by w gives the perspective its effect; a point with w = 0, level with the eye, has
    // no finite screen position.
    return VEC3D{r.x / w, r.y / w, r.z / w};
}

VEC3D ConvertScreenToWorldD(VEC3D p) {
    if (!g_GraphicsState.camera.inverseValid) {
        // A matrix without an inverse gives (-1, -1, -1) and leaves inverseValid at 0, so the next
        // call tries again.
        if (InvertMatrix4x4D(&g_GraphicsState.camera.screenToWorld, &g_GraphicsState.camera.worldToScreen) < 0) return VEC3D{-1.0, -1.0, -1.0};
        g_GraphicsState.camera.inverseValid = 1;
    }
    VEC3D r;
    double w;
    TransformVector4D(&r, &w, &p, 1.0, &g_GraphicsState.camera.screenToWorld);
    return VEC3D{r.x / w, r.y / w, r.z / w};
}

// ---- Camera ----------------------------------------------------------------------------------------

int ComputeCameraAnglesFromView() {
    // The angles are peeled off the view matrix one by one: the horizontal one is found and
    // undone, then the vertical one, and what is left is the twist.
    const MAT4D &m = g_GraphicsState.camera.viewD;
    const double halfPi = 1.5707963267948966;
    double H, V, T;
    // Looking straight up or down, the horizontal angle and the twist turn about the same line and
    // cannot be told apart, so the horizontal one is set to 0 and the twist takes the whole turn.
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
        // A negative m[1][1] means the camera is upside down. Both arguments change sign, which
        // turns H by half a turn and leaves the rest to a vertical angle beyond a quarter turn.
        if (m.m[1][1] < 0) H = std::atan2(-m.m[0][2], -m.m[2][2]);
        else H = std::atan2(m.m[0][2], m.m[2][2]);
        // Turning by -H removes the horizontal part; A, B and Cc are the elements needed from the
        // matrix that remains.
        const double s = std::sin(-H), c = std::cos(-H);
        const double A = c * m.m[2][0] - s * m.m[0][0];
        const double B = s * m.m[2][0] + c * m.m[0][0];
        const double Cc = c * m.m[2][2] - s * m.m[0][2];
        if (m.m[1][1] < 0) {
            // These two cases keep V past a quarter turn on the proper side: Cc = -0.5 with
            // m[1][2] = -0.866 gives 30 + 90 = 120 degrees, and with +0.866 gives -120.
            if (m.m[1][2] > 0) V = -std::atan2(-Cc, m.m[1][2]) - halfPi;
            else V = std::atan2(-Cc, -m.m[1][2]) + halfPi;
        } else {
            V = std::atan2(-m.m[1][2], Cc);
        }
        // With the vertical part undone as well, only the twist is left to read.
        const double s2 = std::sin(-V), c2 = std::cos(-V);
        T = std::atan2(c2 * m.m[1][0] - s2 * A, B);
    }
    g_GraphicsState.camera.horizontalRotation = H;
    g_GraphicsState.camera.verticalRotation = V;
    g_GraphicsState.camera.twist = T;
    return 0;
}

int SetCameraEyeTargetUpD(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ,
                          double upX, double upY, double upZ) {
    g_GraphicsState.camera.eye = VEC3D{eyeX, eyeY, eyeZ};
    g_GraphicsState.camera.target = VEC3D{targetX, targetY, targetZ};
    const VEC3D dir = SubtractVector3D(g_GraphicsState.camera.target, g_GraphicsState.camera.eye);
    // Two cross products keep only the part of up at right angles to the view direction, so the
    // caller's vector may lean: direction (0, 0, 1) with up (0, 1, 1) gives (0, 1, 0). An up
    // vector parallel to the direction leaves nothing to normalise.
    const VEC3D side = CrossVector3D(dir, VEC3D{upX, upY, upZ});
    g_GraphicsState.camera.up = NormalizeVector3D(CrossVector3D(side, dir));
    MAT4D view;
    BuildLookAtMatrixD(&view, &g_GraphicsState.camera.eye, &g_GraphicsState.camera.target, &g_GraphicsState.camera.up);
    StoreViewMatrixD(&view);
    // A copy of the view set through the camera, which StoreViewMatrixD and ApplyViewMatrix leave
    // alone.
    g_GraphicsState.camera.cameraView = view;
    // The angles are read from viewD, so the view must be stored first.
    ComputeCameraAnglesFromView();
    return 0;
}

int SetCameraEyeTargetUp(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                         float upY, float upZ) {
    return SetCameraEyeTargetUpD(eyeX, eyeY, eyeZ, targetX, targetY, targetZ, upX, upY, upZ);
}

int SetCameraCenterPointD(double x, double y) {
    g_GraphicsState.camera.centerX = x;
    g_GraphicsState.camera.centerY = y;
    MAT4D vp;
    // The scale changes the viewport's size only; the centre stays where the caller put it.
    BuildViewportMatrixD(&vp, x, y, g_GraphicsState.draw.targetWidth * g_GraphicsState.camera.viewportScale, g_GraphicsState.draw.targetHeight * g_GraphicsState.camera.viewportScale);
    StoreViewportMatrixD(&vp);
    return 0;
}

void RebuildProjectionMatrix() {
    double aspect = 1.0;
    // Mode 2 uses the caller's matrix as it is, so no aspect is worked out for it.
    if (g_GraphicsState.camera.projectionMode != 2) {
        // The ratio is height over width, 480 / 640 = 0.75; a target without a width gets the same
        // 0.75 rather than a division by 0.
        const double ratio =
            g_GraphicsState.draw.targetWidth > 0 ? double(g_GraphicsState.draw.targetHeight) / double(g_GraphicsState.draw.targetWidth) : 0.75;
        aspect = ratio * g_GraphicsState.camera.aspectScale;
    }
    MAT4D m;
    int r = 0;
    if (g_GraphicsState.camera.projectionMode == 0) r = BuildPerspectiveMatrixD(&m, g_GraphicsState.camera.fov, g_GraphicsState.camera.nearZ, g_GraphicsState.camera.farZ, aspect);
    else if (g_GraphicsState.camera.projectionMode == 1) r = BuildOrthoMatrixD(&m, g_GraphicsState.camera.orthoSize, g_GraphicsState.camera.nearZ, g_GraphicsState.camera.farZ, aspect);
    else m = g_GraphicsState.camera.explicitProjection;
    // A builder that fails leaves m unusable, so the previous projection stays in force.
    if (r == 0) StoreProjectionMatrixD(&m);
}

int ApplyProjectionMatrixD(const MAT4D *m) {
    // Mode and matrix must both be set before the rebuild, which picks its source by the mode.
    // Later rebuilds keep using this copy until the mode changes.
    g_GraphicsState.camera.projectionMode = 2;
    g_GraphicsState.camera.explicitProjection = *m;
    RebuildProjectionMatrix();
    return 0;
}

int ApplyViewMatrix(const MAT4F *m) {
    FlushPendingDraws();
    // Here the float matrix is the source and the double one is widened from it, the reverse of
    // StoreViewMatrixD. The eye, target, up vector and angles are not updated and still describe
    // the last camera set by position.
    g_GraphicsState.camera.viewF = *m;
    ConvertMat4FToMat4D(&g_GraphicsState.camera.viewD, m);
    g_GraphicsState.camera.viewChanged = 1;
    MarkMatricesChanged();
    if (GfxHardwarePath()) ApplyViewMatrix_Platform(m);
    return 0;
}

void ApplyDefaultCameraForSize(int width, int height) {
    g_GraphicsState.camera.aspectScale = 1.0;
    RebuildProjectionMatrix();
    MAT4F identity;
    LoadIdentityMatrix(&identity);
    StoreWorldMatrixF(&identity);
    SetCameraCenterPointD(width * 0.5, height * 0.5);
    // The distance at which half the height fills half of a 60 degree field of view, 0.57735026
    // being the tangent of 30 degrees. Objects at z = 0 then appear one unit to the pixel: a
    // height of 480 gives 240 / 0.57735026, about 415.7.
    const double d = double(height / 2) / 0.57735026;
    // The target lies one unit ahead of the eye, so the view runs along +z through the middle of
    // the screen.
    SetCameraEyeTargetUp(float(width * 0.5), float(height * 0.5), float(-d), float(width * 0.5), float(height * 0.5),
                         float(-d + 1.0), 0.0f, 1.0f, 0.0f);
    g_GraphicsState.camera.projectionMode = 0;
    g_GraphicsState.camera.fov = double(1.0471975803375244f);
    RebuildProjectionMatrix();
    // Near and far follow the distance, so the z = 0 plane lies between them: for a height of 480
    // about 41.6 and 20415.7.
    g_GraphicsState.camera.nearZ = d * 0.1;
    g_GraphicsState.camera.farZ = d + 20000.0;
    // Near and far were set after the previous rebuild and reach the projection only through this
    // one.
    RebuildProjectionMatrix();
}

// This writes state only: nothing is flushed, sent to the device or multiplied out.
void ResetCameraState() {
    LoadIdentityMatrixD(&g_GraphicsState.camera.worldD);
    LoadIdentityMatrixD(&g_GraphicsState.camera.viewD);
    LoadIdentityMatrixD(&g_GraphicsState.camera.projectionD);
    LoadIdentityMatrixD(&g_GraphicsState.camera.viewportD);
    LoadIdentityMatrixD(&g_GraphicsState.camera.explicitProjection);
    ConvertMat4DToMat4F(&g_GraphicsState.camera.worldF, &g_GraphicsState.camera.worldD);
    ConvertMat4DToMat4F(&g_GraphicsState.camera.viewF, &g_GraphicsState.camera.viewD);
    ConvertMat4DToMat4F(&g_GraphicsState.camera.projectionF, &g_GraphicsState.camera.projectionD);
    ConvertMat4DToMat4F(&g_GraphicsState.camera.viewportF, &g_GraphicsState.camera.viewportD);
    g_GraphicsState.camera.projectionMode = 0;
    g_GraphicsState.camera.nearZ = 10.0;
    g_GraphicsState.camera.farZ = 10000.0;
    g_GraphicsState.camera.aspectScale = 1.0;
    g_GraphicsState.camera.fov = double(1.0471975803375244f);
    g_GraphicsState.camera.orthoSize = 1.0;
    g_GraphicsState.camera.viewportScale = 1.0;
    const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f}, specular[4] = {0.8f, 0.8f, 0.8f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        g_GraphicsState.camera.materialDiffuse[i] = diffuse[i];
        g_GraphicsState.camera.materialAmbient[i] = 0.0f;
        g_GraphicsState.camera.materialSpecular[i] = specular[i];
        g_GraphicsState.camera.materialEmissive[i] = 0.0f;
    }
    g_GraphicsState.camera.materialPower = 20.0f;
    GetProjectionAspectSource(&g_GraphicsState.camera.aspectWidth, &g_GraphicsState.camera.aspectHeight);
    // With both flags cleared, the next matrix store or ConvertWorldToScreenD rebuilds the
    // products from the identity matrices set above.
    g_GraphicsState.camera.productsValid = 0;
    g_GraphicsState.camera.inverseValid = 0;
}

void SetCameraAspectSource(int width, int height) {
    // ResetCameraState reads the sizes back from this source, so it and the camera's own copy have
    // to change together.
    SetProjectionAspectSource(width, height);
    g_GraphicsState.camera.aspectWidth = width;
    g_GraphicsState.camera.aspectHeight = height;
}

int ConvertTransposed3x4ToMatrixF(MAT4F *out, const void *in) {
    // The untyped input is read by this setting alone: the caller must pass a MAT3X4D when it is
    // on and a MAT3X4F when it is off, or the elements are read at the wrong size.
    if (g_GraphicsState.camera.matrixPrecisionDouble) {
        MAT3X4F f;
        ConvertTransposed3x4DToF(&f, static_cast<const MAT3X4D *>(in));
        return ConvertTransposed3x4FToMatrixF(out, &f);
    }
    return ConvertTransposed3x4FToMatrixF(out, static_cast<const MAT3X4F *>(in));
}
