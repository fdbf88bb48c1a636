// The data an image loader reads and the loader's shape (the loader tables are in MdImageLoad.h).
#pragma once

#include "MdBaseImageRecord.h"
#include "MdFile.h"

// A stream-access table and the stream it works on.
struct IMAGE_STREAM {
    STREAM_ACCESS_FUNCS funcs;
    void *handle;
};

// A loader. Called with the stream at position 0 and a cleared image: 0 when it decoded the image
// (pixels from AllocLibMemory, owned by the image; with headerOnly the format, width, height and,
// where the format fixes it, the pitch, and no pixels), -1 when it refuses the data, having freed
// everything it allocated. It may seek anywhere.
typedef int (*IMAGE_LOADER_FUNC)(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly);
