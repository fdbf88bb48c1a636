// The one cursor over the buffer of a data file, its primitive reads, the headers of the basic data
// files and the descrambler with its byte-sum check.
//
// Every count and length read from a file is checked against what remains of the buffer: a read
// that would run past the end throws kDataFileMalformed (an int), which the owning loader turns
// into its corrupt-file result, so a truncated or hostile file never reads outside the buffer,
// never makes a huge allocation and never loops without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Thrown (as an int) by the reads on a short or malformed file.
constexpr int kDataFileMalformed = -1;

class DataReader {
public:
    std::vector<uint8_t> buffer; // the whole file
    size_t position = 0;         // offset of the next byte, from the first byte of the file
    int utf8 = 0;                // 1: the current file's strings are UTF-8; 0: the game's code page

    size_t Size() const { return buffer.size(); }
    size_t Remaining() const { return position <= buffer.size() ? buffer.size() - position : 0; }
    // Throws kDataFileMalformed unless `bytes` remain.
    void Need(size_t bytes) const;
    void Skip(size_t bytes);
    // Moves to an absolute offset (at most the size).
    void Seek(size_t offset);

    uint8_t ReadByte();
    int8_t ReadSignedByte() { return static_cast<int8_t>(ReadByte()); }
    int16_t ReadInt16();
    int32_t ReadInt32();
    int32_t PeekInt32() const;
    // `count` int32 values into `out`, checked once.
    void ReadInt32Block(int32_t *out, size_t count);
    // int32 length L (with the NUL), then L bytes; converted to UTF-8 unless the file is UTF-8.
    // The text ends at its first NUL; L = 0 gives an empty text.
    std::string ReadString();
    // int32 count N, then N raw bytes.
    std::vector<uint8_t> ReadByteBlock();
    // An int32 count of elements that take at least `minBytesEach` bytes each in the file: throws
    // unless 0 <= count and count * minBytesEach fits in what remains.
    int32_t ReadCount(size_t minBytesEach);
    // Checks a count that was read another way (a byte, or one read earlier).
    void CheckCount(int64_t count, size_t minBytesEach) const;
};

// The process-wide reader every data-file loader uses (main thread only).
DataReader &GetDataReader();

// Reads the whole file into the global reader's buffer and sets the position to 0. False when the
// file is missing (the buffer is then empty).
bool ReadWholeDataFile(const std::string &path);
// Frees the global reader's buffer once parsing ends.
void FreeDataFileBuffer();

// The primitives on the global reader.
uint8_t ReadDataByte();
int16_t ReadDataInt16();
int32_t ReadDataInt32();
std::string ReadDataString();

// ---- Headers ---------------------------------------------------------------------------------

enum class DataFileKind {
    GameDat,     // "Game.dat"
    CommonEvent, // "CommonEvent.dat"
    TileSet,     // "TileSetData.dat"
    Database,    // the database ".dat" files
    Map,         // map files (20-byte header)
};

// Where each header keeps its seeds, check byte, UTF-8 mark and letters.
struct DataHeaderLayout {
    size_t size;           // body start
    int seedAt[3];         // offsets of seeds 1, 2, 3
    int checkAt;           // offset of the check byte, -1 for none
    int utf8At;            // offset of the "U" mark
    int letterAt[5];       // offsets of "K", "I", "R", "O" and the kind letter
    char letters[5];       // the letters expected there
};
const DataHeaderLayout &GetDataHeaderLayout(DataFileKind kind);

struct DataFileHeader {
    uint8_t seeds[3] = {0, 0, 0};
    uint8_t checkByte = 0;
    bool utf8 = false;
    bool plain = true; // every letter present: the body is not scrambled
    size_t bodyStart = 0;
    bool AnySeed() const { return seeds[0] || seeds[1] || seeds[2]; }
};

// Reads the header of `file`. False when the file is shorter than its header.
bool ParseDataFileHeader(const std::vector<uint8_t> &file, DataFileKind kind, DataFileHeader &out);

// ---- Descrambler -----------------------------------------------------------------------------

// XORs [start, end) of `buffer` with up to three pseudo-random streams (strides 1, 2 and 5) and
// handles the byte sum: mode < 0 stores the sum of the plain bytes into *checkByte before
// scrambling; mode 0 only transforms; mode > 0 compares the sum after the transform with
// *checkByte. When passCount >= 1 and the first passCount seeds are all 0, nothing happens.
// A failed check moves the file `fileName` aside, reports it and ends the process; the function
// returns false only when the host's exit returns (tests), true otherwise.
bool DescrambleDataBuffer(uint8_t *buffer, int32_t start, int32_t end, int32_t passCount, const uint8_t *seeds,
                          int32_t mode, uint8_t *checkByte, const std::string &fileName);

// Starts parsing the file in the global reader: reads its header, descrambles the body when the
// header is not plain, sets the UTF-8 flag and puts the position at the body. False when the file
// is shorter than its header.
bool BeginDataFile(DataFileKind kind, DataFileHeader &header);

// The loaders' two calls on the global reader: descramble the body when the header is not plain,
// and verify the byte sum from the body start up to `end` when any seed is set.
void DescrambleDataBody(const DataFileHeader &header);
bool VerifyDataBody(const DataFileHeader &header, size_t end, const std::string &fileName);

// How many new names are tried when moving a broken file aside (".broken", ".brokenx", ...).
constexpr int kBrokenRenameAttempts = 32;

// Moves `fileName` aside under fileName + ".broken" (then ".brokenx", ".brokenxx", ... while the
// rename fails, at most kBrokenRenameAttempts names). Returns the new name, or "" when every
// attempt failed.
std::string MoveBrokenDataFile(const std::string &fileName);
// The same with another suffix (a save of another game goes to ".anotherGame").
std::string MoveDataFileAside(const std::string &fileName, const std::string &suffix);
// The broken-file path: move the file aside, report it, end the process.
void HandleBrokenDataFile(const std::string &fileName);
