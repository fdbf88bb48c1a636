// Soft images: base images held by handles of type 2 ("SoftImage", at most 8,192). The engine captures
// the screen into one and makes a graph of it for its pictures.
#pragma once

#include "MdBaseImageRecord.h"
#include "MdHandle.h"

struct SOFT_IMAGE_RECORD {
    HANDLE_RECORD header;
    BASEIMAGE image; // owned by the record
};

// Registers the handle type (the media layer's start); -1 when already registered.
int InitSoftImageSystem();
// Deletes every soft image and the handle type (the media layer's end); -1 when not registered.
int TermSoftImageSystem();
int ReleaseAllSoftImages();
// A soft image of 32-bit XRGB pixels; the handle, or -1 (no handle left behind).
int CreateSoftImage(int width, int height);
int ReleaseSoftImage(int handle);
// The soft image's base image, or null for a bad handle.
BASEIMAGE *GetSoftImageBaseImage(int handle);
// Copies the rectangle of the current draw target into the soft image at (0, 0). 0 or -1.
int CaptureDrawTargetToSoftImage(int left, int top, int right, int bottom, int handle);
// A graph of the soft image's pixels; -1 for a bad soft image.
int CreateGraphFromSoftImage(int handle);
// The number of code units before the terminating 0.
int CountWideChars(const char16_t *text);
