// Without Windows there is no imaging factory: the platform loader refuses every image.
#include "MdImageLayer.h"

void *GetWicImagingFactory() { return nullptr; }
int CreateWicFactory() { return 0; }
int ReleaseWicFactory() { return 0; }
