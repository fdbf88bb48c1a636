// Without Windows there is no imaging component: the platform loader refuses everything.
#include "MdImageDecoders.h"

int DecodeImageWIC(IMAGE_STREAM *, BASEIMAGE *, int) { return -1; }
