// The image loaders of the loader tables (MdImageLoad.h). Each takes the stream (at position 0), a
// cleared image and the header-only flag, and returns 0 when it decoded the image or -1 when it
// refuses the data, having freed everything it allocated and handing on no pixels.
//
// A loader refuses data that is not its format at its first test, silently. Data of its format that
// it cannot decode (damaged, cut short, beyond the size limit, a variant it does not read) it refuses
// with a reason (MdImageDecodeInternal.h) that the load logs when no later loader accepts the data.
#pragma once

#include "MdImageStream.h"

#include <cstdint>

// Built in: Windows BMP (other BMP variants through the platform: GDI on Windows, bit-field layouts
// by the layer's own conversion elsewhere), Truevision TGA, DirectDraw Surface, and the layer's own
// dumps "BGRA" (raw 8- or 16-bit channels) and "DBIM" (a base image and its format record).
int DecodeBMPImage(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly);
int DecodeTGAImage(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly);
int DecodeDDSImage(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly);
int DecodeBGRAImage(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly);
int DecodeDBIMImage(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly);

// Through libjpeg, libpng and libtiff.
int DecodeJPEGImage(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly);
int DecodePNGImageLib(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly);
int DecodeTIFFImage(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly);

// The layer's own PNG decoder over zlib's inflate: non-interlaced files held in memory (an in-memory
// stream); everything else it refuses silently, so the libpng loader reads it.
int DecodePNGImageFast(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly);

// The platform's decoder: the Windows Imaging Component's factory (GetWicImagingFactory) reads an
// in-memory stream of any format it knows. Without a factory (before the image layer's start-up,
// and always without Windows) it refuses everything. The header-only flag is not used.
int DecodeImageWIC(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly);
