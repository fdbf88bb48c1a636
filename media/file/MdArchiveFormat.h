// The layer's own data coders and the fixed layout of its resource archives: the LZ and Huffman
// decoders, CRC-32, the archive cipher and key derivation, the base64 block decoder for data built
// into the program, and the byte layout of an archive's header, name entries, file entries and
// directory records. The archive reader (MdArchive.h) and the packer tool (tools/lib) share them.
//
// Every decoder is told how many input bytes it may read and how many output bytes it may write;
// a stream whose header or tokens disagree with them is refused with -1 and nothing outside the
// two buffers is touched.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- LZ -------------------------------------------------------------------------------------

// Stream: decoded size (u32), stream size including the 9-byte header (u32), escape byte E, then
// the tokens (see MdArchiveDecode.cpp).
enum { LIB_LZ_HEADER_SIZE = 9, LIB_LZ_MIN_MATCH = 4, LIB_LZ_MAX_MATCH = 4 + 8191,
       LIB_LZ_MAX_DISTANCE = 1 << 24 };

// Decodes `src` (at most `srcLen` bytes are read) into `dst` (capacity `dstCap`). Returns the
// decoded size from the header, or -1 when the stream is malformed: its stream size exceeds
// srcLen, its decoded size exceeds dstCap, a match reaches before the start of the output, or the
// tokens do not produce exactly the decoded size. With dst == NULL only the header is checked
// and the decoded size returned.
int64_t DecodeLibLz(const void *src, size_t srcLen, void *dst, size_t dstCap);

// ---- Huffman --------------------------------------------------------------------------------

// Reader of the Huffman header: bits are taken most significant first within each byte.
struct HUFFMAN_BIT_READER {
    const uint8_t *data;
    size_t size;     // bytes that may be read
    uint64_t bitPos; // next bit
    int overrun;     // set when a read went past `size` (the missing bits read as 0)
};

// The next `count` (0..255) bits, most significant first; only the last 64 are kept.
uint64_t ReadHuffmanBits(HUFFMAN_BIT_READER *reader, int count);

// The code tree over the 256 symbols: node n (256..510) has the children child[n - 256][0] (bit 0)
// and child[n - 256][1] (bit 1); node 510 is the root, nodes 0..255 are the symbols.
struct LIB_HUFFMAN_TREE {
    uint16_t child[255][2];
};
enum { LIB_HUFFMAN_ROOT = 510 };

// Builds the tree from the 256 symbol weights: 255 times the two parentless nodes of the smallest
// weight (lowest node number first on equal weights) become children of a new node.
void BuildLibHuffmanTree(const uint16_t weights[256], LIB_HUFFMAN_TREE *tree);

// Decodes a Huffman stream of `srcLen` bytes into `dst` (capacity `dstCap`). Returns the decoded
// size from the header, or -1 when the header is cut short, its coded size exceeds srcLen, its
// decoded size exceeds dstCap, or the payload ends before the decoded size is reached. With
// dst == NULL only the header is read.
int64_t DecodeLibHuffman(const void *src, size_t srcLen, void *dst, size_t dstCap);

// ---- CRC-32 ---------------------------------------------------------------------------------

// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and final XOR all ones).
uint32_t Crc32(const void *data, size_t length);

// ---- Base64 blocks of built-in data --------------------------------------------------------

// Decodes a base64 block (6 characters giving the size N, then N bytes in groups of 4 characters,
// no padding) of `textLen` characters into `dst` (capacity `dstCap`; may be `text` itself). Returns
// N, or -1 when the text is too short for N or N exceeds dstCap. With dst == NULL returns N.
int64_t DecodeBase64Block(const char *text, size_t textLen, void *dst, size_t dstCap);

// Data built into the program: a base64 block whose bytes are an LZ stream. The text is decoded in
// place the first time (the flag keeps it from being decoded twice).
struct EMBEDDED_DATA_BLOCK {
    char *text;
    size_t textLen;
    int decoded;      // 1 once `text` holds the LZ stream
    size_t packedLen; // length of that LZ stream
};
// Returns the unpacked data in a new buffer from the memory manager (free with FreeLibMemory) and
// its size, or NULL when the block is malformed or memory runs out.
void *UnpackEmbeddedData(EMBEDDED_DATA_BLOCK *block, size_t *sizeOut);

// ---- Archive cipher and keys ---------------------------------------------------------------

enum { ARCHIVE_KEY_SIZE = 7, ARCHIVE_KEY_TEXT_MAX = 63, ARCHIVE_FILE_KEY_TEXT_MAX = 2040 };
// The key text used when none is set.
extern const char kDefaultArchiveKeyText[]; // "QMTRWELH"

// The 7-byte key of a key text: texts under 4 bytes are first extended with the default text;
// then CRC-32 of the even-position bytes (4 bytes, low first) and of the odd-position bytes
// (3 low bytes).
void MakeArchiveKey(const void *keyText, size_t length, uint8_t key[ARCHIVE_KEY_SIZE]);

// XORs `length` bytes with the key, the first byte using key[position mod 7].
void CipherArchiveBytes(void *data, size_t length, const uint8_t key[ARCHIVE_KEY_SIZE],
                        uint64_t position);

// ---- Archive layout -------------------------------------------------------------------------

enum {
    ARCHIVE_MAGIC = 0x444D, // "MD"
    ARCHIVE_VERSION = 8,
    ARCHIVE_HEADER_SIZE = 64,
    ARCHIVE_FILE_ENTRY_SIZE = 72,
    ARCHIVE_DIR_RECORD_SIZE = 32,
    ARCHIVE_FLAG_NO_CIPHER = 1,      // nothing is enciphered
    ARCHIVE_FLAG_TABLE_PLAIN = 2,    // the table block is stored without compression
    ARCHIVE_SPAN_WHOLE = 255,        // Huffman span: the whole stream is coded
    ARCHIVE_ATTR_DIRECTORY = 0x10,
    ARCHIVE_DEFAULT_CODE_PAGE = 932,
};
static const uint64_t ARCHIVE_NONE = ~0ull; // "not compressed" sizes, the root's parent

struct ARCHIVE_HEADER {
    uint16_t magic;
    uint16_t version;
    uint32_t tableSize;       // decoded table block
    uint64_t dataOffset;      // data area in the file
    uint64_t tableOffset;     // table block in the file
    uint64_t fileTableOffset; // within the table block
    uint64_t dirTableOffset;  // within the table block
    uint32_t codePage;
    uint32_t flags; // bits 0, 1 as above; the upper 16 bits: key type
    uint8_t huffmanSpanKB;
};
void ParseArchiveHeader(const uint8_t bytes[ARCHIVE_HEADER_SIZE], ARCHIVE_HEADER *header);
void WriteArchiveHeader(const ARCHIVE_HEADER *header, uint8_t bytes[ARCHIVE_HEADER_SIZE]);
// The code page the reader uses for a header's value (unknown values read as 932).
int ArchiveNameCodePage(uint32_t headerCodePage);
// Bytes of one character unit in that code page: 2 for UTF-16, 4 for UTF-32, else 1.
int ArchiveCodePageUnitSize(int codePage);

struct ARCHIVE_FILE_ENTRY {
    uint64_t nameOffset;
    uint64_t attributes;
    uint64_t creationTime, lastAccessTime, lastWriteTime; // Win32 file times
    uint64_t dataOffset; // within the data area; a directory: its record in the directory table
    uint64_t size;       // uncompressed
    uint64_t lzSize;     // ARCHIVE_NONE when not LZ-compressed
    uint64_t huffmanSize; // ARCHIVE_NONE when not Huffman-coded
};
void ParseArchiveFileEntry(const uint8_t *bytes, ARCHIVE_FILE_ENTRY *entry);
void WriteArchiveFileEntry(const ARCHIVE_FILE_ENTRY *entry, uint8_t *bytes);

struct ARCHIVE_DIR_RECORD {
    uint64_t entryOffset;  // the directory's own file entry
    uint64_t parentOffset; // ARCHIVE_NONE for the root
    uint64_t count;
    uint64_t firstEntryOffset;
};
void ParseArchiveDirRecord(const uint8_t *bytes, ARCHIVE_DIR_RECORD *record);
void WriteArchiveDirRecord(const ARCHIVE_DIR_RECORD *record, uint8_t *bytes);

// How a file's data is stored (derived from its entry and the header's Huffman span).
struct ARCHIVE_STORAGE {
    uint64_t huffmanInput;  // bytes the Huffman stream covers (LZ stream or file), 0 without Huffman
    uint64_t huffmanOutput; // bytes the Huffman stream decodes to (2 x span when partial)
    uint64_t rawMiddle;     // bytes stored raw after the Huffman stream (partial coding)
    uint64_t storedSize;    // all stored bytes of the file
};
// Returns 0, or -1 when the sizes of the entry are contradictory.
int GetArchiveStorage(const ARCHIVE_FILE_ENTRY *entry, int huffmanSpanKB, ARCHIVE_STORAGE *storage);

// A name entry as stored: length L (u16, in 4-byte units), checksum (u16), upper-case copy and
// the name as written, each L x 4 bytes and zero-padded.
// Builds the upper-case form of a name in the code page (ASCII letters folded, the bytes of
// double-byte characters and everything else kept, zero padding of at least one character unit)
// into `out` (capacity in bytes) and its checksum. Returns the length L, or -1 when it does not fit.
int MakeArchiveSearchName(const void *name, size_t nameBytes, int codePage, uint8_t *out,
                          size_t outCap, uint16_t *checksum);
// True when `b` starts a double-byte character in the code page (932, 936, 949, 950).
bool IsArchiveLeadByte(int codePage, uint8_t b);
// Byte length of a stored name copy up to its terminating zero unit (at most `cap` bytes).
size_t ArchiveNameLength(const uint8_t *name, size_t cap, int unitSize);

// Appends the bytes of one name to a file key text being built (cut at 2,040 bytes in all).
void AppendArchiveKeyText(uint8_t *buffer, size_t *length, const void *bytes, size_t count);
