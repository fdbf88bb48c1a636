// The panorama and fog file text over random texts: the file is the first line without
// carriage returns, and the divisor always ends within -999..999.
#include "scene/PanoramaFogLayers.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    LayerFileText spec;
    ParseLayerFileText(text, spec);
    if (spec.file.find('\n') != std::string::npos || (spec.hasLines && spec.file.find('\r') != std::string::npos) ||
        spec.divisor < -999 || spec.divisor > 999) {
        std::fprintf(stderr, "fuzz_layertext: a field out of its range\n");
        std::abort();
    }
    return 0;
}
