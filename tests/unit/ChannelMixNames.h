// The channel mix's named programs as the test shader packs of both back ends hold them: the grey
// and ordered ones (red, green and blue of the source, alpha of the blend graph), plain then
// premultiplied, and the two general ones last.
#pragma once

#include "MdGraphFilterPasses.h"

#include <string>
#include <vector>

namespace filtertest {

inline std::vector<std::string> ChannelMixProgramNames() {
    std::vector<std::string> names;
    const int rgbs[4][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 1, 2}};
    char name[64];
    for (int pma = 0; pma < 2; ++pma)
        for (int a = 0; a < 4; ++a)
            for (const auto &rgb : rgbs) {
                FormatChannelMixShaderName(name, rgb[0], rgb[1], rgb[2], a, pma);
                names.push_back(name);
            }
    names.push_back("RGBAMix_Base.pso");
    names.push_back("RGBAMix_Base_PMA.pso");
    return names;
}

} // namespace filtertest
