// Without GDI there are no DIB sections; of the other bitmap layouts the bit-field ones are converted
// by the layer itself.
#include "MdBitmapConvert.h"

void *CreateDIBGraph(const MD_BITMAPINFO *, const void *, int, COLOR_FORMAT *) { return nullptr; }

int ConvertBitmapThroughGdi(const MD_BITMAPINFO *info, const void *bits, BASEIMAGE *image) {
    return ConvertBitFieldsBitmapToRGB24(info, bits, image);
}
