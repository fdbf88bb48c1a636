// The graphics front end's 3-D state: the light table, and the camera with its matrix store,
// derived products, view frustum and the projection built from the draw state's parameters. They
// live in the global state (g_GraphicsState.camera and .lights) and reach the device through the
// back-end dispatch.
//
// The camera is kept in double precision and mirrored in float for the device.
#pragma once

#include "MdGfxMath.h"
#include "MdGfxState.h"

// ---- Lights ----------------------------------------------------------------------------------------

int AllocLightHandle(); // -1 when no slot or memory is left
int CreateDirectionalLight(VEC3F direction);
int DeleteLight(int handle);
int DeleteAllLights();      // every light but the default light
int DeleteEveryLight();     // the default light as well (graphics end)
int RefreshLightsOnDevice();
LIGHT_RECORD *GetLightRecord(int handle);
int GetLightCount();

// ---- Camera and matrix store -----------------------------------------------------------------------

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
// The projection builders' aspect source (SetProjectionAspectSource) with the camera's copy of it.
void SetCameraAspectSource(int width, int height);
// Reads a MAT3X4D when the layer's matrix precision is double, else a MAT3X4F.
int ConvertTransposed3x4ToMatrixF(MAT4F *out, const void *in);
