// The graphics layer's 3-D side: vector and matrix types with their small maths library, the camera
// and matrix store with its derived products and view frustum, and the light table.
//
// Matrices are row-major with row vectors (v' = v x M), translation in row 3, left-handed, depth
// 0..1, angles in radians. The camera is kept in double precision and mirrored in float for the
// device.
#pragma once

#include <cstdint>

struct VEC3F {
    float x, y, z;
};
struct VEC3D {
    double x, y, z;
};
struct MAT4F {
    float m[4][4];
};
struct MAT4D {
    double m[4][4];
};
// Three rows of four in column-vector form: row r holds (m[0][r], m[1][r], m[2][r], m[3][r]).
struct MAT3X4F {
    float m[3][4];
};
struct MAT3X4D {
    double m[3][4];
};

// ---- Maths library (each returns 0 unless stated) ------------------------------------------------

int ConvertMat4DToMat4F(MAT4F *out, const MAT4D *in);
int ConvertMat4FToMat4D(MAT4D *out, const MAT4F *in);
int LoadIdentityMatrix(MAT4F *out);
int LoadIdentityMatrixD(MAT4D *out);
// -1 (output untouched) when the determinant lies within +-1e-7.
int InvertMatrix4x4(MAT4F *out, const MAT4F *in);
int InvertMatrix4x4D(MAT4D *out, const MAT4D *in);
// out = a x b. The float form reads both before writing (out may be either) and ignores a null
// output; the double form works row by row, so out may be a but not b.
int MultiplyMatrix4x4(MAT4F *out, const MAT4F *a, const MAT4F *b);
int MultiplyMatrix4x4D(MAT4D *out, const MAT4D *a, const MAT4D *b);
int TransposeMatrix4x4(MAT4F *out, const MAT4F *in);
int BuildLookAtMatrixD(MAT4D *out, const VEC3D *eye, const VEC3D *target, const VEC3D *up);
// aspect < 0 takes the aspect source's height / width (0.75 when either is 0). -1 for a degenerate
// range or field of view.
int BuildPerspectiveMatrixD(MAT4D *out, double fov, double nearZ, double farZ, double aspect);
int BuildOrthoMatrixD(MAT4D *out, double height, double nearZ, double farZ, double aspect);
int BuildViewportMatrixD(MAT4D *out, double cx, double cy, double width, double height);
// (a, b, c, d) with (a, b, c) of unit length; (-1, -1, -1, -1) for a normal of (almost) no length.
int BuildFaceFromPointNormalD(double out[4], const VEC3D *point, const VEC3D *normal);
int SetProjectionAspectSource(int width, int height);
VEC3F NormalizeVector3(VEC3F v); // (-1, -1, -1) for |v|^2 < 1e-7
float VectorLength3(VEC3F v);     // 0 for |v|^2 < 1e-7
float DotVector3(VEC3F a, VEC3F b);
VEC3D NormalizeVector3D(VEC3D v); // a zero vector stays zero
VEC3D CrossVector3D(VEC3D a, VEC3D b);
VEC3D SubtractVector3D(VEC3D a, VEC3D b);
int TransformVector4D(VEC3D *outXyz, double *outW, const VEC3D *v, double w, const MAT4D *m);
VEC3F TransformPoint3(VEC3F v, const MAT4F *m);
VEC3F TransformDirection3(VEC3F v, const MAT4F *m);
int ConvertMatrixDToTransposed3x4D(MAT3X4D *out, const MAT4D *in);
int ConvertTransposed3x4DToF(MAT3X4F *out, const MAT3X4D *in);
int ConvertTransposed3x4FToMatrixF(MAT4F *out, const MAT3X4F *in);
// Reads a MAT3X4D when the layer's matrix precision is double, else a MAT3X4F.
int ConvertTransposed3x4ToMatrixF(MAT4F *out, const void *in);

// ---- Lights ----------------------------------------------------------------------------------------

enum { LIGHT_TYPE_POINT = 1, LIGHT_TYPE_SPOT = 2, LIGHT_TYPE_DIRECTIONAL = 3 };
enum { MAX_LIGHT_NUM = 4096, MAX_DEVICE_LIGHT_SLOTS = 256 };

// The device's light layout.
struct LIGHT_PARAM {
    int32_t type;
    float diffuse[4], specular[4], ambient[4];
    float position[3], direction[3];
    float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};

struct LIGHT_RECORD {
    int32_t checkValue;
    int32_t handle;
    LIGHT_PARAM param;
    int32_t deviceSlot; // -1 before the first refresh
    int32_t enabled;
    int32_t dirty;
};

struct LIGHT_TABLE {
    LIGHT_RECORD *slots[MAX_LIGHT_NUM];
    int32_t count;
    int32_t highWater;  // one past the highest slot taken since the table was last empty
    int32_t nextCheck;  // 0..254
    int32_t deviceSlotMap[MAX_DEVICE_LIGHT_SLOTS];
    int32_t deviceSlotsUsed;       // at the last refresh
    int32_t previousDeviceSlotsUsed;
    int32_t changed;
    int32_t resendAll;
    int32_t defaultLight;          // handle, -1 for none
};

int AllocLightHandle(); // -1 when no slot or memory is left
int CreateDirectionalLight(VEC3F direction);
int DeleteLight(int handle);
int DeleteAllLights();      // every light but the default light
int DeleteEveryLight();     // the default light as well (graphics end)
int RefreshLightsOnDevice();
LIGHT_RECORD *GetLightRecord(int handle);
int GetLightCount();

// ---- Camera and matrix store -----------------------------------------------------------------------

struct CAMERA_STATE {
    MAT4D worldD, viewD, projectionD, viewportD;
    MAT4F worldF, viewF, projectionF, viewportF;
    MAT4D worldView, viewProjectionViewport, worldToScreen;
    MAT4F worldToScreenF;
    MAT4D billboardD;
    MAT4F billboardF;
    int32_t productsValid;
    int32_t inverseValid;
    MAT4D screenToWorld;
    VEC3D frustumCorners[8];
    double frustumFaces[6][4];
    VEC3D eye, target, up;
    MAT4D cameraView;
    double horizontalRotation, verticalRotation, twist;
    double centerX, centerY;
    int32_t aspectWidth, aspectHeight;
    // Device-state flags the back ends read.
    int32_t deviceHasWorld, deviceHasView, mode3DSetUp;
    int32_t worldChanged, viewChanged, projectionChanged, viewportChanged, state3DChanged;
    // Projection parameters (the draw state's camera helpers).
    int32_t projectionMode; // 0 perspective, 1 orthographic, 2 explicit matrix
    double fov, orthoSize, nearZ, farZ, aspectScale;
    MAT4D explicitProjection;
    double viewportScale;
    int32_t matrixPrecisionDouble;
    float materialDiffuse[4], materialAmbient[4], materialSpecular[4], materialEmissive[4], materialPower;
};

int StoreWorldMatrixD(const MAT4D *m);
int StoreWorldMatrixF(const MAT4F *m);
int StoreViewMatrixD(const MAT4D *m);
int StoreProjectionMatrixD(const MAT4D *m);
int StoreViewportMatrixD(const MAT4D *m);
int StoreWorldMatrix(const MAT4F *m);
int SetDeviceTransform(int kind, const MAT4F *m, int option);
int SetCameraEyeTargetUpD(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ,
                          double upX, double upY, double upZ);
int SetCameraEyeTargetUp(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                         float upY, float upZ);
int SetCameraCenterPointD(double x, double y);
int SetUpDefaultCameraForTarget();
int RecomputeCameraMatrices();
int ComputeCameraAnglesFromView();
int IsBoxOutsideViewFrustum(const VEC3F corners[8]);
VEC3D ConvertWorldToScreenD(VEC3D p);
VEC3D ConvertScreenToWorldD(VEC3D p);
// Resets every camera matrix, the projection parameters and the material to their defaults.
void ResetCameraState();
// The 2-D-friendly camera of a draw target of width x height (the draw-target change and the
// default camera of a bound render target share it).
void ApplyDefaultCameraForSize(int width, int height);
void RebuildProjectionMatrix();
int ApplyProjectionMatrixD(const MAT4D *m);
int ApplyViewMatrix(const MAT4F *m);
