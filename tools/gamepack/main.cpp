// gamepack: packs a game's data folder into the single archive the player opens beside itself,
// enciphered with the player's key text of the archive type.
//
//   gamepack <data-folder> <archive> [--type 10|11|12]
//
// The archive is named after the data folder ("Data" -> "Data.kiro") for the player to find it;
// type 10 (the default) is an archive of key type 0, 11 of 300, 12 of 314.
#include "KiroArchive.h"
#include "app/StartupDecisions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--type") == 0)) {
        std::fprintf(stderr, "usage: %s <data-folder> <archive> [--type 10|11|12]\n", argv[0]);
        return 2;
    }
    const int type = argc == 5 ? std::atoi(argv[4]) : 10;
    const std::string key = BuildArchiveKeyText(type);
    if (key.empty()) {
        std::fprintf(stderr, "gamepack: the archive type must be 10, 11 or 12\n");
        return 2;
    }
    KiroOptions options;
    options.useKeyText = true;
    options.keyText = key;
    options.keyType = static_cast<uint16_t>(type == 10 ? 0 : type == 11 ? 300 : 314);
    size_t size = 0;
    std::string error;
    if (!PackKiroFolder(argv[1], argv[2], options, &size, &error)) {
        std::fprintf(stderr, "gamepack: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s (%zu bytes, type %d)\n", argv[2], size, type);
    return 0;
}
