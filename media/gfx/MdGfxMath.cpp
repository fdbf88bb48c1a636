// Vector and matrix maths.
#include "MdGfxMath.h"

#include <cmath>
#include <cstring>

namespace {

// Builds and applies the transforms of the graphics layer: look-at, projection and viewport
// matrices in double precision, products and inverses in both precisions, and the 3x4
// column-vector form with its way back to 4x4. The functions work on their arguments alone, except
// that the projection builders read the width and height held here when given a negative aspect.
// That source must therefore be set before such a matrix is built; matrices built earlier do not
// follow a change.
int s_aspectWidth = 640, s_aspectHeight = 480;

double Dot(const VEC3D &a, const VEC3D &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

template <typename T> void Identity(T *m) {
    std::memset(m, 0, sizeof *m);
    for (int i = 0; i < 4; ++i) m->m[i][i] = 1;
}

// The inverse by cofactors; false (out untouched) for a determinant within +-1e-7.
template <typename T, typename M> bool Invert(M *out, const M *in) {
    // The 16 elements are read as one flat array, a[row * 4 + column].
    const T *a = &in->m[0][0];
    // The cofactors gather in a local array, so out may be the same matrix as in and stays
    // untouched on failure.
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
    // Expands along the first row, reusing the cofactors already placed in the first column of
    // inv.
    const T det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // The limit is absolute, not relative to the matrix's size: a uniform scale of 0.004 has the
    // determinant 6.4e-8 and is refused although it could be inverted.
    if (det > T(-1e-7) && det < T(1e-7)) return false;
    const T r = T(1) / det;
    T *o = &out->m[0][0];
    for (int i = 0; i < 16; ++i) o[i] = inv[i] * r;
    return true;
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
        // A whole row is finished before it is stored, because its four sums all read row i of a.
        // With out equal to b, storing row 0 would spoil the values that rows 1 to 3 still need.
        double row[4];
        for (int j = 0; j < 4; ++j)
            row[j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                     a->m[i][3] * b->m[3][j];
        for (int j = 0; j < 4; ++j) out->m[i][j] = row[j];
    }
    return 0;
}

int TransposeMatrix4x4(MAT4F *out, const MAT4F *in) {
    // Works from a copy; in place, the first half of the swaps would overwrite elements still to
    // be read.
    const MAT4F t = *in;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out->m[i][j] = t.m[j][i];
    return 0;
}

// The view axes become the columns of the rotation part, and row 3 moves the eye to the origin.
// With the eye at (0, 0, -5), the target at the origin and up (0, 1, 0), the axes are the world's
// own and m[3][2] is 5, so the target lies at depth 5. An eye equal to the target gives zero axes,
// still with the result 0.
int BuildLookAtMatrixD(MAT4D *out, const VEC3D *eye, const VEC3D *target, const VEC3D *up) {
    const VEC3D z = NormalizeVector3D(SubtractVector3D(*target, *eye));
    // The order up x z, then z x x gives a left-handed set; swapping the operands would mirror the
    // picture. The second product also makes y perpendicular to z when up is not.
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
// Aspect here is height over width, so 640 by 480 gives 0.75. The zero test keeps the division
// valid.
double AspectOr(double aspect) {
    if (aspect >= 0) return aspect;
    if (s_aspectWidth == 0 || s_aspectHeight == 0) return 0.75;
    return double(s_aspectHeight) / double(s_aspectWidth);
}
} // namespace

int BuildPerspectiveMatrixD(MAT4D *out, double fov, double nearZ, double farZ, double aspect) {
    aspect = AspectOr(aspect);
    const double s = std::sin(fov * 0.5), c = std::cos(fov * 0.5);
    // Both divisors are checked before out is cleared, so a refused call leaves the caller's
    // matrix as it was.
    if (std::fabs(farZ - nearZ) < 1e-4 || std::fabs(s) < 1e-4) return -1;
    const double cot = c / s, q = farZ / (farZ - nearZ);
    std::memset(out, 0, sizeof *out);
    // Only x is scaled by the aspect, so fov is the vertical angle.
    out->m[0][0] = cot * aspect;
    out->m[1][1] = cot;
    out->m[2][2] = q;
    // Copies the view depth into w; the later division by w makes the perspective.
    out->m[2][3] = 1.0;
    // Maps nearZ to 0 and farZ to 1 after that division. With 1 and 101, q is 1.01: depth 1 gives
    // 1.01 - 1.01 = 0, and depth 101 gives (102.01 - 1.01) / 101 = 1.
    out->m[3][2] = -q * nearZ;
    return 0;
}

int BuildOrthoMatrixD(MAT4D *out, double height, double nearZ, double farZ, double aspect) {
    aspect = AspectOr(aspect);
    if (std::fabs(nearZ - farZ) < 1e-4) return -1;
    std::memset(out, 0, sizeof *out);
    // The visible width is height / aspect: a height of 480 at 0.75 shows 640 units across.
    out->m[0][0] = 2.0 / (height / aspect);
    out->m[1][1] = 2.0 / height;
    out->m[2][2] = 1.0 / (farZ - nearZ);
    // Shifts nearZ to depth 0. With 10 and 110 the scale is 0.01 and the shift -0.1, so 10 gives 0
    // and 110 gives 1.
    out->m[3][2] = nearZ / (nearZ - farZ);
    out->m[3][3] = 1.0;
    return 0;
}

int BuildViewportMatrixD(MAT4D *out, double cx, double cy, double width, double height) {
    std::memset(out, 0, sizeof *out);
    out->m[0][0] = width * 0.5;
    // Negative because y points up in clip space and down on the screen: with centre (320, 240)
    // and size 640 by 480, y = 1 lands on row 0 and y = -1 on 480.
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
    // Chosen so that a * x + b * y + c * z + d is 0 on the plane and the signed distance
    // elsewhere. The point (0, 5, 0) with normal (0, 2, 0) gives (0, 1, 0, -5).
    out[3] = -Dot(n, *point);
    return 0;
}

int SetProjectionAspectSource(int width, int height) {
    s_aspectWidth = width;
    s_aspectHeight = height;
    return 0;
}

void GetProjectionAspectSource(int *width, int *height) {
    *width = s_aspectWidth;
    *height = s_aspectHeight;
}

VEC3F NormalizeVector3(VEC3F v) {
    const float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    // The fallback is not of unit length, so a caller that may pass a tiny vector has to test for
    // it. The limit on the square means a length of about 0.00032.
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
    // Only an exact zero is caught here, unlike the float form; very short vectors are still
    // scaled to unit length.
    if (len == 0.0) return v;
    return VEC3D{v.x / len, v.y / len, v.z / len};
}

VEC3D CrossVector3D(VEC3D a, VEC3D b) { return VEC3D{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
VEC3D SubtractVector3D(VEC3D a, VEC3D b) { return VEC3D{a.x - b.x, a.y - b.y, a.z - b.z}; }

int TransformVector4D(VEC3D *outXyz, double *outW, const VEC3D *v, double w, const MAT4D *m) {
    // The input is copied and the results are gathered in r, so outXyz may point to v. There is no
    // division by w; that is left to the caller.
    const double in[4] = {v->x, v->y, v->z, w};
    double r[4];
    for (int j = 0; j < 4; ++j) r[j] = in[0] * m->m[0][j] + in[1] * m->m[1][j] + in[2] * m->m[2][j] + in[3] * m->m[3][j];
    *outXyz = VEC3D{r[0], r[1], r[2]};
    if (outW) *outW = r[3];
    return 0;
}

// Takes w as 1 and ignores column 3, so it suits affine matrices; a projection needs
// TransformVector4D and its w.
VEC3F TransformPoint3(VEC3F v, const MAT4F *m) {
    return VEC3F{v.x * m->m[0][0] + v.y * m->m[1][0] + v.z * m->m[2][0] + m->m[3][0],
                 v.x * m->m[0][1] + v.y * m->m[1][1] + v.z * m->m[2][1] + m->m[3][1],
                 v.x * m->m[0][2] + v.y * m->m[1][2] + v.z * m->m[2][2] + m->m[3][2]};
}

// Leaves out the translation row, since a direction has no position. The result is not normalised,
// so a scale in the matrix changes its length.
VEC3F TransformDirection3(VEC3F v, const MAT4F *m) {
    return VEC3F{v.x * m->m[0][0] + v.y * m->m[1][0] + v.z * m->m[2][0],
                 v.x * m->m[0][1] + v.y * m->m[1][1] + v.z * m->m[2][1],
                 v.x * m->m[0][2] + v.y * m->m[1][2] + v.z * m->m[2][2]};
}

// Drops column 3 of the input, which is (0, 0, 0, 1) in an affine matrix; a projection would lose
// its w here. Translation moves from row 3 to the last column.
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
    // Puts back the column that the 3x4 form does not store.
    out->m[0][3] = out->m[1][3] = out->m[2][3] = 0.0f;
    out->m[3][3] = 1.0f;
    return 0;
}
