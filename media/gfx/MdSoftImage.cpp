// Soft images (see MdSoftImage.h).
#include "MdSoftImage.h"

#include "MdBaseImage.h"
#include "MdGfx.h"
#include "MdGraphLoad.h"

namespace {

// Keeps base images in handle records, so that pixels can be created, captured from the draw
// target and turned into a graph through a plain integer. InitSoftImageSystem has to register the
// type first, with a terminate callback that frees the pixels when a handle is deleted. The other
// functions reach the image through GetSoftImageBaseImage, which rejects handles of another type.
int TerminateSoftImageHandle(HANDLE_RECORD *record) {
    FreeBaseImagePixels(&reinterpret_cast<SOFT_IMAGE_RECORD *>(record)->image);
    return 0;
}

} // namespace

int InitSoftImageSystem() {
    if (g_HandleTypes[HANDLE_TYPE_SOFTIMAGE].registered) return -1;
    return RegisterHandleType(HANDLE_TYPE_SOFTIMAGE, sizeof(SOFT_IMAGE_RECORD), MAX_SOFTIMAGE_HANDLE_NUM, nullptr,
                              TerminateSoftImageHandle, nullptr, u"SoftImage") == 0
               ? 0
               : -1;
}

int TermSoftImageSystem() { return DeleteAllHandlesOfType(HANDLE_TYPE_SOFTIMAGE) == 0 ? 0 : -1; }

int ReleaseAllSoftImages() { return DeleteHandlesOfType(HANDLE_TYPE_SOFTIMAGE, nullptr); }

BASEIMAGE *GetSoftImageBaseImage(int handle) {
    if (handle < 0 || GetHandleType(handle) != HANDLE_TYPE_SOFTIMAGE) return nullptr;
    HANDLE_RECORD *r = GetHandleRecordForUse(handle, HANDLE_TYPE_SOFTIMAGE);
    // The pointer leads into the handle's record, so it must not be used after the handle is
    // deleted.
    return r ? &reinterpret_cast<SOFT_IMAGE_RECORD *>(r)->image : nullptr;
}

int CreateSoftImage(int width, int height) {
    const int handle = CreateTypedHandle(HANDLE_TYPE_SOFTIMAGE, 0, -1);
    if (handle < 0) return -1;
    BASEIMAGE *image = GetSoftImageBaseImage(handle);
    // The handle exists before the size is checked, so each failure here has to delete it.
    if (!image || width <= 0 || height <= 0 || AllocBaseImageXRGB32(width, height, image) < 0) {
        DeleteTypedHandle(handle);
        return -1;
    }
    return handle;
}

int ReleaseSoftImage(int handle) {
    if (!GetSoftImageBaseImage(handle)) return -1;
    return DeleteTypedHandle(handle);
}

int CaptureDrawTargetToSoftImage(int left, int top, int right, int bottom, int handle) {
    BASEIMAGE *image = GetSoftImageBaseImage(handle);
    if (!image) return -1;
    return CopyDrawTargetToBaseImage(left, top, right, bottom, image);
}

int CreateGraphFromSoftImage(int handle) {
    const BASEIMAGE *image = GetSoftImageBaseImage(handle);
    if (!image) return -1;
    return CreateGraphFromBaseImage2(image, nullptr, 1, 0);
}

// A null text counts as 0, and a surrogate pair counts as 2.
int CountWideChars(const char16_t *text) {
    int n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}
