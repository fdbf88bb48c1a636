// gamewriter: builds a game folder from a JSON description.
//
//   gamewriter description.json output-folder
//
// The data files go to output-folder/Data/: "BasicData/Game.dat", "BasicData/CommonEvent.dat",
// "BasicData/TileSetData.dat", the three databases, the map files and ".common" files under the
// names the description gives. See GameDescription.h for the description's form.
#include "GameDescription.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s description.json output-folder\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gamewriter: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    std::vector<GameFile> files;
    if (!BuildGameFromJson(text.str(), files, error)) {
        std::fprintf(stderr, "gamewriter: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::string folder = argv[2];
    if (!folder.empty() && folder.back() != '/') folder += '/';
    for (const GameFile &f : files) {
        std::string path = folder + "Data/" + f.name;
        if (!zvtools::WriteBytesToFile(path, f.bytes)) {
            std::fprintf(stderr, "gamewriter: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s (%zu bytes)\n", path.c_str(), f.bytes.size());
    }
    return 0;
}
