// Without GDI there are no DIB sections and no drawing of other bitmap layouts.
#include "MdBitmapConvert.h"

void *CreateDIBGraph(const MD_BITMAPINFO *, const void *, int, COLOR_FORMAT *) { return nullptr; }

int ConvertBitmapThroughGdi(const MD_BITMAPINFO *, const void *, BASEIMAGE *) { return -1; }
