// The graphics layer's vector and matrix types with their small maths library. It keeps no state
// but the aspect source of the projection builders.
//
// Matrices are row-major with row vectors (v' = v x M), translation in row 3, left-handed, depth
// 0..1, angles in radians.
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
// The aspect source of the projection builders (an aspect < 0 takes its height / width).
int SetProjectionAspectSource(int width, int height);
void GetProjectionAspectSource(int *width, int *height);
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
