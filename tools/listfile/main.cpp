// listfile: writes or reads the list file that names a game's archive key text and extension.
//   listfile write <path> <key text> [extension index 0..7] [seed 0..255]
//   listfile read <path>
#include "ListFileWriter.h"
#include "app/DataLocation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Command-line front end that turns its arguments into one call of the list file writer or
// decoder. The first argument picks the mode, and arguments that fit neither mode end in the usage
// text. The exit code tells the outcomes apart: 0 for success, 1 for a failed write or decode, 2
// for wrong usage.
static int Usage() {
    std::fprintf(stderr,
                 "usage: listfile write <path> <key text> [extension index 0..7] [seed 0..255]\n"
                 "       listfile read <path>\n");
    return 2;
}

int main(int argc, char **argv) {
    if (argc >= 4 && std::strcmp(argv[1], "write") == 0) {
        zvtools::ListFileOptions options;
        options.keyText = argv[3];
        // Options left out keep the defaults of ListFileOptions; text that is not a number counts
        // as 0.
        if (argc >= 5) options.extensionIndex = std::atoi(argv[4]);
        // The cast keeps the low eight bits, so 300 becomes 44.
        if (argc >= 6) options.seed = static_cast<uint8_t>(std::atoi(argv[5]));
        if (!zvtools::WriteListFile(argv[2], options)) {
            std::fprintf(stderr, "listfile: cannot write %s (key of at most %zu characters, extension 0..7)\n", argv[2],
                         kListFileMaxKeyLength);
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration. A file that cannot be opened gives an empty vector, which goes on
        // to the decoder with size 0.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string key;
        int extension = 0;
        if (!DecodeListFile(bytes.data(), bytes.size(), &key, &extension)) {
            std::fprintf(stderr, "listfile: %s is not a valid list file\n", argv[2]);
            return 1;
        }
        std::printf("key=%s\nextension=%s\n", key.c_str(), kListFileExtensions[extension]);
        return 0;
    }
    return Usage();
}
