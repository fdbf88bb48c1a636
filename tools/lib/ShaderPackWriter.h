// The shader pack writer: checks each program against what its slot or name asks of it, builds the
// packs of MdShaderPack.h (size tables and keyless archives), packs them into the layer's packed
// text (LZ, then a base64 block) and writes them as a C++ source of writable arrays, which the
// Windows builds compile in and the back ends decode in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShaderPackEntry {
    int slot = -1;    // size-table packs
    std::string name; // archive packs
    std::vector<uint8_t> code;
};

struct ShaderPackInput {
    int id = -1; // SHADER_PACK_ID
    std::vector<ShaderPackEntry> entries;
};

// Checks one program for its place: the container or token stream, and for the 2-D base programs
// the stage, the input signature against the vertex type's layout and the constant bindings
// (Direct3D 11), or the vertex declaration and the constant registers (Direct3D 9). False with the
// reason.
bool CheckShaderPackProgram(int packId, const ShaderPackEntry &entry, std::string *error);

// Checks every program and that the 2-D base packs are complete: every slot of the Direct3D 11
// base pack, every name of the Direct3D 9 basic pack and nothing else. False with the reason.
bool CheckShaderPack(const ShaderPackInput &pack, std::string *error);

// The unpacked image of a pack: a size table, or an archive of the files stored plain, keyless
// and sorted by name. False with the reason (a slot out of range or taken twice, a program too
// large for its 16-bit size, a name twice).
bool BuildShaderPackImage(const ShaderPackInput &pack, std::vector<uint8_t> &image, std::string *error);

// The base64 block of `size` bytes: six characters of the size (32 bits, little-endian), then the
// bytes in standard base64 without padding.
std::string EncodeBase64Block(const uint8_t *bytes, size_t size);
// The packed text of an image: its LZ stream as a base64 block.
std::string PackShaderPackText(const std::vector<uint8_t> &image);

// The C++ source that defines g_EmbeddedShaderPacks (MdShaderPackData.h) over the packed texts,
// one per SHADER_PACK_ID in order.
std::string WriteShaderPackSource(const std::vector<std::string> &texts);
