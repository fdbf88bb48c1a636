// shaderpack: checks the built shader programs and writes the shader packs as a C++ source.
//
//   shaderpack <manifest> <output.cpp>
//
// The manifest (written by tools/shaders/build_shaders.py) names one program per line, grouped by
// pack; paths are relative to the manifest:
//   pack <pack name>              a pack of MdShaderPack.h ("d3d11-base2d", "d3d9-basic", ...)
//   slot <n> <path>               a program of a size-table pack
//   file <name> <path>            a program of an archive pack
// Packs the manifest does not fill are written empty. The output is rewritten only when it changes.
#include "KiroArchive.h"
#include "MdShaderPack.h"
#include "ShaderPackWriter.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int PackId(const std::string &name) {
    for (int id = 0; id < SHADER_PACK_COUNT; ++id)
        if (name == GetShaderPackInfo(id)->name) return id;
    return -1;
}

bool ReadManifest(const std::string &path, std::vector<ShaderPackInput> &packs, std::string *error) {
    std::ifstream in(path);
    if (!in) return *error = "cannot read " + path, false;
    const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    std::string line;
    int lineNo = 0;
    ShaderPackInput *pack = nullptr;
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream words(line);
        std::string word, name, file;
        if (!(words >> word) || word[0] == '#') continue;
        const std::string where = path + ":" + std::to_string(lineNo) + ": ";
        if (word == "pack") {
            words >> name;
            const int id = PackId(name);
            if (id < 0) return *error = where + "unknown pack " + name, false;
            pack = &packs[size_t(id)];
            continue;
        }
        if (!pack) return *error = where + "a program before its pack", false;
        ShaderPackEntry e;
        if (word == "slot") {
            if (!(words >> e.slot >> file)) return *error = where + "slot <n> <path>", false;
        } else if (word == "file") {
            if (!(words >> e.name >> file)) return *error = where + "file <name> <path>", false;
        } else {
            return *error = where + "unknown line " + word, false;
        }
        if (!ReadWholeFile(folder + "/" + file, e.code)) return *error = where + "cannot read " + file, false;
        pack->entries.push_back(std::move(e));
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: shaderpack <manifest> <output.cpp>\n");
        return 2;
    }
    std::vector<ShaderPackInput> packs(SHADER_PACK_COUNT);
    for (int id = 0; id < SHADER_PACK_COUNT; ++id) packs[size_t(id)].id = id;
    std::string error;
    if (!ReadManifest(argv[1], packs, &error)) {
        std::fprintf(stderr, "shaderpack: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> texts;
    for (const ShaderPackInput &pack : packs) {
        std::vector<uint8_t> image;
        if (!CheckShaderPack(pack, &error) || !BuildShaderPackImage(pack, image, &error)) {
            std::fprintf(stderr, "shaderpack: %s\n", error.c_str());
            return 1;
        }
        texts.push_back(PackShaderPackText(image));
        std::printf("shaderpack: %-22s %4zu programs, %7zu bytes, %7zu characters packed\n",
                    GetShaderPackInfo(pack.id)->name, pack.entries.size(), image.size(), texts.back().size());
    }
    const std::string source = WriteShaderPackSource(texts);
    std::vector<uint8_t> old;
    if (ReadWholeFile(argv[2], old) && std::string(old.begin(), old.end()) == source) return 0;
    if (!WriteWholeFile(argv[2], std::vector<uint8_t>(source.begin(), source.end()))) {
        std::fprintf(stderr, "shaderpack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
