// The game writer: builds the engine's data files from the engine's own records, plain or
// scrambled, so that tests, benchmarks and the demo game are authored here.
#pragma once

#include "data/CommonEvent.h"
#include "data/DataReader.h"
#include "data/EventCommand.h"
#include "data/GameSettings.h"
#include "data/MapData.h"
#include "data/Tileset.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zvtools {

// Appends the primitives of the data files, little-endian.
class DataFileWriter {
public:
    explicit DataFileWriter(bool utf8 = true, size_t headerBytes = 0) : utf8(utf8), bytes(headerBytes, 0) {}

    bool utf8; // strings are written as UTF-8; otherwise converted to the game's code page
    std::vector<uint8_t> bytes;

    size_t Size() const { return bytes.size(); }
    void Byte(uint8_t v) { bytes.push_back(v); }
    void Int16(int16_t v);
    void Int32(int32_t v);
    void PatchInt32(size_t at, int32_t v);
    // int32 length with the NUL, the text, the NUL.
    void String(const std::string &text);
    // The same without any conversion.
    void RawString(const std::string &text);
    // int32 count, then the bytes.
    void ByteBlock(const std::vector<uint8_t> &block);
    void Strings(const std::vector<std::string> &list);
    void Int32s(const std::vector<int32_t> &list);
};

struct DataFileOptions {
    bool utf8 = true;
    // The three scramble seeds. Non-zero seeds make the reader check the byte sum.
    std::array<uint8_t, 3> seeds{{0, 0, 0}};
    // Scramble the body (the header's kind letter is then left out, so it does not read as plain).
    bool scramble = false;
};

// Writes the header of `kind` into the first bytes of `file` (which already holds room for it and
// the whole body), stores the byte sum of the body and scrambles it as `options` say.
void FinishDataFile(std::vector<uint8_t> &file, DataFileKind kind, const DataFileOptions &options);

// The encodings shared by maps and common events.
void PutMoveRoute(DataFileWriter &w, const MoveRoute &route);
void PutEventCommand(DataFileWriter &w, const EventCommand &command);
void PutCommandList(DataFileWriter &w, const CommandList &list); // int32 count and the commands

struct GameDatOptions {
    DataFileOptions file;
    std::string assembled;  // the value the loader assembles from bytes scattered over the file
    uint8_t endByte = 0xC2; // 0xC2 or 0xC3 in a sound file
};
std::vector<uint8_t> BuildGameDat(const GameSettings &settings, const GameDatOptions &options = GameDatOptions());

struct MapFileOptions {
    DataFileOptions file;
    char version = 'f';      // "e" or "f"
    bool writeLayers = true; // false: the map carries no tiles (-1 in place of the layer block)
};
std::vector<uint8_t> BuildMapFile(const MapData &map, const MapFileOptions &options = MapFileOptions());

struct CommonEventDatOptions {
    DataFileOptions file;
    uint8_t versionByte = 0x90; // 0x8F, 0x90 or 0xC9
    uint8_t endByte = 0x90;     // 0x8F or 0x90
    // How many further sections each event carries (0: it ends after its memo .. 4: all).
    int sections = 4;
};
// One event in the encoding of both common-event files.
void PutCommonEvent(DataFileWriter &w, const CommonEvent &event, int sections = 4);
std::vector<uint8_t> BuildCommonEventDat(const std::vector<CommonEvent> &events,
                                         const CommonEventDatOptions &options = CommonEventDatOptions());
std::vector<uint8_t> BuildCommonFile(const std::vector<CommonEvent> &events, bool utf8 = true);

// Writes the tile sets in format `version` (1..4): the image files that version carries, flags as
// bytes in version 1. The lists are written as they stand (the reader widens older versions).
std::vector<uint8_t> BuildTilesetDat(const std::vector<Tileset> &tilesets, int version = 4,
                                     const DataFileOptions &options = DataFileOptions());

// Writes bytes to a file, creating its folders. False on failure.
bool WriteBytesToFile(const std::string &path, const std::vector<uint8_t> &bytes);

} // namespace zvtools
